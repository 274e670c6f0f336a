// Mount and lay out view trees the way a frame does: a 10,000-node tree cold
// (fresh layout tree every iteration) and incrementally with one changed
// leaf text, and a plain column of 1,000 of the commons list's cards.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/retenido.hpp"
#include "sorvane_compositor/view.hpp"

namespace {

using namespace sorvane_compositor;
using render::retenido::mount_incremental_reciclando;
using render::retenido::RetainedLayout;
using sorvane_layout::AvailableSize;
using sorvane_layout::ComputedLayout;
using sorvane_layout::KnownDimensions;
using sorvane_layout::LayoutTree;
using sorvane_layout::Size;
using boxlayout::Dimension;
using boxlayout::LengthPercentage;

// The payload a click handler carries. Only button() attaches one, as Msg{1, id} with the number
// of its card, so the nodes of wide_tree have none.
struct Msg {
  int kind = 0;
  std::uint64_t id = 0;
};
using V = View<Msg>;

// Stands in for the typesetter: 7 px per byte on one line of 1.2 × size, so
// that the figures measure mounting and layout, not shaping.
struct FakeText {
  // The known and available sizes are ignored, so a text never wraps and its box depends on its
  // byte count and font size alone: "celda 4321" at size 12 is 10 bytes, hence 70 × 14.4 px.
  Size operator()(const TextMeasure& m, KnownDimensions, AvailableSize) const {
    return Size{7.0f * static_cast<float>(m.text.size()), m.size * 1.2f};
  }
};

V text(std::string s, float size) { return V().text(std::move(s), size, scene::Color{1, 1, 1, 1}); }

// 10,001 nodes: 100 rows of 99 text leaves, under one column.
V wide_tree(int changed_leaf, const std::string& changed_text) {
  std::vector<V> rows;
  int leaf = 0;
  for (int r = 0; r < 100; ++r) {
    std::vector<V> cells;
    // leaf keeps counting from one row to the next, so cell c of row r is leaf r * 99 + c: leaf
    // 4321 is cell 64 of row 43. A changed_leaf of -1 matches no cell and leaves every text at its
    // default.
    for (int c = 0; c < 99; ++c, ++leaf)
      cells.push_back(text(leaf == changed_leaf ? changed_text : "celda " + std::to_string(leaf), 12));
    V row = V().children(std::move(cells));
    // With cells about 70 px wide, 99 of them need some 6,900 px against a viewport of 1,920, so
    // wrapping gives the engine several lines to break in each row.
    row.style.flex_wrap = boxlayout::FlexWrap::Wrap;
    rows.push_back(std::move(row));
  }
  V root = V().children(std::move(rows));
  root.style.flex_direction = boxlayout::FlexDirection::Column;
  return root;
}

V button(std::string label, std::uint64_t id) {
  // The text view is itself the button, with no wrapper around a label. A card thus comes to eight
  // views: the row, the card, the text column and its two texts, the button row and its two
  // buttons.
  V b = text(std::move(label), 16).on_click(Msg{1, id});
  b.style.size = {Dimension::length(120), Dimension::length(40)};
  b.style.align_items = boxlayout::AlignItems::Center;
  b.style.justify_content = boxlayout::JustifyContent::Center;
  b.corner_radius = 10;
  return b;
}

// The object card of the commons list: 64 high, padding 14, a text column
// and the button row, in a row of 74.
V card(std::uint64_t i) {
  V name = text("objeto " + std::to_string(i), 17);
  // FakeText counts bytes, and the middle dot takes two in UTF-8. As i % 7 is a single digit, each
  // detail is 21 bytes, or 147 px wide.
  V detail = text("disponible · punto " + std::to_string(i % 7), 13);
  V texts = V().children({});
  texts.child_views.push_back(std::move(name));
  texts.child_views.push_back(std::move(detail));
  texts.style.flex_direction = boxlayout::FlexDirection::Column;
  texts.style.gap.height = LengthPercentage::length(3);
  V buttons = V();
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
  V row;
  // The row is 10 px taller than the card inside it, which keeps neighbouring cards apart.
  row.style.size = {Dimension::percent(100), Dimension::length(74)};
  // Rows must not give up height: 1,000 of them need 74,000 px, far more than the 1,080 px
  // viewport.
  row.style.flex_shrink = 0;
  row.child_views.push_back(std::move(c));
  return row;
}

V card_column() {
  V root;
  root.style.flex_direction = boxlayout::FlexDirection::Column;
  for (std::uint64_t i = 0; i < 1000; ++i) root.child_views.push_back(card(i));
  return root;
}

// What one frame leaves for the next. A new Frame has its three optionals empty, so its first run
// has nothing to reuse; later runs hand over the state of the run before and store what comes
// back.
struct Frame {
  LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted<Msg>> previous;
  std::optional<ComputedLayout> layout;
  FakeText measure;

