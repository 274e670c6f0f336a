// The grid algorithm beyond what the browser fixtures show: its caching
// (an unchanged grid lays nothing out, a dirty leaf relays out only its own
// grid and the ancestors, nested grids measure each box a bounded number of
// times) and its bounded input (clamped lines, capped repetitions, nonsense
// lengths).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fixture_tree.hpp"
#include "relayout_harness.hpp"

namespace {

using namespace fixture;
using boxlayout::AvailableSpace;
using boxlayout::KnownDimensions;
using boxlayout::GridLine;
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

namespace {

// The auto-placement algorithm written plainly, cell by cell, as the oracle
// of the engine's placement (which searches sorted intervals and resumes
// dense searches): every probe checks every cell, and dense flow starts
// every search at the grid's start. Lines are origin-zero, none negative.
struct RefAxis {
  bool definite = false;
  int start = 0;  // when definite
  int span = 1;
};
struct RefItem {
  RefAxis axis[2];  // 0 columns, 1 rows
  int start[2] = {0, 0};
  int end[2] = {0, 0};
};

void reference_placement(std::vector<RefItem>& items, int explicit_columns, int explicit_rows, bool column_flow,
                         bool dense) {
  const int major = column_flow ? 0 : 1;
  const int minor = 1 - major;
  const int explicit_minor = minor == 0 ? explicit_columns : explicit_rows;
  std::set<std::pair<int, int>> occupied;  // (major, minor) cells
  auto free = [&](int ma, int span_ma, int mi, int span_mi) {
    for (int a = ma; a < ma + span_ma; ++a) {
      for (int b = mi; b < mi + span_mi; ++b) {
        if (occupied.count({a, b})) return false;
      }
    }
    return true;
  };
  auto place = [&](RefItem& item, int ma, int mi) {
    item.start[major] = ma;
    item.end[major] = ma + item.axis[major].span;
    item.start[minor] = mi;
    item.end[minor] = mi + item.axis[minor].span;
    for (int a = ma; a < item.end[major]; ++a) {
      for (int b = mi; b < item.end[minor]; ++b) occupied.insert({a, b});
    }
  };
  // 1. Definite in both axes.
  for (auto& item : items) {
    if (item.axis[major].definite && item.axis[minor].definite) place(item, item.axis[major].start, item.axis[minor].start);
  }
  // 2. Locked to a major track: from the start (dense), or past the items
  // this step put in the same major track.
  std::map<int, int> after;
  for (auto& item : items) {
    if (!item.axis[major].definite || item.axis[minor].definite) continue;
    const int ma = item.axis[major].start;
    int mi = dense || !after.count(ma) ? 0 : after[ma];
    while (!free(ma, item.axis[major].span, mi, item.axis[minor].span)) ++mi;
    place(item, ma, mi);
    after[ma] = mi + item.axis[minor].span;
  }
  // 3. The minor axis's tracks.
  int minor_end = explicit_minor;
  int widest = 1;
  for (const auto& item : items) {
    if (item.axis[minor].definite) minor_end = std::max(minor_end, item.axis[minor].start + item.axis[minor].span);
    else if (item.axis[major].definite) minor_end = std::max(minor_end, item.end[minor]);
    else widest = std::max(widest, item.axis[minor].span);
  }
  minor_end = std::max(minor_end, widest);
  // 4. The cursor.
  int cursor_ma = 0;
  int cursor_mi = 0;
  for (auto& item : items) {
    if (item.axis[major].definite) continue;
    const int span_ma = item.axis[major].span;
    const int span_mi = item.axis[minor].span;
    if (item.axis[minor].definite) {
      const int mi = item.axis[minor].start;
      int ma = 0;
      if (!dense) {
        if (mi < cursor_mi) ++cursor_ma;
        cursor_mi = mi;
        ma = cursor_ma;
      }
      while (!free(ma, span_ma, mi, span_mi)) ++ma;
      if (!dense) cursor_ma = ma;
      place(item, ma, mi);
      continue;
    }
    if (dense) cursor_ma = cursor_mi = 0;
    while (cursor_mi + span_mi > minor_end || !free(cursor_ma, span_ma, cursor_mi, span_mi)) {
      if (cursor_mi + span_mi > minor_end) {
        ++cursor_ma;
        cursor_mi = 0;
      } else {
        ++cursor_mi;
      }
    }
    place(item, cursor_ma, cursor_mi);
    cursor_mi += span_mi;
  }
}

// Random grids of 10 px tracks (explicit and implicit alike), so that each
// item's stretched rectangle shows its lines: definite, locked to a row or
// a column, or auto-placed, with spans, in every flow, against the plain
// placement above.
TEST(GridPlacement, EngineMatchesThePlainPlacementOnRandomGrids) {
  std::mt19937 rng(4111);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  const boxlayout::GridAutoFlow flows[] = {boxlayout::GridAutoFlow::Row, boxlayout::GridAutoFlow::RowDense,
                                           boxlayout::GridAutoFlow::Column, boxlayout::GridAutoFlow::ColumnDense};
  for (int round = 0; round < 400; ++round) {
    const int columns = 1 + pick(6);
    const int rows = 1 + pick(4);
    const auto flow = flows[round % 4];
    std::vector<RefItem> ref(static_cast<std::size_t>(1 + pick(40)));
    Style g;
    g.display = boxlayout::Display::Grid;
    g.grid_template_columns = {Repeat{RepeatCount::times(static_cast<std::uint32_t>(columns)), {TrackSize::length(10)}}};
    g.grid_template_rows = {Repeat{RepeatCount::times(static_cast<std::uint32_t>(rows)), {TrackSize::length(10)}}};
    g.grid_auto_columns = {TrackSize::length(10)};
    g.grid_auto_rows = {TrackSize::length(10)};
    g.grid_auto_flow = flow;
    LayoutTree tree;
    std::vector<NodeId> kids;
    for (auto& item : ref) {
      Style s;
      for (int axis = 0; axis < 2; ++axis) {
        RefAxis& a = item.axis[axis];
        a.span = pick(4) == 0 ? 2 + pick(2) : 1;
        a.definite = pick(3) == 0;
        a.start = pick((axis == 0 ? columns : rows) + 2);
        const GridLine line = a.definite ? GridLine{GridPlacement::line(a.start + 1), GridPlacement::span(a.span)}
                                         : GridLine{GridPlacement::span(a.span), GridPlacement::automatic()};
        (axis == 0 ? s.grid_column : s.grid_row) = line;
      }
      kids.push_back(*tree.new_leaf(s));
    }
    const NodeId root = *tree.new_with_children(g, kids);
    ASSERT_TRUE(tree.compute(root, kWindow));
    reference_placement(ref, columns, rows, flow == boxlayout::GridAutoFlow::Column ||
                                                flow == boxlayout::GridAutoFlow::ColumnDense,
                        flow == boxlayout::GridAutoFlow::RowDense || flow == boxlayout::GridAutoFlow::ColumnDense);
    for (std::size_t i = 0; i < ref.size(); ++i) {
      const auto l = *tree.layout(kids[i]);
      const int got[4] = {static_cast<int>(std::lround(l.x / 10)), static_cast<int>(std::lround((l.x + l.width) / 10)),
                          static_cast<int>(std::lround(l.y / 10)), static_cast<int>(std::lround((l.y + l.height) / 10))};
      const int want[4] = {ref[i].start[0], ref[i].end[0], ref[i].start[1], ref[i].end[1]};
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(got[k], want[k]) << "round " << round << ", item " << i << ", "
                                   << (k == 0 ? "column start" : k == 1 ? "column end" : k == 2 ? "row start" : "row end");
      }
    }
  }
}

}  // namespace

