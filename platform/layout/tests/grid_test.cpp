// The grid algorithm beyond what the browser fixtures show: its caching
// (an unchanged grid lays nothing out, a dirty leaf relays out only its own
// grid and the ancestors, nested grids measure each box a bounded number of
// times) and its bounded input (clamped lines, capped repetitions, nonsense
// lengths).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fixture_tree.hpp"

namespace {

using namespace fixture;
using boxlayout::AvailableSpace;
using boxlayout::GridPlacement;
using boxlayout::LayoutTree;
using boxlayout::NodeId;
using boxlayout::Repeat;
using boxlayout::RepeatCount;
using boxlayout::Style;
using boxlayout::TrackListEntry;
using boxlayout::TrackSize;

const boxlayout::Size<AvailableSpace> kWindow{AvailableSpace::definite(800), AvailableSpace::definite(600)};

Style grid(std::vector<TrackListEntry> columns, float width = 0) {
  Style s;
  s.display = boxlayout::Display::Grid;
  s.grid_template_columns = std::move(columns);
  if (width > 0) s.size.width = Dimension::length(width);
  return s;
}

Style sized(float w, float h) { return S().wh(w, h).s; }

std::uint64_t total_runs(const LayoutTree& tree, const std::vector<NodeId>& nodes) {
  std::uint64_t n = 0;
  for (NodeId id : nodes) n += *tree.layout_runs(id);
  return n;
}

// Two grids of intrinsic tracks side by side in a flex row, each holding
// text-like wrapping rows.
struct TwoGrids {
  LayoutTree tree;
  NodeId root, left, right, leaf;
  std::vector<NodeId> all;

