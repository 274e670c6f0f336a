// Steady-state frames of the keyed-animation registry, the ripple painter
// and the repaint-boundary detector over a column of 1,000 rows, each row a
// keyed node with five static children.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "scene/scene.hpp"
#include "sorvane_compositor/anim/registry.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/ripple.hpp"
#include "sorvane_compositor/sugerencia.hpp"
#include "sorvane_layout/computed_layout.hpp"

namespace {

using namespace sorvane_compositor;
using namespace std::chrono_literals;

// Builds a synthetic column of rows as a flat node array with its computed layout, then times
// three per-frame passes over it. Nodes lie in preorder, each parent followed by its descendants,
// and layout ids tie every node to its rectangle. The column is built once per benchmark and
// reused by all iterations, as are the registries and the detector, so what is timed is mostly
// repeated frames rather than setup.
struct Column {
  std::vector<MountedNode> nodes;
  sorvane_layout::ComputedLayout layout;
};

Column column(std::size_t rows, bool keyed) {
  Column c;
  auto add = [&](sorvane_layout::Rect r) {
    // An index is handed back rather than a reference, since a later emplace_back may reallocate
    // the vector.
    const std::size_t i = c.nodes.size();
    c.nodes.emplace_back();
    c.nodes[i].layout_node = LayoutNodeId(i + 1);
    // One past the node's last descendant; a leaf ends right after itself. Parents are widened
    // once their children exist: row k sits at 1 + 6k and ends at 7 + 6k.
    c.nodes[i].subtree_end = i + 1;
    c.layout.set(c.nodes[i].layout_node, r);
    return i;
  };
  const std::size_t root = add({0, 0, 800, static_cast<float>(rows) * 40});
  for (std::size_t k = 0; k < rows; ++k) {
    const float y = static_cast<float>(k) * 40;
    const std::size_t row = add({0, y, 800, 40});
    if (keyed) {
      AnimSpec s;
      s.key = k;
      s.duration = 200ms;
      s.easing = &anim::ease_out_cubic;
      // Every fourth row, 250 of 1,000, also has the exit flag.
      s.exit = k % 4 == 0;
      c.nodes[row].anim = s;
      c.nodes[row].ripple = RippleSpec{scene::Color{0, 0, 1, 0.3f}, k, 400ms};
    }
    c.nodes[row].background = scene::Color{1, 1, 1, 1};
    for (int j = 0; j < 5; ++j) add({static_cast<float>(j) * 100, y, 90, 40});
    c.nodes[row].subtree_end = c.nodes.size();
  }
  c.nodes[root].subtree_end = c.nodes.size();
  return c;
}

void BM_AnimReconcile1000(benchmark::State& state) {
  Column c = column(1000, true);
  anim::AnimRegistry reg = anim::AnimRegistry::create();
  anim::Instant now{};
  for (auto _ : state) {
    // The clock is simulated, so each iteration is one 16 ms frame whatever its real duration.
    now += 16ms;
    benchmark::DoNotOptimize(reg.reconcile(std::span<MountedNode>(c.nodes), now));
    reg.prepare_underlays(std::span<MountedNode>(c.nodes), now);
  }
}
BENCHMARK(BM_AnimReconcile1000);

void BM_RipplePaint(benchmark::State& state) {
  Column c = column(1000, true);
  ripple::RippleRegistry reg = ripple::RippleRegistry::create();
  const anim::Instant t0{};
  // Eight ripples on rows 0, 100 up to 700. Their 1000 s duration far outlasts the fixed paint
  // time of 100 ms, so every iteration paints the same moment.
  for (std::uint64_t k = 0; k < 8; ++k) reg.trigger(k * 100, 10, 10, scene::Color{0, 0, 1, 0.3f}, 1000s, t0);
  scene::Scene s;
  for (auto _ : state) {
    // Without the reset the scene would keep growing from one iteration to the next.
    s.reset();
    benchmark::DoNotOptimize(reg.paint(s, c.nodes, c.layout, t0 + 100ms));
  }
}
BENCHMARK(BM_RipplePaint);

void BM_DetectorObservar1000(benchmark::State& state) {
  // These rows carry no animation or ripple spec, only backgrounds.
  Column c = column(1000, false);
  sugerencia::DetectorBoundaries d;
  for (auto _ : state) benchmark::DoNotOptimize(d.observar(c.nodes, c.layout, std::nullopt, std::nullopt));
}
BENCHMARK(BM_DetectorObservar1000);

}  // namespace
