#pragma once
// Developer aids of the runtime, all off unless switched on through the
// environment: the performance report (SORVANE_PERF), one line on standard
// error with means and 95th percentiles every N full frames; and the
// repaint-boundary hints (SORVANE_BOUNDARY_HINT), the compositor's boundary
// suggestions on standard output every N full frames.
//
// The line and the hint block are plain functions of their inputs
// (`linea_reporte`, `bloque_hints`), so they are tested with given times;
// `report` and `reportar_boundaries` add the process's counters and write.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/control_flow.hpp"
#include "sorvane_compositor/sugerencia.hpp"

namespace sorvane_ui::eventloop::perf {

// One full frame. Durations in microseconds; a duration with a missing
// instant is 0.
struct FrameSample {
  double view_us = 0;
  double mount_us = 0;
  double layout_us = 0;
  double paint_us = 0;
  double raster_us = 0;
  double gpu_us = 0;
  double over_paint_us = 0;
  double over_tex_us = 0;
  double over_raster_us = 0;
  double submit_us = 0;
  double present_us = 0;
  double acquire_us = 0;
  double entre_us = 0;    // end of the previous frame to this one's start
  double eventos_us = 0;  // event handling outside frames since the previous sample
  double total_us = 0;
  std::uint64_t nodes = 0;
  std::uint64_t boundary_hits = 0;    // the repaint cache's running counts
  std::uint64_t boundary_misses = 0;
  std::uint64_t alloc_total = 0;
  std::uint64_t alloc_view = 0;
  std::uint64_t alloc_mount = 0;
  std::uint64_t alloc_layout = 0;
  std::uint64_t alloc_paint = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_view = 0;
  std::uint64_t bytes_mount = 0;
  std::uint64_t bytes_layout = 0;
  std::uint64_t bytes_paint = 0;
  bool over_cache_hit = false;
  bool salteado = false;
  bool layout_reuso = false;
  bool mount_reciclo = false;
  bool layout_reciclo = false;
  bool pixeles_movidos = false;  // the raster moved a scrolled or panned region's pixels
};

// --- the switches (read once per process) ---
std::optional<std::uint64_t> interval();       // SORVANE_PERF, 60 when unusable
std::optional<std::uint64_t> boundary_hint();  // SORVANE_BOUNDARY_HINT, 120 when unusable

// --- process-wide values ---
// Frames that chose the fast path (also when it then fell back), and
// occluded acquires of the full path.
inline std::atomic<std::uint64_t> RETENIDOS{0};
inline std::atomic<std::uint64_t> OCLUIDOS{0};
// Those two counters as the previous report saw them.
inline std::atomic<std::uint64_t> PREVIO_RETENIDOS{0};
inline std::atomic<std::uint64_t> PREVIO_OCLUIDOS{0};
inline std::atomic<std::uint64_t> TAM_VIEW{0};  // bytes of one view node value
struct Censo {
  std::uint64_t views = 0;
  std::uint64_t con_rare = 0;  // views carrying the rare part
};
inline std::atomic<std::uint64_t> CENSO_VIEWS{0};
inline std::atomic<std::uint64_t> CENSO_RARE{0};
inline std::atomic<bool> CENSO_HECHO{false};  // swapped once, by the first censused frame

// --- per-thread values (the UI thread's) ---
inline thread_local std::vector<FrameSample> BUF;
inline thread_local std::optional<shell::Instant> FIN_PREVIO;  // after every present
inline thread_local double OTROS = 0;                          // µs of event handling
inline thread_local std::uint64_t CUADROS_HINT = 0;

void set_tam_view(std::size_t bytes);
void set_censo(std::uint64_t views, std::uint64_t con_rare);

// Appends the sample while the report is on; every N samples, one report
// over them, and the buffer starts again.
void submit(const FrameSample& sample);
void submit_con(const FrameSample& sample, std::optional<std::uint64_t> periodo);

// The report line over the first n samples (nothing for n = 0), with the
// fast-path and occlusion increases since the previous report.
void report(std::span<const FrameSample> samples, std::size_t n);

// What the line depends on besides the samples.
struct ContextoReporte {
  std::uint64_t tam_view = 0;
  Censo censo;
  std::uint64_t retenidos = 0;     // increase since the previous report
  std::uint64_t tapados = 0;       // likewise, occluded acquires
  std::uint64_t asignaciones = 0;  // the allocation counter; 0: not installed
};
std::string linea_reporte(std::span<const FrameSample> samples, const ContextoReporte& c);

// The 95th percentile as the report takes it: the value at position
// min(n - 1, floor(n * 0.95)) of the values sorted ascending.
double p95(std::vector<double> values);

// Once per full frame while the boundary detector exists: every N frames,
// when that frame has suggestions, the hint block on standard output,
// flushed.
void reportar_boundaries(std::span<const sorvane_compositor::sugerencia::SugerenciaBoundary> s);
// The block that frame prints, if any; advances this thread's frame counter.
std::optional<std::string> bloque_hints(
    std::span<const sorvane_compositor::sugerencia::SugerenciaBoundary> s,
    std::optional<std::uint64_t> periodo);

// --- one full frame's measurement ---

// The allocation counter's totals at one instant.
struct CuentaAlloc {
  std::uint64_t asignaciones = 0;
  std::uint64_t bytes = 0;
  static CuentaAlloc ahora();
};

// The instants T0 to T9 of a full frame, each with the allocation totals
// taken with it; an instant not taken stays empty.
struct Instantes {
  std::array<std::optional<shell::Instant>, 10> t;
  std::array<CuentaAlloc, 10> s;
  double entre_us = 0;    // FIN_PREVIO to T0; 0 for the first frame
  double acquire_us = 0;  // the acquire, from T0