  TwoGrids() {
    auto text = [&](float a, float b) {
      const NodeId x = *tree.new_leaf(sized(a, 10));
      const NodeId y = *tree.new_leaf(sized(b, 10));
      all.insert(all.end(), {x, y});
      return *tree.new_with_children(S().wrap().s, std::vector{x, y});
    };
    auto make_grid = [&] {
      std::vector<NodeId> items;
      for (int i = 0; i < 4; ++i) items.push_back(text(20.0f + static_cast<float>(i) * 5, 30));
      all.insert(all.end(), items.begin(), items.end());
      return *tree.new_with_children(grid({TrackSize::automatic(), TrackSize::min_content(), TrackSize::fr(1)}),
                                     items);
    };
    left = make_grid();
    right = make_grid();
    leaf = all.front();
    root = *tree.new_with_children(S().w(700).s, std::vector{left, right});
    all.insert(all.end(), {left, right, root});
  }
};

TEST(GridCache, UnchangedGridLaysOutNothingAndADirtyLeafOnlyItsGrid) {
  TwoGrids g;
  ASSERT_TRUE(g.tree.compute(g.root, kWindow));
  const std::uint64_t cold = total_runs(g.tree, g.all);
  ASSERT_GT(cold, 0u);
  ASSERT_TRUE(g.tree.compute(g.root, kWindow));
  EXPECT_EQ(total_runs(g.tree, g.all), cold);

  // The leaf sits in the left grid: the right grid and its subtree are
  // served from their caches.
  std::vector<std::uint64_t> before;
  for (NodeId id : g.all) before.push_back(*g.tree.layout_runs(id));
  ASSERT_TRUE(g.tree.mark_dirty(g.leaf));
  ASSERT_TRUE(g.tree.compute(g.root, kWindow));
  const auto right_kids = *g.tree.children(g.right);
  std::vector<NodeId> right_subtree{g.right};
  for (NodeId item : right_kids) {
    right_subtree.push_back(item);
    for (NodeId c : *g.tree.children(item)) right_subtree.push_back(c);
  }
  for (std::size_t i = 0; i < g.all.size(); ++i) {
    const bool in_right = std::find(right_subtree.begin(), right_subtree.end(), g.all[i]) != right_subtree.end();
    if (in_right) {
      EXPECT_EQ(*g.tree.layout_runs(g.all[i]), before[i]) << "node " << i;
    }
  }
  EXPECT_GT(*g.tree.layout_runs(g.left), before[before.size() - 3]);
  EXPECT_GT(*g.tree.layout_runs(g.root), before.back());
}

TEST(GridCache, NestedGridsLayEachBoxOutBoundedTimes) {
  // Eight grids, each holding the next beside a small box, with a text-like
  // row at the bottom: every level asks its child for min- and max-content
  // widths, heights and the final layout.
  LayoutTree tree;
  std::vector<NodeId> chain;
  NodeId inner = *tree.new_with_children(S().wrap().s, std::vector{*tree.new_leaf(sized(30, 10)),
                                                                    *tree.new_leaf(sized(40, 10))});
  chain.push_back(inner);
  for (int depth = 0; depth < 8; ++depth) {
    const NodeId side = *tree.new_leaf(sized(10, 5));
    // Levels alternate between a stretched item in auto and min-content
    // columns and a centred one in fit-content and fr columns, so that each
    // asks its child for different widths and heights.
    Style g = depth % 2 == 0 ? grid({TrackSize::automatic(), TrackSize::min_content()})
                             : grid({TrackSize::fit_content(200), TrackSize::fr(1)});
    if (depth % 2 == 1) g.justify_items = boxlayout::AlignItems::Center;
    inner = *tree.new_with_children(g, std::vector{inner, side});
    chain.push_back(inner);
  }
  const NodeId root = *tree.new_with_children(S().w(500).s, std::vector{inner});
  ASSERT_TRUE(tree.compute(root, kWindow));
  for (std::size_t i = 0; i < chain.size(); ++i) {
    EXPECT_LE(*tree.layout_runs(chain[i]), 8u) << "depth " << chain.size() - 1 - i;
  }
  // The innermost text row is where the widths are: its two boxes side by
  // side, 70 wide, in every auto column up the chain.
  EXPECT_EQ(tree.layout(chain.front())->width, 70);
}

// Lines far outside the bounded range clamp to its ends; spans of zero or
// less count as one and line 0 as auto.
TEST(GridBounds, LinesClampAndNonsensePlacementsReadAsCSSWould) {
  struct Case {
    const char* name;
    GridPlacement a_start, a_end;  // the probe
    GridPlacement b_start, b_end;  // what it must equal
  } cases[] = {
      {"line past the upper limit", GridPlacement::line(50'000), GridPlacement::automatic(),
       GridPlacement::line(10'000), GridPlacement::automatic()},
      {"line past the lower limit", GridPlacement::line(-50'000), GridPlacement::automatic(),
       GridPlacement::line(-10'000), GridPlacement::automatic()},
      {"span zero", GridPlacement::span(0), GridPlacement::automatic(), GridPlacement::span(1),
       GridPlacement::automatic()},
      {"negative span", GridPlacement::line(2), GridPlacement::span(-3), GridPlacement::line(2),
       GridPlacement::automatic()},
      {"line zero", GridPlacement::line(0), GridPlacement::line(3), GridPlacement::automatic(),
       GridPlacement::line(3)},
  };
  for (const auto& c : cases) {
    auto place = [&](GridPlacement start, GridPlacement end) {
      LayoutTree tree;
      tree.set_rounding(false);
      Style item = sized(7, 7);
      item.grid_column = {start, end};
      Style g = grid({TrackSize::length(10), TrackSize::length(20)});
      g.grid_auto_columns = {TrackSize::length(3)};
      g.gap.width = LengthPercentage::length(1);
      const NodeId probe = *tree.new_leaf(item);
      const NodeId other = *tree.new_leaf(sized(5, 5));
      const NodeId root = *tree.new_with_children(g, std::vector{other, probe});
      EXPECT_TRUE(tree.compute(root, {AvailableSpace::max_content(), AvailableSpace::max_content()}));
      return std::pair{*tree.layout(probe), *tree.layout(root)};
    };
    const auto a = place(c.a_start, c.a_end);
    const auto b = place(c.b_start, c.b_end);
    EXPECT_EQ(a.first, b.first) << c.name;
    EXPECT_EQ(a.second, b.second) << c.name;
  }
}

TEST(GridBounds, HugeRepetitionsAndSpansFinishWithinTheLineRange) {
  // repeat(auto-fill, 0px) in a 10^9 px grid: each track counts as 1 px,
  // and the count stops at the line range. With 1 px gaps the last line
  // lies 9,999 px from the first.
  LayoutTree tree;
  tree.set_rounding(false);
  Style g = grid({Repeat{RepeatCount::auto_fill(), {TrackSize::length(0)}}}, 1e9f);
  g.size.height = Dimension::length(50);
  g.gap.width = LengthPercentage::length(1);
  Style across = S().absolute().left(0).right(0).h(10).s;
  across.grid_column = {GridPlacement::line(1), GridPlacement::line(-1)};
  Style far = sized(5, 5);
  far.grid_column = {GridPlacement::line(10'000), GridPlacement::span(1'000'000)};
  far.grid_row = {GridPlacement::line(-10'000), GridPlacement::automatic()};
  const NodeId a = *tree.new_leaf(across);
  const NodeId f = *tree.new_leaf(far);
  const NodeId root = *tree.new_with_children(g, std::vector{a, f});
  ASSERT_TRUE(tree.compute(root, kWindow));
  EXPECT_EQ(tree.layout(a)->width, 9'999);
  // The far item starts on line 10,000, after 9,999 tracks and their gaps.
  EXPECT_EQ(tree.layout(f)->x, 9'999);
  EXPECT_TRUE(std::isfinite(tree.layout(f)->y));
}

// Random grids with nonsense among the grid's own values (NaN, infinite and
// negative track lengths, factors and gaps; spans and lines out of range)
// lay out to finite rectangles.
TEST(GridBounds, RandomGridsWithNonsenseGiveFiniteRectangles) {
  std::uint32_t seed = 777;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  const float odd[] = {NAN, INFINITY, -INFINITY, -20, 0, 15, 1e30f};
  auto track = [&]() -> TrackSize {
    const float v = odd[next(7)];
    switch (next(9)) {
      case 0: return TrackSize::length(v);
      case 1: return TrackSize::percent(v);
      case 2: return TrackSize::fr(v);
      case 3: return TrackSize::fit_content(v);
      case 4: return TrackSize::min_content();
      case 5: return TrackSize::max_content();
      case 6: return TrackSize::minmax({boxlayout::MinTrackSizing::Kind::Length, v}, {boxlayout::MaxTrackSizing::Kind::Fraction, 1});
      default: return TrackSize::automatic();
    }
  };
  auto line = [&]() -> GridPlacement {
    switch (next(4)) {
      case 0: return GridPlacement::line(static_cast<std::int32_t>(next(40)) - 20);
      case 1: return GridPlacement::span(static_cast<std::int32_t>(next(6)) - 1);
      default: return GridPlacement::automatic();
    }
  };
  for (int round = 0; round < 60; ++round) {
    LayoutTree tree;
    std::vector<NodeId> all;
    std::vector<NodeId> kids;
    for (int i = 0; i < 6; ++i) {
      Style s = next(3) == 0 ? sized(static_cast<float>(next(90)), 10) : S().wrap().s;
      s.grid_column = {line(), line()};
      s.grid_row = {line(), line()};
      if (next(6) == 0) s.position = boxlayout::Position::Absolute;
      std::vector<NodeId> leaves;
      if (s.size.width.is_auto()) {
        leaves = {*tree.new_leaf(sized(20, 10)), *tree.new_leaf(sized(35, 10))};
        all.insert(all.end(), leaves.begin(), leaves.end());
      }
      kids.push_back(leaves.empty() ? *tree.new_leaf(s) : *tree.new_with_children(s, leaves));
    }
    all.insert(all.end(), kids.begin(), kids.end());
    Style g = grid({track(), Repeat{next(2) ? RepeatCount::auto_fit() : RepeatCount::times(3), {track()}}, track()});
    g.grid_template_rows = {track(), track()};
    g.grid_auto_rows = {track()};
    g.grid_auto_flow = static_cast<boxlayout::GridAutoFlow>(next(4));
    g.gap = {LengthPercentage::length(odd[next(7)]), LengthPercentage::percent(odd[next(7)])};
    if (next(2)) g.size.width = Dimension::length(300);
    const NodeId root = *tree.new_with_children(g, kids);
    all.push_back(root);
    ASSERT_TRUE(tree.compute(root, kWindow));
    for (NodeId id : all) {
      const auto l = *tree.layout(id);
      EXPECT_TRUE(std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.width) && std::isfinite(l.height))
          << "round " << round << " node " << id.slot() << ": " << l.x << " " << l.y << " " << l.width << " " << l.height;
    }
  }
}

}  // namespace
