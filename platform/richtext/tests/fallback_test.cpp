// Font fallback by script and language: the system's fonts for a script
// come from fontconfig's choice for the script's language in the text's
// locale, and common characters stay in the face of the run they sit in.

#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdlib>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "richtext/layout.hpp"
#include "test_fonts.hpp"

namespace {

using namespace richtext;

Layout lay_out(FontCollection& fc, const std::string& text, const std::string& locale = "") {
  LayoutContext cx;
  RangedBuilder b(cx, fc, text);
  b.push_default(FontSize{16});
  if (!locale.empty()) b.push_default(Locale{locale});
  Layout l = b.build();
  l.break_all_lines(std::nullopt);
  return l;
}

// The family whose face drew every glyph run of the text; empty when the
// runs disagree.
std::string family_of_runs(FontCollection& fc, const Layout& l, const std::vector<std::string>& candidates) {
  std::optional<std::string> found;
  for (const auto& run : l.lines().at(0).runs) {
    std::string name;
    for (const auto& c : candidates) {
      if (fc.match(c, FontQuery{}) == run.font) name = c;
    }
    if (found && *found != name) return {};
    found = name;
  }
  return found.value_or("");
}

TEST(ScriptFallback, TheFaceOfEachScriptAndLanguage) {
  FontCollection fc = richtext_test::pinned_collection(RICHTEXT_SCRIPT_FONTCONFIG);
  const std::vector<std::string> families = {
      "Inter",           "DejaVu Sans",     "Noto Sans Arabic", "Noto Sans Hebrew", "Noto Sans Devanagari",
      "Noto Sans Thai",  "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK JP", "Noto Sans CJK KR"};
  for (const auto& f : families) {
    if (!fc.has_family(f)) GTEST_SKIP() << f << " is not installed (fonts-noto-core, fonts-noto-cjk: scripts/setup)";
  }
  struct Case {
    const char* name;
    std::string text;
    std::string locale;
    std::string family;
  } cases[] = {
      {"Arabic, with its comma and spaces", "\u0645\u0631\u062D\u0628\u0627\u060C \u0639\u0627\u0644\u0645", "",
       "Noto Sans Arabic"},
      {"Hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", "", "Noto Sans Hebrew"},
      {"Devanagari", "\u0928\u092E\u0938\u094D\u0924\u0947", "", "Noto Sans Devanagari"},
      {"Thai", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", "", "Noto Sans Thai"},
      {"Han in simplified Chinese", "\u76F4\u9AA8", "zh-Hans", "Noto Sans CJK SC"},
      {"Han in traditional Chinese", "\u76F4\u9AA8", "zh-Hant", "Noto Sans CJK TC"},
      {"Han in Japanese", "\u76F4\u9AA8", "ja", "Noto Sans CJK JP"},
      {"Han in Korean", "\u76F4\u9AA8", "ko", "Noto Sans CJK KR"},
      {"Hangul, in any locale", "\uD55C\uAD6D\uC5B4", "", "Noto Sans CJK KR"},
      {"Kana, in any locale", "\u3072\u3089\u304C\u306A", "zh-Hans", "Noto Sans CJK JP"},
      {"a locale that does not write the script leaves it its own language", "\u05E9\u05DC\u05D5\u05DD", "ja",
       "Noto Sans Hebrew"},
  };
  for (const auto& c : cases) {
    const Layout l = lay_out(fc, c.text, c.locale);
    EXPECT_EQ(family_of_runs(fc, l, families), c.family) << c.name;
  }
  // Without a locale of its own, a text takes the system's.
  const std::string saved = uloc_getDefault();
  UErrorCode err = U_ZERO_ERROR;
  uloc_setDefault("ja_JP", &err);
  EXPECT_EQ(family_of_runs(fc, lay_out(fc, "\u76F4\u9AA8"), families), "Noto Sans CJK JP");
  err = U_ZERO_ERROR;
  uloc_setDefault("zh_TW", &err);
  EXPECT_EQ(family_of_runs(fc, lay_out(fc, "\u76F4\u9AA8"), families), "Noto Sans CJK TC");
  err = U_ZERO_ERROR;
  uloc_setDefault(saved.c_str(), &err);
}

// A comma and a space between Hebrew words stay in the Hebrew face: the
// word group is one run, not Hebrew, the sans-serif comma, Hebrew.
TEST(ScriptFallback, CommonCharactersStayInTheirRunsFace) {
  FontCollection fc = richtext_test::pinned_collection();
  struct Case {
    const char* name;
    std::string text;
    std::size_t runs;
  } cases[] = {
      {"a comma and a space inside Hebrew", "\u05E9\u05DC\u05D5\u05DD, \u05E2\u05D5\u05DC\u05DD", 1},
      {"punctuation before the first Hebrew letter", "\u00AB\u05E9\u05DC\u05D5\u05DD\u00BB", 1},
      {"digits inside Arabic", "\u0645\u0631\u062D\u0628\u0627 2024 \u0639\u0627\u0644\u0645", 3},
      {"Latin text keeps one run", "uno, dos (tres) 4", 1},
  };
  for (const auto& c : cases) {
    const Layout l = lay_out(fc, c.text);
    ASSERT_EQ(l.lines().size(), 1u) << c.name;
    const auto& runs = l.lines()[0].runs;
    EXPECT_EQ(runs.size(), c.runs) << c.name;
    for (const auto& run : runs) EXPECT_EQ(run.font, runs[0].font) << c.name;
  }
}

// Only the three built-in fonts: every script still lays out (with
// whatever the built-ins map), and the common-script list is DejaVu Sans.
TEST(ScriptFallback, OnlyTheBuiltInFonts) {
  FontCollection fc = richtext_test::pinned_collection(std::nullopt);
  EXPECT_EQ(fc.fallback_families("Zyyy"), (std::vector<std::string>{"DejaVu Sans"}));
  EXPECT_TRUE(fc.fallback_families("Arab").empty());
  const std::string text =
      "Hola \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \u0928\u092E\u0938\u094D\u0924\u0947 "
      "\u76F4\u9AA8 \uD55C\uAD6D \u3072\u3089 \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35";
  for (const char* locale : {"", "ja", "zh-Hant", "ar", "not a locale"}) {
    const Layout l = lay_out(fc, text, locale);
    ASSERT_EQ(l.lines().size(), 1u) << locale;
    EXPECT_EQ(l.lines()[0].text_end, text.size()) << locale;
    const auto dejavu = fc.match("DejaVu Sans", FontQuery{});
    bool hebrew_in_dejavu = false;
    for (const auto& run : l.lines()[0].runs) {
      if (text.compare(run.text_start, 2, "\u05E9") == 0) hebrew_in_dejavu = run.font == dejavu;
    }
    EXPECT_TRUE(hebrew_in_dejavu) << locale;
  }
}

// The build shortcuts change no layout: the faces remembered within a
// build (per style and class of cluster) are those the full search finds
// for every cluster, and a text left unsegmented because each of its
// characters is a cluster splits where the segmenter would. A table of
// mixed-script texts, with and without a locale and under several styles
// pushed on ranges, lays out the same with the shortcuts on and off, in the
// script-font collection, the symbol-font one and in the built-ins alone.
TEST(ScriptFallback, CachedFacesEqualTheFullSearch) {
  struct Case {
    const char* name;
    std::string text;
    std::string locale;
  } cases[] = {
      {"a Latin label", "disponible \u00B7 objeto 12", ""},
      {"Latin with symbols the first face lacks", "5 \u2192 6 \u2713 \u2620 \u00BD", ""},
      {"Hebrew with punctuation and digits", "\u05E9\u05DC\u05D5\u05DD, \u05E2\u05D5\u05DC\u05DD 42!", ""},
      {"Arabic between Latin", "uno \u0645\u0631\u062D\u0628\u0627\u060C \u0639\u0627\u0644\u0645 dos", ""},
      {"Devanagari and Thai", "\u0928\u092E\u0938\u094D\u0924\u0947 \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", ""},
      {"Han in Japanese, Kana, Hangul", "\u76F4\u9AA8\u3072\u3089\u304C\u306A \uD55C\uAD6D\uC5B4", "ja"},
      {"Han in traditional Chinese", "\u76F4\u9AA8\u3002\u76F4", "zh-Hant"},
      {"emoji, flag and a ZWJ family", "a\u23F0b \U0001F1EA\U0001F1F8 \U0001F468\u200D\U0001F469", ""},
      {"combining marks and a tab", "e\u0301 n\u0303\ta\u0308", ""},
      {"paragraphs of two directions", "Hello world\n\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", ""},
      {"an invalid byte", "ab\xff" "cd \u05D0", ""},
      {"empty", "", ""},
      {"white space only", "  \t \u00A0 ", ""},
      {"Latin-1 with a soft hyphen", "caf\u00E9\u00A0cr\u00E8me br\u00FBl\u00E9e\u00ADs \u00BF\u00D7?", ""},
      {"marks below the first face lacks, on Latin letters", "x\u0320 y\u0331 \u00E1\u031F", ""},
      {"CR LF, a lone CR and controls", "a\r\nb\rc\x01" "d\x7f" "e", ""},
      {"one common character in runs of two scripts", "a\u300Aa \u05E9\u300A\u05E9", ""},
      {"the same in the other order", "\u05E9\u300A\u05E9 a\u300Aa", ""},
  };
  const auto lay = [](FontCollection& fc, const Case& c, bool styled, bool cache) {
    LayoutContext cx;
    cx.set_build_shortcuts(cache);
    RangedBuilder b(cx, fc, c.text);
    b.push_default(FontSize{16});
    if (!c.locale.empty()) b.push_default(Locale{c.locale});
    if (styled) {
      // Styles of their own on the two halves and on a middle stretch.
      const std::size_t n = c.text.size();
      b.push(FontWeight{700}, 0, n / 2);
      b.push(FontStyle::Italic, n / 2, n);
      b.push(FontFamily{"Liberation Mono, serif"}, n / 3, 2 * n / 3);
    }
    Layout l = b.build();
    l.break_all_lines(120);
    l.align(120, Alignment::Start);
    return l;
  };
  FontCollection scripts = richtext_test::pinned_collection(RICHTEXT_SCRIPT_FONTCONFIG);
  FontCollection emoji = richtext_test::pinned_collection();
  FontCollection builtin = richtext_test::pinned_collection(std::nullopt);
  FontCollection symbols = richtext_test::pinned_collection(RICHTEXT_SYMBOL_FONTCONFIG);
  for (FontCollection* fc : {&scripts, &emoji, &builtin, &symbols}) {
    for (const auto& c : cases) {
      for (const bool styled : {false, true}) {
        const Layout cached = lay(*fc, c, styled, true);
        EXPECT_FALSE(!c.text.empty() && cached.lines().at(0).runs.empty()) << c.name;
        EXPECT_TRUE(cached == lay(*fc, c, styled, false)) << c.name << (styled ? ", styled" : "");
      }
    }
  }
}

// The face each character of a span takes is the face it takes laid out
// alone in the span's family and style, though the build met it first in
// another style and, for the common ones, in a run of another script
// (Hebrew): what a build remembers of one style never serves another. The
// expectation comes from one build per character, so no remembered face
// stands in it; the span is built with the shortcuts on and off.
TEST(ScriptFallback, ASpansCharactersTakeTheFacesOfItsOwnFamily) {
  // Letters of several scripts, and common characters the common-script
  // font maps (which face takes those does not then hang on the run's script).
  const std::vector<std::string> pool = {
      "a", "Q", "z", "\u00E9", "\u00F1", "\u00DF", "\u03B1", "\u03A9", "\u0436", "\u042F", "\u05D0", "\u05E9",
      "\u0628", "\u0645", "\u76F4", "\u0928", "0", "7", "!", "?", "(", "%", "\u00BD", "\u00B7", "\u2192",
      "\u2713", "\u20AC", "\u2620", "\u2014", "\u00BF"};
  const struct {
    const char* family;
    float weight;
    FontStyle style;
  } styles[] = {{"Liberation Mono", 400, FontStyle::Normal},
                {"DejaVu Sans", 700, FontStyle::Normal},
                {"Liberation Mono, serif", 400, FontStyle::Italic},
                {"Inter", 700, FontStyle::Italic}};
  const auto font_at = [](const Layout& l, std::size_t byte) -> std::optional<Font> {
    for (const auto& run : l.lines().at(0).runs)
      if (run.text_start <= byte && byte < run.text_end) return run.font;
    return std::nullopt;
  };
  FontCollection scripts = richtext_test::pinned_collection(RICHTEXT_SCRIPT_FONTCONFIG);
  FontCollection builtin = richtext_test::pinned_collection(std::nullopt);
  for (FontCollection* fc : {&scripts, &builtin}) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      std::mt19937 rng(seed);
      const auto& st = styles[rng() % std::size(styles)];
      std::vector<std::string> chars;
      for (int i = 0; i < 6; ++i) chars.push_back(pool[rng() % pool.size()]);
      // First each character after a Hebrew letter in the default style,
      // then the span: each character after an "x" of the span's family,
      // whose face a common character keeps when that face maps it.
      std::string text;
      for (const auto& c : chars) text += "\u05E9" + c + " ";
      const std::size_t span_start = text.size();
      std::vector<std::size_t> at;
      for (const auto& c : chars) {
        text += "x";
        at.push_back(text.size());
        text += c;
      }
      for (const bool shortcuts : {true, false}) {
        LayoutContext cx;
        cx.set_build_shortcuts(shortcuts);
        RangedBuilder b(cx, *fc, text);
        b.push_default(FontSize{16});
        b.push(FontFamily{st.family}, span_start, text.size());
        b.push(FontWeight{st.weight}, span_start, text.size());
        b.push(st.style, span_start, text.size());
        Layout l = b.build();
        l.break_all_lines(std::nullopt);
        for (std::size_t i = 0; i < chars.size(); ++i) {
          LayoutContext alone_cx;
          alone_cx.set_build_shortcuts(false);
          RangedBuilder alone(alone_cx, *fc, chars[i]);
          alone.push_default(FontSize{16});
          alone.push_default(FontFamily{st.family});
          alone.push_default(FontWeight{st.weight});
          alone.push_default(st.style);
          Layout want = alone.build();
          want.break_all_lines(std::nullopt);
          const auto got = font_at(l, at[i]);
          ASSERT_TRUE(got.has_value());
          EXPECT_TRUE(*got == *font_at(want, 0))
              << "seed " << seed << ", \"" << chars[i] << "\" in " << st.family << (shortcuts ? "" : ", full search");
        }
      }
    }
  }
}

