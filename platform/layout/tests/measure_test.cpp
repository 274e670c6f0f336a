// What the measure callback is asked: the content box of a leaf, with the
// sizes already fixed and the space left for it; and what an intrinsic
// (min- or max-content) computation makes of the answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fixture_tree.hpp"

namespace {

using namespace fixture;
using boxlayout::AvailableSpace;
using boxlayout::KnownDimensions;
using boxlayout::LayoutTree;
using boxlayout::NodeId;

// One question put to the measure callback, kept as it came: `known` holds the sizes already
// fixed, with an empty optional for a side still open, and `available` the space or the content
// constraint for each side.
struct Call {
  KnownDimensions known;
  boxlayout::Size<AvailableSpace> available;
};

// A tree of one container and one text leaf that keeps the questions asked about the leaf. The
// tests below expect the text to be 40 wide at min-content, 90 at max-content and 20 high at
// either width, so their expected numbers are built from these three.
struct Recorded {
  LayoutTree tree;
  NodeId leaf, root;
  Text text{40, 90, 20};
  std::vector<Call> calls;

  // The leaf is made first because the container takes its children by id at creation.
  Recorded(S container, S leaf_style) {
    leaf = *tree.new_leaf(leaf_style.s);
    root = *tree.new_with_children(container.s, std::vector{leaf});
  }
  // `calls` is never cleared, so a second compute on the same object would append to the first
  // one's questions; each test builds a fresh Recorded per case. The ASSERT needs a function
  // returning void, and a failure leaves only this helper: the calling test goes on.
  void compute(boxlayout::Size<AvailableSpace> space) {
    auto measure = [this](NodeId id, KnownDimensions known, boxlayout::Size<AvailableSpace> avail) {
      // The root has a child, so its size comes from layout and the callback must be asked about
      // the leaf alone.
      EXPECT_EQ(id, leaf);
      calls.push_back({known, avail});
      return measure_text(text, known, avail);
    };
    ASSERT_TRUE(tree.compute(root, space, measure));
  }
};

const boxlayout::Size<AvailableSpace> kWindow{AvailableSpace::definite(800), AvailableSpace::definite(600)};

// Each case gives the leaf a width that layout can settle before measuring, and the callback must
// be told that width less the leaf's own padding. For the stretched case: 300, less 20 of the
// container's padding, less 10 of the leaf's, is 270.
TEST(Measure, LeafIsAskedForItsContentBox) {
  struct Case {
    const char* name;
    S container;
    S leaf;
    // Optional like the field it is compared with, so a call that left the width open would fail
    // the comparison too.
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
    // Without this check a leaf that was never measured would pass, as the loop below would have
    // nothing to compare.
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
  // The first question must be the one for the base size: no width fixed yet and a max-content
  // constraint, which the text answers with 90. That fits in 300, so 90 is also the final width.
  EXPECT_EQ(wide.calls.front().available.width.kind, AvailableSpace::Kind::MaxContent);
  EXPECT_FALSE(wide.calls.front().known.width);
  EXPECT_EQ(wide.tree.layout(wide.leaf)->width, 90);

  // Here the base size of 90 overflows the 60 wide row by 30. The item may shrink down to its
  // min-content width of 40, so it ends at 60, and layout has to ask for that lower limit on the
  // way.
  Recorded narrow(S().wh(60, 50), S());
  narrow.compute(kWindow);
  bool asked_min = false;
  // Searches all the calls, since the test does not fix at which point the min-content question
  // comes.
  for (const auto& c : narrow.calls) asked_min |= c.available.width.kind == AvailableSpace::Kind::MinContent;
  EXPECT_TRUE(asked_min);
  EXPECT_EQ(narrow.tree.layout(narrow.leaf)->width, 60);
}

// The root has no size of its own, so the available space decides: it takes its content's width,
// plus 4 of padding on each side, held between the min-content 48 and the max-content 98. A
// definite 70 falls between them and is used as it is; a definite 500 is more than the content
// needs and gives 98.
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
      // 20 of text and 8 of padding. The height is the same for every width asked, because this
      // text stays 20 high even when narrowed.
      EXPECT_EQ(r.tree.layout(r.root)->height, 28) << c.name;
    }
  }
}

