// The node store: ids with generations, relations kept both ways, and the
// refusals a caller's fault gets.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "boxlayout/layout_tree.hpp"

namespace {

using boxlayout::Error;
using boxlayout::ErrorKind;
using boxlayout::LayoutTree;
using boxlayout::NodeId;
using boxlayout::Style;

// Removing the only node frees its slot and the next leaf takes it, so `a` and `b` share a slot
// and differ only in the rest of the id. That is the hard case for a stale id: a lookup by slot
// alone would find `b`.
TEST(NodeStore, StaleIdIsRefusedNeverResolvedToANewNode) {
  LayoutTree tree;
  const NodeId a = *tree.new_leaf(Style{});
  ASSERT_TRUE(tree.remove(a));
  const NodeId b = *tree.new_leaf(Style{});
  EXPECT_EQ(a.slot(), b.slot());
  EXPECT_NE(a, b);
  EXPECT_FALSE(tree.contains(a));

  // Differs from the default style on purpose: if `set_style(a, wide)` resolved to the node now in
  // the slot, `b` would end up with width 50 and the last check would see it.
  Style wide;
  wide.size.width = boxlayout::Dimension::length(50);
  // The calls run while the array is initialised, top to bottom on the one tree; the loop below
  // only inspects their results.
  struct Case {
    const char* name;
    base::Result<void, Error> result;
  } cases[] = {
      {"set_style", tree.set_style(a, wide)},
      {"mark_dirty", tree.mark_dirty(a)},
      {"add_child as parent", tree.add_child(a, b)},
      {"add_child as child", tree.add_child(b, a)},
      {"remove", tree.remove(a)},
      {"compute", tree.compute(a, {boxlayout::AvailableSpace::definite(10), boxlayout::AvailableSpace::definite(10)})},
  };
  for (const auto& c : cases) {
    // Asserted rather than expected, because the next lines read `error()`, which needs a failed
    // result.
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().kind, ErrorKind::UnknownNode) << c.name;
    EXPECT_EQ(c.result.error().node, a) << c.name;
  }
  // These two return a value on success, so their results don't fit the `void` results of the
  // table.
  EXPECT_FALSE(tree.layout(a));
  EXPECT_FALSE(tree.child_count(a));
  // The stale id's refusals left the live node alone.
  EXPECT_EQ((*tree.style(b))->size.width, boxlayout::Dimension::automatic());
}

TEST(NodeStore, ClearInvalidatesEveryIdAndReusesSlotsFromTheStart) {
  LayoutTree tree;
  std::vector<NodeId> before;
  for (int i = 0; i < 5; ++i) before.push_back(*tree.new_leaf(Style{}));
  tree.clear();
  EXPECT_EQ(tree.size(), 0u);
  for (NodeId id : before) EXPECT_FALSE(tree.contains(id));
  const NodeId first = *tree.new_leaf(Style{});
  // The same slot with a different id: clearing restarts slot use from the first one, yet must not
  // restart whatever tells successive users of a slot apart, or the old ids would become valid
  // again.
  EXPECT_EQ(first.slot(), before.front().slot());
  EXPECT_NE(first, before.front());
}