// Spans of one script in two languages take each its language's face in
// one build: the system's fallback list a build remembers is the one of
// the span's locale, not the first its script was met in.
TEST(ScriptFallback, EachSpansLocaleKeepsItsOwnFallbackList) {
  FontCollection fc = richtext_test::pinned_collection(RICHTEXT_SCRIPT_FONTCONFIG);
  const std::vector<std::string> families = {"Noto Sans CJK JP", "Noto Sans CJK TC", "Noto Sans CJK SC",
                                             "Noto Sans CJK KR"};
  for (const auto& f : families) {
    if (!fc.has_family(f)) GTEST_SKIP() << f << " is not installed (fonts-noto-cjk: scripts/setup)";
  }
  const std::string han = "\u76F4";  // its form differs by language
  const struct {
    const char* first;
    const char* second;
    const char* first_family;
    const char* second_family;
  } cases[] = {
      {"ja", "zh-Hant", "Noto Sans CJK JP", "Noto Sans CJK TC"},
      {"zh-Hant", "ja", "Noto Sans CJK TC", "Noto Sans CJK JP"},
      {"ko", "zh-Hans", "Noto Sans CJK KR", "Noto Sans CJK SC"},
  };
  const std::string text = han + " " + han;
  for (const auto& c : cases) {
    for (const bool shortcuts : {true, false}) {
      LayoutContext cx;
      cx.set_build_shortcuts(shortcuts);
      RangedBuilder b(cx, fc, text);
      b.push_default(FontSize{16});
      b.push(Locale{c.first}, 0, han.size());
      b.push(Locale{c.second}, han.size() + 1, text.size());
      Layout l = b.build();
      l.break_all_lines(std::nullopt);
      std::vector<std::string> got;
      for (const auto& run : l.lines().at(0).runs) {
        if (run.text_end - run.text_start < han.size()) continue;  // the space
        std::string name;
        for (const auto& f : families) {
          if (fc.match(f, FontQuery{}) == run.font) name = f;
        }
        got.push_back(name);
      }
      EXPECT_EQ(got, (std::vector<std::string>{c.first_family, c.second_family}))
          << c.first << " then " << c.second << (shortcuts ? "" : ", full search");
    }
  }
}

