/*
 * Runs LayoutTree against the real engine and compares the flattened rectangles with positions
 * worked out by hand. Further tests cover when a recycled map gives up storage, the text forms of
 * errors and rectangles, and the two ways a fault surfaces: as a returned LayoutError or as the
 * end of the program.
 */
#include "sorvane_layout/layout_tree.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sorvane_layout {
namespace {

LayoutStyle sized(float w, float h) {
  LayoutStyle s;
  s.size = {boxlayout::Dimension::length(w), boxlayout::Dimension::length(h)};
  return s;
}

// Absolute positioning takes the node out of the flow, so its location within the parent is simply
// (left, top).
LayoutStyle absolute_at(float left, float top, float w, float h) {
  LayoutStyle s = sized(w, h);
  s.position = boxlayout::Position::Absolute;
  s.inset.left = boxlayout::Dimension::length(left);
  s.inset.top = boxlayout::Dimension::length(top);
  return s;
}

TEST(LayoutTree, FlattenAddsTheParentOriginToEveryLocation) {
  LayoutTree tree;
  LayoutNodeId grandchild = *tree.leaf(absolute_at(1, 2, 5, 5));
  LayoutNodeId child = *tree.node(absolute_at(10, 20, 30, 40), std::vector{grandchild});
  LayoutNodeId root = *tree.node(sized(100, 100), std::vector{child});
  // This call is needed for the locations it leaves in the engine; its own map, with the root at
  // (0, 0), is dropped. The flatten below reads the same locations again from the origin (5, 5),
  // so the child lands at 5 + 10, 5 + 20 and the grandchild at 15 + 1, 25 + 2.
  ASSERT_TRUE(tree.compute(root, 200, 200).ok());
  ComputedLayout map;
  ASSERT_TRUE(tree.flatten(root, 5, 5, map).ok());
  EXPECT_EQ(map.get(root), (Rect{5, 5, 100, 100}));
  EXPECT_EQ(map.get(child), (Rect{15, 25, 30, 40}));
  EXPECT_EQ(map.get(grandchild), (Rect{16, 27, 5, 5}));
}

TEST(LayoutTree, RecycledComputeHoldsExactlyTheReachableNodes) {
  LayoutTree tree;
  LayoutNodeId a = *tree.leaf(sized(10, 10));
  LayoutNodeId b = *tree.leaf(sized(20, 10));
  LayoutNodeId root = *tree.node(LayoutStyle{}, std::vector{a, b});
  LayoutNodeId stray = *tree.leaf(sized(1, 1));  // never attached

  // Measuring everything as empty shows that the leaves' sizes come from their styles.
  auto measure = [](LayoutNodeId, KnownDimensions, AvailableSize) { return Size{0, 0}; };
  auto first = tree.compute_with_measure_reciclando(root, 300, 100, measure, std::nullopt);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->size(), 3u);
  EXPECT_FALSE(first->get(stray).has_value());
  // The default style lays children out in a row, so b starts where a, 10 wide, ends.
  EXPECT_EQ(first->get(b), (Rect{10, 0, 20, 10}));

  // A recycled map loses what it held before and gains the new tree's rects.
  ComputedLayout previous = std::move(*first);
  // Plants an entry that the walk from root never overwrites; it can only disappear if the map is
  // emptied before the refill.
  previous.set(LayoutNodeId(12345), Rect{1, 1, 1, 1});
  auto second = tree.compute_with_measure_reciclando(root, 300, 100, measure, std::move(previous));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->size(), 3u);
  EXPECT_FALSE(second->get(LayoutNodeId(12345)).has_value());
}

// The leaves have no size of their own, so the heights can only come from the callback. In a
// column b starts below a, at y = 12; mixed-up ids would give 30 there.
TEST(LayoutTree, MeasureCallbackSizesLeavesByTheirId) {
  LayoutTree tree;
  LayoutNodeId a = *tree.leaf(LayoutStyle{});
  LayoutNodeId b = *tree.leaf(LayoutStyle{});
  LayoutStyle column;
  column.flex_direction = boxlayout::FlexDirection::Column;
  LayoutNodeId root = *tree.node(column, std::vector{a, b});
  auto measure = [&](LayoutNodeId id, KnownDimensions, AvailableSize) {
    return id == a ? Size{40, 12} : Size{25, 30};
  };
  auto map = tree.compute_with_measure_reciclando(root, 100, 100, measure, std::nullopt);
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->get(a)->h, 12);
  EXPECT_EQ(map->get(b)->y, 12);
  EXPECT_EQ(map->get(b)->h, 30);
}

