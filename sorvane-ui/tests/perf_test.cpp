// The performance report's line and the repaint-boundary hints, with given
// times and suggestions.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app_prueba.hpp"
#include "sorvane_ui/eventloop/perf.hpp"

namespace sorvane_ui::eventloop::perf {
namespace {

using sorvane_compositor::sugerencia::SugerenciaBoundary;

// Gives the pair of samples that most report tests start from. The times differ between the two,
// so a mean and a 95th percentile can't be mistaken for each other: view times of 100 and 200 must
// print as 150/200. The reuse flags differ too, giving 1/2, 2/2 and 1/2 for layout_reuso,
// mount_reciclo and layout_reciclo.
std::vector<FrameSample> dos_muestras() {
  FrameSample a;
  a.view_us = 100, a.mount_us = 20, a.layout_us = 30, a.paint_us = 40, a.raster_us = 50;
  a.gpu_us = 60, a.present_us = 70, a.acquire_us = 10, a.entre_us = 1000, a.eventos_us = 200;
  a.total_us = 300, a.nodes = 12, a.layout_reuso = true, a.mount_reciclo = true;
  FrameSample b;
  b.view_us = 200, b.mount_us = 40, b.layout_us = 50, b.paint_us = 60, b.raster_us = 70;
  b.gpu_us = 80, b.present_us = 90, b.acquire_us = 30, b.entre_us = 2000, b.eventos_us = 400;
  b.total_us = 500, b.nodes = 15, b.mount_reciclo = true, b.layout_reciclo = true;
  return {a, b};
}

// Pins the whole line when no optional piece applies. The wall time is the sum of the means, 1500
// between frames + 20 acquire + 400 total = 1920 µs, and the rate is 1,000,000 / 1920 = 520.8.
// Idle time is what the events leave of the time between frames, 1500 - 300 = 1200.
TEST(PerfReport, LineOfTwoSamplesWithoutOptionalPieces) {
  ContextoReporte c;
  c.tam_view = 248;
  // With two samples the 95th percentile is the larger value.
  EXPECT_EQ(linea_reporte(dos_muestras(), c),
            "[sorvane-perf] n=2 nodes=15 View=248B | total 400/500 | view 150/200 mount 30/40 "
            "layout 40/50 paint 50/60 raster 60/70 gpu 70/80 present 80/90 µs (media/p95) | "
            "pared 1920 = entre 1500/2000 (eventos 300 + ocio 1200) + acquire 20/30 + total 400 "
            "⇒ 520.8 fps | layout-reuso 1/2 mount-reciclo 2/2 layout-reciclo 1/2 | alloc n/a "
            "(perf-alloc desactivado)");
}

// One row of the table below: preparar changes the two standard samples or the context, then every
// text in contiene must occur in the line and none in no_contiene may. Both lists empty would
// check nothing.
struct CasoPieza {
  const char* nombre;
  std::function<void(std::vector<FrameSample>&, ContextoReporte&)> preparar;
  std::vector<std::string> contiene;
  std::vector<std::string> no_contiene;
};

// Each row turns on one condition and looks only at the text it affects, so a change elsewhere in
// the line breaks the exact tests and not this table.
TEST(PerfReport, OptionalPieces) {
  const CasoPieza casos[] = {
      {"census gives the rare piece",
       [](auto&, auto& c) { c.censo = {40, 10}; },
       {" View=0B rare=10/40(25%) | total "},
       {}},
      {"no census, no rare piece", [](auto&, auto&) {}, {" View=0B | total "}, {"rare="}},
      {"fast-path frames since the last report",
       [](auto&, auto& c) { c.retenidos = 3; },
       {" | salteados 0/2 retenidos 3 tapados 0 | alloc n/a"},
       {}},
      {"a skipped frame", [](auto& s, auto&) { s[0].salteado = true; },
       {" | salteados 1/2 retenidos 0 tapados 0"}, {}},
      {"occluded acquires", [](auto&, auto& c) { c.tapados = 2; },
       {" | salteados 0/2 retenidos 0 tapados 2"}, {}},
      {"nothing skipped, retained or occluded", [](auto&, auto&) {}, {}, {"salteados"}},
      {"boundary counters moved",
       [](auto& s, auto&) {
         // The counters are running totals, so the line shows last minus first: 15 - 10 = 5 hits
         // and 6 - 4 = 2 misses, not a sum or a mean.
         s[0].boundary_hits = 10, s[0].boundary_misses = 4;
         s[1].boundary_hits = 15, s[1].boundary_misses = 6;
       },
       {" | boundary 5 hits / 2 miss"},
       {}},
      {"boundary counters still",
       [](auto& s, auto&) {
         // Totals that are high but equal in both samples mean no boundary activity in this
         // period, so the piece must be left out.
         for (auto& x : s) x.boundary_hits = 10, x.boundary_misses = 4;
       },
       {},
       {"boundary"}},
      {"boundary counters restarted count as still",
       [](auto& s, auto&) {
         // Here the last total is below the first, 3 against 10. The difference must not wrap
         // around as an unsigned number; it counts as no movement and the piece stays out.
         s[0].boundary_hits = 10, s[0].boundary_misses = 4;
         s[1].boundary_hits = 3, s[1].boundary_misses = 1;
       },
       {},
       {"boundary"}},
      {"over-layer work",
       [](auto& s, auto&) {
         // The over-layer times are printed as plain means without a percentile: (10 + 20) / 2 =
         // 15 for paint, 3 for tex, 40 for raster and 6 for submit. The cache figure counts the
         // samples with a hit, 1 of 2.
         s[0].over_paint_us = 10, s[0].over_tex_us = 2, s[0].over_raster_us = 30, s[0].submit_us = 5;
         s[1].over_paint_us = 20, s[1].over_tex_us = 4, s[1].over_raster_us = 50, s[1].submit_us = 7;
         s[1].over_cache_hit = true;
       },
       {" | over-paint 15 over-tex 3 over-raster 40 over-cache 1/2 submit 6 | alloc"},
       {}},
      {"submission alone shows the over piece",
       [](auto& s, auto&) { s[1].submit_us = 4; },
       {" | over-paint 0 over-tex 0 over-raster 0 over-cache 0/2 submit 2"},
       {}},
      {"the allocation counter installed",
       [](auto& s, auto& c) {
         // A nonzero asignaciones is what replaces "n/a" with figures; the 99 itself is not
         // printed.
         c.asignaciones = 99;
         s[0].alloc_total = 100, s[1].alloc_total = 300;
         // Bytes are averaged and then shown in units of 1024: (2048 + 4096) / 2 = 3072 gives 3
         // KB. The rest is the total minus the four phases, 200 - 20 - 5 - 0 - 30 = 145
         // allocations. For bytes that would be 3 - 1 - 2 - 0 - 1 = -1 K, which is floored at 0.
         s[0].bytes_total = 2048, s[1].bytes_total = 4096;
         s[0].alloc_view = 10, s[1].alloc_view = 30, s[0].bytes_view = 1024, s[1].bytes_view = 1024;
         s[0].alloc_mount = 5, s[1].alloc_mount = 5, s[0].bytes_mount = 1024, s[1].bytes_mount = 3072;
         s[0].alloc_paint = 20, s[1].alloc_paint = 40, s[1].bytes_paint = 2048;
       },
       {" | alloc 200/300 (3 KB) [view 20·1K mount 5·2K layout 0·0K paint 30·1K resto 145·0K]"},
       {"n/a"}},
      {"zero durations give no wall time and no rate",
       [](auto& s, auto&) { s = std::vector<FrameSample>(3); },
       {"[sorvane-perf] n=3 nodes=0 ",
        " | pared 0 = entre 0/0 (eventos 0 + ocio 0) + acquire 0/0 + total 0 ⇒ 0.0 fps | "},
       {}},
      {"frames that moved pixels",
       [](auto& s, auto&) { s[1].pixeles_movidos = true; },
       {" | alloc n/a (perf-alloc desactivado) | movidos 1/2"},
       {}},
      {"no frame moved pixels", [](auto&, auto&) {}, {}, {"movidos"}},
      {"idle time is never negative",
       [](auto& s, auto&) {
         // The events take 5000 µs against a mean of 1500 µs between frames, so the subtraction
         // would give -3500; the line must show 0.
         for (auto& x : s) x.eventos_us = 5000;
       },
       {"(eventos 5000 + ocio 0)"},
       {}},
  };
  for (const CasoPieza& caso : casos) {
    // Fresh samples and a fresh context for each row, because preparar edits them in place and its
    // changes must not reach the next row.
    std::vector<FrameSample> s = dos_muestras();
    ContextoReporte c;
    caso.preparar(s, c);
    const std::string linea = linea_reporte(s, c);
    for (const std::string& t : caso.contiene)
      EXPECT_NE(linea.find(t), std::string::npos) << caso.nombre << "\n" << linea;
    for (const std::string& t : caso.no_contiene)
      EXPECT_EQ(linea.find(t), std::string::npos) << caso.nombre << "\n" << linea;
  }
}

// The table above finds each piece wherever it stands; this test fixes their sequence by turning
// on retained frames, boundary, over-layer and allocation pieces together with the smallest values
// that show them.
TEST(PerfReport, PiecesFollowInTheirOrder) {
  std::vector<FrameSample> s = dos_muestras();
  s[1].boundary_hits = 1;
  s[1].submit_us = 2;
  ContextoReporte c;
  c.retenidos = 1;
  c.asignaciones = 1;
  const std::string linea = linea_reporte(s, c);
  // Compares from the first optional piece to the end of the line. If that piece were absent, find
  // would give npos and substr would throw, which also fails the test.
  const std::string cola = linea.substr(linea.find(" | salteados"));
  EXPECT_EQ(cola,
            " | salteados 0/2 retenidos 1 tapados 0 | boundary 1 hits / 0 miss | over-paint 0 "
            "over-tex 0 over-raster 0 over-cache 0/2 submit 1 | alloc 0/0 (0 KB) [view 0·0K "
            "mount 0·0K layout 0·0K paint 0·0K resto 0·0K]");
}

// The expected values fit a zero-based index of floor(0.95 n) into the sorted list: 21 values give
// index 19, which holds 20, and 100 values give index 95, which holds 96. An empty list gives 0.
TEST(PerfReport, NinetyFifthPercentile) {
  auto uno_a = [](int n) {
    std::vector<double> v;
    for (int i = n; i >= 1; --i) v.push_back(i);  // unsorted on purpose
    return v;
  };
  struct Caso {
    std::vector<double> valores;
    double p95;
  };
  const Caso casos[] = {
      {{7}, 7}, {{3, 1}, 3}, {uno_a(20), 20}, {uno_a(21), 20}, {uno_a(100), 96},
  };
  for (const Caso& c : casos) EXPECT_EQ(p95(c.valores), c.p95) << c.valores.size() << " values";
  EXPECT_EQ(p95({}), 0);
}

// The buffer fills to the period, reports once over all of it, and starts
// again; the previous-report counters move at every report.
TEST(PerfReport, SubmitReportsEveryPeriodAndMovesThePreviousCounters) {
  // The sample buffer is shared by the whole process, so leftovers from another test would make
  // the first report come too early.
  BUF.clear();
  // Other frames of this test program moved the counters already.
  PREVIO_RETENIDOS = RETENIDOS.load();
  PREVIO_OCLUIDOS = OCLUIDOS.load();
  FrameSample s;
  s.total_us = 100;
  s.nodes = 7;
  testing::internal::CaptureStderr();
  // Without a period the sample is dropped, not kept for later; otherwise the first report would
  // come one call sooner.
  submit_con(s, std::nullopt);
  EXPECT_TRUE(BUF.empty());
  // Raised after the previous-report counters were set level, so the first report must show
  // exactly these 4 retained frames.
  RETENIDOS.fetch_add(4);
  submit_con(s, 3);
  submit_con(s, 3);
  EXPECT_EQ(BUF.size(), 2u);
  submit_con(s, 3);
  EXPECT_TRUE(BUF.empty());
  // A second full period with no new retained frames. Its line has no skipped piece, which shows
  // that the first report moved the previous counters up to the current ones.
  for (int i = 0; i < 3; ++i) submit_con(s, 3);
  const std::string out = testing::internal::GetCapturedStderr();

  const auto primera = out.find("[sorvane-perf] n=3 nodes=7 ");
  ASSERT_NE(primera, std::string::npos) << out;
  const auto segunda = out.find("[sorvane-perf] n=3 nodes=7 ", primera + 1);
  ASSERT_NE(segunda, std::string::npos) << out;
  // Six samples at a period of three make two reports and no third.
  EXPECT_EQ(out.find("[sorvane-perf]", segunda + 1), std::string::npos) << out;
  // Splits the output where the second report starts, so that each check below reads one report
  // only.
  const std::string l1 = out.substr(primera, segunda - primera);
  const std::string l2 = out.substr(segunda);
  EXPECT_NE(l1.find(" | salteados 0/3 retenidos 4 tapados 0"), std::string::npos) << l1;
  EXPECT_EQ(l2.find("salteados"), std::string::npos) << l2;
  // This program does not install the counting allocator.
  EXPECT_NE(l2.find(" | alloc n/a (perf-alloc desactivado)\n"), std::string::npos) << l2;
}

// The third sample has 99 nodes and lies beyond the requested two, so nodes=0 shows that it was
// not read. A count of zero prints no line at all.
TEST(PerfReport, ReportOfTheFirstNSamples) {
  std::vector<FrameSample> s(3);
  s[2].nodes = 99;
  testing::internal::CaptureStderr();
  report(s, 2);
  report(s, 0);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[sorvane-perf] n=2 nodes=0 "), std::string::npos) << out;
  // The search starts at 1 to step over the line that opens the output; any further match would be
  // a line from the call with zero samples.
  EXPECT_EQ(out.find("[sorvane-perf]", 1), std::string::npos) << out;
}

// Instants at the given microseconds after a common origin; -1: not taken.
Instantes instantes(const std::array<int, 10>& us) {
  Instantes m;
  const shell::Instant origen{};
  for (std::size_t k = 0; k < 10; ++k)
    if (us[k] >= 0) m.t[k] = origen + std::chrono::microseconds(us[k]);
  return m;
}

// Each phase lasts from one instant to the next: view is T2 - T1 = 100, mount is T3 - T2 = 20. The
// gpu time spans T6 to T8 = 65 and includes the submission, T7 to T8 = 15. The total runs from T1
// to T9 = 375, so the stretch before T1 stays out of it. Allocations use the same bounds: 61 - 10
// = 51 in total.
TEST(PerfSample, DurationsAndAllocationDeltasFromTheFramesInstants) {
  //                       T0  T1   T2   T3   T4   T5   T6   T7   T8   T9
  Instantes m = instantes({0, 40, 140, 160, 190, 230, 280, 330, 345, 415});
  m.entre_us = 900;
  m.acquire_us = 40;
  const std::array<CuentaAlloc, 10> s = {{{0, 0},
                                         {10, 1000},
                                         {30, 3000},
                                         {35, 3500},
                                         {35, 3500},
                                         {50, 4000},
                                         {50, 4000},
                                         {50, 4000},
                                         {50, 4000},
                                         {61, 5000}}};
  m.s = s;
  // Frame facts, over-layer times and the event time (123) are copied into the sample unchanged;
  // only the durations and allocation figures are worked out.
  HechosCuadro h{1000, 7, 3, true, true, false};
  TiemposGpu g{5, 1, 20, true};
  const FrameSample x = muestra(m, h, g, 123);
  EXPECT_DOUBLE_EQ(x.view_us, 100);
  EXPECT_DOUBLE_EQ(x.mount_us, 20);
  EXPECT_DOUBLE_EQ(x.layout_us, 30);
  EXPECT_DOUBLE_EQ(x.paint_us, 40);
  EXPECT_DOUBLE_EQ(x.raster_us, 50);
  EXPECT_DOUBLE_EQ(x.gpu_us, 65);
  EXPECT_DOUBLE_EQ(x.submit_us, 15);
  EXPECT_DOUBLE_EQ(x.present_us, 70);
  EXPECT_DOUBLE_EQ(x.total_us, 375);
  EXPECT_DOUBLE_EQ(x.acquire_us, 40);
  EXPECT_DOUBLE_EQ(x.entre_us, 900);
  EXPECT_DOUBLE_EQ(x.eventos_us, 123);
  EXPECT_DOUBLE_EQ(x.over_paint_us, 5);
  EXPECT_DOUBLE_EQ(x.over_tex_us, 1);
  EXPECT_DOUBLE_EQ(x.over_raster_us, 20);
  EXPECT_TRUE(x.over_cache_hit);
  EXPECT_EQ(x.nodes, 1000u);
  EXPECT_EQ(x.boundary_hits, 7u);
  EXPECT_EQ(x.boundary_misses, 3u);
  EXPECT_TRUE(x.layout_reuso);
  EXPECT_TRUE(x.mount_reciclo);
  EXPECT_FALSE(x.layout_reciclo);
  EXPECT_FALSE(x.salteado);
  EXPECT_EQ(x.alloc_total, 51u);
  EXPECT_EQ(x.alloc_view, 20u);
  EXPECT_EQ(x.alloc_mount, 5u);
  EXPECT_EQ(x.alloc_layout, 0u);
  EXPECT_EQ(x.alloc_paint, 15u);
  EXPECT_EQ(x.bytes_total, 4000u);
  EXPECT_EQ(x.bytes_view, 2000u);
  EXPECT_EQ(x.bytes_mount, 500u);
  EXPECT_EQ(x.bytes_layout, 0u);
  EXPECT_EQ(x.bytes_paint, 500u);
}

// A duration needs both of its ends. Without T3 and T4, mount, layout and paint are all 0, while
// gpu still gets 70 - 60 = 10 because it does not depend on T7.
TEST(PerfSample, MissingInstantsGiveZero) {
  // No T7 (nothing submitted) and no T3/T4: their durations are 0, the
  // others stand.
  Instantes m = instantes({0, 10, 20, -1, -1, 50, 60, -1, 70, 90});
  m.s[1] = {5, 50};
  m.s[2] = {9, 90};
  m.s[9] = {4, 40};  // a counter read lower than before: floored at 0
  const FrameSample x = muestra(m, {}, {}, 0);
  EXPECT_DOUBLE_EQ(x.view_us, 10);
  EXPECT_DOUBLE_EQ(x.mount_us, 0);
  EXPECT_DOUBLE_EQ(x.layout_us, 0);
  EXPECT_DOUBLE_EQ(x.paint_us, 0);
  EXPECT_DOUBLE_EQ(x.submit_us, 0);
  EXPECT_DOUBLE_EQ(x.gpu_us, 10);
  EXPECT_DOUBLE_EQ(x.total_us, 80);
  EXPECT_EQ(x.alloc_view, 4u);
  EXPECT_EQ(x.alloc_mount, 0u);
  EXPECT_EQ(x.alloc_total, 0u);
}

// This test program runs without SORVANE_PERF: frames take no instant and
// build no sample.
TEST(PerfSample, ReportOffFramesMeasureNothing) {
  // The checks below mean something only with the report off; if SORVANE_PERF is set for this
  // program, the test stops here.
  ASSERT_FALSE(interval());
  // Clears what earlier tests left in the process-wide state, so anything found after the run came
  // from these frames.
  BUF.clear();
  FIN_PREVIO.reset();
  prueba::Banco b;
  b.sh->call_at(std::chrono::milliseconds(10),
                [&] { b.runtime.aplicar_mensaje(prueba::msg::Poner{"otro"}); });
  b.sh->call_at(std::chrono::milliseconds(20), [&] { b.runtime.state()->window.request_redraw(); });
  ASSERT_TRUE(b.correr().ok());
  // The start, the message and the plain redraw must each have presented; otherwise the empty
  // buffer would prove nothing.
  EXPECT_GE(b.gpu.cuenta.presents, 3);
  EXPECT_TRUE(BUF.empty());
  EXPECT_FALSE(FIN_PREVIO.has_value());
  EXPECT_EQ(OTROS, 0);
}

// Only the node and its node count vary, since the header adds up the counts: 40 + 17 = 57.
SugerenciaBoundary sugerencia(std::size_t nodo, std::size_t nodos) {
  SugerenciaBoundary s;
  s.etiqueta = "Cuenta";
  s.nodo = nodo;
  s.nodos = nodos;
  s.rect = {10, 20, 301, 48};
  s.cuadros = 31;
  return s;
}

// The counter advances on every full frame, with or without suggestions, and starts again at the
// period's end even when nothing is printed. That is why the second row prints at frame 6 and not
// at frame 4.
TEST(BoundaryHints, BlockEveryPeriodOnAFrameWithSuggestions) {
  const std::vector<SugerenciaBoundary> dos = {sugerencia(12, 40), sugerencia(60, 17)};
  struct Caso {
    const char* nombre;
    std::vector<bool> con_sugerencias;  // per full frame
    std::vector<int> impresos;          // frames (from 1) that print
  };
  const Caso casos[] = {
      {"every third frame", {true, true, true, true, true, true, true}, {3, 6}},
      {"a period ending without suggestions prints nothing and counts again",
       {true, true, false, true, true, true},
       {6}},
      {"suggestions between the period's ends print nothing", {false, true, false}, {}},
  };
  for (const Caso& c : casos) {
    // The counter outlives each call and each test, so every row has to start it from zero.
    CUADROS_HINT = 0;
    std::vector<int> impresos;
    for (std::size_t i = 0; i < c.con_sugerencias.size(); ++i) {
      const auto b = bloque_hints(c.con_sugerencias[i] ? std::span(dos)
                                                       : std::span<const SugerenciaBoundary>(),
                                  3);
      if (b) impresos.push_back(static_cast<int>(i) + 1);
    }
    EXPECT_EQ(impresos, c.impresos) << c.nombre;
  }

  // Two frames already counted, so the next call ends the period of three and returns the block.
  CUADROS_HINT = 2;
  const auto b = bloque_hints(dos, 3);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b,
            "[sorvane] 2 subárbol(es) quieto(s), 57 nodos que se repintan de gusto — poneles "
            ".repaint_boundary(clave):\n" +
                sorvane_compositor::sugerencia::describir(dos[0]) + "\n" +
                sorvane_compositor::sugerencia::describir(dos[1]) + "\n");

  // Hints off: nothing, and the counter stays.
  CUADROS_HINT = 1;
  EXPECT_FALSE(bloque_hints(dos, std::nullopt));
  EXPECT_EQ(CUADROS_HINT, 1u);
}

}  // namespace
}  // namespace sorvane_ui::eventloop::perf
