// A plain column of 1,000 of the commons list's cards, mounted and laid out
// once with real text measurement, then painted cold (the range painter)
// and through a warm repaint cache, and hit-tested at 10,000 random points.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "scene/scene.hpp"
#include "sorvane_compositor/render/cache.hpp"
#include "sorvane_compositor/render/hit.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_text/typesetter.hpp"

namespace {

using namespace sorvane_compositor;
using boxlayout::Dimension;
using boxlayout::LengthPercentage;

// button() fills this with kind 1 and its card's index. The benchmarks never dispatch a message;
// the hit test only asks whether a point finds one.
struct Msg {
  int kind = 0;
  std::uint64_t id = 0;
};
using V = View<Msg>;

const scene::Color kInk{0.92f, 0.92f, 0.95f, 1};

V text(std::string s, float size) { return V().text_aligned(std::move(s), size, kInk, kAlignStart); }

// The click message is what makes the box count in BM_HitTest10kPoints. Both buttons of a card
// carry the same Msg{1, i}, so the message alone does not tell them apart.
V button(std::string label, std::uint64_t id) {
  V b = text(std::move(label), 16).on_click(Msg{1, id});
  b.style.size = {Dimension::length(120), Dimension::length(40)};
  b.style.align_items = boxlayout::AlignItems::Center;
  b.style.justify_content = boxlayout::JustifyContent::Center;
  b.corner_radius = 10;
  b.background = scene::Color{0.2f, 0.3f, 0.5f, 1};
  b.hover_background = scene::Color{0.3f, 0.4f, 0.6f, 1};
  return b;
}

// One list entry: a 64 px row inside a 74 px slot, which leaves 10 px of spacing between cards.
// The slot height is tied to the layout height in Column, so change the two together.
V card(std::uint64_t i) {
  V texts;
  texts.child_views.push_back(text("objeto " + std::to_string(i), 17));
  texts.child_views.push_back(text("disponible · punto " + std::to_string(i % 7), 13));
  texts.style.flex_direction = boxlayout::FlexDirection::Column;
  texts.style.gap.height = LengthPercentage::length(3);
  V buttons;
  buttons.child_views.push_back(button("Tomar", i));
  buttons.child_views.push_back(button("Cadena", i));
  buttons.style.gap.width = LengthPercentage::length(8);
  buttons.style.align_items = boxlayout::AlignItems::Center;
  V c;
  c.child_views.push_back(std::move(texts));
  c.child_views.push_back(std::move(buttons));
  c.style.size = {Dimension::percent(100), Dimension::length(64)};
  c.style.padding = {LengthPercentage::length(14), LengthPercentage::length(14), LengthPercentage::length(14),
                     LengthPercentage::length(14)};
  c.style.align_items = boxlayout::AlignItems::Center;
  c.style.justify_content = boxlayout::JustifyContent::SpaceBetween;
  c.corner_radius = 12;
  c.background = scene::Color{0.1f, 0.1f, 0.12f, 1};
  // Each card is a repaint boundary with its own key, 1 to 1,000, so that the cache can tell the
  // cards apart; reusing a key would mix two cards up.
  V row = std::move(c).shadow(Shadow{scene::Color{0, 0, 0, 0.4f}, 4, 0, 2, 0}).repaint_boundary(i + 1);
  V outer;
  outer.style.size = {Dimension::percent(100), Dimension::length(74)};
  // The slot keeps its 74 px even where the column is shorter than the sum of its slots.
  outer.style.flex_shrink = 0;
  outer.child_views.push_back(std::move(row));
  return outer;
}

// The state all three benchmarks share. The typesetter that measures the text here is the one that
// paints it later, so the sizes laid out and the glyphs drawn come from the same source.
struct Column {
  sorvane_text::Typesetter ts;
  sorvane_layout::LayoutTree tree;
  Mounted<Msg> mounted;
  sorvane_layout::ComputedLayout layout;

  Column() {
    V root;
    root.style.flex_direction = boxlayout::FlexDirection::Column;
    for (std::uint64_t i = 0; i < 1000; ++i) root.child_views.push_back(card(i));
    mounted = render::montaje::mount(tree, std::move(root));
    render::medicion::TypesetterMeasure measure{ts};
    // Mounting comes first because it yields the text measures this callback reads; `measure`
    // stays alive until the layout below is done.
    auto cb = render::medicion::text_measure_callback(mounted.text_measures, measure);
    // 74,000 is 1,000 cards of 74 px, so the column fits its content exactly.
    layout = std::move(*tree.compute_with_measure_reciclando(mounted.root, 1280, 74000, cb, std::nullopt));
  }
};

// Built on the first call and then reused. Each benchmark calls it before its timed loop, which
// keeps mounting and text measurement out of the figures.
Column& column() {
  static Column c;
  return c;
}

void BM_PaintColumnCold(benchmark::State& state) {
  Column& c = column();
  scene::Scene s;
  for (auto _ : state) {
    // Without the reset the draws of every iteration would pile up, and the "draws" counter would
    // not be that of one frame.
    s.reset();
    render::rango::paint_range(s, c.mounted, c.layout, c.ts, std::nullopt, std::nullopt, 0, c.mounted.size(),
                               scene::Affine::identity());
    benchmark::DoNotOptimize(s.encoding().draw_tags.size());
  }
  state.counters["nodes"] = static_cast<double>(c.mounted.size());
  state.counters["draws"] = static_cast<double>(s.encoding().draw_tags.size());
}
BENCHMARK(BM_PaintColumnCold)->Unit(benchmark::kMillisecond);

void BM_PaintColumnCacheWarm(benchmark::State& state) {
  Column& c = column();
  scene::Scene s;
  render::cache::RepaintCache cache;
  // An untimed paint fills the cache, so that the loop starts warm; its draws are dropped by the
  // first reset.
  render::cache::paint_cached(s, c.mounted, c.layout, c.ts, std::nullopt, std::nullopt, cache);
  for (auto _ : state) {
    s.reset();
    render::cache::paint_cached(s, c.mounted, c.layout, c.ts, std::nullopt, std::nullopt, cache);
    benchmark::DoNotOptimize(s.encoding().draw_tags.size());
  }
  // Read once after the loop from a cache that also served the untimed paint, so these are not
  // averages per iteration.
  state.counters["hits"] = static_cast<double>(cache.hits());
  state.counters["misses"] = static_cast<double>(cache.misses());
}
BENCHMARK(BM_PaintColumnCacheWarm)->Unit(benchmark::kMillisecond);

void BM_HitTest10kPoints(benchmark::State& state) {
  Column& c = column();
  // A fixed seed gives the same points on every run, which keeps runs comparable. They are whole
  // pixels, x from 0 to 1,279 and y from 0 to 73,999, inside the laid-out column.
  std::mt19937 rng(7);
  std::vector<std::pair<float, float>> points(10000);
  for (auto& p : points)
    p = {static_cast<float>(rng() % 1280), static_cast<float>(rng() % 74000)};
  for (auto _ : state) {
    std::size_t found = 0;
    for (auto [x, y] : points)
      if (render::hit::hit_test_click(c.mounted.view(), c.layout, x, y)) ++found;
    // Using the count keeps the compiler from discarding the tests. The reported time covers all
    // 10,000 points, not one.
    benchmark::DoNotOptimize(found);
  }
  state.counters["points"] = 10000;
}
BENCHMARK(BM_HitTest10kPoints)->Unit(benchmark::kMillisecond);

}  // namespace