TEST(NodeStore, EngineIdsNeverReachTheForeignRange) {
  // Hosts key their own entries counting down from the largest value; the
  // tree neither hands such ids out nor accepts them.
  LayoutTree tree;
  // Even rounds empty the tree; odd rounds remove only the parent, so `a` stays until the next
  // round's clear. Ids are thus checked after slots were given up in both ways.
  for (int round = 0; round < 50; ++round) {
    const NodeId a = *tree.new_leaf(Style{});
    const NodeId b = *tree.new_with_children(Style{}, std::vector{a});
    EXPECT_LT(a.bits(), boxlayout::kFirstForeignId);
    EXPECT_LT(b.bits(), boxlayout::kFirstForeignId);
    EXPECT_NE(a.bits(), 0u);
    if (round % 2 == 0) {
      tree.clear();
    } else {
      ASSERT_TRUE(tree.remove(b));
    }
  }
  // The largest value and, below, `kFirstForeignId` are the two ends of the foreign range; both
  // must be refused as unknown.
  const NodeId foreign(std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(tree.contains(foreign));
  EXPECT_EQ(tree.layout(foreign).error().kind, ErrorKind::UnknownNode);
  EXPECT_EQ(tree.layout(NodeId(boxlayout::kFirstForeignId)).error().kind, ErrorKind::UnknownNode);
}

TEST(NodeStore, RelationsStayConsistentBothWays) {
  LayoutTree tree;
  const NodeId a = *tree.new_leaf(Style{});
  const NodeId b = *tree.new_leaf(Style{});
  const NodeId c = *tree.new_leaf(Style{});
  const NodeId p = *tree.new_with_children(Style{}, std::vector{a, b});
  // Two dereferences: the outer one opens the result, the inner one the optional parent, which is
  // empty for a root.
  EXPECT_EQ(**tree.parent(a), p);
  // The children of `p` go from [a, b] to [a, c, b]; taking out index 0 returns `a` and leaves [c,
  // b], and removing `c` leaves [b].
  ASSERT_TRUE(tree.insert_child_at(p, 1, c));
  EXPECT_EQ(*tree.child_at(p, 1), c);
  EXPECT_EQ(*tree.remove_child_at(p, 0), a);
  EXPECT_FALSE(tree.parent(a)->has_value());
  ASSERT_TRUE(tree.remove_child(p, c));
  EXPECT_EQ(*tree.child_count(p), 1u);

  // set_children may keep some children; the dropped ones lose their parent.
  ASSERT_TRUE(tree.set_children(p, std::vector{b, a}));
  // The list shrinks from [b, a] to [a]: `a` is kept although it already has this parent, and `b`
  // is released.
  ASSERT_TRUE(tree.set_children(p, std::vector{a}));
  EXPECT_FALSE(tree.parent(b)->has_value());

  // Removing a node keeps its children in the tree, parentless.
  ASSERT_TRUE(tree.remove(p));
  EXPECT_TRUE(tree.contains(a));
  EXPECT_FALSE(tree.parent(a)->has_value());
  // Four nodes were made and only `p` was removed.
  EXPECT_EQ(tree.size(), 3u);
}

TEST(NodeStore, CallerFaultsAreRefusedAndLeaveTheTreeUnchanged) {
  LayoutTree tree;
  const NodeId a = *tree.new_leaf(Style{});
  const NodeId b = *tree.new_leaf(Style{});
  const NodeId p = *tree.new_with_children(Style{}, std::vector{a});
  // The chain is gp > p > a. `gp` has no parent, so offering it to `a` below can fail only for the
  // cycle, not for a second parent.
  const NodeId gp = *tree.new_with_children(Style{}, std::vector{p});
  // Taken before the table, whose initialisers already run the refused calls.
  const std::size_t size = tree.size();

  // Each call relies on the earlier ones having changed nothing: had the insert at index 5 put `b`
  // under `p`, the last entry would remove a real child and succeed.
  struct Case {
    const char* name;
    ErrorKind kind;
    base::Result<void, Error> result;
  } cases[] = {
      {"child past the end", ErrorKind::ChildIndexOutOfBounds, tree.insert_child_at(p, 5, b)},
      {"second parent", ErrorKind::ChildHasParent, tree.add_child(b, a)},
      {"node in two places of one list", ErrorKind::ChildHasParent, tree.set_children(b, std::vector{a, a})},
      {"own ancestor as child", ErrorKind::WouldCreateCycle, tree.add_child(a, gp)},
      {"itself as child", ErrorKind::WouldCreateCycle, tree.set_children(b, std::vector{b})},
      {"removing a non-child", ErrorKind::NotAChild, tree.remove_child(p, b)},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().kind, c.kind) << c.name;
  }
  EXPECT_EQ(tree.new_with_children(Style{}, std::vector{a}).error().kind, ErrorKind::ChildHasParent);
  // `p` has one child, at index 0, so 1 is the first index past the end.
  EXPECT_EQ(tree.child_at(p, 1).error().kind, ErrorKind::ChildIndexOutOfBounds);
  // Also covers the refused `new_with_children` above: no childless node may remain from it.
  EXPECT_EQ(tree.size(), size);
  EXPECT_EQ(**tree.parent(a), p);
  EXPECT_EQ(*tree.child_count(p), 1u);
}