namespace {

// A grid of fixed tracks keeps its placement and areas from one full layout
// to the next and lays out again only the items whose subtrees changed;
// after every kind of change the results equal a fresh tree's.
TEST(GridCache, FixedTrackGridRelaidOutIncrementallyEqualsAFreshOne) {
  struct Spec {
    Style style;
    float text = 0;  // a leaf's text width; 0 for none
    std::vector<std::size_t> children;
  };
  std::vector<Spec> model;
  auto add = [&](Style style, float text = 0) {
    model.push_back({std::move(style), text, {}});
    return model.size() - 1;
  };
  Style g = grid({Repeat{RepeatCount::times(4), {TrackSize::length(30)}}});
  g.grid_auto_rows = {TrackSize::length(20)};
  g.gap = {LengthPercentage::length(2), LengthPercentage::length(3)};
  g.padding = {LengthPercentage::length(4), LengthPercentage::length(4), LengthPercentage::length(4),
               LengthPercentage::length(4)};
  const std::size_t root = add(g);
  const std::size_t stretched = add(Style{}, 10);
  const std::size_t centred = add(S().self(AlignItems::Center).s, 12);
  Style end = S().s;
  end.justify_self = AlignItems::End;
  const std::size_t at_end = add(end, 8);
  const std::size_t row = add(S().items(AlignItems::Center).s);
  const std::size_t grandchild = add(Style{}, 6);
  model[row].children = {grandchild};
  const std::size_t spanning = add(S().s, 20);
  model[spanning].style.grid_column = {GridPlacement::span(2), GridPlacement::automatic()};
  Style abs = S().absolute().left(2).right(2).h(5).s;
  abs.grid_column = {GridPlacement::line(2), GridPlacement::line(4)};
  const std::size_t absolute = add(abs);
  std::vector<std::size_t> fillers;
  for (int i = 0; i < 5; ++i) fillers.push_back(add(sized(10, 10)));
  model[root].children = {stretched, centred, at_end, row, spanning, absolute};
  model[root].children.insert(model[root].children.end(), fillers.begin(), fillers.end());

  // The tree under test, built once and changed as the model changes.
  LayoutTree tree;
  tree.set_rounding(false);
  std::vector<NodeId> ids(model.size());
  std::unordered_map<NodeId, float> texts;
  auto build = [&](LayoutTree& t, std::vector<NodeId>& out, std::unordered_map<NodeId, float>& text_of) {
    for (std::size_t i = model.size(); i-- > 0;) {
      std::vector<NodeId> kids;
      for (std::size_t c : model[i].children) kids.push_back(out[c]);
      out[i] = *t.new_with_children(model[i].style, kids);
      if (model[i].text > 0) text_of[out[i]] = model[i].text;
    }
  };
  build(tree, ids, texts);
  auto compute = [](LayoutTree& t, NodeId r, const std::unordered_map<NodeId, float>& text_of) {
    auto measure = [&](NodeId id, KnownDimensions known, boxlayout::Size<AvailableSpace> avail) {
      const auto it = text_of.find(id);
      if (it == text_of.end()) return boxlayout::Size<float>{0, 0};
      return measure_text({it->second / 2, it->second, it->second / 2}, known, avail);
    };
    EXPECT_TRUE(t.compute(r, kWindow, measure));
  };
  auto rects = [](const LayoutTree& t, NodeId r) {
    std::vector<boxlayout::Layout> out;
    auto walk = [&](auto& self, NodeId id) -> void {
      out.push_back(*t.layout(id));
      for (NodeId c : *t.children(id)) self(self, c);
    };
    walk(walk, r);
    return out;
  };
  compute(tree, ids[root], texts);

  auto restyle = [&](std::size_t node, Style style) {
    model[node].style = std::move(style);
    ASSERT_TRUE(tree.set_style(ids[node], model[node].style));
  };
  auto retext = [&](std::size_t node, float text) {
    model[node].text = text;
    texts[ids[node]] = text;
    ASSERT_TRUE(tree.mark_dirty(ids[node]));
  };
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"a stretched item's text", [&] { retext(stretched, 25); }},
      {"a centred item's text grows", [&] { retext(centred, 28); }},
      {"an end-aligned item's text shrinks", [&] { retext(at_end, 4); }},
      {"a grandchild's text", [&] { retext(grandchild, 22); }},
      {"an item moves to another line", [&] {
         Style s = model[centred].style;
         s.grid_column = {GridPlacement::line(3), GridPlacement::automatic()};
         restyle(centred, s);
       }},
      {"an item's margins", [&] { restyle(at_end, S().margin(3, 1, 2, 0).s); }},
      {"an item hidden", [&] { restyle(fillers[0], S().none().s); }},
      {"an item added", [&] {
         const std::size_t extra = add(sized(12, 12));
         ids.push_back(*tree.new_leaf(model[extra].style));
         model[root].children.push_back(extra);
         ASSERT_TRUE(tree.add_child(ids[root], ids[extra]));
       }},
      {"an item removed", [&] {
         model[root].children.erase(model[root].children.begin());
         ASSERT_TRUE(tree.remove_child(ids[root], ids[stretched]));
       }},
      {"the absolute child's insets", [&] {
         Style s = model[absolute].style;
         s.inset.left = Dimension::length(9);
         restyle(absolute, s);
       }},
      {"the grid's gaps", [&] {
         Style s = model[root].style;
         s.gap = {LengthPercentage::length(6), LengthPercentage::length(1)};
         restyle(root, s);
       }},
      {"an item turns baseline-aligned", [&] { restyle(spanning, S().self(AlignItems::Baseline).s); }},
      {"a text after that", [&] { retext(grandchild, 9); }},
  };
  for (const auto& change : changes) {
    change.apply();
    compute(tree, ids[root], texts);
    LayoutTree fresh;
    fresh.set_rounding(false);
    std::vector<NodeId> fresh_ids(model.size());
    std::unordered_map<NodeId, float> fresh_texts;
    build(fresh, fresh_ids, fresh_texts);
    compute(fresh, fresh_ids[root], fresh_texts);
    const auto got = rects(tree, ids[root]);
    const auto want = rects(fresh, fresh_ids[root]);
    ASSERT_EQ(got.size(), want.size()) << change.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << change.name << ", box " << i;
  }
}

}  // namespace

