// What the measure callback is asked: the content box of a leaf, with the
// sizes already fixed and the space left for it; and what an intrinsic
// (min- or max-content) computation makes of the answers.

#include <gtest/gtest.h>

#include <vector>

#include "fixture_tree.hpp"

namespace {

using namespace fixture;
using boxlayout::AvailableSpace;
using boxlayout::KnownDimensions;
using boxlayout::LayoutTree;
using boxlayout::NodeId;

struct Call {
  KnownDimensions known;
  boxlayout::Size<AvailableSpace> available;
};

struct Recorded {
  LayoutTree tree;
  NodeId leaf, root;
  Text text{40, 90, 20};
  std::vector<Call> calls;

  Recorded(S container, S leaf_style) {
    leaf = *tree.new_leaf(leaf_style.s);
    root = *tree.new_with_children(container.s, std::vector{leaf});
  }
  void compute(boxlayout::Size<AvailableSpace> space) {
    auto measure = [this](NodeId id, KnownDimensions known, boxlayout::Size<AvailableSpace> avail) {
      EXPECT_EQ(id, leaf);
      calls.push_back({known, avail});
      return measure_text(text, known, avail);
    };
    ASSERT_TRUE(tree.compute(root, space, measure));
  }
};

const boxlayout::Size<AvailableSpace> kWindow{AvailableSpace::definite(800), AvailableSpace::definite(600)};

TEST(Measure, LeafIsAskedForItsContentBox) {
  struct Case {
    const char* name;
    S container;
    S leaf;
    std::optional<float> known_width;  // in every call
  } cases[] = {
      {"fixed width less padding", S().wh(300, 200).column(), S().w(100).pad(10), 80},
      {"stretched width less padding", S().wh(300, 200).column().pad(10), S().pad(5), 270},
      {"content-box width as set", S().wh(300, 200).column(), S().w(100).pad(10).content_box(), 100},
      {"a block's width less margins and padding", S().wh(300, 200).block(), S().margin(10, 10, 0, 0).pad(5), 270},
      {"a scrolling block's width less its scroll bar", S().wh(300, 200).block().scroll(12), S(), 288},
      {"a scrolling column's width less its scroll bar", S().wh(300, 200).column().scroll(12), S(), 288},
  };
  for (const auto& c : cases) {
    Recorded r(c.container, c.leaf);
    r.compute(kWindow);
    ASSERT_FALSE(r.calls.empty()) << c.name;
    for (const auto& call : r.calls) EXPECT_EQ(call.known.width, c.known_width) << c.name;
  }
}

TEST(Measure, ContentSizedLeafIsAskedUnderContentConstraints) {
  // In a row a text's base size is its max-content width; squeezed below it,
  // its min-content width is asked for too.
  Recorded wide(S().wh(300, 50), S());
  wide.compute(kWindow);
  ASSERT_FALSE(wide.calls.empty());
  EXPECT_EQ(wide.calls.front().available.width.kind, AvailableSpace::Kind::MaxContent);
  EXPECT_FALSE(wide.calls.front().known.width);
  EXPECT_EQ(wide.tree.layout(wide.leaf)->width, 90);

  Recorded narrow(S().wh(60, 50), S());
  narrow.compute(kWindow);
  bool asked_min = false;
  for (const auto& c : narrow.calls) asked_min |= c.available.width.kind == AvailableSpace::Kind::MinContent;
  EXPECT_TRUE(asked_min);
  EXPECT_EQ(narrow.tree.layout(narrow.leaf)->width, 60);
}

TEST(Measure, IntrinsicRootSizesToItsContent) {
  struct Case {
    const char* name;
    AvailableSpace width;
    float expected_width;
  } cases[] = {
      {"max-content", AvailableSpace::max_content(), 90 + 8},
      {"min-content", AvailableSpace::min_content(), 40 + 8},
      {"definite, narrower than the content", AvailableSpace::definite(70), 70},
      {"definite, wider than the content", AvailableSpace::definite(500), 90 + 8},
  };
  // A flex root and a block root alike.
  for (const S& root : {S().pad(4), S().pad(4).block()}) {
    for (const auto& c : cases) {
      Recorded r(root, S());
      r.compute({c.width, AvailableSpace::max_content()});
      EXPECT_EQ(r.tree.layout(r.root)->width, c.expected_width) << c.name;
      EXPECT_EQ(r.tree.layout(r.root)->height, 28) << c.name;
    }
  }
}

// A leaf's text is its content: as the browser fixtures show for a box of
// an aspect ratio holding boxes, the ratio's height (or width) is the least
// one and the text's wins when more, unless the leaf clips it.
TEST(Measure, LeafOfAnAspectRatioGrowsToItsText) {
  struct Case {
    const char* name;
    S container;
    S leaf;
    float height;
  } cases[] = {
      {"in a block, text taller than the ratio", S().w(40).block(), S().block().aspect(4), 20},
      {"in a block, ratio taller than the text", S().w(40).block(), S().block().aspect(1), 40},
      {"in a block, clipped", S().w(40).block(), S().block().aspect(4).hidden_overflow(), 10},
      {"in a block, capped by max height", S().w(40).block(), S().block().aspect(4).max_h(15), 15},
      {"a flex item of a set width", S().w(300).items(AlignItems::FlexStart), S().w(40).aspect(4), 20},
      {"a flex item of a set width, clipped", S().w(300).items(AlignItems::FlexStart),
       S().w(40).aspect(4).hidden_overflow(), 10},
      // A set height: the ratio's width is 10, the text's min-content 40.
      {"in a block, a set height widens to the text", S().w(300).block(), S().block().h(10).aspect(1), 10},
      {"a column's item of a set height widens to the text", S().w(300).column().items(AlignItems::FlexStart),
       S().h(10).aspect(1), 10},
  };
  for (const auto& c : cases) {
    Recorded r(c.container, c.leaf);
    r.compute(kWindow);
    EXPECT_EQ(r.tree.layout(r.leaf)->width, 40) << c.name;
    EXPECT_EQ(r.tree.layout(r.leaf)->height, c.height) << c.name;
  }
}

TEST(Measure, ScrollingBlockReportsTheExtentOfItsContent) {
  // The content reaches past the box: a child wider than the scroll port
  // with a right margin, and a tall one below it.
  LayoutTree tree;
  const NodeId wide = *tree.new_leaf(S().wh(300, 20).margin(0, 10, 0, 0).s);
  const NodeId tall = *tree.new_leaf(S().h(90).s);
  const NodeId root = *tree.new_with_children(S().wh(100, 50).pad(4).block().scroll(10).s, std::vector{wide, tall});
  ASSERT_TRUE(tree.compute(root, kWindow));
  const auto l = *tree.layout(root);
  EXPECT_EQ(l.content_width, 4 + 300 + 10 + 4 + 10);
  EXPECT_EQ(l.content_height, 4 + 20 + 90 + 4 + 10);
  EXPECT_EQ(tree.layout(tall)->width, 100 - 8 - 10);
}

}  // namespace

