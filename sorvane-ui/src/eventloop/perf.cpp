/*
 * Measures frames and writes a summary line for each full batch of them. A frame opens with
 * empezar_cuadro, passes tras_acquire, has its remaining slots filled through Instantes::tomar,
 * and closes in cerrar_cuadro, where muestra turns the snapshots into one sample and submit adds
 * it to BUF. When the batch reaches the configured interval, report formats it with linea_reporte
 * and empties the way for the next. FIN_PREVIO and OTROS carry the last frame's end and the time
 * spent on events from one frame to the next. Without an interval no sample is taken.
 */
#include "sorvane_ui/eventloop/perf.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

#include <fmt/format.h>

#include "sorvane_hal/aviso.hpp"
#include "sorvane_ui/alloc.hpp"
#include "sorvane_ui/eventloop/switches.hpp"

namespace sorvane_ui::eventloop::perf {
namespace {

using Sample = FrameSample;

template <class T>
double media(std::span<const Sample> s, T Sample::*campo) {
  // Needs at least one sample, since it divides by the count; linea_reporte returns on an empty
  // span before getting here.
  double suma = 0;
  for (const Sample& x : s) suma += static_cast<double>(x.*campo);
  return suma / static_cast<double>(s.size());
}

template <class T>
double percentil(std::span<const Sample> s, T Sample::*campo) {
  std::vector<double> v;
  v.reserve(s.size());
  for (const Sample& x : s) v.push_back(static_cast<double>(x.*campo));
  return p95(std::move(v));
}

std::uint64_t cuantos(std::span<const Sample> s, bool Sample::*flag) {
  return static_cast<std::uint64_t>(
      std::count_if(s.begin(), s.end(), [flag](const Sample& x) { return x.*flag; }));
}

// The running counters may have been restarted in between (a new repaint
// cache): a decrease counts as no movement rather than wrapping around.
std::uint64_t aumento(std::uint64_t antes, std::uint64_t despues) {
  return despues > antes ? despues - antes : 0;
}

// The exchange leaves the current count as the new baseline, so each report shows the growth since
// the previous one: 40 at the last report and 55 now gives 15.
std::uint64_t aumento_desde(std::atomic<std::uint64_t>& previo, const std::atomic<std::uint64_t>& c) {
  const std::uint64_t ahora = c.load(std::memory_order_relaxed);
  return aumento(previo.exchange(ahora), ahora);
}

}  // namespace

std::optional<std::uint64_t> interval() { return perf_interval(); }
std::optional<std::uint64_t> boundary_hint() { return eventloop::boundary_hint(); }

void set_tam_view(std::size_t bytes) { TAM_VIEW.store(bytes, std::memory_order_relaxed); }

void set_censo(std::uint64_t views, std::uint64_t con_rare) {
  CENSO_VIEWS.store(views, std::memory_order_relaxed);
  CENSO_RARE.store(con_rare, std::memory_order_relaxed);
}

double p95(std::vector<double> v) {
  if (v.empty()) return 0;
  // Values that do not compare (NaN) count as equal to everything.
  std::stable_sort(v.begin(), v.end(), [](double a, double b) { return a < b; });
  const double n = static_cast<double>(v.size());
  // The rank is rounded down: 10 values give index 9, the largest, and 50 values give index 47,
  // the 48th smallest.
  const auto pos = static_cast<std::size_t>(std::floor(n * 0.95));
  return v[std::min(v.size() - 1, pos)];
}

// Returns an empty string for no samples, which also protects the averages and the front and back
// accesses below. Optional groups are left out when they have nothing to show, so the line's shape
// varies between reports.
std::string linea_reporte(std::span<const Sample> s, const ContextoReporte& c) {
  if (s.empty()) return {};
  const std::size_t n = s.size();
  std::uint64_t nodes = 0;
  for (const Sample& x : s) nodes = std::max(nodes, x.nodes);

  constexpr auto total = &Sample::total_us;
  constexpr auto view = &Sample::view_us;
  constexpr auto mount = &Sample::mount_us;
  constexpr auto layout = &Sample::layout_us;
  constexpr auto paint = &Sample::paint_us;
  constexpr auto raster = &Sample::raster_us;
  constexpr auto gpu = &Sample::gpu_us;
  constexpr auto present = &Sample::present_us;
  constexpr auto acquire = &Sample::acquire_us;
  constexpr auto entre = &Sample::entre_us;

  const double m_total = media(s, total);
  const double m_entre = media(s, entre);
  const double m_acquire = media(s, acquire);
  const double m_eventos = media(s, &Sample::eventos_us);
  // Event time can exceed the gap between frames, because fin_fast_path restarts that gap without
  // zeroing OTROS, so idle time is floored at 0.
  const double ocio = std::max(m_entre - m_eventos, 0.0);
  // Wall time per frame is the gap before it, the acquire wait and the work itself. Averages of
  // 2000, 4000 and 10000 µs add up to 16000, which gives 62.5 fps.
  const double pared = m_entre + m_acquire + m_total;
  const double fps = pared > 0 ? 1'000'000.0 / pared : 0.0;

  fmt::memory_buffer out;
  auto o = std::back_inserter(out);
  std::string rare;
  // With no views counted the percentage would divide by zero, so the whole field is dropped.
  if (c.censo.views != 0)
    rare = fmt::format(" rare={}/{}({:.0f}%)", c.censo.con_rare, c.censo.views,
                       static_cast<double>(c.censo.con_rare) * 100.0 /
                           static_cast<double>(c.censo.views));
  fmt::format_to(o, "[sorvane-perf] n={} nodes={} View={}B{} | total {:.0f}/{:.0f} | ", n, nodes,
                 c.tam_view, rare, m_total, percentil(s, total));
  fmt::format_to(o,
                 "view {:.0f}/{:.0f} mount {:.0f}/{:.0f} layout {:.0f}/{:.0f} paint {:.0f}/{:.0f} "
                 "raster {:.0f}/{:.0f} gpu {:.0f}/{:.0f} present {:.0f}/{:.0f} µs (media/p95)",
                 media(s, view), percentil(s, view), media(s, mount), percentil(s, mount),
                 media(s, layout), percentil(s, layout), media(s, paint), percentil(s, paint),
                 media(s, raster), percentil(s, raster), media(s, gpu), percentil(s, gpu),
                 media(s, present), percentil(s, present));
  fmt::format_to(o,
                 " | pared {:.0f} = entre {:.0f}/{:.0f} (eventos {:.0f} + ocio {:.0f}) + acquire "
                 "{:.0f}/{:.0f} + total {:.0f} ⇒ {:.1f} fps",
                 pared, m_entre, percentil(s, entre), m_eventos, ocio, m_acquire,
                 percentil(s, acquire), m_total, fps);
  fmt::format_to(o, " | layout-reuso {}/{} mount-reciclo {}/{} layout-reciclo {}/{}",
                 cuantos(s, &Sample::layout_reuso), n,
                 cuantos(s, &Sample::mount_reciclo), n,
                 cuantos(s, &Sample::layout_reciclo), n);

  const std::uint64_t salteados = cuantos(s, &Sample::salteado);
  if (salteados > 0 || c.retenidos > 0 || c.tapados > 0)
    fmt::format_to(o, " | salteados {}/{} retenidos {} tapados {}", salteados, n, c.retenidos,
                   c.tapados);

  // The samples hold running totals, so the batch's movement is the last minus the first: 100 and
  // then 130 hits gives 30. What the first frame itself added is not included, and a batch of one
  // sample shows no movement.
  const std::uint64_t hits = aumento(s.front().boundary_hits, s.back().boundary_hits);
  const std::uint64_t misses = aumento(s.front().boundary_misses, s.back().boundary_misses);
  if (hits + misses != 0) fmt::format_to(o, " | boundary {} hits / {} miss", hits, misses);

  const double m_op = media(s, &Sample::over_paint_us);
  const double m_ot = media(s, &Sample::over_tex_us);
  const double m_or = media(s, &Sample::over_raster_us);
  const double m_sub = media(s, &Sample::submit_us);
  if (m_op + m_ot + m_or + m_sub > 0)
    fmt::format_to(o,
                   " | over-paint {:.0f} over-tex {:.0f} over-raster {:.0f} over-cache {}/{} "
                   "submit {:.0f}",
                   m_op, m_ot, m_or, cuantos(s, &Sample::over_cache_hit),
                   n, m_sub);

  // This is the process-wide count, not the batch's: zero means the counting allocator has never
  // been asked for memory, so per-frame zeros would mislead.
  if (c.asignaciones == 0) {
    fmt::format_to(o, " | alloc n/a (perf-alloc desactivado)");
  } else {
    const double a_total = media(s, &Sample::alloc_total);
    const double b_total = media(s, &Sample::bytes_total);
    const double a_view = media(s, &Sample::alloc_view);
    const double a_mount = media(s, &Sample::alloc_mount);
    const double a_layout = media(s, &Sample::alloc_layout);
    const double a_paint = media(s, &Sample::alloc_paint);
    const double b_view = media(s, &Sample::bytes_view);
    const double b_mount = media(s, &Sample::bytes_mount);
    const double b_layout = media(s, &Sample::bytes_layout);
    const double b_paint = media(s, &Sample::bytes_paint);
    // The remainder is what was allocated after the paint phase, during raster, GPU work and
    // present, since the total runs from slot 1 to slot 9 and the four phases end at slot 5. It is
    // floored at 0.
    const double a_resto = std::max(a_total - a_view - a_mount - a_layout - a_paint, 0.0);
    const double b_resto = std::max(b_total - b_view - b_mount - b_layout - b_paint, 0.0);
    fmt::format_to(o,
                   " | alloc {:.0f}/{:.0f} ({:.0f} KB) [view {:.0f}·{:.0f}K mount {:.0f}·{:.0f}K "
                   "layout {:.0f}·{:.0f}K paint {:.0f}·{:.0f}K resto {:.0f}·{:.0f}K]",
                   a_total, percentil(s, &Sample::alloc_total),
                   b_total / 1024, a_view, b_view / 1024, a_mount, b_mount / 1024, a_layout,
                   b_layout / 1024, a_paint, b_paint / 1024, a_resto, b_resto / 1024);
  }
  // Frames whose raster moved a scrolled or panned region's pixels instead
  // of drawing them again.
  if (const std::uint64_t movidos = cuantos(s, &Sample::pixeles_movidos); movidos > 0)
    fmt::format_to(o, " | movidos {}/{}", movidos, n);
  return fmt::to_string(out);
}

// Summarises the first n samples, with n capped to what there is. Writing a report also moves the
// baselines of the retained and covered counters, so an extra call shortens the span the next one
// covers; a call with no samples leaves them alone.
void report(std::span<const Sample> samples, std::size_t n) {
  n = std::min(n, samples.size());
  if (n == 0) return;
  ContextoReporte c;
  c.tam_view = TAM_VIEW.load(std::memory_order_relaxed);
  c.censo = {CENSO_VIEWS.load(std::memory_order_relaxed), CENSO_RARE.load(std::memory_order_relaxed)};
  c.retenidos = aumento_desde(PREVIO_RETENIDOS, RETENIDOS);
  c.tapados = aumento_desde(PREVIO_OCLUIDOS, OCLUIDOS);
  c.asignaciones = alloc::ASIGNACIONES.load(std::memory_order_relaxed);
  sorvane_hal::aviso::escribir("{}", linea_reporte(samples.first(n), c));
}

// With a period of 60, the first 59 samples only accumulate and the 60th triggers the report and
// clears the buffer. A period of 0 or 1 reports every sample, and without a period the sample is
// dropped.
void submit_con(const Sample& sample, std::optional<std::uint64_t> periodo) {
  if (!periodo) return;
  BUF.push_back(sample);
  if (BUF.size() < *periodo) return;
  report(BUF, BUF.size());
  BUF.clear();
}

void submit(const Sample& sample) { submit_con(sample, interval()); }

std::optional<std::string> bloque_hints(
    std::span<const sorvane_compositor::sugerencia::SugerenciaBoundary> s,
    std::optional<std::uint64_t> periodo) {
  if (!periodo) return std::nullopt;
  const std::uint64_t c = CUADROS_HINT;
  // With a period of 3, two calls only advance the counter and the third resets it and may return
  // a block. The reset comes before the check for an empty list, so a due call with no suggestions
  // still waits a full period for the next chance.
  if (c + 1 < *periodo) {
    CUADROS_HINT = c + 1;
    return std::nullopt;
  }
  CUADROS_HINT = 0;
  if (s.empty()) return std::nullopt;
  std::size_t nodos = 0;
  for (const auto& x : s) nodos += x.nodos;
  std::string out = fmt::format(
      "[sorvane] {} subárbol(es) quieto(s), {} nodos que se repintan de gusto — poneles "
      ".repaint_boundary(clave):\n",
      s.size(), nodos);
  for (const auto& x : s) {
    out += sorvane_compositor::sugerencia::describir(x);
    out += '\n';
  }
  return out;
}

void reportar_boundaries(std::span<const sorvane_compositor::sugerencia::SugerenciaBoundary> s) {
  const std::optional<std::string> bloque = bloque_hints(s, boundary_hint());
  if (!bloque) return;
  // A closed or broken standard output loses the hints, nothing else.
  std::fwrite(bloque->data(), 1, bloque->size(), stdout);
  // Flushed at once so that the hints show up promptly even when standard output is buffered, as
  // with a pipe.
  std::fflush(stdout);
}

// Gives 0 when either instant is missing, so a phase whose slot was not taken reads as 0 in the
// sample.
double micros(std::optional<shell::Instant> a, std::optional<shell::Instant> b) {
  if (!a || !b) return 0;
  return std::chrono::duration<double, std::micro>(*b - *a).count();
}

CuentaAlloc CuentaAlloc::ahora() {
  return {alloc::ASIGNACIONES.load(std::memory_order_relaxed),
          alloc::BYTES.load(std::memory_order_relaxed)};
}

// Slot k pairs a time with the running allocation counts at that moment, so one pair of slots
// yields both the duration and the allocations of a phase. An index out of range throws from at().
void Instantes::tomar(std::size_t k) {
  t.at(k) = shell::Clock::now();
  s.at(k) = CuentaAlloc::ahora();
}

std::optional<Instantes> empezar_cuadro() {
  if (!interval()) return std::nullopt;
  Instantes m;
  m.tomar(0);
  // The gap runs from the end of the previous frame, or of the last fast path, to the start of
  // this one.
  m.entre_us = micros(FIN_PREVIO, m.t[0]);
  return m;
}

void tras_acquire(std::optional<Instantes>& m) {
  if (!m) return;
  // The acquire wait ends here and slot 1 is taken right after it, so the wait stays out of
  // total_us, which starts at slot 1.
  m->acquire_us = micros(m->t[0], shell::Clock::now());
  m->tomar(1);
}

// Each phase is the distance between two slots: view is 1 to 2, mount 2 to 3, layout 3 to 4, paint
// 4 to 5, raster 5 to 6. The GPU span, 6 to 8, contains the submit span, 7 to 8, so the two must
// not be added. Allocation counts work the same way: 500 at slot 1 and 530 at slot 2 give 30 for
// view.
FrameSample muestra(const Instantes& m, const HechosCuadro& h, const TiemposGpu& g,
                    double eventos_us) {
  const auto d = [&](std::size_t a, std::size_t b) { return micros(m.t[a], m.t[b]); };
  // Deltas only between snapshots that were both taken.
  const auto delta = [&](std::uint64_t CuentaAlloc::*campo, std::size_t a, std::size_t b) {
    return m.t[a] && m.t[b] ? aumento(m.s[a].*campo, m.s[b].*campo) : 0;
  };
  constexpr auto asig = &CuentaAlloc::asignaciones;
  constexpr auto bytes = &CuentaAlloc::bytes;
  FrameSample x;
  x.view_us = d(1, 2);
  x.mount_us = d(2, 3);
  x.layout_us = d(3, 4);
  x.paint_us = d(4, 5);
  x.raster_us = d(5, 6);
  x.gpu_us = d(6, 8);
  x.over_paint_us = g.over_paint_us;
  x.over_tex_us = g.over_tex_us;
  x.over_raster_us = g.over_raster_us;
  x.submit_us = d(7, 8);
  x.present_us = d(8, 9);
  x.acquire_us = m.acquire_us;
  x.entre_us = m.entre_us;
  x.eventos_us = eventos_us;
  x.total_us = d(1, 9);
  x.nodes = h.nodes;
  x.boundary_hits = h.boundary_hits;
  x.boundary_misses = h.boundary_misses;
  x.alloc_total = delta(asig, 1, 9);
  x.alloc_view = delta(asig, 1, 2);
  x.alloc_mount = delta(asig, 2, 3);
  x.alloc_layout = delta(asig, 3, 4);
  x.alloc_paint = delta(asig, 4, 5);
  x.bytes_total = delta(bytes, 1, 9);
  x.bytes_view = delta(bytes, 1, 2);
  x.bytes_mount = delta(bytes, 2, 3);
  x.bytes_layout = delta(bytes, 3, 4);
  x.bytes_paint = delta(bytes, 4, 5);
  x.over_cache_hit = g.over_cache_hit;
  x.salteado = false;  // this runtime never skips a frame
  x.layout_reuso = h.layout_reuso;
  x.mount_reciclo = h.mount_reciclo;
  x.layout_reciclo = h.layout_reciclo;
  x.pixeles_movidos = h.pixeles_movidos;
  return x;
}

void cerrar_cuadro(Instantes& m, const HechosCuadro& h, const TiemposGpu& g) {
  m.tomar(9);
  // Event time gathered since the last closed frame is charged to this sample, then zeroed so that
  // the next one does not count it again.
  const double eventos = OTROS;
  OTROS = 0;
  // Marked before submit, so the cost of formatting and writing a report falls into the next
  // frame's gap rather than into this frame's total.
  FIN_PREVIO = shell::Clock::now();
  submit(muestra(m, h, g, eventos));
}

// Moves the end mark without producing a sample, so the next measured frame counts its gap from
// here.
void fin_fast_path() {
  if (interval()) FIN_PREVIO = shell::Clock::now();
}

// Starts only when asked to and when reports are on; otherwise inicio_ stays empty and the
// destructor adds nothing.
CronoEventos::CronoEventos(bool medir) {
  if (medir && interval()) inicio_ = shell::Clock::now();
}

// The elapsed time is added to whatever OTROS holds, so several timers between two frames sum up,
// and nested ones would count their overlap twice.
CronoEventos::~CronoEventos() {
  if (inicio_) OTROS += micros(inicio_, shell::Clock::now());
}

}  // namespace sorvane_ui::eventloop::perf