namespace {

// Styles for random trees under grids of fixed tracks: mostly flex and block
// boxes placed in various ways, a fixed-track grid now and then (so grids
// nest), and absolute, hidden and baseline-aligned boxes among them.
struct RandomGridStyles {
  std::mt19937 rng;

  int pick(int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); }
  Style fixed_grid() {
    Style g = grid({Repeat{RepeatCount::times(static_cast<std::uint32_t>(2 + pick(3))), {TrackSize::length(30)}}});
    g.grid_auto_rows = {TrackSize::length(static_cast<float>(15 + pick(10)))};
    g.gap = {LengthPercentage::length(static_cast<float>(pick(4))), LengthPercentage::length(2)};
    if (pick(3) == 0) g.grid_auto_flow = boxlayout::GridAutoFlow::RowDense;
    return g;
  }
  Style style() {
    S s;
    switch (pick(9)) {
      case 0: return fixed_grid();
      case 1: s.wrap(); break;
      case 2: s.column().items(AlignItems::Center); break;
      case 3: s.self(AlignItems::Center).margin(2, 0, 3, 1); break;
      case 4: s.s.justify_self = AlignItems::End; break;
      case 5: s.s.grid_column = {GridPlacement::span(2), GridPlacement::automatic()}; break;
      case 6: s.s.grid_row = {GridPlacement::line(1 + pick(3)), GridPlacement::automatic()}; break;
      case 7: s.block().pad(static_cast<float>(pick(4))); break;
      default: s.w(static_cast<float>(5 + pick(40))); break;
    }
    if (pick(8) == 0) s.absolute().left(static_cast<float>(pick(10))).top(static_cast<float>(pick(10)));
    if (pick(12) == 0) s.none();
    if (pick(15) == 0) s.self(AlignItems::Baseline);
    return s.s;
  }
};