// Code points of the common script from U+00A0 to U+33FF, each met after a
// letter of one script and then, in the same build, after a letter of
// another: with the shortcuts each takes in the second run the face the
// full search finds there, though the build found one for it in the
// first. Ordered pairs of ten scripts, in the script-font collection and
// in one with symbol fonts that fontconfig ranks otherwise by language.
// Every 16th code point from a seeded start and the brackets and symbols
// whose face hangs on the script of their run; every code point with
// ORMEL_FACE_PAIRS_STRIDE=1 (about a minute).
TEST(ScriptFallback, CommonCharactersTakeTheFullSearchsFaceAfterEachScript) {
  const std::vector<std::string> letters = {"a", "\u03B1", "\u0436", "\u05E9", "\u0645",
                                            "\u0928", "\u0E2A", "\u76F4", "\uD55C", "\u3042"};
  std::vector<std::string> common = {"\u3008", "\u3009", "\u23B7", "\u27C2", "\u27DC",
                                     "\u300A", "\u300B", "\u3016", "\u3017"};
  std::size_t stride = 16;
  if (const char* s = std::getenv("ORMEL_FACE_PAIRS_STRIDE")) stride = static_cast<std::size_t>(std::max(1, std::atoi(s)));
  std::mt19937 rng(56);
  for (char32_t c = 0xA0 + static_cast<char32_t>(rng() % stride); c <= 0x33FF; c += static_cast<char32_t>(stride)) {
    UErrorCode err = U_ZERO_ERROR;
    if (!u_isdefined(static_cast<UChar32>(c)) || uscript_getScript(static_cast<UChar32>(c), &err) != USCRIPT_COMMON)
      continue;
    char bytes[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    common.emplace_back(bytes, static_cast<std::size_t>(n));
  }
  const auto lay = [](FontCollection& fc, const std::string& text, bool shortcuts) {
    LayoutContext cx;
    cx.set_build_shortcuts(shortcuts);
    RangedBuilder b(cx, fc, text);
    b.push_default(FontSize{16});
    Layout l = b.build();
    l.break_all_lines(std::nullopt);
    return l;
  };
  FontCollection scripts = richtext_test::pinned_collection(RICHTEXT_SCRIPT_FONTCONFIG);
  FontCollection symbols = richtext_test::pinned_collection(RICHTEXT_SYMBOL_FONTCONFIG);
  for (FontCollection* fc : {&scripts, &symbols}) {
    for (const auto& first : letters) {
      for (const auto& second : letters) {
        if (first == second) continue;
        std::string text;
        for (const auto& c : common) text += first + c + first + " ";
        for (const auto& c : common) text += second + c + second + " ";
        EXPECT_TRUE(lay(*fc, text, true) == lay(*fc, text, false))
            << first << " then " << second << (fc == &symbols ? ", symbol fonts" : "");
      }
    }
  }
}

// The same for characters of the table the common letters are looked up
// in, where a collection's own lists for two scripts name different faces
// and the faces of the letters lack the characters: in a style whose
// family (Noto Sans Hebrew) lacks them, "\u00BF" and "\u00A7" take Liberation
// Mono after an Arabic letter (Noto Sans Arabic) and DejaVu Sans after a
// Hebrew one, in either order within one build.
TEST(ScriptFallback, LowCharactersTakeTheFaceOfEachScriptsList) {
  FontCollection fc = richtext_test::pinned_collection(RICHTEXT_SCRIPT_FONTCONFIG);
  for (const char* f : {"Noto Sans Hebrew", "Noto Sans Arabic"}) {
    if (!fc.has_family(f)) GTEST_SKIP() << f << " is not installed (fonts-noto-core: scripts/setup)";
  }
  fc.set_fallback("Zyyy", {});
  fc.set_fallback("Arab", {"Noto Sans Arabic", "Liberation Mono"});
  fc.set_fallback("Hebr", {"DejaVu Sans"});
  const auto mono = fc.match("Liberation Mono", FontQuery{});
  const auto dejavu = fc.match("DejaVu Sans", FontQuery{});
  const struct {
    const char* name;
    std::string text;
    std::size_t arabic_at, hebrew_at;  // bytes of the symbol after each letter
  } cases[] = {
      {"Arabic first", "\u0645\u00BF\u0645 \u05E9\u00BF\u05E9", 2, 9},
      {"Hebrew first", "\u05E9\u00A7\u05E9 \u0645\u00A7\u0645", 9, 2},
  };
  for (const auto& c : cases) {
    for (const bool shortcuts : {true, false}) {
      LayoutContext cx;
      cx.set_build_shortcuts(shortcuts);
      RangedBuilder b(cx, fc, c.text);
      b.push_default(FontSize{16});
      b.push_default(FontFamily{"Noto Sans Hebrew"});
      Layout l = b.build();
      l.break_all_lines(std::nullopt);
      const auto font_at = [&](std::size_t byte) -> std::optional<Font> {
        for (const auto& run : l.lines().at(0).runs)
          if (run.text_start <= byte && byte < run.text_end) return run.font;
        return std::nullopt;
      };
      EXPECT_TRUE(font_at(c.arabic_at) == mono) << c.name << (shortcuts ? "" : ", full search");
      EXPECT_TRUE(font_at(c.hebrew_at) == dejavu) << c.name << (shortcuts ? "" : ", full search");
    }
  }
}

}  // namespace
