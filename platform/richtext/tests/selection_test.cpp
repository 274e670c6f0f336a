/*
 * Checks how points on a laid-out text become cursors, byte ranges and highlight rectangles. The
 * fixture shapes a string with pinned fonts, breaks and aligns its lines, and the tests take their
 * probe points from the resulting cluster boxes and line metrics, so few glyph positions are
 * hard-coded. Offsets are UTF-8 bytes, and an affinity tells apart two cursors at the same offset.
 * The tests cover wrapped, hard-broken, right-to-left and mixed-direction text.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "richtext/selection.hpp"
#include "test_fonts.hpp"

namespace {

using namespace richtext;

class SelectionTest : public ::testing::Test {
 protected:
  // Built on the first call and then shared by the tests in this process, so the font files are
  // read once.
  static FontCollection& fonts() {
    static FontCollection fc = richtext_test::pinned_collection();
    return fc;
  }
  // Without max_width the text breaks only at hard breaks. Breaking and alignment get the same
  // width.
  Layout make(const std::string& text, std::optional<float> max_width = std::nullopt) {
    RangedBuilder b(cx_, fonts(), text);
    b.push_default(FontSize{16});
    Layout l = b.build();
    l.break_all_lines(max_width);
    l.align(max_width, Alignment::Start);
    return l;
  }
  // Looks a cluster up by its first byte, not its index. The reference points into the layout, so
  // pass a named one that outlives it, not a temporary.
  static const ClusterBox& box(const Layout& l, std::size_t line, std::size_t start) {
    for (const auto& c : l.lines()[line].clusters) {
      if (c.start == start) return c;
    }
    throw std::runtime_error("no cluster");
  }
  LayoutContext cx_;
};

TEST_F(SelectionTest, PointsToCursors) {
  // "uno dos tres" broken after "dos ": line 0 = bytes 0..8, line 1 = 8..12.
  const Layout probe = make("uno dos");
  // The measured width of the first two words plus 1 leaves no room for "tres", which forces the
  // wrap whatever the font's advances are.
  const Layout l = make("uno dos tres", probe.width() + 1);
  ASSERT_EQ(l.lines().size(), 2u);
  const auto& u = box(l, 0, 0);
  const auto& d = box(l, 0, 4);
  const auto& t = box(l, 1, 8);
  const float y0 = (l.lines()[0].metrics.min_coord + l.lines()[0].metrics.max_coord) / 2;
  const float y1 = (l.lines()[1].metrics.min_coord + l.lines()[1].metrics.max_coord) / 2;
  struct Case {
    const char* name;
    float x, y;
    Cursor want;
  } cases[] = {
      {"left of the text", -10, y0, {0, Affinity::Downstream}},
      {"left half of the first letter", u.x0 + 0.2f * (u.x1 - u.x0), y0, {0, Affinity::Downstream}},
      {"right half of the first letter", u.x0 + 0.8f * (u.x1 - u.x0), y0, {1, Affinity::Upstream}},
      {"left half of d", d.x0 + 1, y0, {4, Affinity::Downstream}},
      {"past a soft line end: after the hanging space, upstream", 1000, y0, {8, Affinity::Upstream}},
      {"start of the second line: downstream", -1, y1, {8, Affinity::Downstream}},
      {"left half of t", t.x0 + 0.5f, y1, {8, Affinity::Downstream}},
      {"past the end", 1000, y1, {12, Affinity::Upstream}},
      {"above the text goes to the first line", -10, -50, {0, Affinity::Downstream}},
      {"below the text goes to the last line", 1000, 500, {12, Affinity::Upstream}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cursor::from_point(l, c.x, c.y), c.want) << c.name;
  }
  // A hard break is never selected past: the end of such a line is before it.
  const Layout hard = make("uno\ndos");
  // The newline is byte 3, so the cursor stays at 3 and not 4.
  EXPECT_EQ(Cursor::from_point(hard, 1000, 2), (Cursor{3, Affinity::Upstream}));
  // In right-to-left text the visual left is the logical end.
  const Layout rtl = make("\u05D0\u05D1\u05D2");
  // Three Hebrew letters of two bytes each put the logical end at 6.
  EXPECT_EQ(Cursor::from_point(rtl, -5, 5), (Cursor{6, Affinity::Upstream}));
  EXPECT_EQ(Cursor::from_point(rtl, 1000, 5), (Cursor{0, Affinity::Downstream}));
}

TEST_F(SelectionTest, TwoLineSelectionRectangles) {
  const Layout probe = make("uno dos");
  const Layout l = make("uno dos tres", probe.width() + 1);
  const auto& d = box(l, 0, 4);
  const float y0 = l.lines()[0].metrics.min_coord + 2;
  const float y1 = l.lines()[1].metrics.min_coord + 2;
  const Selection s = Selection::from_point(l, d.x0 + 0.5f, y0).extend_to_point(l, 1000, y1);
  EXPECT_EQ(s.text_range(), (std::pair<std::size_t, std::size_t>{4, 12}));
  const auto rects = s.geometry(l);
  ASSERT_EQ(rects.size(), 2u);
  const auto& last0 = l.lines()[0].clusters.back();
  // The first rectangle ends at the last cluster's right edge, not at the wrapping width.
  EXPECT_EQ(rects[0], (Rect{d.x0, l.lines()[0].metrics.min_coord, last0.x1, l.lines()[0].metrics.max_coord}));
  EXPECT_EQ(rects[1].x0, 0);
  EXPECT_NEAR(rects[1].x1, make("tres").width(), 0.01);
  EXPECT_EQ(rects[1].y0, l.lines()[0].metrics.max_coord);
  EXPECT_EQ(rects[1].y1, l.lines()[1].metrics.max_coord);
  // Extending backwards gives the same range; a collapsed selection has no rectangles.
  const Selection back = Selection::from_point(l, 1000, y1).extend_to_point(l, d.x0 + 0.5f, y0);
  // Here the anchor is 12 and the moving end 4, yet the range still comes out as 4 to 12.
  EXPECT_EQ(back.text_range(), s.text_range());
  EXPECT_TRUE(Selection::from_point(l, d.x0 + 0.5f, y0).geometry(l).empty());
}

TEST_F(SelectionTest, ByteRangeAcrossABidiBoundary) {
  // Logical: a b c space (0..4), then alef bet gimel (4..10); the Hebrew is
  // drawn reversed, gimel leftmost.
  const std::string text = "abc \u05D0\u05D1\u05D2";
  const Layout l = make(text);
  const auto& alef = box(l, 0, 4);
  const auto& gimel = box(l, 0, 8);
  // Confirms the reversed order that the expectations below depend on.
  ASSERT_LT(gimel.x0, alef.x0);
  // To the visual right edge of the Hebrew word: its logical start.
  const Selection to_alef = Selection::from_point(l, -1, 5).extend_to_point(l, alef.x1 - 0.5f, 5);
  // The right half of alef resolves to byte 4, so only "abc " is selected and its rectangle stops
  // at gimel's left edge.
  EXPECT_EQ(to_alef.text_range(), (std::pair<std::size_t, std::size_t>{0, 4}));
  ASSERT_EQ(to_alef.geometry(l).size(), 1u);
  EXPECT_NEAR(to_alef.geometry(l)[0].x1, gimel.x0, 0.01);
  // Just inside the Hebrew word's visual left edge: its logical end, the whole text.
  const Selection to_gimel = Selection::from_point(l, -1, 5).extend_to_point(l, gimel.x0 + 0.5f, 5);
  EXPECT_EQ(to_gimel.text_range(), (std::pair<std::size_t, std::size_t>{0, text.size()}));
  // Both runs are selected whole and touch, so one rectangle spans the line.
  ASSERT_EQ(to_gimel.geometry(l).size(), 1u);
  EXPECT_NEAR(to_gimel.geometry(l)[0].x1, l.width(), 0.01);
}

}  // namespace