// A grid without items keeps its (empty) arrangement too; an absolute child
// on its lines sits where the content alignment puts them in the content
// box, which a relayout from the kept arrangement must still know after a
// change below it.
TEST(GridCache, AbsoluteChildOnTheLinesOfAnEmptyKeptGridStaysWhereAFreshTreePutsIt) {
  using boxlayout::AlignContent;
  enum class Change { ChildDirty, ChildGainsAChild };
  struct Case {
    const char* name;
    bool columns;  // the child's lines and the alignment in the column axis, else the row axis
    AlignContent alignment;
    Change change;
  };
  const Case cases[] = {
      {"columns at the end, child dirty", true, AlignContent::End, Change::ChildDirty},
      {"columns centred, child given a child", true, AlignContent::Center, Change::ChildGainsAChild},
      {"rows at the end, child given a child", false, AlignContent::FlexEnd, Change::ChildGainsAChild},
      {"rows spaced around, child dirty", false, AlignContent::SpaceAround, Change::ChildDirty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Style g = grid({}, 300);
    g.size.height = Dimension::length(200);
    g.padding.left = LengthPercentage::length(7);
    g.padding.top = LengthPercentage::length(5);
    Style abs = S().absolute().wh(20, 10).s;
    const GridLine lines{GridPlacement::line(1), GridPlacement::line(-1)};
    if (c.columns) {
      g.justify_content = c.alignment;
      abs.grid_column = lines;
    } else {
      g.align_content = c.alignment;
      abs.grid_row = lines;
    }
    auto build = [&](LayoutTree& t, bool grandchild) {
      std::vector<NodeId> kids;
      if (grandchild) kids.push_back(*t.new_leaf(sized(4, 4)));
      const NodeId child = *t.new_with_children(abs, kids);
      return std::pair{*t.new_with_children(g, std::vector{child}), child};
    };
    LayoutTree tree;
    const auto [root, child] = build(tree, false);
    ASSERT_TRUE(tree.compute(root, kWindow));
    if (c.change == Change::ChildDirty) {
      ASSERT_TRUE(tree.mark_dirty(child));
    } else {
      ASSERT_TRUE(tree.add_child(child, *tree.new_leaf(sized(4, 4))));
    }
    ASSERT_TRUE(tree.compute(root, kWindow));

    LayoutTree fresh;
    const auto [fresh_root, fresh_child] = build(fresh, c.change == Change::ChildGainsAChild);
    ASSERT_TRUE(fresh.compute(fresh_root, kWindow));
    EXPECT_EQ(*tree.unrounded_layout(child), *fresh.unrounded_layout(fresh_child));
    EXPECT_EQ(*tree.unrounded_layout(root), *fresh.unrounded_layout(fresh_root));
  }
}

// An item of a kept grid laid out on its own, in the space of its area, keeps
// a full layout that still matches what the grid asks of it; the grid's next
// layout must still put it back in its area, as a fresh tree does.
TEST(GridCache, ItemLaidOutAloneInItsAreasSpaceIsPlacedAgainByItsGrid) {
  struct Case {
    const char* name;
    Style item;
    bool nested;  // the item's grid a grid item of the root grid
  };
  Style with_margin = sized(20, 10);
  with_margin.margin.left = Dimension::length(3);
  with_margin.margin.top = Dimension::length(4);
  const Case cases[] = {
      {"fixed size", sized(20, 10), false},
      {"stretched", Style{}, false},
      {"fixed size with margins", with_margin, false},
      {"fixed size, in a nested grid", sized(20, 10), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Style g = grid({TrackSize::length(50), TrackSize::length(50)});
    g.grid_template_rows = {TrackSize::length(50)};
    Style item = c.item;
    item.grid_column = {GridPlacement::line(2), GridPlacement::automatic()};
    // The item and the root of a tree of the case.
    auto build = [&](LayoutTree& t) {
      const NodeId leaf = *t.new_leaf(item);
      NodeId top = *t.new_with_children(g, std::vector{*t.new_leaf(Style{}), leaf});
      if (c.nested) {
        Style outer = grid({TrackSize::length(30), TrackSize::length(100)});
        outer.grid_template_rows = {TrackSize::length(50)};
        Style in_outer = g;
        in_outer.grid_column = {GridPlacement::line(2), GridPlacement::automatic()};
        EXPECT_TRUE(t.set_style(top, in_outer));
        top = *t.new_with_children(outer, std::vector{*t.new_leaf(Style{}), top});
      }
      return std::pair{leaf, top};
    };
    LayoutTree tree;
    tree.set_rounding(false);
    const auto [leaf, root] = build(tree);
    ASSERT_TRUE(tree.compute(root, kWindow));
    ASSERT_TRUE(tree.compute(leaf, {AvailableSpace::definite(50), AvailableSpace::definite(50)}));
    ASSERT_TRUE(tree.compute(root, kWindow));

    LayoutTree fresh;
    fresh.set_rounding(false);
    const auto [fresh_leaf, fresh_root] = build(fresh);
    ASSERT_TRUE(fresh.compute(fresh_root, kWindow));
    EXPECT_EQ(*tree.unrounded_layout(leaf), *fresh.unrounded_layout(fresh_leaf));
    // In its area: the second column, after the first.
    EXPECT_GE(tree.unrounded_layout(leaf)->x, 50);
  }
}

// Random trees under grids of fixed tracks (nested too), changed one node at
// a time, by its text or its style: the kept arrangements give what a fresh
// tree gives.
TEST(GridCache, RandomChangesUnderFixedTrackGridsEqualAFreshComputation) {
  RandomGridStyles random{std::mt19937(9173)};
  auto pick = [&](int n) { return random.pick(n); };
  auto fixed_grid = [&] { return random.fixed_grid(); };
  auto random_style = [&] { return random.style(); };
  constexpr std::size_t kNodes = 30;
  std::vector<Style> styles;
  std::vector<float> texts;
  std::vector<std::vector<std::size_t>> children(kNodes);
  for (std::size_t i = 0; i < kNodes; ++i) {
    styles.push_back(random_style());
    texts.push_back(static_cast<float>(10 + pick(50)));
  }
  styles[0] = fixed_grid();
  for (std::size_t i = 1; i < kNodes; ++i) children[static_cast<std::size_t>(pick(static_cast<int>(i)))].push_back(i);

  struct Built {
    LayoutTree tree;
    std::vector<NodeId> ids = std::vector<NodeId>(kNodes);
    std::unordered_map<NodeId, std::size_t> index;
  };
  auto build = [&](Built& b) {
    b.tree.set_rounding(false);
    for (std::size_t i = kNodes; i-- > 0;) {
      std::vector<NodeId> kids;
      for (std::size_t c : children[i]) kids.push_back(b.ids[c]);
      b.ids[i] = *b.tree.new_with_children(styles[i], kids);
      b.index[b.ids[i]] = i;
    }
  };
  auto compute = [&](Built& b) {
    auto measure = [&](NodeId id, KnownDimensions known, boxlayout::Size<AvailableSpace> avail) {
      const float w = texts[b.index.at(id)];
      return measure_text({w / 2, w, 8}, known, avail);
    };
    ASSERT_TRUE(b.tree.compute(b.ids[0], kWindow, measure));
  };
  Built tree;
  build(tree);
  compute(tree);
  for (int round = 0; round < 300; ++round) {
    const auto changed = static_cast<std::size_t>(1 + pick(kNodes - 1));
    if (pick(2) == 0) {
      texts[changed] = static_cast<float>(10 + pick(50));
      ASSERT_TRUE(tree.tree.mark_dirty(tree.ids[changed]));
    } else {
      styles[changed] = random_style();
      ASSERT_TRUE(tree.tree.set_style(tree.ids[changed], styles[changed]));
    }
    compute(tree);
    Built fresh;
    build(fresh);
    compute(fresh);
    for (std::size_t i = 0; i < kNodes; ++i) {
      ASSERT_EQ(*tree.tree.unrounded_layout(tree.ids[i]), *fresh.tree.unrounded_layout(fresh.ids[i]))
          << "round " << round << ", node " << i;
    }
  }
}

}  // namespace

namespace {

// Random trees under grids of fixed tracks changed through every mutator of
// the tree (relayout_harness.hpp): after each change the kept arrangements,
// result caches and rounding give exactly what a fresh tree of the same
// shape gives.
// One tree in CI (seed 40213); a long run takes the next seeds too.
TEST(GridCache, EveryMutatorUnderFixedTrackGridsEqualsAFreshComputation) {
  for (int t = 0, n = relayout::tree_count(1); t < n; ++t) {
    const auto seed = relayout::first_seed(40213) + static_cast<std::uint32_t>(t);
    RandomGridStyles random{std::mt19937(seed)};
    relayout::Options options;
    options.root_style = random.fixed_grid();
    options.style = [&] { return random.style(); };
    relayout::MutatedTree tree(random.rng, options);
    tree.run(400, "fixed-track grids of seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
    // Each mutator ran: a change of the table that left one out would leave
    // that mutator unchecked.
    for (const auto& name : tree.mutation_names()) EXPECT_GT(tree.applied().count(name), 0u) << name;
  }
}

}  // namespace
