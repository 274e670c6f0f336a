/*
 * Exercises text layout end to end: a builder takes text and styles, `build` yields a layout, the
 * layout is broken to a width and then aligned, and its lines, runs, clusters and glyphs are
 * compared with literals, with widths measured on the spot, with HarfBuzz or with a second layout.
 * The fixture shares one font collection across its tests and gives each test a fresh layout
 * context; the font collection tests at the end make collections of their own. Two tests walk
 * pseudo-random texts from fixed seeds and check laws or equalities instead of literals. Text
 * positions are UTF-8 byte offsets, so expected numbers count bytes, not characters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <hb.h>

#include "richtext/layout.hpp"
#include "richtext/selection.hpp"
#include "richtext/utf8.hpp"
#include "test_fonts.hpp"

namespace {

using namespace richtext;

// Fixture for the layout tests. googletest constructs it anew for each test, so `cx_` starts
// fresh, while the collection behind `fonts()` lives on from test to test.
class LayoutTest : public ::testing::Test {
 protected:
  // Built on first use and kept until the process ends. The reference is mutable and shared, so a
  // test that registered a font here would change matching for the tests run after it; tests that
  // need other fonts make their own collection.
  static FontCollection& fonts() {
    static FontCollection fc = richtext_test::pinned_collection();
    return fc;
  }

  // Styles must be pushed before `build`, and lines broken before they are aligned. The same
  // `max_width` goes to both steps, because alignment needs the box the lines were broken for;
  // with `nullopt` there is no limit and the layout's own width serves as the box.
  Layout make(const std::string& text, std::optional<float> max_width = std::nullopt,
              Alignment align = Alignment::Start, bool anywhere = false, float size = 16) {
    RangedBuilder b(cx_, fonts(), text);
    b.push_default(FontSize{size});
    if (anywhere) b.push_default(OverflowWrap::Anywhere);
    Layout l = b.build();
    l.break_all_lines(max_width);
    l.align(max_width, align);
    return l;
  }

  // Natural width at 16 px, without a limit. Trailing white space is not counted, so use this for
  // the visible part of a line and `full_width()` where the spaces matter.
  float width_of(const std::string& text) { return make(text).width(); }

  // Cuts `text` by each line's byte range, so it has to be the very string the layout was built
  // from. The pieces keep their trailing spaces and newline, and an empty line gives an empty
  // string.
  static std::vector<std::string> line_texts(const Layout& l, const std::string& text) {
    std::vector<std::string> out;
    for (const auto& line : l.lines()) out.push_back(text.substr(line.text_start, line.text_end - line.text_start));
    return out;
  }

  LayoutContext cx_;
};

// Expected lines are written with the white space they end in: a break belongs to the line before
// it, so "uno dos tres" splits into "uno dos " and "tres".
TEST_F(LayoutTest, LineBreaks) {
  // Limits are derived from measured widths, so the cases hold whatever the glyphs' advances are.
  // At exactly `uno_dos` the space after "dos" does not fit, yet the words stay together because
  // that space hangs.
  const float uno_dos = width_of("uno dos");
  // Measured with its hyphen: the hyphen stays on the first line, so the limit must have room for
  // it.
  const float bien = width_of("bien-");
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string text;
    // `nullopt` and 0 are opposites here: the first breaks at mandatory breaks alone, the second
    // takes each opportunity there is.
    std::optional<float> max;
    bool anywhere;
    V want;
  } cases[] = {
      {"no maximum width: one line", "uno dos tres", std::nullopt, false, V{"uno dos tres"}},
      {"spaces: the word that overflows moves down", "uno dos tres", uno_dos + 1, false, V{"uno dos ", "tres"}},
      {"exact fit stays", "uno dos tres", uno_dos, false, V{"uno dos ", "tres"}},
      {"after a hyphen", "bien-estar común", bien + 1, false, V{"bien-", "estar ", "común"}},
      {"long word overflows whole", "supercalifragilístico", 30, false, V{"supercalifragilístico"}},
      {"min-content: a word per line", "uno dos tres", 0, false, V{"uno ", "dos ", "tres"}},
      {"min-content break-anywhere: a cluster per line", "abc", 0, true, V{"a", "b", "c"}},
      {"mandatory breaks", "uno\ndos", std::nullopt, false, V{"uno\n", "dos"}},
      {"final break leaves an empty line", "uno\n", std::nullopt, false, V{"uno\n", ""}},
      {"empty text has one empty line", "", std::nullopt, false, V{""}},
  };
  for (const auto& c : cases) {
    const Layout l = make(c.text, c.max, Alignment::Start, c.anywhere);
    EXPECT_EQ(line_texts(l, c.text), c.want) << c.name;
  }
}

TEST_F(LayoutTest, BreakAnywhereSplitsALongWordWithinTheWidth) {
  const std::string word = "supercalifragilístico";
  const Layout l = make(word, 40, Alignment::Start, true);
  // Requires real breaks inside the word; with a single line the checks below would say little
  // about splitting.
  ASSERT_GT(l.lines().size(), 2u);
  std::string joined;
  for (const auto& t : line_texts(l, word)) joined += t;
  // Rejoining the pieces gives back the word, so splitting neither loses nor repeats a byte, the
  // two-byte í included.
  EXPECT_EQ(joined, word);
  for (const auto& line : l.lines()) EXPECT_LE(line.metrics.advance, 40.0f);
  // A normal opportunity still wins over breaking inside the word.
  EXPECT_EQ(line_texts(make("ab supercalifragilístico", 40, Alignment::Start, true), "ab supercalifragilístico")[0],
            "ab ");
}

// Offsets follow from the space left in a box of 100: if "hola" measured 30, the centre case would
// expect (100 - 30) / 2 = 35 and the end case 70.
TEST_F(LayoutTest, AlignmentOffsets) {
  const float w = width_of("hola");
  struct Case {
    const char* name;
    Alignment align;
    float offset;
  } cases[] = {
      {"start", Alignment::Start, 0},
      {"centre", Alignment::Middle, (100 - w) / 2},
      {"end", Alignment::End, 100 - w},
      {"justify of a last line is start", Alignment::Justified, 0},
  };
  for (const auto& c : cases) {
    const Layout l = make("hola", 100, c.align);
    ASSERT_EQ(l.lines().size(), 1u);
    EXPECT_FLOAT_EQ(l.lines()[0].metrics.offset, c.offset) << c.name;
    ASSERT_FALSE(l.lines()[0].runs.empty());
    // The run carries the position too, so aligning has to move the runs along with the line's own
    // offset.
    EXPECT_NEAR(l.lines()[0].runs[0].offset, c.offset, 0.001) << c.name;
  }
  // Without a container the layout's own width is the box: the widest line
  // starts at 0 and a shorter one is centred within it.
  const Layout own = make("uno dos tres\nuno", std::nullopt, Alignment::Middle);
  ASSERT_EQ(own.lines().size(), 2u);
  EXPECT_FLOAT_EQ(own.lines()[0].metrics.offset, 0);
  EXPECT_NEAR(own.lines()[1].metrics.offset, (own.width() - width_of("uno")) / 2, 0.001);
  // Justified lines fill the width, except the last.
  const Layout just = make("uno dos tres cuatro", width_of("uno dos tres") + 5, Alignment::Justified);
  // The 5 px to spare are too few for "cuatro", which leaves a first line to be stretched and a
  // last line that is not.
  ASSERT_EQ(just.lines().size(), 2u);
  // The stretched advance equals the whole limit, while the hanging space after "tres" stays out
  // of it.
  EXPECT_NEAR(just.lines()[0].metrics.advance, width_of("uno dos tres") + 5, 0.01);
  const auto& boxes = just.lines()[0].clusters;
  EXPECT_GT(boxes.back().x0, width_of("uno dos tres"));  // the trailing space hangs after the stretched words
  EXPECT_FLOAT_EQ(just.lines()[1].metrics.offset, 0);
}

// Controls, C0 and C1 alike, take no room and draw nothing; a tab is as
// wide as four spaces; a no-break space at the end hangs like a space.
TEST_F(LayoutTest, ControlsDrawNothingAndATabIsFourSpaces) {
  // Counts the glyphs of the first line over all its runs, since a control may split the text into
  // several runs.
  const auto glyphs = [](const Layout& l) {
    std::size_t n = 0;
    for (const auto& r : l.lines().at(0).runs) n += r.glyphs.size();
    return n;
  };
  const Layout ab = make("ab");
  struct Case {
    const char* name;
    std::string text;
  } controls[] = {
      {"a C0 control", "a\x01" "b"},
      {"DEL", "a\x7f" "b"},
      {"a C1 control", "a\u0090b"},
      {"two controls", "a\x1b\u009Fb"},
  };
  for (const auto& c : controls) {
    const Layout l = make(c.text);
    // Exact equality, not a tolerance: a control has to add nothing at all, and must not disturb
    // the advances of its neighbours either.
    EXPECT_EQ(l.width(), ab.width()) << c.name;
    EXPECT_EQ(glyphs(l), glyphs(ab)) << c.name;
  }
  const Layout spaced = make("a b");
  const Layout tab = make("a\tb");
  // Width of the cluster that starts at byte `start` on the first line. The -1 for "no such
  // cluster" cannot pass for a real width, and the assertion below rules it out for the space
  // before that value is multiplied by 4.
  const auto box = [](const Layout& l, std::size_t start) {
    for (const auto& c : l.lines().at(0).clusters) {
      if (c.start == start) return c.x1 - c.x0;
    }
    return -1.0f;
  };
  ASSERT_GT(box(spaced, 1), 0);
  EXPECT_NEAR(box(tab, 1), 4 * box(spaced, 1), 1e-4);
  const Layout nbsp = make("ab\u00A0");
  // `width()` leaves the hanging no-break space out and `full_width()` counts it, so the pair
  // shows that the space is kept but hangs.
  EXPECT_EQ(nbsp.width(), ab.width());
  EXPECT_GT(nbsp.full_width(), ab.width());
}

// Covers the three places where hanging spaces could leak into a result: the layout's width, the
// advance of a broken line and the centring offset.
TEST_F(LayoutTest, TrailingWhiteSpaceHangs) {
  const float hola = width_of("hola");
  const Layout l = make("hola   ");
  EXPECT_FLOAT_EQ(l.width(), hola);
  EXPECT_GT(l.full_width(), hola);
  EXPECT_GT(l.lines()[0].metrics.trailing_whitespace, 0);
  // A line broken after spaces measures without them and is not pushed down
  // by them.
  const Layout broken = make("hola      mundo", hola + 1);
  // Six spaces are far wider than the 1 px to spare, so two lines come out only if the spaces do
  // not count against the limit.
  ASSERT_EQ(broken.lines().size(), 2u);
  EXPECT_FLOAT_EQ(broken.lines()[0].metrics.advance, hola);
  // Centring ignores the hanging spaces.
  const Layout centred = make("hola   ", 100, Alignment::Middle);
  EXPECT_NEAR(centred.lines()[0].metrics.offset, (100 - hola) / 2, 0.001);
}

// One string crosses Latin, Arabic, Han and an emoji, and the pinned fonts have to share it out
// among themselves. The exact set of families is checked, so adding or removing a pinned font can
// change the result.
TEST_F(LayoutTest, MixedScriptsFallBackWithoutDroppingCharacters) {
  const std::string text = "Hola \u0645\u0631\u062D\u0628\u0627 \u4F60\u597D \u23F0";
  RangedBuilder b(cx_, fonts(), text);
  b.push_default(FontSize{16});
  const std::size_t clock = text.find("\u23F0");
  // U+23F0 takes three bytes in UTF-8, hence `clock + 3`. The push covers just that character, and
  // the rest of the text is left to ordinary fallback.
  b.push(FontFamily{"emoji"}, clock, clock + 3);
  const Layout l = b.build();
  // The result is dereferenced unchecked, so each family asked for must be in the pinned
  // collection.
  const auto font = [&](const char* family) { return *fonts().match(family, {}); };
  std::set<std::string> used;
  std::size_t glyphs = 0;
  for (const auto& line : l.lines()) {
    for (const auto& run : line.runs) {
      // Glyph 0 is the font's "missing character" glyph; finding it would mean that fallback chose
      // a font without that character.
      for (const auto& g : run.glyphs) EXPECT_NE(g.id, 0u) << "notdef in run at " << run.text_start;
      glyphs += run.glyphs.size();
      const std::string piece = text.substr(run.text_start, run.text_end - run.text_start);
      if (run.font == font("Inter")) used.insert("Inter");
      if (run.font == font("DejaVu Sans")) used.insert("DejaVu Sans");
      if (run.font == font("Droid Sans Fallback")) used.insert("Droid Sans Fallback");
      if (run.font == font("Noto Color Emoji")) {
        used.insert("Noto Color Emoji");
        EXPECT_TRUE(run.color_bitmap);
        // The emoji run holds the clock and nothing else, so the space before it was not drawn
        // into the emoji font.
        EXPECT_EQ(piece, "\u23F0");
        EXPECT_GT(run.advance, 10.0f);  // measured with its scaled advance
      }
    }
  }
  EXPECT_EQ(used, (std::set<std::string>{"Inter", "DejaVu Sans", "Droid Sans Fallback", "Noto Color Emoji"}));
  // The sum follows the text: 4 for "Hola", 5 Arabic letters, 2 Han characters, 1 clock and 3
  // spaces, 15 in all. It is a lower bound because shaping may also add glyphs.
  EXPECT_GE(glyphs, 4u + 1 + 5 + 1 + 2 + 1 + 1);  // Arabic may join but never drops
}

TEST_F(LayoutTest, BidiVisualOrderOfAMixedLine) {
  // a b c space, then three Hebrew letters of two bytes each, then " def".
  const std::string text = "abc \u05D0\u05D1\u05D2 def";
  const Layout l = make(text);
  ASSERT_EQ(l.lines().size(), 1u);
  // The first strong letter sets the paragraph's direction: "a" makes this one left-to-right
  // although it holds Hebrew.
  EXPECT_FALSE(l.is_rtl());
  std::vector<std::size_t> starts;
  float last_x = -1;
  for (const auto& c : l.lines()[0].clusters) {
    starts.push_back(c.start);
    // Clusters are stored from left to right as seen, not in text order, so `x0` may not go back.
    EXPECT_GE(c.x0, last_x);
    last_x = c.x0;
  }
  // "abc " takes bytes 0 to 3, the Hebrew letters start at 4, 6 and 8, and " def" starts at 10.
  // Only the Hebrew stretch is reversed, which gives 8, 6, 4 between the two Latin parts.
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 1, 2, 3, 8, 6, 4, 10, 11, 12, 13}));
  // A paragraph that starts with a right-to-left letter is right-to-left:
  // start alignment puts it on the right.
  const Layout rtl = make("\u05E9\u05DC\u05D5\u05DD abc", 200);
  EXPECT_TRUE(rtl.is_rtl());
  // For a right-to-left paragraph the start is the right edge, so offset plus advance reaches the
  // full 200.
  EXPECT_NEAR(rtl.lines()[0].metrics.offset + rtl.lines()[0].metrics.advance, 200, 0.01);
}

// Lines stack without gaps: each begins at the coordinate where the one before ended, and
// baselines and bottom edges fall on whole pixels, so rounding errors cannot build up down the
// text.
TEST_F(LayoutTest, LineMetricsOnThePixelGrid) {
  const Layout l = make("uno\ndos\ntres", std::nullopt, Alignment::Start, false, 13);
  ASSERT_EQ(l.lines().size(), 3u);
  float top = 0;
  for (const auto& line : l.lines()) {
    EXPECT_FLOAT_EQ(line.metrics.min_coord, top);
    EXPECT_EQ(line.metrics.baseline, std::round(line.metrics.baseline));
    EXPECT_EQ(line.metrics.max_coord, std::round(line.metrics.max_coord));
    EXPECT_GT(line.metrics.baseline, line.metrics.min_coord);
    EXPECT_LT(line.metrics.baseline, line.metrics.max_coord);
    top = line.metrics.max_coord;
  }
  EXPECT_FLOAT_EQ(l.height(), top);
  // Line height 1.2 at 13 px: about 15.6 px per line, rounded.
  EXPECT_NEAR(l.height() / 3, 15.6, 0.7);
  // The empty text still has a line of the font's height.
  EXPECT_GT(make("").height(), 10);
}

// The text is four bytes long: "a" at 0, "é" at 1 and 2, "b" at 3. The range 2 to 3 starts in the
// middle of "é" and is widened to 1 to 3. The range 1 to 99 is dropped whole, so a caller gets no
// partial styling from a bad end.
TEST_F(LayoutTest, RangesAreCheckedThenWidenedToCharacters) {
  const std::string text = "a\u00E9b";  // é takes bytes 1..3
  struct Case {
    const char* name;
    std::size_t start, end;
    bool styled_e;
  } cases[] = {
      {"inside the multi-byte character widens outward", 2, 3, true},
      {"end past the text is skipped, not clamped", 1, 99, false},
      {"empty range is skipped", 1, 1, false},
      {"reversed range is skipped", 3, 1, false},
  };
  for (const auto& c : cases) {
    RangedBuilder b(cx_, fonts(), text);
    b.push_default(FontSize{16});
    b.push(Underline{true}, c.start, c.end);
    const Layout l = b.build();
    // Stays false when no run is underlined, which is what the skipped ranges expect. An underline
    // over the wrong bytes is caught by the two checks inside the loop.
    bool e_underlined = false;
    for (const auto& run : l.lines()[0].runs) {
      if (run.underline) {
        e_underlined = run.text_start == 1 && run.text_end == 3;
        EXPECT_EQ(run.text_start, 1u) << c.name;
        EXPECT_EQ(run.text_end, 3u) << c.name;
      }
    }
    EXPECT_EQ(e_underlined, c.styled_e) << c.name;
  }
}

// Quotes decide the meaning in a family list: a bare `monospace` is the generic family, while a
// quoted 'serif' is just a font with that name.
TEST_F(LayoutTest, FamilyListsAndMatching) {
  using V = std::vector<FamilyName>;
  EXPECT_EQ(parse_family_list("Liberation Mono, \"Fira Code\", monospace"),
            (V{{"Liberation Mono", std::nullopt}, {"Fira Code", std::nullopt}, {"monospace", Generic::Monospace}}));
  EXPECT_EQ(parse_family_list("'serif'"), (V{{"serif", std::nullopt}}));
  // The family is called "Inter" elsewhere, so this lookup shows that matching ignores case.
  EXPECT_TRUE(fonts().has_family("inter"));
  EXPECT_FALSE(fonts().has_family("Nope Sans"));
  // Bold Inter comes from the weight axis; the glyph run carries the axis value.
  RangedBuilder b(cx_, fonts(), "negrita");
  b.push_default(FontWeight{700});
  b.push_default(FontStyle::Italic);
  const Layout bold = b.build();
  const auto& run = bold.lines()[0].runs[0];
  // Bold italic yields the same font as a plain query. The difference has to travel in the run's
  // variations, and a renderer that ignored them would draw regular upright glyphs.
  EXPECT_EQ(run.font, *fonts().match("Inter", {}));
  EXPECT_NE(std::find(run.variations.begin(), run.variations.end(), Variation{make_tag('w', 'g', 'h', 't'), 700}),
            run.variations.end());
  // Italic is served by the slant axis at -10, so no synthetic skew is needed for Inter as it is
  // for a family without such an axis.
  EXPECT_NE(std::find(run.variations.begin(), run.variations.end(), Variation{make_tag('s', 'l', 'n', 't'), -10}),
            run.variations.end());
  EXPECT_FALSE(run.normalized_coords.empty());
  EXPECT_GT(bold.width(), make("negrita").width());
}

TEST_F(LayoutTest, LetterAndWordSpacingWiden) {
  const float plain = width_of("a b c");
  RangedBuilder b(cx_, fonts(), "a b c");
  b.push_default(FontSize{16});
  b.push_default(LetterSpacing{2});
  b.push_default(WordSpacing{3});
  const Layout l = b.build();
  // Letter spacing goes to all five characters, the last one included, and word spacing to the two
  // spaces on top of that: 5 * 2 + 2 * 3 = 16 px more than plain. `full_width()` is used so that
  // nothing at the end is left out.
  EXPECT_NEAR(l.full_width(), plain + 5 * 2 + 2 * 3, 0.01);
}

}  // namespace

namespace {

// Laws every layout keeps, over generated texts mixing scripts, emoji,
// breaks, spaces and invalid bytes: lines tile the text in order, clusters
// stay inside their line, cursors land on character boundaries.
TEST_F(LayoutTest, GeneratedTextsKeepTheLayoutLaws) {
  // Pieces that interact when joined: combining marks and joiners that attach to what precedes
  // them, "\xff", which is not valid UTF-8 anywhere, and "\xe2\x82", a three-byte sequence cut
  // short that may be followed by anything.
  const char* pieces[] = {"a", "Ñ", " ", "  ", "\n", "\t", "\u0645\u0631", "\u05D0", "\u4F60", "\u23F0", "\u263A\uFE0F",
                          "\U0001F468\u200D\U0001F469", "e\u0301", "\xff", "\xe2\x82", "-", "word", "\u200D", "\r\n"};
  // The fixed seed makes a run repeatable, so the round number in a failure message is enough to
  // find the text again.
  std::uint32_t seed = 12345;
  const auto next = [&] {
    // Unsigned arithmetic wraps at 2^32 by definition. The low 8 bits are dropped because the low
    // bits of such a generator repeat quickly, the lowest one merely alternating, and the callers
    // take small remainders.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 150; ++round) {
    std::string text;
    // 0 to 13 pieces, so the empty text comes up too.
    const int n = static_cast<int>(next() % 14);
    for (int i = 0; i < n; ++i) text += pieces[next() % std::size(pieces)];
    // About a third of the rounds have no limit; the others get 0 to 79 px, often less than one
    // word, so lines that overflow are covered.
    const std::optional<float> max = next() % 3 == 0 ? std::nullopt : std::optional<float>(float(next() % 80));
    const Layout l = make(text, max, static_cast<Alignment>(next() % 4), next() % 2 == 0);
    ASSERT_FALSE(l.lines().empty());
    // End of the previous line. Each line has to start exactly here and the last has to end at the
    // text's size, which rules out gaps, overlaps and lost bytes, invalid ones included.
    std::size_t at = 0;
    for (const auto& line : l.lines()) {
      EXPECT_EQ(line.text_start, at) << "round " << round;
      EXPECT_LE(line.text_start, line.text_end);
      for (const auto& c : line.clusters) {
        EXPECT_GE(c.start, line.text_start);
        EXPECT_LE(c.end, line.text_end);
        EXPECT_LE(c.x0, c.x1);
      }
      at = line.text_end;
    }
    EXPECT_EQ(at, text.size()) << "round " << round;
    // The points lie above, left of, inside, below and right of the text, so hits outside it must
    // also give a usable index.
    for (float y : {-5.0f, 3.0f, 30.0f, 500.0f}) {
      for (float x : {-5.0f, 7.0f, 40.0f, 900.0f}) {
        const auto c = Cursor::from_point(l, x, y);
        EXPECT_LE(c.index, text.size());
        // Rounding down to a character boundary leaves an index unchanged exactly when it already
        // is one.
        EXPECT_EQ(floor_char_boundary(text, c.index), c.index);
      }
    }
  }
}

}  // namespace

namespace {

TEST_F(LayoutTest, FeatureAndVariationSettings) {
  // Uses the 16 px of `make`, so that a difference from `width_of` comes from the property `p`
  // alone.
  const auto with = [&](const std::string& text, StyleProperty p) {
    RangedBuilder b(cx_, fonts(), text);
    b.push_default(FontSize{16});
    b.push_default(std::move(p));
    return b.build().width();
  };
  // Inter's proportional 1 is narrower than its tabular one.
  EXPECT_LT(width_of("1111"), with("1111", FontFeatures{"\"tnum\""}));
  // Turning the feature off explicitly has to equal not naming it, to the bit.
  EXPECT_EQ(width_of("1111"), with("1111", FontFeatures{"\"tnum\" 0"}));
  EXPECT_EQ(width_of("1111"), with("1111", FontFeatures{"tnum"}));  // not CSS: dropped
  EXPECT_LT(width_of("negrita"), with("negrita", FontVariations{"\"wght\" 800"}));
  // A value that is no number drops the setting and leaves the default weight.
  EXPECT_EQ(width_of("negrita"), with("negrita", FontVariations{"\"wght\" heavy"}));
}

// The glyphs of a variable face at each weight, the default instance
// included, are those HarfBuzz shapes with the axis set to that weight:
// ids, advances and offsets to the bit, kerning deltas and all.
TEST_F(LayoutTest, VariableFaceGlyphsEqualHarfBuzzAtTheAxisValue) {
  // The vector must outlive the blob made below: read-only mode makes HarfBuzz point into these
  // bytes instead of copying them.
  const auto bytes = richtext_test::read_file("/usr/share/fonts/truetype/inter-vf/Inter.var.ttf");
  ASSERT_FALSE(bytes.empty());
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  const unsigned upem = hb_face_get_upem(face);
  struct Case {
    const char* name;
    std::string text;
    float weight;
    // When set, it overrides `weight`. The case with weight 700 and "wght" 400 has to come out at
    // 400, which is also what HarfBuzz is given below.
    std::optional<std::string> variations;
  } cases[] = {
      {"a label at the default weight", "disponible \u00B7 objeto 12", 400, std::nullopt},
      {"kerned pairs at the default weight", "AV To Tj \"Wa\" LT 7/4", 400, std::nullopt},
      {"the default weight asked for as a variation", "AV To Tj", 700, "\"wght\" 400"},
      {"kerned pairs at a bold weight", "AV To Tj \"Wa\" LT 7/4", 700, std::nullopt},
      {"a thin weight", "retirado del com\u00FAn", 100, std::nullopt},
      {"a weight between instances", "office affluent 2026", 650, std::nullopt},
  };
  for (const auto& c : cases) {
    RangedBuilder b(cx_, fonts(), c.text);
    b.push_default(FontSize{14});
    b.push_default(FontFamily{"Inter"});
    b.push_default(FontWeight{c.weight});
    if (c.variations) b.push_default(FontVariations{*c.variations});
    const Layout l = b.build();
    ASSERT_EQ(l.lines().size(), 1u) << c.name;
    // HarfBuzz shapes the whole text as one buffer here, so glyphs can be compared index by index
    // only if the layout made a single run of it.
    ASSERT_EQ(l.lines()[0].runs.size(), 1u) << c.name;
    const GlyphRun& run = l.lines()[0].runs[0];

    // A new font for each case, so that the axis value of one does not carry over to the next.
    hb_font_t* font = hb_font_create(face);
    // With the scale set to the units per em, positions come back as whole font units, and the
    // scaling to pixels is left to `k` below.
    hb_font_set_scale(font, static_cast<int>(upem), static_cast<int>(upem));
    const hb_variation_t wght{HB_TAG('w', 'g', 'h', 't'), c.variations ? 400.0f : c.weight};
    hb_font_set_variations(font, &wght, 1);
    hb_buffer_t* buf = hb_buffer_create();
    // The 0 and -1 select the whole text, from its first byte to its end.
    hb_buffer_add_utf8(buf, c.text.data(), static_cast<int>(c.text.size()), 0, -1);
    // Fills in script, direction and language from the text; shaping needs them set, so this comes
    // before `hb_shape`.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    // Pixels per font unit at 14 px. In a font with 1000 units per em, an advance of 600 would
    // become 600 * 0.014 = 8.4 px.
    const float k = 14.0f / static_cast<float>(upem);
    ASSERT_EQ(run.glyphs.size(), n) << c.name;
    // Float sums depend on their order. The pen starts at the run's offset and adds one scaled
    // advance at a time; summing the units first and scaling once could differ in the last bit and
    // fail the exact comparison.
    float pen = run.offset;
    for (unsigned g = 0; g < n; ++g) {
      EXPECT_EQ(run.glyphs[g].id, info[g].codepoint) << c.name << ", glyph " << g;
      EXPECT_EQ(run.glyphs[g].advance, static_cast<float>(pos[g].x_advance) * k) << c.name << ", glyph " << g;
      // `x_offset` shifts this glyph alone. The pen moves on by the advance only, so the shift
      // does not reach the glyphs after it.
      EXPECT_EQ(run.glyphs[g].x, pen + static_cast<float>(pos[g].x_offset) * k) << c.name << ", glyph " << g;
      pen += static_cast<float>(pos[g].x_advance) * k;
    }
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
  }
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

// The upright half is the control: the skew has to come from asking for italic, not from the
// family itself.
TEST_F(LayoutTest, ItalicWithoutAnItalicFaceIsSlantedBySynthesis) {
  RangedBuilder b(cx_, fonts(), "mono");
  b.push_default(FontFamily{"Liberation Mono"});
  b.push_default(FontStyle::Italic);
  const Layout l = b.build();
  EXPECT_EQ(l.lines()[0].runs[0].synthetic_skew, 14.0f);
  RangedBuilder upright(cx_, fonts(), "mono");
  upright.push_default(FontFamily{"Liberation Mono"});
  EXPECT_EQ(upright.build().lines()[0].runs[0].synthetic_skew, 0.0f);
}

}  // namespace

namespace {

// A copy is a value of its own: breaking or aligning one copy again leaves
// the other as a layout built afresh would be.
TEST_F(LayoutTest, CopiesStayApartWhenOneIsBrokenAgain) {
  const std::string text = "uno dos tres cuatro";
  // Built apart and left as it is, so it shows what `original` must still look like after its copy
  // has been changed.
  const Layout one_line = make(text);
  struct Case {
    const char* name;
    std::optional<float> max_width;
    Alignment align;
  } cases[] = {
      {"broken narrower", 40, Alignment::Start},
      {"aligned to the end", 300, Alignment::End},
      {"centred without a width", std::nullopt, Alignment::Middle},
  };
  for (const auto& c : cases) {
    Layout original = make(text);
    Layout copy = original;
    copy.break_all_lines(c.max_width);
    copy.align(c.max_width, c.align);
    EXPECT_TRUE(original == one_line) << c.name;
    EXPECT_TRUE(copy == make(text, c.max_width, c.align)) << c.name;
    // Repeats the steps on the original after the copy, so both must arrive at the same layout
    // whichever was broken first.
    original.break_all_lines(c.max_width);
    original.align(c.max_width, c.align);
    EXPECT_TRUE(original == copy) << c.name;
  }
}

// Each build makes a layout of its own: building again, or building a copy
// of the builder, leaves the layouts already made as they were.
TEST_F(LayoutTest, EveryBuildOfABuilderOrItsCopyIsALayoutOfItsOwn) {
  const std::string text = "hola mundo \u05D0\u05D1";
  RangedBuilder b(cx_, fonts(), text);
  b.push_default(FontSize{16});
  // Taken before the first build, so it holds the text and styles but nothing a build may have
  // left in `b`.
  const RangedBuilder copy = b;
  const Layout first = b.build();
  const Layout second = b.build();
  const Layout of_copy = RangedBuilder(copy).build();
  Layout fresh = make(text);
  // `fresh` has also been through breaking without a limit and start alignment. Equality therefore
  // says too that a layout straight from `build` is already in that state.
  EXPECT_TRUE(first == fresh);
  EXPECT_TRUE(second == fresh);
  EXPECT_TRUE(of_copy == fresh);
  // Comes after the three comparisons because it changes `fresh`, which from here on stands for
  // the layout broken at 30.
  fresh.break_all_lines(30);
  Layout again = b.build();
  again.break_all_lines(30);
  EXPECT_TRUE(again == fresh);
  // Still one line, so breaking `again` did not reach back into a layout from the same builder.
  EXPECT_EQ(first.lines().size(), 1u);
  // A build whose layout is already gone, too.
  RangedBuilder c(cx_, fonts(), text);
  c.push_default(FontSize{16});
  (void)c.build();
  EXPECT_TRUE(c.build() == make(text));
}

TEST_F(LayoutTest, ALayoutOutlivesItsCollection) {
  // Declared outside the block so that the collection, the context and the builder are all
  // destroyed before it is used again.
  Layout l;
  {
    FontCollection fc = richtext_test::pinned_collection();
    LayoutContext cx;
    RangedBuilder b(cx, fc, "uno dos tres \u23F0");
    b.push_default(FontSize{16});
    l = b.build();
  }
  // Breaking and aligning now have to work from what the layout itself holds.
  l.break_all_lines(30);
  l.align(30, Alignment::Middle);
  ASSERT_GT(l.lines().size(), 1u);
  for (const auto& line : l.lines()) {
    for (const auto& run : line.runs) {
      // The run's font holds the blob, and that keeps the font's bytes alive without the
      // collection.
      ASSERT_TRUE(run.font.blob);
      EXPECT_FALSE(run.font.blob->bytes.empty());
    }
  }
}

}  // namespace

namespace {

TEST(FontCollectionTest, DataThatIsNoFontRegistersNothing) {
  // With system fonts off, the collection starts empty, so a family found below could only come
  // from the rejected data.
  FontCollection fc(SystemFonts{false, std::nullopt});
  const std::vector<std::uint8_t> junk(1000, 0x5A);
  EXPECT_TRUE(fc.register_fonts(junk).empty());
  EXPECT_TRUE(fc.register_fonts({}).empty());
  EXPECT_TRUE(fc.family_names().empty());
  // An empty collection still lays text out: no glyphs, but lines and offsets.
  LayoutContext cx;
  RangedBuilder b(cx, fc, "sin fuentes");
  Layout l = b.build();
  l.break_all_lines(std::nullopt);
  ASSERT_EQ(l.lines().size(), 1u);
  // "sin fuentes" is 11 bytes: the line covers the whole text even though it has no run to draw.
  EXPECT_EQ(l.lines()[0].text_end, 11u);
  EXPECT_TRUE(l.lines()[0].runs.empty());
}

}  // namespace

namespace {

// A system font file is shared with every collection while one holds it,
// and its id is the file's state on disk: an untouched file opened again
// keeps it, one modified since gets another. Fonts registered from memory
// keep ids of their contents.
TEST(FontCollectionTest, SystemFontIdsFollowTheFileAndMemoryFontIdsTheBytes) {
  namespace fs = std::filesystem;
  const std::string source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(source)) GTEST_SKIP() << "no DejaVu Sans";
  // `mkdtemp` replaces the X's in place, so it needs a writable string and not a literal or a
  // temporary.
  std::string templ = (fs::temp_directory_path() / "richtext-fuentes-XXXXXX").string();
  const fs::path dir = ::mkdtemp(templ.data());
  // The font gets a directory to itself, the only one the configuration names; the configuration
  // and the cache stay outside it.
  fs::create_directories(dir / "dir");
  const fs::path font = dir / "dir" / "DejaVuSans.ttf";
  fs::copy_file(source, font);
  {
    // The enclosing block closes the stream, so the file is written out before a collection reads
    // it.
    std::ofstream conf(dir / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "dir").string() << "</dir><cachedir>"
         << (dir / "cache").string() << "</cachedir></fontconfig>\n";
  }
  const SystemFonts system{true, (dir / "fonts.conf").string()};
  // The collection dies on return and only the match survives, so whatever is shared between two
  // calls is kept alive by the results the caller still holds.
  const auto open_font = [&] {
    FontCollection fc(system);
    return fc.match("DejaVu Sans", FontQuery{});
  };
  const std::vector<std::uint8_t> file_bytes = richtext_test::read_file(font.string());

  std::uint64_t first_id = 0;
  {
    const auto a = open_font();
    const auto b = open_font();
    ASSERT_TRUE(a && a->blob && b && b->blob);
    // Compares the pointers: the second collection got the same blob because `a` was still holding
    // it.
    EXPECT_EQ(a->blob, b->blob);
    EXPECT_TRUE(std::ranges::equal(a->blob->bytes, file_bytes));
    first_id = a->blob->id;
  }
  {
    const auto again = open_font();
    ASSERT_TRUE(again && again->blob);
    // Both earlier holders are gone, so the file was opened again. The id is the same because the
    // file on disk is.
    EXPECT_EQ(again->blob->id, first_id);
    // The first entry leaves the access time alone and the second sets the modification time. The
    // contents do not change, so only the timestamp can explain a new id later on.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {1700000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, font.c_str(), later, 0), 0);
    // Held across the change: collections keep sharing the one mapping.
    EXPECT_EQ(open_font()->blob, again->blob);
  }
  // `again` has gone out of scope, so nothing holds the old blob and the file's new state is read.
  const auto changed = open_font();
  ASSERT_TRUE(changed && changed->blob);
  EXPECT_NE(changed->blob->id, first_id);
  // Same bytes under a different id: for a file the id does not follow from the contents.
  EXPECT_TRUE(std::ranges::equal(changed->blob->bytes, file_bytes));

  FontCollection memory(SystemFonts{false, std::nullopt});
  memory.register_fonts(file_bytes);
  FontCollection other(SystemFonts{false, std::nullopt});
  other.register_fonts(file_bytes);
  const auto m1 = memory.match("DejaVu Sans", FontQuery{});
  const auto m2 = other.match("DejaVu Sans", FontQuery{});
  ASSERT_TRUE(m1 && m2);
  // Each collection keeps its own blob for registered bytes, but equal bytes give equal ids. That
  // id also differs from the file's, though the bytes are the same.
  EXPECT_NE(m1->blob, m2->blob);
  EXPECT_EQ(m1->blob->id, m2->blob->id);
  EXPECT_NE(m1->blob->id, first_id);
  fs::remove_all(dir);
}

// The shortcuts of breaking against the full path, on generated texts: a
// layout built with them, broken and aligned in one placement
// (break_and_align), equals one built without them (so its breaking always
// looks for break opportunities) broken and then aligned; and the extent
// measured without placing lines is that of the broken layout. At widths
// below, at and above the natural one, 0, NaN and infinity; broken once
// from the built layout and once more from an aligned one.
TEST_F(LayoutTest, BreakingShortcutsAndExtentsEqualTheFullPath) {
  const char* pieces[] = {"a", "Ñ", " ", "  ", "\n", "word", "\u0645\u0631", "\u05D0\u05D1", "\u4F60", "\u23F0",
                          "-", "objeto", "\u00A0", "e\u0301", "\t"};
  LayoutContext full_cx;
  // Set before the first build with this context, since it is building that takes the shortcuts.
  full_cx.set_build_shortcuts(false);
  std::uint32_t seed = 777;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // Both contexts go through the same steps, so the shortcuts are the one difference between the
  // two layouts compared.
  const auto build = [&](LayoutContext& cx, const std::string& text, bool anywhere, float spacing) {
    RangedBuilder b(cx, fonts(), text);
    b.push_default(FontSize{15});
    if (anywhere) b.push_default(OverflowWrap::Anywhere);
    if (spacing != 0) b.push_default(LetterSpacing{spacing});
    return b.build();
  };
  // Reads the extent off lines already placed, as the counterpart of what `measure` works out
  // without placing them.
  const auto extent_of = [](const Layout& l) {
    Extent e{l.width(), l.full_width(), l.height(), {}};
    for (const auto& line : l.lines()) e.line_ends.push_back(line.text_end);
    return e;
  };
  for (int round = 0; round < 120; ++round) {
    std::string text;
    const int n = static_cast<int>(next() % 12);
    for (int i = 0; i < n; ++i) text += pieces[next() % std::size(pieces)];
    const bool anywhere = next() % 2 == 0;
    // A quarter of the rounds on average use negative letter spacing, so a longer piece of text is
    // not necessarily a wider one.
    const float spacing = next() % 4 == 0 ? -2.0f : 0.0f;
    const Layout fast_built = build(cx_, text, anywhere, spacing);
    const Layout full_built = build(full_cx, text, anywhere, spacing);
    const float w = fast_built.width();
    // For an empty text `w` is 0, so `w - 1` also tries a negative limit. The widths around `w`
    // sit where a shortcut for text that already fits must decide correctly.
    const std::optional<float> widths[] = {std::nullopt, 0.0f, w / 2, w - 1, w, w + 1, 1e6f,
                                           std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity()};
    for (const auto& max_width : widths) {
      const Alignment align = static_cast<Alignment>(next() % 4);
      // Fresh copies, so that each width starts from the built state and not from the lines of the
      // previous width.
      Layout fast = fast_built;
      Layout full = full_built;
      for (int again = 0; again < 2; ++again) {
        // The first pass uses the listed width; the second breaks the layout just aligned at 0 to
        // 89 px, so offsets or stretching left from the first pass would show up.
        const std::optional<float> at = again ? std::optional<float>(float(next() % 90)) : max_width;
        // Measured before `fast` is broken, so the result cannot be read off lines already placed
        // for this width.
        const Extent measured = fast.measure(at);
        fast.break_and_align(at, align);
        full.break_all_lines(at);
        // Taken between breaking and aligning, because aligning may change the lines and `measure`
        // describes them as broken.
        const Extent broken = extent_of(full);
        full.align(at, align);
        // In the message a width of -1 stands for no limit.
        const std::string where = "round " + std::to_string(round) + " width " + std::to_string(at.value_or(-1)) +
                                  " align " + std::to_string(static_cast<int>(align)) + " again " +
                                  std::to_string(again);
        // A line aligned within an infinite width lies at infinity, where its
        // run's advance is NaN and equals nothing.
        if (!at || !std::isinf(*at)) {
          EXPECT_TRUE(fast == full) << where;
        }
        EXPECT_EQ(fast.width(), full.width()) << where;
        EXPECT_EQ(fast.height(), full.height()) << where;
        if (align != Alignment::Justified) {
          EXPECT_EQ(measured, broken) << where;
        }
      }
    }
  }
}

}  // namespace
