// The graph navigator on straight chains of 100 and 1,000 records, as the
// chain screen draws them every frame: the view tree built (flattening,
// rank layout, cone, colours, curve geometry), then mounted and laid out;
// the wires layer stroking every edge into a scene; and a pan's frame over
// chains of up to 5,000 records, with the fast view and without.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/scene.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_text/typesetter.hpp"
#include "sorvane_widget_navigator/view.hpp"

namespace {

namespace nav = sorvane_widget_navigator;
namespace ng = sorvane_widget_nodegraph;
namespace sc = sorvane_compositor;

struct Chain {
  std::vector<grafo_nav::Nodo> ns;
  std::vector<grafo_nav::Arista> as;
  std::vector<grafo_nav::Nodo> nodos() const { return ns; }
  std::vector<grafo_nav::Arista> aristas() const { return as; }
  std::vector<std::uint8_t> acciones(const grafo_nav::Nodo&) const { return {}; }
};

Chain chain(std::size_t n) {
  Chain c;
  for (std::size_t i = 0; i < n; ++i) {
    c.ns.push_back({"movimiento " + std::to_string(i), 1000 + i, static_cast<std::uint8_t>(i + 1 == n ? 1 : 0)});
    if (i > 0) c.as.emplace_back(1000 + i - 1, 1000 + i);
  }
  return c;
}

using Msg = std::uint64_t;

sc::View<Msg> build(const Chain& c, const std::vector<nav::Stored>& stored) {
  // The birth selected: the whole chain is its cone.
  return nav::cockpit_grafo_view<Msg>(
      c, nav::grafo_fit_camera(c, 924, 452, true), c.ns.front().id, nav::NavPalette::default_palette(), true,
      stored, 0.0f, nullptr, [](std::uint64_t id, ng::Vec2) -> Msg { return id; },
      [](std::uint64_t id) -> Msg { return id; },
      [](std::uint8_t, float, float) -> std::optional<Msg> { return std::nullopt; },
      [](float) -> Msg { return 0; });
}

void BM_BuildView(benchmark::State& state) {
  const Chain c = chain(static_cast<std::size_t>(state.range(0)));
  const auto stored = nav::grafo_posiciones(c, true);
  for (auto _ : state) benchmark::DoNotOptimize(build(c, stored));
}
BENCHMARK(BM_BuildView)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_BuildMountLayout(benchmark::State& state) {
  const Chain c = chain(static_cast<std::size_t>(state.range(0)));
  auto stored = nav::grafo_posiciones(c, true);
  sorvane_layout::LayoutTree tree;
  for (auto _ : state) {
    stored[1].second[0] += 1.0f;  // a node being dragged
    tree.clear();
    auto m = sc::render::montaje::mount(tree, build(c, stored));
    benchmark::DoNotOptimize(tree.compute(m.root, 924, 452));
  }
}
BENCHMARK(BM_BuildMountLayout)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PaintWires(benchmark::State& state) {
  const Chain c = chain(static_cast<std::size_t>(state.range(0)));
  sorvane_layout::LayoutTree tree;
  auto m = sc::render::montaje::mount(tree, build(c, nav::grafo_posiciones(c, true)));
  sorvane_text::Typesetter ts;
  scene::Scene s;
  for (auto _ : state) {
    s.reset();
    m.nodes[1].paint(s, ts, 0, 0, 924, 452);
    benchmark::DoNotOptimize(s.encoding().draw_tags.size());
  }
}
BENCHMARK(BM_PaintWires)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One frame of a pan over a long chain as the chain screen makes it: the
// frame memo asked under the graph's and the positions' revisions (which
// a pan leaves), then the view of what is in the 924 x 452 area, mounted
// and laid out. Not inlined, so that callgrind can count it alone
// (--toggle-collect='*pan_frame*').
nav::NavCallbacks<Msg> callbacks() {
  return {nullptr, [](std::uint64_t id, ng::Vec2) -> Msg { return id; }, [](std::uint64_t id) -> Msg { return id; },
          [](std::uint8_t, float, float) -> std::optional<Msg> { return std::nullopt; }, [](float) -> Msg { return 0; }};
}

// No lambda of its own: callgrind's globs would take one for the function.
[[gnu::noinline]] std::size_t pan_frame(const Chain& c, const std::vector<nav::Stored>& stored,
                                       nav::Revision graph, nav::Revision positions,
                                       const ng::NodegraphCamera& camera, const nav::NavCallbacks<Msg>& cb,
                                       sorvane_layout::LayoutTree& tree) {
  const auto pal = nav::NavPalette::default_palette();
  auto frame = nav::nav_frame_memo(graph, positions, c.ns, c.as, std::nullopt, pal, true, stored);
  tree.clear();
  auto m = sc::render::montaje::mount(tree, nav::navigator_dag_view<Msg>(std::move(frame), camera, pal, 0.0f, cb,
                                                                         924.0f, 452.0f));
  benchmark::DoNotOptimize(tree.compute(m.root, 924, 452));
  return m.size();
}

// The background dragged 4 px to and fro over chains of 10 to 5,000
// records at zoom 1, the fit's middle on screen: about as many nodes are
// in view from 100 records up, and so the frame should cost as much. The
// second argument turns the fast view off (0) to compare in one build.
void BM_ChainPan(benchmark::State& state) {
  const Chain c = chain(static_cast<std::size_t>(state.range(0)));
  const bool fast = state.range(1) != 0;
  const bool was = nav::fast_view();
  nav::set_fast_view(fast);
  const auto stored = nav::grafo_posiciones(c, true);
  ng::NodegraphCamera camera = nav::grafo_fit_camera(c, 924, 452, true);
  camera = ng::zoom_at_center(camera, 1.0f, 924, 452);
  const nav::Revision graph = nav::Revision::next(), positions = nav::Revision::next();
  const auto cb = callbacks();
  sorvane_layout::LayoutTree tree;
  std::size_t mounted = pan_frame(c, stored, graph, positions, camera, cb, tree);
  float dx = 4.0f;
  for (auto _ : state) {
    camera.pan[0] += dx;
    dx = -dx;
    mounted = pan_frame(c, stored, graph, positions, camera, cb, tree);
  }
  state.counters["mounted"] = static_cast<double>(mounted);
  nav::set_fast_view(was);
}
BENCHMARK(BM_ChainPan)
    ->ArgNames({"records", "fast"})
    ->ArgsProduct({{10, 100, 1000, 5000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