namespace {

TEST(Measure, NonsenseFromTheHostStaysContained) {
  struct Case {
    const char* name;
    boxlayout::Size<float> answer;
    boxlayout::Size<AvailableSpace> space;
  } cases[] = {
      {"NaN size", {NAN, NAN}, kWindow},
      {"negative size", {-50, -5}, kWindow},
      {"infinite size", {INFINITY, INFINITY}, kWindow},
      {"NaN window", {10, 10}, {AvailableSpace::definite(NAN), AvailableSpace::definite(NAN)}},
      {"infinite window", {10, 10}, {AvailableSpace::definite(INFINITY), AvailableSpace::definite(-3)}},
  };
  for (const auto& c : cases) {
    LayoutTree tree;
    const NodeId text = *tree.new_leaf(S().s);
    const NodeId fixed = *tree.new_leaf(S().wh(20, 20).s);
    const NodeId root = *tree.new_with_children(S().s, std::vector{text, fixed});
    auto answer = [&](NodeId, KnownDimensions, boxlayout::Size<AvailableSpace>) { return c.answer; };
    ASSERT_TRUE(tree.compute(root, c.space, answer)) << c.name;
    for (NodeId id : {text, fixed, root}) {
      const auto l = *tree.layout(id);
      for (float v : {l.x, l.y, l.width, l.height}) EXPECT_TRUE(std::isfinite(v) && v >= 0) << c.name;
    }
    EXPECT_EQ(tree.layout(fixed)->width, 20) << c.name;
  }
}

}  // namespace

namespace {

TEST(Measure, NonsenseFlexFactorsAndSizesNeverHang) {
  struct Case {
    const char* name;
    S item;
  } cases[] = {
      {"negative grow", S().grow(-2)},
      {"negative shrink", S().w(300).shrink(-1)},
      {"NaN grow", S().grow(NAN)},
      {"NaN width", S().w(NAN).grow(1)},
      {"NaN basis", S().basis(NAN).shrink(1)},
      {"infinite basis", S().basis(INFINITY)},
  };
  for (const auto& c : cases) {
    LayoutTree tree;
    const NodeId a = *tree.new_leaf(c.item.s);
    const NodeId b = *tree.new_leaf(S().w(50).grow(1).s);
    const NodeId root = *tree.new_with_children(S().wh(100, 10).s, std::vector{a, b});
    EXPECT_TRUE(tree.compute(root, kWindow)) << c.name;
  }
}

}  // namespace
