/*
 * Checks how a view is put together by chained builders, each of which hands the view on so that
 * calls can follow one another or be assigned back to a moved view. Common fields sit in the view
 * itself, while the less common ones live in a separately allocated part that stays null until a
 * builder needs it. The tests also follow ownership, using weak pointers to see when a replaced
 * message or callback is released, and count views and rare parts over a tree.
 */
#include <gtest/gtest.h>

#include <array>

#include "fixtures.hpp"

namespace sorvane_compositor {
namespace {

using testing::label;
using testing::list;
using testing::TestMsg;
using testing::V;

TEST(View, NewViewHasEveryDefault) {
  V v;
  EXPECT_EQ(v.style, LayoutStyle{});
  EXPECT_FALSE(v.text_spec().has_value());
  EXPECT_FALSE(v.click_msg.has_value());
  EXPECT_TRUE(v.child_views.empty());
  EXPECT_FALSE(v.paint);
  EXPECT_FALSE(v.semantics.has_value());
  EXPECT_EQ(v.rare, nullptr);
  EXPECT_FALSE(v.opacity.has_value());
  EXPECT_EQ(v.corner_radius, 0.0);
  EXPECT_FALSE(v.background || v.hover_background);
  EXPECT_FALSE(v.over_layer || v.clip);
}

TEST(View, TextBuilderGivesTheDefaultTextSpec) {
  scene::Color c{0.2f, 0.3f, 0.4f, 1};
  V v = V().text("Tomar", 14, c);
  ASSERT_TRUE(v.text_spec().has_value());
  const TextSpec& t = *v.text_spec();
  EXPECT_EQ(t.text, "Tomar");
  EXPECT_EQ(t.size, 14);
  EXPECT_EQ(t.color, c);
  EXPECT_EQ(t.weight, 400);
  EXPECT_FLOAT_EQ(t.line_height, 1.2f);
  EXPECT_EQ(t.width, 100);
  EXPECT_EQ(t.letter_spacing, 0);
  EXPECT_EQ(t.word_spacing, 0);
  EXPECT_EQ(t.align, kAlignCenter);
  EXPECT_FALSE(t.family || t.runs || t.spans || t.max_lines);
  EXPECT_TRUE(t.features.empty() && t.variations.empty());
  EXPECT_FALSE(t.italic || t.ellipsis || t.underline || t.strikethrough || t.no_wrap || t.break_anywhere);

  V aligned = V().text_aligned("x", 12, c, kAlignEnd);
  EXPECT_EQ(aligned.text_spec()->align, kAlignEnd);
}

// Unset is a state of its own, so aria_checked(false) differs from never calling it. The loop
// checks that the other flags stay unset, and the chained role and label show that a second
// builder keeps what the first one wrote.
TEST(View, SemanticsBuildersCreateTheRecordOnceAndSetOnlyTheirField) {
  V checked = V().aria_checked(true);
  ASSERT_TRUE(checked.semantics.has_value());
  const SemanticsSpec& s = *checked.semantics;
  EXPECT_EQ(s.role, kRoleGeneric);
  EXPECT_EQ(s.label, nullptr);
  EXPECT_EQ(s.description, nullptr);
  EXPECT_EQ(s.value, nullptr);
  EXPECT_EQ(s.checked, tri::kTrue);
  for (std::uint8_t f : {s.pressed, s.expanded, s.disabled, s.read_only, s.required}) EXPECT_EQ(f, tri::kUnset);

  V boxed = V().role(16).aria_label("nodo");
  EXPECT_EQ(boxed.semantics->role, 16);
  EXPECT_EQ(*boxed.semantics->label, "nodo");
  EXPECT_EQ(V().aria_checked(false).semantics->checked, tri::kFalse);
}

TEST(View, RarePartIsCreatedByTheFirstRareBuilderAndReused) {
  V inline_only = V().text("a", 10, {}).on_click(TestMsg{"c"}).paint_with([](auto&, auto&, float, float, float, float) {});
  EXPECT_EQ(inline_only.rare, nullptr);

  V v = V().drag_payload(7);
  ASSERT_NE(v.rare, nullptr);
  // The address is compared after four more builders and a move assignment: the same pointer means
  // that the part was passed along, not allocated again, so the earlier drag payload survives.
  const ViewRare<TestMsg>* first = v.rare.get();
  v = std::move(v).border(2, {}).shadow(Shadow{{}, 4, 0, 2, 0}).repaint_boundary(9).on_right_click(TestMsg{"r"});
  EXPECT_EQ(v.rare.get(), first);
  EXPECT_EQ(v.rare->drag_payload, 7u);
  EXPECT_EQ(v.rare->border->width, 2);
  EXPECT_EQ(v.rare->repaint_boundary, 9u);
  EXPECT_EQ(v.rare->image_fit, kImageFitDefault);
  EXPECT_FALSE(v.rare->cursor.has_value());
}

TEST(View, SettingAFieldAgainReleasesThePreviousValue) {
  TestMsg first{"first"};
  std::weak_ptr<int> first_token = first.token;
  // The message has to be moved in: a copy would leave the local one holding the token, and the
  // later expiry check could not succeed.
  V v = V().on_click(std::move(first));
  EXPECT_FALSE(first_token.expired());
  v = std::move(v).on_click(TestMsg{"second"});
  EXPECT_EQ(v.click_msg->tag, "second");
  EXPECT_TRUE(first_token.expired());

  // Callbacks are shared on copy and released when replaced.
  auto owner = std::make_shared<int>(1);
  std::weak_ptr<int> held = owner;
  V d = V().draggable([owner](std::uint8_t, float, float) -> std::optional<TestMsg> { return std::nullopt; });
  // From here the lambda's capture is the only owner left, so the weak pointer expires exactly
  // when the view lets go of the callback.
  owner.reset();
  EXPECT_FALSE(held.expired());
  d = std::move(d).draggable([](std::uint8_t, float, float) -> std::optional<TestMsg> { return TestMsg{"d"}; });
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(d.rare->draggable(0, 1, 1)->tag, "d");
}

TEST(View, ChildrenBuilderReplacesTheOldChildren) {
  V v = V().children(list(label("a"), label("b"), label("c")));
  v = std::move(v).children(list(label("z")));
  ASSERT_EQ(v.child_views.size(), 1u);
  EXPECT_EQ(v.child_views[0].text_spec()->text, "z");
}

TEST(View, CensoCountsViewsAndRareParts) {
  // Five views: the root, the one with the payload, the inner parent, the label and the bordered
  // one. Two of them, payload and border, have a rare part. The counters start at 10 and 20 to
  // show that the census adds to them and does not reset them.
  V tree = V().children(list(V().drag_payload(1), V().children(list(label("x"), V().border(1, {})))));
  std::array<std::uint64_t, 2> counters{10, 20};
  censo_rec(tree, counters);
  EXPECT_EQ(counters[0], 10u + 5u);
  EXPECT_EQ(counters[1], 20u + 2u);
}

TEST(SharedFn, CopiesShareOneCallable) {
  int calls = 0;
  // The callable captures calls by reference, so a call through the copy is seen here. A
  // default-constructed function holds nothing and tests false.
  SharedFn<int(int)> f = [&calls](int x) {
    ++calls;
    return x * 2;
  };
  SharedFn<int(int)> g = f;
  EXPECT_TRUE(g.shares(f));
  EXPECT_EQ(g(21), 42);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(SharedFn<int(int)>());
}

}  // namespace
}  // namespace sorvane_compositor