  void tomar(std::size_t k);
};

// Starts a frame's measurement while the report is on: the gap since the
// previous frame's end and T0. Off: nothing, and no instant is ever taken.
std::optional<Instantes> empezar_cuadro();
// After the acquire: its duration from T0, then T1.
void tras_acquire(std::optional<Instantes>& m);
inline void tomar(std::optional<Instantes>& m, std::size_t k) {
  if (m) m->tomar(k);
}

// What the compositor knows of the frame.
struct HechosCuadro {
  std::uint64_t nodes = 0;
  std::uint64_t boundary_hits = 0;
  std::uint64_t boundary_misses = 0;
  bool layout_reuso = false;
  bool mount_reciclo = false;
  bool layout_reciclo = false;
  bool pixeles_movidos = false;
};
// What the GPU step measured of itself (the over-layer stage's O0 to O3).
struct TiemposGpu {
  double over_paint_us = 0;
  double over_tex_us = 0;
  double over_raster_us = 0;
  bool over_cache_hit = false;
};

// The sample of a measured frame: durations between its instants, the
// allocation deltas between its snapshots (floored at 0).
FrameSample muestra(const Instantes& m, const HechosCuadro& h, const TiemposGpu& g,
                    double eventos_us);
// T9 and the end of the frame: takes OTROS (resetting it), sets FIN_PREVIO
// and submits the sample.
void cerrar_cuadro(Instantes& m, const HechosCuadro& h, const TiemposGpu& g);
// The fast path's end, which the next frame's gap starts from.
void fin_fast_path();

// Event handling outside frames, added to OTROS while the report is on.
class CronoEventos {
 public:
  explicit CronoEventos(bool medir = true);
  ~CronoEventos();
  CronoEventos(const CronoEventos&) = delete;
  CronoEventos& operator=(const CronoEventos&) = delete;

 private:
  std::optional<shell::Instant> inicio_;
};

// Microseconds from a to b; 0 when either is missing.
double micros(std::optional<shell::Instant> a, std::optional<shell::Instant> b);

}  // namespace sorvane_ui::eventloop::perf