// A list of children with a node in it twice is refused at the node's
// second place, whichever fault of the list comes first decides the error,
// and a refused list leaves its nodes free to join a list again.
TEST(NodeStore, RepeatedChildrenAreRefusedAtTheirSecondPlace) {
  LayoutTree tree;
  const NodeId c = *tree.new_leaf(Style{});
  const NodeId d = *tree.new_leaf(Style{});
  const NodeId stale = *tree.new_leaf(Style{});
  ASSERT_TRUE(tree.remove(stale));
  const NodeId holder = *tree.new_leaf(Style{});
  const std::size_t size = tree.size();
  struct Case {
    const char* name;
    // The list to try, then the error kind and the node that error must name.
    std::vector<NodeId> children;
    ErrorKind kind;
    NodeId node;
  } cases[] = {
      {"repeat after another node", {c, d, c}, ErrorKind::ChildHasParent, c},
      {"repeat before a stale id", {d, d, stale}, ErrorKind::ChildHasParent, d},
      {"stale id before a repeat", {stale, c, c}, ErrorKind::UnknownNode, stale},
  };
  for (const auto& k : cases) {
    // Each list goes through both ways of setting children, which must agree on the kind and the
    // node blamed.
    const auto made = tree.new_with_children(Style{}, k.children);
    ASSERT_FALSE(made) << k.name;
    EXPECT_EQ(made.error().kind, k.kind) << k.name;
    EXPECT_EQ(made.error().node, k.node) << k.name;
    const auto set = tree.set_children(holder, k.children);
    ASSERT_FALSE(set) << k.name;
    EXPECT_EQ(set.error().kind, k.kind) << k.name;
    EXPECT_EQ(set.error().node, k.node) << k.name;
  }
  EXPECT_EQ(tree.size(), size);
  EXPECT_EQ(*tree.child_count(holder), 0u);
  // Accepted only if the refused lists left no parent or other mark on `c` and `d`.
  ASSERT_TRUE(tree.set_children(holder, std::vector{d, c}));
  // A pure reorder: both nodes already have a parent, but it is `holder` itself, so this is no
  // second parent.
  ASSERT_TRUE(tree.set_children(holder, std::vector{c, d}));
  EXPECT_EQ(*tree.child_at(holder, 0), c);
  // Emptying the list frees both nodes; without it the new parent below would be refused with
  // `ChildHasParent`.
  ASSERT_TRUE(tree.set_children(holder, std::vector<NodeId>{}));
  const auto both = tree.new_with_children(Style{}, std::vector{c, d});
  ASSERT_TRUE(both);
  EXPECT_EQ(**tree.parent(d), *both);
}

TEST(NodeStore, ErrorTextsNameTheFaultAndTheNode) {
  const NodeId id = NodeId::from_parts(3, 7);
  struct Case {
    Error error;
    const char* text;
  } cases[] = {
      {{ErrorKind::UnknownNode, id, 0}, "unknown or stale node id (node 3v7)"},
      {{ErrorKind::ChildIndexOutOfBounds, id, 4}, "child index out of bounds (node 3v7, index 4)"},
      {{ErrorKind::ChildHasParent, id, 0}, "node already has a parent (node 3v7)"},
      {{ErrorKind::WouldCreateCycle, id, 0}, "node would become its own descendant (node 3v7)"},
      {{ErrorKind::NotAChild, id, 0}, "node is not a child of the parent (node 3v7)"},
  };
  // The index is printed only for the out-of-bounds kind; the others carry a 0 that must not show
  // in the text.
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(NodeStore, StylesComparePropertyByProperty) {
  Style a;
  Style b;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.display, boxlayout::Display::Flex);
  EXPECT_EQ(a.flex_direction, boxlayout::FlexDirection::Row);
  EXPECT_EQ(a.box_sizing, boxlayout::BoxSizing::BorderBox);
  EXPECT_EQ(a.position, boxlayout::Position::Relative);
  EXPECT_EQ(a.flex_shrink, 1.0f);
  b.grid_template_columns.push_back(boxlayout::TrackSize::fr(1));
  EXPECT_NE(a, b);
  // Starts again from the defaults, so that the repeat is the only entry in the list.
  b = a;
  b.grid_template_columns.push_back(boxlayout::Repeat{boxlayout::RepeatCount::auto_fill(), {boxlayout::TrackSize::length(10)}});
  Style c = a;
  c.grid_template_columns.push_back(boxlayout::Repeat{boxlayout::RepeatCount::auto_fit(), {boxlayout::TrackSize::length(10)}});
  // `b` and `c` hold the same 10 px track and differ only in auto-fill against auto-fit, so
  // equality has to look inside the repeat.
  EXPECT_NE(b, c);
  EXPECT_NE(a, b);
  // Drops the grid columns, leaving the padding as the only possible difference.
  b = a;
  b.padding.left = boxlayout::LengthPercentage::percent(0);
  EXPECT_NE(a, b);  // 0 % is not 0 px
}

}  // namespace
