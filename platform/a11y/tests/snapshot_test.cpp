/*
 * Builds small accessibility trees by hand, turns them into snapshots with Snapshot::make, and
 * checks the indexed tree (lookup, parents, hit testing) and the events that diff_trees reports
 * between two snapshots. The event tests share one path: small_tree gives a fresh update, a test
 * may edit it, and the earlier and later snapshots go to diff_trees in that order. The second
 * argument of make says whether the window has focus, which decides the active and focused states
 * of window 1.
 */
#include <gtest/gtest.h>

#include "events.hpp"
#include "snapshot.hpp"

namespace a11y {
namespace {

// Window 1 > list 1000 > card 1001 (button 1002 > text 1003 "Tomar"), card 1004.
TreeUpdate small_tree() {
  TreeUpdate t;
  t.root = 1;
  t.focus = 1;
  t.generation = 4;
  // Tests edit this vector by position, not by id: 1 is list 1000, 3 is button 1002, 4 is text
  // 1003 and 5 is card 1004. Reordering the entries silently changes what those tests modify.
  t.nodes = {
      {.id = 1, .role = Role::Window, .label = "Sorvane", .children = {1000}},
      {.id = 1000, .bounds = Rect{0, 0, 960, 540}, .children = {1001, 1004}},
      {.id = 1001, .role = Role::ListItem, .bounds = Rect{0, 0, 960, 100}, .children = {1002}},
      {.id = 1002, .role = Role::Button, .bounds = Rect{800, 20, 900, 60}, .children = {1003}, .clickable = true},
      {.id = 1003, .label = "Tomar", .bounds = Rect{810, 30, 890, 50}},
      {.id = 1004, .role = Role::ListItem, .bounds = Rect{0, 100, 960, 200}},
  };
  return t;
}

TEST(Snapshot, IndexesParentsAndPositions) {
  auto s = Snapshot::make(small_tree(), false, {});
  ASSERT_NE(s->root(), nullptr);
  EXPECT_EQ(s->root()->label, "Sorvane");
  const Node* text = s->find(1003);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(s->parent_of(*text)->id, 1002u);
  // index_in_parent is addressed by a node's place in the snapshot, which index gives for an id.
  // Card 1004 is the second child of list 1000, hence 1.
  EXPECT_EQ(s->index_in_parent[s->index.at(1004)], 1);
  EXPECT_EQ(s->parent_of(*s->root()), nullptr);
  EXPECT_EQ(s->find(77), nullptr);
  EXPECT_EQ(s->tree.generation, 4u);
}

TEST(Snapshot, DropsChildrenThatWouldBreakTheTree) {
  TreeUpdate t;
  t.nodes = {
      {.id = 1, .role = Role::Window, .children = {1000, 5555, 1000, 1}},  // unknown, repeated, itself
      {.id = 1000, .children = {1001, 1}},                                // the root again
      {.id = 1001, .children = {1000}},                                   // a cycle back up
      {.id = 1001, .label = "duplicate id"},
  };
  auto s = Snapshot::make(std::move(t), false, {});
  // The update leaves root at its default, and this check relies on that resolving to node 1. Of
  // its four children only the first 1000 survives.
  EXPECT_EQ(s->root()->children, std::vector<NodeId>{1000});
  EXPECT_EQ(s->find(1000)->children, std::vector<NodeId>{1001});
  // 1000 already hangs from the root, so the link from 1001 back to it is dropped and 1001 ends up
  // a leaf.
  EXPECT_TRUE(s->find(1001)->children.empty());
  EXPECT_EQ(s->find(1001)->label, "");
  // Of the two entries with id 1001 the first is kept, so four entries become three.
  EXPECT_EQ(s->tree.nodes.size(), 3u);
}

TEST(Snapshot, AccessibleAtPointFindsTheDeepestNodeUnderThePoint) {
  // Rectangles are left, top, right, bottom in one shared space, not relative to the parent. Point
  // (805, 25) lies inside the button (800..900 by 20..60) but left of the text, which starts at
  // 810, so the button is the answer. The window has no bounds: the search still passes through it
  // to its children, but (2000, 10), beyond the list's right edge at 960, hits nothing.
  auto s = Snapshot::make(small_tree(), false, {});
  struct Case {
    double x, y;
    std::optional<NodeId> hit;
  } cases[] = {
      {850, 40, 1003},  // the text inside the button
      {805, 25, 1002},  // the button's edge, outside the text
      {100, 50, 1001},  // the first card
      {100, 150, 1004},
      {100, 300, 1000},  // the list alone
      {2000, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    const Node* hit = s->at_point(*s->root(), c.x, c.y);
    // A null result becomes nullopt, so a miss and a hit are compared the same way, and the point
    // is printed on failure.
    EXPECT_EQ(hit ? std::optional(hit->id) : std::nullopt, c.hit) << c.x << "," << c.y;
  }
}

TEST(Snapshot, AccessibleAtPointEndsOnACycleOutsideTheRoot) {
  TreeUpdate t;
  t.nodes = {
      {.id = 1, .role = Role::Window},
      {.id = 2, .bounds = Rect{0, 0, 10, 10}, .children = {3}},
      {.id = 3, .bounds = Rect{0, 0, 10, 10}, .children = {2}},
  };
  auto s = Snapshot::make(std::move(t), false, {});
  // Nodes 2 and 3 hang from no root and name each other as children, and both contain (5, 5), so a
  // plain descent would go round forever. The test asks only that the search ends with some node,
  // not which one.
  EXPECT_NE(s->at_point(*s->find(2), 5, 5), nullptr);
}

using K = Event::Kind;

TEST(Events, NothingChangedGivesNoEvent) {
  auto a = Snapshot::make(small_tree(), false, {});
  auto b = Snapshot::make(small_tree(), false, {});
  // The two snapshots are separate objects with equal content, so the comparison must go by
  // content and not by address.
  EXPECT_TRUE(diff_trees(*a, *b).empty());
}

TEST(Events, FirstTreeAddsTheWindowToTheApplication) {
  auto empty = Snapshot::make({}, false, {});
  auto full = Snapshot::make(small_tree(), false, {});
  auto ev = diff_trees(*empty, *full);
  ASSERT_EQ(ev.size(), 1u);
  // Six nodes appear but one event is expected: the window is announced as a child of the
  // application, and its descendants get no events of their own.
  EXPECT_EQ(ev[0], (Event{.kind = K::ChildrenChanged, .source = kApplicationId, .detail = "add", .child = 1}));
}

TEST(Events, NameStateRoleAndChildrenChangesAreReported) {
  // Both snapshots have the window focused. Window 1 counts as focused only while active, so with
  // false here there would be no "focused" state for it to lose when the tree's focus moves to
  // 1002.
  auto before = Snapshot::make(small_tree(), true, {});
  auto t = small_tree();
  t.nodes[4].label = "Devolver";                // text 1003
  t.nodes[3].role = Role::Link;                 // button 1002
  t.nodes[5].toggled = true;                    // card 1004
  // Card 1004 stays in t.nodes although no node lists it any more, and its state change is still
  // expected below.
  t.nodes[1].children = {1001};                 // list 1000 loses 1004
  t.focus = 1002;
  t.nodes[3].focusable = true;
  auto after = Snapshot::make(std::move(t), true, {});
  auto ev = diff_trees(*before, *after);

  // Compares whole events and ignores their order, so fields not named in an expected event must
  // hold their defaults.
  auto has = [&](const Event& e) { return std::find(ev.begin(), ev.end(), e) != ev.end(); };
  EXPECT_TRUE(has({.kind = K::PropertyChange, .source = 1003, .detail = "accessible-name",
                   .value = std::string("Devolver")}));
  // 88 is the AT-SPI number of a link, the same as in the role table's tests.
  EXPECT_TRUE(has({.kind = K::PropertyChange, .source = 1002, .detail = "accessible-role", .value = 88u}));
  // toggled goes from unset to true, so the card gains the checkable state itself, not just a
  // checked mark.
  EXPECT_TRUE(has({.kind = K::StateChanged, .source = 1004, .detail = "checkable", .detail1 = 1}));
  EXPECT_TRUE(has({.kind = K::StateChanged, .source = 1002, .detail = "focused", .detail1 = 1}));
  EXPECT_TRUE(has({.kind = K::StateChanged, .source = 1002, .detail = "focusable", .detail1 = 1}));
  EXPECT_TRUE(has({.kind = K::StateChanged, .source = 1, .detail = "focused", .detail1 = 0}));
  // Removals last index first, then the list as it stands now.
  std::vector<Event> list;
  for (const auto& e : ev)
    if (e.source == 1000) list.push_back(e);
  // The children went from {1001, 1004} to {1001}. That gives a removal at index 1, a removal at
  // index 0, and 1001 added again at index 0: the child that stayed is announced anew too. Going
  // from the back keeps the remaining indices valid while a listener applies the removals.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].detail, "remove");
  EXPECT_EQ(list[0].detail1, 1);
  EXPECT_EQ(list[0].child, 1004u);
  EXPECT_EQ(list[1].detail1, 0);
  EXPECT_EQ(list[2], (Event{.kind = K::ChildrenChanged, .source = 1000, .detail = "add", .child = 1001}));
}

// A node that another thing now stands at (a new `since`), or whose
// actions changed, is a new object: its parent reports the old one removed
// and the new one added, and nothing is compared between the two.
TEST(Events, ANodeThatChangedIdentityIsRemovedAndAddedAgain) {
  const struct {
    const char* name;
    void (*change)(Node& button);
    // The child_since that the "add" event must carry, which is the changed button's own since.
    std::uint64_t since_after;
  } cases[] = {
      {"another since", [](Node& b) { b.since = 9; }, 9},
      {"the click action gone", [](Node& b) { b.clickable = false; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = Snapshot::make(small_tree(), false, {});
    auto t = small_tree();
    c.change(t.nodes[3]);   // button 1002
    // The role changes in both cases as well, yet exactly two events are allowed, so a role change
    // reported for 1002 would fail the test.
    t.nodes[3].role = Role::Link;
    auto after = Snapshot::make(std::move(t), false, {});
    const auto ev = diff_trees(*before, *after);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0], (Event{.kind = K::ChildrenChanged, .source = 1001, .detail = "remove", .child = 1002}));
    EXPECT_EQ(ev[1], (Event{.kind = K::ChildrenChanged, .source = 1001, .detail = "add", .child = 1002,
                            .child_since = c.since_after}));
  }
}

TEST(Events, WindowFocusGivesActivationAndTheActiveState) {
  auto unfocused = Snapshot::make(small_tree(), false, {});
  auto focused = Snapshot::make(small_tree(), true, {});
  // The trees are equal and only the window's focus differs. The tree's focus is on window 1
  // itself, so activation brings both "active" and "focused"; the state changes come before the
  // window event, which carries the title.
  auto on = diff_trees(*unfocused, *focused);
  ASSERT_EQ(on.size(), 3u);
  EXPECT_EQ(on[0], (Event{.kind = K::StateChanged, .source = 1, .detail = "active", .detail1 = 1}));
  EXPECT_EQ(on[1], (Event{.kind = K::StateChanged, .source = 1, .detail = "focused", .detail1 = 1}));
  EXPECT_EQ(on[2], (Event{.kind = K::WindowActivate, .source = 1, .value = std::string("Sorvane")}));
  auto off = diff_trees(*focused, *unfocused);
  ASSERT_EQ(off.size(), 3u);
  EXPECT_EQ(off[2].kind, K::WindowDeactivate);
}

}  // namespace
}  // namespace a11y
