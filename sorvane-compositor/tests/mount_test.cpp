/*
 * Checks that mounting turns a view tree into a flat pre-order list of nodes, with handlers in a
 * parallel list and a layout node behind each entry. check_mounted compares that list with the
 * LayoutTree, and one test breaks a good list rule by rule to see that it notices. The reuse test
 * mounts again over earlier layout nodes and looks at which become dirty. The geometry test takes
 * mounted views through the layout engine and compares rectangles worked out by hand. Mounting
 * consumes its view, so a view needed twice is built twice.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fixtures.hpp"
#include "sorvane_compositor/render/retenido.hpp"
#include "sorvane_compositor/render/invariantes.hpp"
#include "sorvane_compositor/render/montaje.hpp"

namespace sorvane_compositor {
namespace {

using render::check_mounted;
using render::montaje::mount;
using sorvane_layout::LayoutTree;
using testing::box;
using testing::label;
using testing::list;
using testing::node;
using testing::TestMsg;
using testing::V;

// The ends are exclusive indices into the same list: a leaf at index i has i + 1, and the root has
// the node count.
std::vector<std::size_t> ends(const Mounted<TestMsg>& m) {
  std::vector<std::size_t> out;
  for (const auto& n : m.nodes) out.push_back(n.subtree_end);
  return out;
}

TEST(Mount, SingleViewIsOneLeafNode) {
  LayoutTree tree;
  auto m = mount(tree, box(10, 10));
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(m.nodes[0].subtree_end, 1u);
  EXPECT_EQ(m.root, m.nodes[0].layout_node);
  EXPECT_TRUE(tree.children(m.root).empty());
  EXPECT_EQ(check_mounted(m, &tree), std::nullopt);
}

TEST(Mount, PreOrderWithSubtreeEnds) {
  LayoutTree tree;
  V a = V().children(list(label("A1")));
  a.text_spec() = TextSpec::plain("A", 12, {}, 0);  // text on a node with children: not measured
  auto m = mount(tree, node(list(std::move(a), label("B"))));
  ASSERT_EQ(m.nodes.size(), 4u);
  EXPECT_EQ(m.nodes[1].text->text, "A");
  EXPECT_EQ(m.nodes[2].text->text, "A1");
  EXPECT_EQ(m.nodes[3].text->text, "B");
  // A at index 1 holds A1 at 2, so both end at 3; B at 3 ends at 4 together with the root.
  EXPECT_EQ(ends(m), (std::vector<std::size_t>{4, 3, 3, 4}));
  // Layout children mirror the list.
  auto kids = tree.children(m.root);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0], m.nodes[1].layout_node);
  EXPECT_EQ(kids[1], m.nodes[3].layout_node);
  // The two entries are A1 and B, keyed by the bits of their layout ids. A has text too, but its
  // size comes from its children.
  EXPECT_EQ(m.text_measures.size(), 2u);
  EXPECT_FALSE(m.text_measures.contains(m.nodes[1].layout_node.bits()));
  EXPECT_EQ(check_mounted(m, &tree), std::nullopt);
}

TEST(Mount, LeafMapsRecordOnlyWhatMeasuringNeeds) {
  struct Case {
    const char* name;
    V view;
    bool text_entry;
    bool size_entry;
  };
  auto with_runs = [] {
    V v = label("rojo y azul");
    v.text_spec()->runs = std::vector<sorvane_text::ColorRun>{{0, 4, {1, 0, 0, 1}}};
    return v;
  };
  auto leaf_sized = [] {
    V v;
    v.rare_mut().leaf_size = std::pair<float, float>{30, 40};
    return v;
  };
  auto parent_sized = [] {
    V v = V().children(list(V()));
    v.rare_mut().leaf_size = std::pair<float, float>{30, 40};
    return v;
  };
  // The cases are pushed one by one because an initialiser list would copy each view.
  std::vector<Case> cases;
  cases.push_back({"plain text leaf is measured", label("hola"), true, false});
  cases.push_back({"text with colour runs is not measured", with_runs(), false, false});
  cases.push_back({"leaf_size on a leaf is recorded", leaf_sized(), false, true});
  cases.push_back({"no text, no entry", V(), false, false});
  // The reference is not const, since mounting moves the view out of the case. Each view is
  // mounted alone, so `m.root` is the very node under test.
  for (Case& c : cases) {
    LayoutTree tree;
    auto m = mount(tree, std::move(c.view));
    EXPECT_EQ(m.text_measures.contains(m.root.bits()), c.text_entry) << c.name;
    EXPECT_EQ(m.leaf_sizes.contains(m.root.bits()), c.size_entry) << c.name;
  }
  // On a view with children the leaf size is ignored.
  LayoutTree tree;
  auto m = mount(tree, parent_sized());
  EXPECT_EQ(m.leaf_sizes.size(), 0u);
  auto leaf = mount(tree, leaf_sized());
  EXPECT_EQ(*leaf.leaf_sizes.find(leaf.root.bits()), (std::pair<float, float>{30, 40}));
}

TEST(Mount, MemoViewDropsItsChildren) {
  LayoutTree tree;
  V memo_view = V().children(list(label("x"), label("y")));
  // The fields are builder, key and version. The mount needs no builder: the key alone reaches the
  // node, as `memo_key`.
  memo_view.rare_mut().memo = MemoNode<TestMsg>{nullptr, 77, 1};
  auto m = mount(tree, node(list(box(5, 5), std::move(memo_view), box(6, 6))));
  // Root, box, placeholder and box make 4; the two labels would have made 6. The placeholder at
  // index 2 therefore ends at 3, like a leaf.
  ASSERT_EQ(m.nodes.size(), 4u);
  EXPECT_EQ(m.nodes[2].memo_key, 77u);
  EXPECT_EQ(m.nodes[2].subtree_end, 3u);
  EXPECT_TRUE(tree.children(m.nodes[2].layout_node).empty());
  EXPECT_EQ(check_mounted(m, &tree), std::nullopt);
}

TEST(Mount, FieldsMoveIntoTheMountedNode) {
  LayoutTree tree;
  TestMsg msg{"click"};
  // A weak pointer watches the token without owning it, so the count at the end covers only real
  // owners. It has to be taken before the message is moved away.
  std::weak_ptr<int> token = msg.token;
  V v = V().on_click(std::move(msg)).drag_payload(3).on_drop([](std::uint64_t p) -> std::optional<TestMsg> {
    return TestMsg{std::to_string(p)};
  });
  v.rare_mut().layout_builder = [](float, float) { return V(); };
  v.rare_mut().focusable = 12;
  v.background = scene::Color{1, 0, 0, 1};
  auto m = mount(tree, std::move(v));
  const MountedNode& n = m.nodes[0];
  EXPECT_EQ(n.drag_payload, 3u);
  EXPECT_EQ(n.focusable, 12u);
  EXPECT_EQ(n.background, (scene::Color{1, 0, 0, 1}));
  EXPECT_TRUE(n.has_layout_builder);
  EXPECT_TRUE(n.handlers.has(Handler::Click));
  EXPECT_TRUE(n.handlers.has(Handler::Drop));
  // A payload alone does not set the Draggable bit.
  EXPECT_FALSE(n.handlers.has(Handler::Draggable));
  EXPECT_EQ(m.handlers[0].on_click->tag, "click");
  EXPECT_EQ(m.handlers[0].on_drop(5)->tag, "5");
  // The message was moved, not copied: one owner of its token.
  EXPECT_EQ(token.use_count(), 1);
}

// A walk that offers `kept` (the previous mount's views by position) to
// `view`, as the incremental mount does.
struct ReuseWalk {
  // The new views, described in pre-order.
  std::vector<render::montaje::KeptNode> views;
  // For each new view, the index of the kept node it takes over, or kNotKept.
  std::vector<std::uint32_t> assign;
  // For each kept node, 1 once a new view has claimed it, so that no layout node is used twice.
  std::vector<std::uint8_t> taken;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> scratch;
  std::vector<LayoutNodeId> stack;

  // Neither list may be empty, because the roots are paired by index 0 unasked. `measures` is a
  // copy that the walk reaches by pointer, so it has to live until the walk is done.
  Mounted<TestMsg> mount(LayoutTree& tree, std::span<const render::montaje::KeptNode> kept,
                         TextMeasures measures, V view) {
    views.clear();
    // The description must come before the view is moved into the walk below.
    render::retenido::describe_views(view, views);
    assign.assign(views.size(), render::montaje::kNotKept);
    // Only the two roots are paired here. Every other view starts as not kept, and the walk pairs
    // it on its way down.
    assign[0] = 0;
    taken.assign(kept.size(), 0);
    taken[0] = 1;
    render::montaje::Reuse reuse{kept, &measures, views, assign, taken, scratch};
    Mounted<TestMsg> m;
    render::montaje::MountWalk walk{tree, m.nodes, m.text_measures, m.leaf_sizes, &reuse, stack};
    m.root = render::montaje::mount_recursive(walk, m.handlers, std::move(view));
    return m;
  }
};

TEST(Mount, ReuseWithUnchangedStylesLeavesEveryNodeClean) {
  LayoutTree tree;
  auto build = [] { return node(list(box(10, 10), node(list(box(3, 3), label("t"))))); };
  auto first = mount(tree, build());
  // Computing clears the dirty marks, so a mark found later was set by the reuse.
  ASSERT_TRUE(tree.compute(first.root, 100, 100).ok());
  std::vector<LayoutNodeId> ids;
  for (const auto& n : first.nodes) ids.push_back(n.layout_node);
  std::vector<render::montaje::KeptNode> kept;
  render::retenido::describe_views(build(), kept);
  // This relies on describe_views and mount both listing nodes in pre-order, so that index i means
  // the same view in each.
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i].id = ids[i];

  ReuseWalk walk;
  Mounted<TestMsg> again = walk.mount(tree, kept, first.text_measures, build());
  for (std::size_t i = 0; i < again.nodes.size(); ++i) {
    EXPECT_EQ(again.nodes[i].layout_node, ids[i]);
    EXPECT_FALSE(tree.dirty(ids[i])) << i;
  }

  // One changed style dirties that node and its ancestors only.
  V changed = node(list(box(10, 10), node(list(box(4, 3), label("t")))));
  // `kept` still describes the first build, and the walk above left the tree clean, so this walk
  // can be compared against the same list.
  walk.mount(tree, kept, first.text_measures, std::move(changed));
  std::vector<bool> dirty;
  for (auto id : ids) dirty.push_back(tree.dirty(id));
  // The order is root, box, inner node, changed box, label. The width going from 3 to 4 marks
  // index 3, then its parents 2 and 0; the two untouched siblings stay clean.
  EXPECT_EQ(dirty, (std::vector<bool>{true, false, true, true, false}));
}

}  // namespace
}  // namespace sorvane_compositor

namespace sorvane_compositor {
namespace {

TEST(CheckMounted, CatchesEveryKindOfBrokenList) {
  using render::check_mounted;
  struct Case {
    const char* name;
    void (*corrupt)(Mounted<TestMsg>&);
    const char* expected_part;
  };
  // The intact ends are 4, 3, 3, 4. So 9 lies past the list, 3 on node 3 is its own index, and 4
  // on node 2 passes its parent's 3. Swapping the siblings' layout ids leaves the ends valid, and
  // only the comparison with the layout tree's children shows it. The last row adds a handler
  // without setting its bit in the node's mask.
  const Case cases[] = {
      {"subtree end past the list", [](Mounted<TestMsg>& m) { m.nodes[2].subtree_end = 9; }, "out of range"},
      {"subtree end not after the node", [](Mounted<TestMsg>& m) { m.nodes[3].subtree_end = 3; }, "out of range"},
      {"child overruns its parent", [](Mounted<TestMsg>& m) { m.nodes[2].subtree_end = 4; }, "overruns"},
      {"layout ids swapped between siblings",
       [](Mounted<TestMsg>& m) { std::swap(m.nodes[1].layout_node, m.nodes[3].layout_node); }, "layout"},
      {"spliced id outside a placeholder",
       [](Mounted<TestMsg>& m) { m.nodes[3].layout_node = sorvane_layout::kFirstSplicedId; }, "spliced"},
      {"handlers not parallel", [](Mounted<TestMsg>& m) { m.handlers.pop_back(); }, "parallel"},
      {"mask out of step with handlers", [](Mounted<TestMsg>& m) { m.handlers[3].on_click = TestMsg{"x"}; },
       "mask"},
  };
  for (const Case& c : cases) {
    LayoutTree tree;
    // 0 root, 1 A, 2 A1, 3 B
    auto m = render::montaje::mount(tree, testing::node(testing::list(testing::node(testing::list(testing::box(1, 1))),
                                                                      testing::box(2, 2))));
    // The list must pass before it is broken, or the finding below could come from the mount
    // itself.
    ASSERT_EQ(check_mounted(m, &tree), std::nullopt) << c.name;
    c.corrupt(m);
    auto found = check_mounted(m, &tree);
    ASSERT_TRUE(found.has_value()) << c.name;
    // Only a part of the message is compared, enough to tell that the intended rule was the one
    // that fired.
    EXPECT_NE(found->find(c.expected_part), std::string::npos) << c.name << ": " << *found;
  }
}

}  // namespace
}  // namespace sorvane_compositor

// The program's own geometry through views, mounting and the layout engine:
// the commons list's cards and their buttons.
namespace sorvane_compositor {
namespace {

using boxlayout::Dimension;
using boxlayout::LengthPercentage;
using sorvane_layout::LayoutTree;
using sorvane_layout::Rect;
using testing::TestMsg;
using testing::V;

V button() {
  V b = testing::box(120, 40);
  b.style.align_items = boxlayout::AlignItems::Center;
  b.style.justify_content = boxlayout::JustifyContent::Center;
  b.child_views.push_back(testing::box(50, 20));  // stands for the label
  return b;
}

// A card 64 high with padding 14, a text column and a row of two buttons
// with a gap of 8, centred and spread apart, in a list row of 74.
V card_row() {
  // The column comes out 90 wide and 20 + 3 + 15 = 38 high, 2 more than the card's content box of
  // 64 − 2 × 14 = 36.
  V texts = testing::column(testing::list(testing::box(90, 20), testing::box(60, 15)));
  texts.style.gap.height = LengthPercentage::length(3);
  // Two buttons and the gap take 120 + 8 + 120 = 248 in width.
  V buttons = testing::node(testing::list(button(), button()));
  buttons.style.gap.width = LengthPercentage::length(8);
  buttons.style.align_items = boxlayout::AlignItems::Center;
  V card = testing::node(testing::list(std::move(texts), std::move(buttons)));
  card.style.size = {Dimension::percent(100), Dimension::length(64)};
  auto p = LengthPercentage::length(14);
  card.style.padding = {p, p, p, p};
  card.style.align_items = boxlayout::AlignItems::Center;
  card.style.justify_content = boxlayout::JustifyContent::SpaceBetween;
  V row = testing::node(testing::list(std::move(card)));
  row.style.size = {Dimension::percent(100), Dimension::length(74)};
  // Rows keep their 74 even when the list is taller than the window, instead of being squeezed to
  // fit.
  row.style.flex_shrink = 0;
  return row;
}

TEST(Geometry, CardsAre64HighInRowsOf74WithCentredButtons) {
  LayoutTree tree;
  // The screen's root fills the window, as the list screen's does.
  V root = testing::column(testing::list(card_row(), card_row(), card_row()));
  // The percentages in rows and cards resolve against this size, which makes each row 800 wide.
  root.style.size = {Dimension::percent(100), Dimension::percent(100)};
  auto m = render::montaje::mount(tree, std::move(root));
  auto laid = tree.compute(m.root, 800, 600);
  ASSERT_TRUE(laid.ok());
  // Per row: row, card, texts, text a, text b, buttons, button, label, button, label.
  constexpr std::size_t kPerRow = 10;
  for (std::size_t r = 0; r < 3; ++r) {
    // Index 0 is the root, so the rows start at 1, 11 and 21.
    std::size_t base = 1 + r * kPerRow;
    float y = 74.0f * static_cast<float>(r);
    auto rect = [&](std::size_t k) { return *laid->get(m.nodes[base + k].layout_node); };
    EXPECT_EQ(rect(0), (Rect{0, y, 800, 74})) << r;
    EXPECT_EQ(rect(1), (Rect{0, y, 800, 64})) << r;
    // The text column sits at the padding edge, centred in the 36 px content box.
    EXPECT_EQ(rect(2), (Rect{14, y + 14 + (36 - 38) / 2.0f, 90, 38})) << r;
    // The button row (40 high) overflows the content box evenly: 2 px each side.
    EXPECT_EQ(rect(5), (Rect{786 - 248, y + 12, 248, 40})) << r;
    // The content box ends at 800 − 14 = 786, so the button row starts at 786 − 248 = 538, and the
    // second button at 538 + 120 + 8 = 666.
    EXPECT_EQ(rect(6), (Rect{538, y + 12, 120, 40})) << r;
    EXPECT_EQ(rect(8), (Rect{666, y + 12, 120, 40})) << r;
    // The label is centred in its 120 × 40 button.
    EXPECT_EQ(rect(7), (Rect{538 + 35, y + 22, 50, 20})) << r;
  }
  // Ten pixels between consecutive cards.
  Rect first = *laid->get(m.nodes[2].layout_node);
  // Index 2 is the first row's card and 12 the second's. The gap is the part of the row its card
  // leaves free, 74 − 64 = 10.
  Rect second = *laid->get(m.nodes[2 + kPerRow].layout_node);
  EXPECT_EQ(second.y - (first.y + first.h), 10);
}

}  // namespace
}  // namespace sorvane_compositor
