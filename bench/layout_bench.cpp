// The box layout engine on trees the size of the program's worst frames:
// 10,000 nodes laid out cold, again unchanged, and again after one leaf
// changed, as flex rows, as a block column with collapsing margins and as
// two 100 x 100 grids (fixed tracks and items; auto tracks of text items);
// auto-placement, dense beside sparse, of square grids from 625 to 40,000
// items and of items locked to one row; and a plain column of 1,000 of the
// program's object cards.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "boxlayout/layout_tree.hpp"

namespace {

using boxlayout::AvailableSpace;
using boxlayout::Dimension;
using boxlayout::KnownDimensions;
using boxlayout::LayoutTree;
using boxlayout::LengthPercentage;
using boxlayout::NodeId;
using boxlayout::Size;
using boxlayout::Style;

// Every leaf is a text of 7 px per character-ish: wide under max-content,
// narrower under min-content.
Size<float> measure(NodeId id, KnownDimensions known, Size<AvailableSpace> avail) {
  const float max_w = 40.0f + static_cast<float>(id.slot() % 50);
  const float min_w = max_w / 2;
  float w = known.width.value_or(max_w);
  if (!known.width && avail.width.kind == AvailableSpace::Kind::MinContent) w = min_w;
  if (!known.width && avail.width.is_definite()) w = std::max(min_w, std::min(max_w, avail.width.value));
  return {w, known.height.value_or(16)};
}

const Size<AvailableSpace> kWindow{AvailableSpace::definite(1280), AvailableSpace::definite(800)};

// 100 rows of 99 text leaves each, inside a wrapping column: 10,000 nodes.
struct BigTree {
  LayoutTree tree{10'001};
  NodeId root;
  NodeId some_leaf;

  BigTree() {
    Style row;
    row.flex_wrap = boxlayout::FlexWrap::Wrap;
    row.gap = {LengthPercentage::length(4), LengthPercentage::length(2)};
    Style leaf;
    leaf.flex_grow = 1;
    leaf.padding = {LengthPercentage::length(2), LengthPercentage::length(2), LengthPercentage::length(1),
                    LengthPercentage::length(1)};
    std::vector<NodeId> rows;
    for (int r = 0; r < 100; ++r) {
      std::vector<NodeId> leaves;
      for (int i = 0; i < 98; ++i) leaves.push_back(*tree.new_leaf(leaf));
      if (r == 50) some_leaf = leaves[40];
      rows.push_back(*tree.new_with_children(row, leaves));
    }
    Style col;
    col.flex_direction = boxlayout::FlexDirection::Column;
    col.size = {Dimension::percent(100), Dimension::percent(100)};
    root = *tree.new_with_children(col, rows);
  }
};

// A block column of 10,000 boxes whose margins collapse: 2,500 sections,
// each holding three block texts, with margins on every box (the first and
// last texts' collapse through their section's).
struct BlockColumn {
  LayoutTree tree{10'001};
  NodeId root;
  NodeId some_leaf;

  BlockColumn() {
    auto px = [](float v) { return Dimension::length(v); };
    Style text;
    text.display = boxlayout::Display::Block;
    text.margin = {px(0), px(0), px(6), px(4)};
    Style section;
    section.display = boxlayout::Display::Block;
    section.margin = {px(0), px(0), px(12), px(8)};
    std::vector<NodeId> sections;
    for (int i = 0; i < 2'500; ++i) {
      std::vector<NodeId> texts;
      for (int k = 0; k < 3; ++k) texts.push_back(*tree.new_leaf(text));
      if (i == 1'250) some_leaf = texts[1];
      sections.push_back(*tree.new_with_children(section, texts));
    }
    Style col;
    col.display = boxlayout::Display::Block;
    col.size = {Dimension::percent(100), Dimension::automatic()};
    root = *tree.new_with_children(col, sections);
  }
};

// Each tree of 10,000 boxes laid out cold, again unchanged, and again after
// one leaf was marked dirty.
template <class Tree>
void BM_Cold10k(benchmark::State& state) {
  std::optional<Tree> t;
  for (auto _ : state) {
    state.PauseTiming();
    t.reset();  // the old tree goes outside the timed region
    t.emplace();
    state.ResumeTiming();
    benchmark::DoNotOptimize(t->tree.compute(t->root, kWindow, measure));
  }
  state.counters["nodes"] = 10'001;
}

template <class Tree>
void BM_Unchanged10k(benchmark::State& state) {
  Tree t;
  (void)t.tree.compute(t.root, kWindow, measure);
  for (auto _ : state) benchmark::DoNotOptimize(t.tree.compute(t.root, kWindow, measure));
}

template <class Tree>
void BM_OneLeafChanged10k(benchmark::State& state) {
  Tree t;
  (void)t.tree.compute(t.root, kWindow, measure);
  for (auto _ : state) {
    (void)t.tree.mark_dirty(t.some_leaf);
    benchmark::DoNotOptimize(t.tree.compute(t.root, kWindow, measure));
  }
}

// A 100 x 100 grid of fixed tracks holding 10,000 fixed-size items, placed
// by the auto-placement cursor.
struct FixedGrid {
  LayoutTree tree{10'001};
  NodeId root;
  NodeId some_leaf;

  FixedGrid() {
    Style g;
    g.display = boxlayout::Display::Grid;
    g.grid_template_columns = {boxlayout::Repeat{boxlayout::RepeatCount::times(100), {boxlayout::TrackSize::length(12)}}};
    g.grid_auto_rows = {boxlayout::TrackSize::length(10)};
    Style item;
    item.size = {Dimension::length(10), Dimension::length(8)};
    std::vector<NodeId> items;
    for (int i = 0; i < 10'000; ++i) items.push_back(*tree.new_leaf(item));
    some_leaf = items[5'050];
    root = *tree.new_with_children(g, items);
  }
};

// A 100 x 100 grid of auto tracks holding 10,000 text items: every column
// and row sized from its items' contributions.
struct AutoGrid {
  LayoutTree tree{10'001};
  NodeId root;
  NodeId some_leaf;

  AutoGrid() {
    Style g;
    g.display = boxlayout::Display::Grid;
    g.grid_template_columns = {boxlayout::Repeat{boxlayout::RepeatCount::times(100), {boxlayout::TrackSize::automatic()}}};
    g.gap = {LengthPercentage::length(2), LengthPercentage::length(2)};
    std::vector<NodeId> items;
    for (int i = 0; i < 10'000; ++i) items.push_back(*tree.new_leaf(Style{}));
    some_leaf = items[5'050];
    root = *tree.new_with_children(g, items);
  }
};

// Each iteration builds a grid of n leaves afresh (outside the timed region)
// and lays it out cold.
template <class Make>
void cold_grid(benchmark::State& state, Make make) {
  const auto n = static_cast<int>(state.range(0));
  std::optional<LayoutTree> tree;
  for (auto _ : state) {
    state.PauseTiming();
    tree.reset();
    tree.emplace(static_cast<std::size_t>(n) + 1);
    const NodeId root = make(*tree, n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(tree->compute(root, kWindow, measure));
  }
  state.counters["items"] = static_cast<double>(n);
}

// A square grid of auto columns holding n text items placed by the
// auto-placement cursor, one item in three spanning two columns: the same
// grid in sparse and in dense flow. Dense flow back-fills the holes that a
// spanning item leaves at a row's end, so it makes more probes than sparse
// flow; its floor is sparse flow of the same grid.
void placement_grid(benchmark::State& state, boxlayout::GridAutoFlow flow) {
  cold_grid(state, [flow](LayoutTree& tree, int n) {
    int side = 1;
    while (side * side < n) ++side;
    Style g;
    g.display = boxlayout::Display::Grid;
    g.grid_auto_flow = flow;
    g.grid_template_columns = {boxlayout::Repeat{boxlayout::RepeatCount::times(static_cast<std::uint32_t>(side)),
                                                 {boxlayout::TrackSize::automatic()}}};
    Style single;
    Style spanning;
    spanning.grid_column = {boxlayout::GridPlacement::span(2), boxlayout::GridPlacement::automatic()};
    std::vector<NodeId> items;
    for (int i = 0; i < n; ++i) items.push_back(*tree.new_leaf(i % 3 == 2 ? spanning : single));
    return *tree.new_with_children(g, items);
  });
}
void BM_SparsePlacement(benchmark::State& state) { placement_grid(state, boxlayout::GridAutoFlow::Row); }
void BM_DensePlacement(benchmark::State& state) { placement_grid(state, boxlayout::GridAutoFlow::RowDense); }

// n items locked to the grid's first row, each finding its column: sparse
// flow keeps a cursor per row, dense flow searches the row from its start.
void row_locked(benchmark::State& state, boxlayout::GridAutoFlow flow) {
  cold_grid(state, [flow](LayoutTree& tree, int n) {
    Style g;
    g.display = boxlayout::Display::Grid;
    g.grid_auto_flow = flow;
    g.grid_auto_columns = {boxlayout::TrackSize::length(4)};
    Style item;
    item.grid_row = {boxlayout::GridPlacement::line(1), boxlayout::GridPlacement::automatic()};
    std::vector<NodeId> items;
    for (int i = 0; i < n; ++i) items.push_back(*tree.new_leaf(item));
    return *tree.new_with_children(g, items);
  });
}
void BM_SparseRowLocked(benchmark::State& state) { row_locked(state, boxlayout::GridAutoFlow::Row); }
void BM_DenseRowLocked(benchmark::State& state) { row_locked(state, boxlayout::GridAutoFlow::RowDense); }

BENCHMARK(BM_SparsePlacement)->Arg(625)->Arg(2'500)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DensePlacement)->Arg(625)->Arg(2'500)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparseRowLocked)->Arg(2'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseRowLocked)->Arg(2'000)->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(BM_Cold10k, BigTree)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Unchanged10k, BigTree)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_OneLeafChanged10k, BigTree)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Cold10k, BlockColumn)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Unchanged10k, BlockColumn)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_OneLeafChanged10k, BlockColumn)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Cold10k, FixedGrid)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Unchanged10k, FixedGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_OneLeafChanged10k, FixedGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Cold10k, AutoGrid)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Unchanged10k, AutoGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_OneLeafChanged10k, AutoGrid)->Unit(benchmark::kMicrosecond);

// The program's object card: padding 14, a text column and a row of two
// 120 x 40 buttons with centred labels, in a wrapper row 74 high.
NodeId card(LayoutTree& tree) {
  auto px = [](float v) { return Dimension::length(v); };
  auto lp = [](float v) { return LengthPercentage::length(v); };
  Style text;
  Style column;
  column.flex_direction = boxlayout::FlexDirection::Column;
  column.gap = {lp(0), lp(3)};
  const NodeId texts = *tree.new_with_children(column, std::vector{*tree.new_leaf(text), *tree.new_leaf(text)});
  Style button;
  button.size = {px(120), px(40)};
  button.align_items = boxlayout::AlignItems::Center;
  button.justify_content = boxlayout::JustifyContent::Center;
  Style buttons_row;
  buttons_row.gap = {lp(8), lp(0)};
  buttons_row.align_items = boxlayout::AlignItems::Center;
  const NodeId buttons = *tree.new_with_children(
      buttons_row, std::vector{*tree.new_with_children(button, std::vector{*tree.new_leaf(text)}),
                               *tree.new_with_children(button, std::vector{*tree.new_leaf(text)})});
  Style c;
  c.size = {Dimension::percent(100), px(64)};
  c.padding = {lp(14), lp(14), lp(14), lp(14)};
  c.align_items = boxlayout::AlignItems::Center;
  c.justify_content = boxlayout::JustifyContent::SpaceBetween;
  const NodeId body = *tree.new_with_children(c, std::vector{texts, buttons});
  Style wrapper;
  wrapper.size = {Dimension::percent(100), px(74)};
  wrapper.flex_shrink = 0;
  return *tree.new_with_children(wrapper, std::vector{body});
}

void BM_CardColumn1000(benchmark::State& state) {
  std::optional<LayoutTree> tree;
  for (auto _ : state) {
    state.PauseTiming();
    tree.reset();
    tree.emplace(11'001);
    std::vector<NodeId> cards;
    for (int i = 0; i < 1000; ++i) cards.push_back(card(*tree));
    Style col;
    col.flex_direction = boxlayout::FlexDirection::Column;
    const NodeId root = *tree->new_with_children(col, cards);
    state.counters["nodes"] = static_cast<double>(tree->size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(tree->compute(root, kWindow, measure));
  }
}
BENCHMARK(BM_CardColumn1000)->Unit(benchmark::kMillisecond);

}  // namespace
