// Each paragraph of a text (a hard line break starts one) aligns by its own
// base direction; the hanging white space of a line takes that direction.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "richtext/layout.hpp"
#include "test_fonts.hpp"

namespace {

using namespace richtext;

FontCollection& fonts() {
  static FontCollection fc = richtext_test::pinned_collection();
  return fc;
}

Layout make(const std::string& text, float width, Alignment align) {
  LayoutContext cx;
  RangedBuilder b(cx, fonts(), text);
  b.push_default(FontSize{16});
  Layout l = b.build();
  l.break_all_lines(width);
  l.align(width, align);
  return l;
}

// Where each line's content sits in a box of `width`: 'L' flush left,
// 'R' flush right, 'J' filling the box.
std::string sides(const Layout& l, float width) {
  std::string out;
  for (const auto& line : l.lines()) {
    const auto& m = line.metrics;
    if (std::abs(m.offset) < 0.01f && std::abs(m.advance - width) < 0.01f) {
      out += 'J';
    } else if (std::abs(m.offset) < 0.01f) {
      out += 'L';
    } else if (std::abs(m.offset + m.advance - width) < 0.01f) {
      out += 'R';
    } else {
      out += '?';
    }
  }
  return out;
}

TEST(ParagraphDirection, EachParagraphAlignsByItsOwnDirection) {
  const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";  // shalom olam
  // Long enough to wrap at 120 px: a justified paragraph with a last line.
  const std::string long_hebrew = hebrew + " " + hebrew + " " + hebrew;
  const std::string long_english = "Hello world and all the people in it";
  struct Case {
    const char* name;
    std::string text;
    float width;
    const char* start;
    const char* end;
    const char* justify;
  } cases[] = {
      {"left-to-right, then right-to-left", "Hello world\n" + hebrew, 300, "LR", "RL", "LR"},
      {"right-to-left, then left-to-right", hebrew + "\nHello world", 300, "RL", "LR", "RL"},
      {"a neutral-only first paragraph is left-to-right", "123 - 456\n" + hebrew, 300, "LR", "RL", "LR"},
      {"a break inside: the empty paragraph after it is left-to-right", hebrew + "\n", 300, "RL", "LR", "RL"},
      {"justified lines of each paragraph, last lines to their start", long_english + "\n" + long_hebrew, 120,
       "LLLRR", "RRRLL", "JJLJR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sides(make(c.text, c.width, Alignment::Start), c.width), c.start) << c.name;
    EXPECT_EQ(sides(make(c.text, c.width, Alignment::End), c.width), c.end) << c.name;
    EXPECT_EQ(sides(make(c.text, c.width, Alignment::Justified), c.width), c.justify) << c.name;
  }
  // The measured case: the Hebrew line of the second paragraph sits at the right.
  const Layout l = make("Hello world\n" + hebrew, 300, Alignment::Start);
  ASSERT_EQ(l.lines().size(), 2u);
  EXPECT_EQ(l.lines()[0].metrics.offset, 0);
  EXPECT_NEAR(l.lines()[1].metrics.offset, 300 - l.lines()[1].metrics.advance, 0.01);
  EXPECT_FALSE(l.is_rtl());  // the first paragraph's direction
}

TEST(ParagraphDirection, HangingSpaceOfARightToLeftLineSitsAtItsEnd) {
  // The first line ends in a left-to-right word and the space after it.
  const std::string text = "\u05E9\u05DC\u05D5\u05DD hello world";
  const Layout probe = make(text, 1000, Alignment::Start);
  const float first_two = probe.lines()[0].metrics.advance - make("world", 1000, Alignment::Start).width();
  const float width = first_two + 2;  // "world" no longer fits
  for (Alignment a : {Alignment::Start, Alignment::End, Alignment::Justified}) {
    const Layout l = make(text, width, a);
    ASSERT_EQ(l.lines().size(), 2u);
    const Line& line = l.lines()[0];
    ASSERT_GT(line.metrics.trailing_whitespace, 0);
    // The content fills [offset, offset + advance]; the space hangs to the
    // left of it, the end of a right-to-left line.
    float content_x0 = 1e9f, content_x1 = -1e9f, space_x0 = 0, space_x1 = 0;
    for (const auto& c : line.clusters) {
      if (text.compare(c.start, c.end - c.start, " ") == 0 && c.start == text.find(" world")) {
        space_x0 = c.x0, space_x1 = c.x1;
      } else {
        content_x0 = std::min(content_x0, c.x0), content_x1 = std::max(content_x1, c.x1);
      }
    }
    EXPECT_NEAR(content_x0, line.metrics.offset, 0.01) << int(a);
    EXPECT_NEAR(content_x1, line.metrics.offset + line.metrics.advance, 0.01) << int(a);
    EXPECT_NEAR(space_x1, content_x0, 0.01) << int(a);
    EXPECT_NEAR(space_x1 - space_x0, line.metrics.trailing_whitespace, 0.01) << int(a);
    // Its run carries the paragraph's level; the word keeps its own.
    for (const auto& run : line.runs) {
      if (run.text_start == text.find(" world")) {
        EXPECT_EQ(run.bidi_level, 1) << int(a);
      }
      if (run.text_start == text.find("hello")) {
        EXPECT_EQ(run.bidi_level, 2) << int(a);
      }
    }
  }
}

}  // namespace