// Each case calls limpiar twice: the first call empties the grown map, and the second, judged by
// the `now` entries set in between, is the one under test. For 100 then 10, the storage has room
// for at least 100, above 4 × 10, so it is cut to between 20 and 40. For 30 then 10 it must not
// exceed 40 and stays.
TEST(ComputedLayout, LimpiarShrinksOnlyOversizedStorage) {
  struct Case {
    const char* name;
    int held;      // entries the map grew to
    int now;       // entries when limpiar is called
    bool shrinks;
  };
  const Case cases[] = {
      {"100 then 10 shrinks", 100, 10, true},
      {"30 then 10 only empties", 30, 10, false},
      {"empty with storage shrinks to the smallest", 20, 0, true},
      {"steady map keeps its storage", 50, 50, false},
  };
  for (const Case& c : cases) {
    ComputedLayout map;
    for (int i = 0; i < c.held; ++i) map.set(LayoutNodeId(1000 + i), Rect{});
    // Drop down to `now` entries through a recycle round.
    map.limpiar();
    for (int i = 0; i < c.now; ++i) map.set(LayoutNodeId(5000 + i), Rect{});
    // Taken after the refill, so that only the second limpiar can account for a difference.
    std::size_t before = map.capacity();
    map.limpiar();
    EXPECT_EQ(map.size(), 0u) << c.name;
    if (c.shrinks) {
      std::size_t n = c.now > 1 ? c.now : 1;
      EXPECT_LT(map.capacity(), before) << c.name;
      EXPECT_GE(map.capacity(), 2 * n) << c.name;
      // The smallest storage holds a few entries more than 2 × 1.
      EXPECT_LE(map.capacity(), c.now == 0 ? 8u : 4 * n) << c.name;
    } else {
      EXPECT_EQ(map.capacity(), before) << c.name;
    }
  }
}

TEST(LayoutError, DisplayAndDebugForms) {
  LayoutError e = LayoutError::engine("child index 3 out of bounds");
  EXPECT_EQ(e.display(), "layout: child index 3 out of bounds");
  // Each quote inside the message comes out with a backslash before it, while the outer pair stays
  // bare.
  EXPECT_EQ(LayoutError::engine("say \"hi\"").debug(), "Engine(\"say \\\"hi\\\"\")");
}

TEST(LayoutTree, EngineFaultWhileAddingANodeIsALayoutError) {
  LayoutTree tree;
  LayoutNodeId a = *tree.leaf(LayoutStyle{});
  ASSERT_TRUE(tree.node(LayoutStyle{}, std::vector{a}).ok());
  // `a` already has a parent.
  auto again = tree.node(LayoutStyle{}, std::vector{a});
  // The fault has to come back as a value here; an abort would end the whole test run.
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, LayoutError::Kind::Engine);
  EXPECT_FALSE(again.error().message.empty());
}

TEST(LayoutTreeDeathTest, StaleIdAfterClearStopsTheProgram) {
  LayoutTree tree;
  LayoutNodeId a = *tree.leaf(LayoutStyle{});
  tree.clear();
  // contains may be asked about a stale id and answers false, while mark_dirty on the same id
  // aborts. The death test runs that call in a child process and matches its stderr text.
  EXPECT_FALSE(tree.contains(a));
  EXPECT_DEATH(tree.mark_dirty(a), "invariant violated");
}

TEST(RectDebug, NamesTheRecordAndItsFields) {
  // Whole numbers print without a decimal point, as %g drops trailing zeros.
  EXPECT_EQ(debug(Rect{1, 2.5f, 3, 4}), "Rect { x: 1, y: 2.5, w: 3, h: 4 }");
}

}  // namespace
}  // namespace sorvane_layout