// A leaf's text is its content: as the browser fixtures show for a box of
// an aspect ratio holding boxes, the ratio's height (or width) is the least
// one and the text's wins when more, unless the leaf clips it.
TEST(Measure, LeafOfAnAspectRatioGrowsToItsText) {
  // The ratio is width over height: at a width of 40, a ratio of 4 gives a height of 10, which the
  // 20 high text raises to 20, while a ratio of 1 gives 40, which already holds the text. Clipping
  // drops the text's minimum and leaves 10, and a max height of 15 still caps the text's 20.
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
    // The width is 40 in every case, but for different reasons: the block container is 40 wide, or
    // the leaf sets 40 itself, or, in the last two cases, the text's min-content width widens the
    // 10 that the ratio gave.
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
  // No measure callback is passed: the sizes checked here come from the styles alone.
  ASSERT_TRUE(tree.compute(root, kWindow));
  const auto l = *tree.layout(root);
  // In order: left padding, the wide child, its right margin, right padding and the scroll bar,
  // 328 in all. The extent counts the padding after the content and the bar, not just the
  // children's edges.
  EXPECT_EQ(l.content_width, 4 + 300 + 10 + 4 + 10);
  EXPECT_EQ(l.content_height, 4 + 20 + 90 + 4 + 10);
  // A child with no width of its own still stretches to the scroll port's inner width, 82, and not
  // to the 328 of the content beside it.
  EXPECT_EQ(tree.layout(tall)->width, 100 - 8 - 10);
}

}  // namespace

namespace {

// Feeds bad numbers in from the two places the caller controls, the callback's answer and the
// available space, and expects every box to come out finite and not negative.
TEST(Measure, NonsenseFromTheHostStaysContained) {
  struct Case {
    const char* name;
    // Returned for every question, whatever the constraint, so the bad size reaches both the base
    // size and the content minimum of the text.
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
    // The sibling with a set size must keep it: a bad answer about the text may not squeeze or
    // stretch the box next to it.
    EXPECT_EQ(tree.layout(fixed)->width, 20) << c.name;
  }
}

}  // namespace

namespace {

// Only the return of compute is checked, not the sizes. Every ordered comparison with NaN is
// false, so a loop that waits for the free space or a factor to pass some limit could run on; such
// a hang would show as a test that never ends.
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
    // The sibling can grow, so there is flexing to resolve beside the bad item. With the 300 wide
    // item the line is 250 over the root's 100, which brings the shrink factors into play instead.
    const NodeId b = *tree.new_leaf(S().w(50).grow(1).s);
    const NodeId root = *tree.new_with_children(S().wh(100, 10).s, std::vector{a, b});
    EXPECT_TRUE(tree.compute(root, kWindow)) << c.name;
  }
}


// A length or factor that is NaN or infinite lays out as its property's
// initial value, on the box and its siblings alike.
TEST(Measure, NonFiniteValuesLayOutAsTheirPropertysInitialValue) {
  struct Case {
    const char* name;
    // Puts the bad value on an otherwise default item. Where a property needs company to have an
    // effect, the setter adds it and `initial` repeats it: the shrink case is 300 wide so that the
    // 200 wide line overflows, and the ratio case has a height to derive a width from.
    std::function<void(S&, float)> set;
    S initial;  // the item with the property's initial value
  } cases[] = {
      {"width", [](S& s, float v) { s.w(v); }, S()},
      {"margin-left", [](S& s, float v) { s.margin(v, 0, 0, 0); }, S()},
      {"margin-left %", [](S& s, float v) { s.margin_left_p(v); }, S()},
      {"flex-basis", [](S& s, float v) { s.basis(v); }, S()},
      {"min-width", [](S& s, float v) { s.min_w(v); }, S()},
      {"max-width", [](S& s, float v) { s.max_w(v); }, S()},
      {"padding", [](S& s, float v) { s.pad(v); }, S()},
      {"border", [](S& s, float v) { s.border(v); }, S()},
      {"left", [](S& s, float v) { s.left(v); }, S()},
      {"flex-grow", [](S& s, float v) { s.grow(v); }, S()},
      {"flex-shrink", [](S& s, float v) { s.w(300).shrink(v); }, S().w(300)},
      {"aspect-ratio", [](S& s, float v) { s.h(10).aspect(v); }, S().h(10)},
  };
  for (const auto& c : cases) {
    for (float v : {NAN, INFINITY, -INFINITY}) {
      // Lays out the item beside a growing sibling and returns both boxes by value, since the tree
      // ends with the call. The sibling takes up the space the item leaves, so a change in the
      // item's width or margin moves or resizes it too. EXPECT is used because ASSERT cannot stand
      // in a function that returns a value.
      auto lay_out = [](const S& item) {
        LayoutTree tree;
        // S(item) is a copy, so giving it a height does not alter the caller's item. Both the bad
        // and the initial item pass through here and get the same height.
        const NodeId a = *tree.new_leaf(S(item).h(10).s);
        const NodeId b = *tree.new_leaf(S().w(50).grow(1).s);
        const NodeId root = *tree.new_with_children(S().wh(200, 10).s, std::vector{a, b});
        EXPECT_TRUE(tree.compute(root, kWindow));
        // The unrounded boxes are compared, as rounding to whole pixels could hide a small
        // difference.
        return std::pair{*tree.unrounded_layout(a), *tree.unrounded_layout(b)};
      };
      S item;
      c.set(item, v);
      const auto got = lay_out(item);
      const auto want = lay_out(c.initial);
      EXPECT_EQ(got.first, want.first) << c.name << " = " << v;
      EXPECT_EQ(got.second, want.second) << c.name << " = " << v << ": its sibling";
    }
  }
}