  void run(V view) {
    // retained and previous are given up here and count as spent until the next two lines refill
    // them, so nothing may read them in between.
    auto r = mount_incremental_reciclando(tree, std::move(view), std::move(retained), std::move(previous));
    retained = std::move(r.retained);
    previous = std::move(r.mounted);
    // The callback and the root below both come from the mount just stored, so this has to follow
    // the assignment to previous.
    auto cb = render::medicion::text_measure_callback(previous->text_measures, measure);
    auto laid = tree.compute_with_measure_reciclando(previous->root, 1920, 1080, cb, std::move(layout));
    layout = std::move(*laid);
  }
};

void BM_MountLayout10kCold(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    V view = wide_tree(-1, "");
    // A new Frame in each iteration keeps the run cold; one declared outside the loop would make
    // every round after the first incremental.
    Frame f;
    state.ResumeTiming();
    f.run(std::move(view));
    benchmark::DoNotOptimize(f.layout->size());
  }
  state.counters["nodes"] = 100 * 99 + 100 + 1;
}
BENCHMARK(BM_MountLayout10kCold)->Unit(benchmark::kMillisecond);

// Mounting alone, to tell its share from the engine's.
void BM_Mount10kColdOnly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    V view = wide_tree(-1, "");
    LayoutTree tree;
    state.ResumeTiming();
    // This is the plain mount, not the incremental call in Frame::run, and it needs no state from
    // an earlier frame.
    auto m = render::montaje::mount(tree, std::move(view));
    benchmark::DoNotOptimize(m.nodes.size());
  }
}
BENCHMARK(BM_Mount10kColdOnly)->Unit(benchmark::kMillisecond);

void BM_MountLayout10kOneChangedLeaf(benchmark::State& state) {
  Frame f;
  // An untimed first frame fills the retained state, so even the first measured iteration is
  // incremental.
  f.run(wide_tree(-1, ""));
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The text alternates between "cambiada 22" (77 px) and "cambiada 1" (70 px), so the leaf
    // differs from the previous frame in every iteration. A fixed text would differ only in the
    // first and then measure the unchanged case.
    V view = wide_tree(4321, "cambiada " + std::to_string(n++ % 2 ? 1 : 22));
    state.ResumeTiming();
    f.run(std::move(view));
    benchmark::DoNotOptimize(f.layout->size());
  }
}
BENCHMARK(BM_MountLayout10kOneChangedLeaf)->Unit(benchmark::kMillisecond);

void BM_MountLayout10kUnchanged(benchmark::State& state) {
  Frame f;
  f.run(wide_tree(-1, ""));
  for (auto _ : state) {
    state.PauseTiming();
    // The view is built anew but equal in content to the last one, which makes this the floor for
    // the one-leaf benchmark.
    V view = wide_tree(-1, "");
    state.ResumeTiming();
    f.run(std::move(view));
  }
}
BENCHMARK(BM_MountLayout10kUnchanged)->Unit(benchmark::kMillisecond);

void BM_CardColumn1000Cold(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    V view = card_column();
    Frame f;
    state.ResumeTiming();
    f.run(std::move(view));
  }
}
BENCHMARK(BM_CardColumn1000Cold)->Unit(benchmark::kMillisecond);

void BM_CardColumn1000Steady(benchmark::State& state) {
  Frame f;
  f.run(card_column());
  for (auto _ : state) {
    state.PauseTiming();
    // Equal cards with the same ids in each round, so the difference from the cold run is what the
    // state kept in f saves.
    V view = card_column();
    state.ResumeTiming();
    f.run(std::move(view));
  }
}
BENCHMARK(BM_CardColumn1000Steady)->Unit(benchmark::kMillisecond);

}  // namespace