// Every float a style holds, set to NaN, either infinity or a huge value on
// some boxes of random trees of every display kind (flex rows and columns,
// wrapping, block, grid, absolute, hidden), leaves every box finite and its
// siblings untouched by it. ORMEL_LAYOUT_HOSTILE_TREES scales the trees
// drawn per field and value for a long run.
TEST(Measure, NonFiniteAndHugeStyleValuesLeaveEveryBoxFinite) {
  using boxlayout::MaxTrackSizing;
  using boxlayout::MinTrackSizing;
  using boxlayout::Style;
  using boxlayout::TrackSize;
  using Setter = std::function<void(Style&, float)>;
  // The setters write to the Style itself rather than through S. Lengths and percentages have
  // entries of their own, as a percentage is multiplied by a base size and can overflow where the
  // same number as a length would not.
  const std::vector<std::pair<const char*, Setter>> fields = {
      {"width", [](Style& s, float v) { s.size.width = Dimension::length(v); }},
      {"height %", [](Style& s, float v) { s.size.height = Dimension::percent(v); }},
      {"height", [](Style& s, float v) { s.size.height = Dimension::length(v); }},
      {"width %", [](Style& s, float v) { s.size.width = Dimension::percent(v); }},
      {"min-width", [](Style& s, float v) { s.min_size.width = Dimension::length(v); }},
      {"min-height %", [](Style& s, float v) { s.min_size.height = Dimension::percent(v); }},
      {"max-width %", [](Style& s, float v) { s.max_size.width = Dimension::percent(v); }},
      {"max-height", [](Style& s, float v) { s.max_size.height = Dimension::length(v); }},
      {"margin-left", [](Style& s, float v) { s.margin.left = Dimension::length(v); }},
      {"margin-top %", [](Style& s, float v) { s.margin.top = Dimension::percent(v); }},
      {"margin-right", [](Style& s, float v) { s.margin.right = Dimension::length(v); }},
      {"margin-bottom", [](Style& s, float v) { s.margin.bottom = Dimension::length(v); }},
      {"left", [](Style& s, float v) { s.inset.left = Dimension::length(v); }},
      {"top %", [](Style& s, float v) { s.inset.top = Dimension::percent(v); }},
      {"right", [](Style& s, float v) { s.inset.right = Dimension::length(v); }},
      {"bottom", [](Style& s, float v) { s.inset.bottom = Dimension::length(v); }},
      {"padding-left", [](Style& s, float v) { s.padding.left = LengthPercentage::length(v); }},
      {"padding-top %", [](Style& s, float v) { s.padding.top = LengthPercentage::percent(v); }},
      {"padding-right", [](Style& s, float v) { s.padding.right = LengthPercentage::length(v); }},
      {"padding-bottom", [](Style& s, float v) { s.padding.bottom = LengthPercentage::length(v); }},
      {"border-left", [](Style& s, float v) { s.border.left = LengthPercentage::length(v); }},
      {"border-top %", [](Style& s, float v) { s.border.top = LengthPercentage::percent(v); }},
      {"border-right", [](Style& s, float v) { s.border.right = LengthPercentage::length(v); }},
      {"border-bottom", [](Style& s, float v) { s.border.bottom = LengthPercentage::length(v); }},
      {"column gap", [](Style& s, float v) { s.gap.width = LengthPercentage::length(v); }},
      {"row gap %", [](Style& s, float v) { s.gap.height = LengthPercentage::percent(v); }},
      {"flex-basis", [](Style& s, float v) { s.flex_basis = Dimension::length(v); }},
      {"flex-basis %", [](Style& s, float v) { s.flex_basis = Dimension::percent(v); }},
      {"flex-grow", [](Style& s, float v) { s.flex_grow = v; }},
      {"flex-shrink", [](Style& s, float v) { s.flex_shrink = v; }},
      {"aspect-ratio", [](Style& s, float v) { s.aspect_ratio = v; }},
      {"scrollbar width", [](Style& s, float v) {
         // Scrolling is switched on along with the value, so that the bar's width has a part in
         // the layout.
         s.overflow = {boxlayout::Overflow::Scroll, boxlayout::Overflow::Scroll};
         s.scrollbar_width = v;
       }},
      {"column track length", [](Style& s, float v) {
         s.grid_template_columns = {TrackSize::length(v), TrackSize::fr(1)};
       }},
      {"row track %",
       [](Style& s, float v) { s.grid_template_rows = {TrackSize::percent(v), TrackSize::automatic()}; }},
      {"column track fr", [](Style& s, float v) { s.grid_template_columns = {TrackSize::fr(v), TrackSize::fr(1)}; }},
      {"fit-content column", [](Style& s, float v) { s.grid_template_columns = {TrackSize::fit_content(v)}; }},
      {"fit-content % row", [](Style& s, float v) { s.grid_auto_rows = {TrackSize::fit_content_percent(v)}; }},
      {"minmax column", [](Style& s, float v) {
         // The value is used as a track's minimum, as its percentage maximum and as the track of
         // an auto-fill repeat. The number of repeats is worked out from the track's size, so here
         // a bad value bears on a count as well as on lengths.
         s.grid_template_columns = {TrackSize::minmax({MinTrackSizing::Kind::Length, v},
                                                      {MaxTrackSizing::Kind::Percent, v}),
                                    boxlayout::Repeat{boxlayout::RepeatCount::auto_fill(), {TrackSize::length(v)}}};
       }},
      {"auto column", [](Style& s, float v) { s.grid_auto_columns = {TrackSize::length(v), TrackSize::percent(v)}; }},
  };
  // The finite values break in different ways: FLT_MAX overflows once doubled, 1e30 once
  // multiplied by itself, and 1e9 does not overflow but is so coarse, with floats 64 apart, that
  // adding a small length to it changes nothing.
  const float values[] = {NAN, INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, 1e30f, -1e30f, 1e9f};
  const char* env = std::getenv("ORMEL_LAYOUT_HOSTILE_TREES");
  // Trees per pair of field and value. The default of 2 gives 39 fields x 8 values x 2 = 624
  // trees.
  const int trees = env != nullptr ? std::atoi(env) : 2;
  const boxlayout::Size<AvailableSpace> spaces[] = {
      kWindow, {AvailableSpace::max_content(), AvailableSpace::max_content()},
      {AvailableSpace::min_content(), AvailableSpace::definite(300)}};
  // Goes up by one for each tree, so no two trees share a seed and the number in a failure message
  // is enough to draw the same tree again.
  std::uint32_t seed = 66'007;
  std::vector<std::string> failures;
  for (const auto& [field, set] : fields) {
    for (float value : values) {
      for (int t = 0; t < trees; ++t, ++seed) {
        std::mt19937 rng(seed);
        // A plain remainder on mt19937, whose sequence the standard fixes, draws the same trees
        // with any standard library; the standard's distributions do not promise that. Adding,
        // removing or reordering a pick changes every tree drawn from the known seeds.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
        // Draws the display kind first, then adds sizes, growth, padding, absolute position,
        // hiding and a ratio, each by its own chance. The combinations are not filtered, so a box
        // may well be hidden, absolute and have a ratio at once.
        auto random_style = [&] {
          S s;
          switch (pick(7)) {
            case 0: s.block(); break;
            case 1: s.column(); break;
            case 2: s.wrap_reverse().items(AlignItems::Baseline); break;
            case 3:
              s.s.display = boxlayout::Display::Grid;
              s.s.grid_template_columns = {TrackSize::length(40), TrackSize::fr(1)};
              break;
            case 4: s.column_reverse().wrap(); break;
            // Picks 5 and 6 land here and keep the default display, varying only the alignment.
            default: s.items(pick(2) ? AlignItems::Baseline : AlignItems::Center); break;
          }
          if (pick(3) == 0) s.w(static_cast<float>(20 + pick(200)));
          if (pick(4) == 0) s.hp(50);
          if (pick(4) == 0) s.grow(1);
          if (pick(5) == 0) s.pad(3);
          if (pick(6) == 0) s.absolute().left(4);
          if (pick(12) == 0) s.none();
          if (pick(8) == 0) s.aspect(2);
          return s;
        };
        LayoutTree tree;
        std::vector<NodeId> nodes;
        std::vector<std::vector<NodeId>> kids(1);
        // Nodes made bottom-up: each new node adopts some of the parentless
        // ones made before it; the last holds the rest and is the root.
        std::vector<NodeId> loose;
        // From 4 to 17 boxes.
        const int count = 4 + pick(14);
        for (int i = 0; i < count; ++i) {
          S s = random_style();
          // The draw does not depend on the field or the value, so a seed puts the value on the
          // same boxes whatever is being tested.
          if (pick(3) == 0) set(s.s, value);
          std::vector<NodeId> children;
          // Takes up to three of the newest parentless boxes, fewer if they run out, and a box
          // that gets none is a leaf. Taking them off `loose` is what keeps a box from having two
          // parents.
          for (int k = pick(4); k > 0 && !loose.empty(); --k) {
            children.push_back(loose.back());
            loose.pop_back();
          }
          // The last box takes all that is still parentless, so the boxes form a single tree. With
          // boxes 0 and 2 loose and one child drawn, it gets 2 from the loop and 0 from here.
          // `loose` is not read again for choosing children. The position is reset because the
          // random style may have made this box absolute, and it is to be the root.
          if (i == count - 1) {
            children.insert(children.end(), loose.begin(), loose.end());
            s.s.position = boxlayout::Position::Relative;
          }
          const NodeId id = *tree.new_with_children(s.s, children);
          nodes.push_back(id);
          loose.push_back(id);
        }
        const NodeId root = nodes.back();
        auto measure = [&](NodeId id, KnownDimensions known, boxlayout::Size<AvailableSpace> avail) {
          // The text's widest width depends on the node alone, from 10 to 59, so repeated
          // questions about a node in one layout are answered from the same text.
          return measure_text({10, static_cast<float>(10 + id.slot() % 50), 8}, known, avail);
        };
        const auto space = spaces[pick(3)];
        // A refused compute ends the whole test at once, while boxes that are not finite are
        // gathered and listed at the end.
        ASSERT_TRUE(tree.compute(root, space, measure));
        std::string bad;
        // The unrounded boxes are looked at first, and `bad` keeps only the first box found, so a
        // message marked "rounded" means that the unrounded ones were all finite. Signs are not
        // checked: a negative margin or inset may rightly give a negative position.
        for (bool rounded : {false, true}) {
          for (NodeId id : nodes) {
            const auto l = rounded ? *tree.layout(id) : *tree.unrounded_layout(id);
            const float all[] = {l.x, l.y, l.width, l.height, l.content_width, l.content_height};
            if (bad.empty() && !std::all_of(std::begin(all), std::end(all), [](float v) { return std::isfinite(v); })) {
              bad = "node " + std::to_string(id.slot()) + (rounded ? " rounded " : " ") + std::to_string(l.x) + ", " +
                    std::to_string(l.y) + ", " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                    ", content " + std::to_string(l.content_width) + " x " + std::to_string(l.content_height);
            }
          }
        }
        // The seed is raised only after the loop body, so this is the one the tree was drawn from.
        if (!bad.empty()) failures.push_back(std::string(field) + " = " + std::to_string(value) + " (seed " +
                                             std::to_string(seed) + "): " + bad);
      }
    }
  }
  // Percentages of percentages, each as large as a style may hold, down a
  // chain of boxes.
  for (bool height : {false, true}) {
    LayoutTree tree;
    S s;
    if (height) {
      s.s.size.height = Dimension::percent(FLT_MAX);
    } else {
      s.s.size.width = Dimension::percent(FLT_MAX);
    }
    NodeId chain = *tree.new_leaf(s.s);
    const NodeId deepest = chain;
    // Each of the eight wrappers has the same percentage as the leaf, so nine of them multiply up
    // from 800 x 600. Already the outermost would pass the largest float: FLT_MAX hundredths of
    // 800 is 8 x FLT_MAX. `s` turns into a block at the first pass, after the leaf was made from
    // it.
    for (int i = 0; i < 8; ++i) chain = *tree.new_with_children(s.block().s, std::vector{chain});
    const NodeId root = *tree.new_with_children(S().wh(800, 600).s, std::vector{chain});
    ASSERT_TRUE(tree.compute(root, kWindow));
    // The deepest box is the one to read, as its size comes after all nine percentages have been
    // applied.
    const auto l = *tree.unrounded_layout(deepest);
    if (!std::isfinite(l.width) || !std::isfinite(l.height)) {
      failures.push_back(std::string("nested percentage ") + (height ? "heights: " : "widths: ") +
                         std::to_string(l.width) + " x " + std::to_string(l.height));
    }
  }
  std::string listed;
  for (const auto& f : failures) listed += "\n  " + f;
  // One check for the whole run, so that a single failure report names every field, value and seed
  // that went wrong.
  EXPECT_TRUE(failures.empty()) << "boxes not finite:" << listed;
}

}  // namespace
