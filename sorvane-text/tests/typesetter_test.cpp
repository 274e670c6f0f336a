#include <gtest/gtest.h>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdlib>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "sorvane_text/text_block.hpp"
#include "sorvane_text/typesetter.hpp"

namespace {

using sorvane_text::ShapeCache;
using sorvane_text::ShapeKey;
using sorvane_text::Typesetter;

Typesetter& ts() {
  static Typesetter t;
  return t;
}

sorvane_text::Layout plain(Typesetter& t, std::string_view text, std::optional<float> max_width = std::nullopt,
                           std::optional<std::string_view> family = std::nullopt) {
  return t.layout(text, 16, max_width, 0, 1.2f, false, family, 400, false, false, 0, 0);
}

ShapeKey key(int i) {
  ShapeKey k;
  k.text = "texto " + std::to_string(i);
  return k;
}

TEST(ShapeCacheTest, TwoGenerations) {
  ShapeCache c;
  const sorvane_text::Layout l;
  EXPECT_FALSE(c.get(key(0)));
  for (int i = 0; i < 512; ++i) c.insert(key(i), l);
  // The 512th miss is still stored in the current generation.
  EXPECT_EQ(c.current_size(), 512u);
  EXPECT_EQ(c.previous_size(), 0u);
  EXPECT_TRUE(c.get(key(511)));
  // The 513th rotates first: the current generation becomes the previous one.
  c.insert(key(512), l);
  EXPECT_EQ(c.current_size(), 1u);
  EXPECT_EQ(c.previous_size(), 512u);
  // A hit in the previous generation moves the entry to the current one.
  EXPECT_TRUE(c.get(key(3)));
  EXPECT_TRUE(c.in_current(key(3)));
  EXPECT_FALSE(c.in_previous(key(3)));
  EXPECT_EQ(c.previous_size(), 511u);
}

TEST(ShapeCacheTest, PromotionPastTheLimitAndWholesaleDrop) {
  ShapeCache c(4);
  const sorvane_text::Layout l;
  for (int i = 0; i < 8; ++i) c.insert(key(i), l);  // previous = 0..3, current = 4..7
  ASSERT_EQ(c.previous_size(), 4u);
  EXPECT_TRUE(c.get(key(0)));
  EXPECT_EQ(c.current_size(), 5u);  // promoted without checking the limit
  c.insert(key(8), l);              // the next miss rotates: 1..3 are dropped whole
  EXPECT_EQ(c.current_size(), 1u);
  EXPECT_EQ(c.previous_size(), 5u);
  EXPECT_FALSE(c.get(key(1)));
  c.clear();
  EXPECT_EQ(c.current_size() + c.previous_size(), 0u);
}

// The open-addressed generations against the rule they keep, written with
// two ordered maps: random inserts and lookups over a few hundred keys, a
// small limit so that generations rotate and their tables grow often.
TEST(ShapeCacheTest, GenerationsBehaveAsTwoMaps) {
  sorvane_text::GenerationCache<int> c(37);
  std::map<int, int> current, previous;
  std::uint32_t seed = 99;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int step = 0; step < 20000; ++step) {
    const int k = static_cast<int>(next() % 300);
    if (next() % 3 == 0) {
      const int v = static_cast<int>(next());
      c.insert(key(k), v);
      if (current.size() >= 37) previous = std::exchange(current, {});
      current[k] = v;
    } else {
      std::optional<int> want;
      if (auto it = current.find(k); it != current.end()) {
        want = it->second;
      } else if (auto jt = previous.find(k); jt != previous.end()) {
        want = jt->second;
        current[k] = jt->second;
        previous.erase(jt);
      }
      ASSERT_EQ(c.get(key(k)), want) << "step " << step;
    }
    ASSERT_EQ(c.current_size(), current.size()) << "step " << step;
    ASSERT_EQ(c.previous_size(), previous.size()) << "step " << step;
    ASSERT_EQ(c.in_current(key(k)), current.count(k) != 0) << "step " << step;
    ASSERT_EQ(c.in_previous(key(k)), previous.count(k) != 0) << "step " << step;
  }
}

TEST(ShapeKeyTest, FloatsAreComparedAsBitPatterns) {
  ShapeKey a = key(1), b = key(1);
  a.letter_spacing = sorvane_text::float_bits(0.0f);
  b.letter_spacing = sorvane_text::float_bits(-0.0f);
  EXPECT_NE(a, b);
  a.max_width = std::nullopt;
  b = a;
  b.max_width = sorvane_text::float_bits(0.0f);
  EXPECT_NE(a, b);
  b.max_width = std::nullopt;
  EXPECT_EQ(a, b);
  EXPECT_EQ(sorvane_text::ShapeKeyHash{}(a), sorvane_text::ShapeKeyHash{}(b));
}

TEST(TypesetterTest, CacheServesUnchangedInputsAndRebuildsChangedOnes) {
  Typesetter t;
  const auto base = [&](auto&& tweak) {
    struct In {
      std::string text = "común";
      float size = 14;
      std::optional<float> max = 200;
      std::uint8_t align = 0;
      float lh = 1.2f;
      bool italic = false;
      std::optional<std::string_view> family;
      float weight = 400;
      bool u = false, s = false;
      float ls = 0, ws = 0;
      bool anywhere = false;
      std::string feat, var;
      float width = 100;
    } in;
    tweak(in);
    return t.layout_inner(in.text, in.size, in.max, in.align, in.lh, in.italic, in.family, in.weight, in.u, in.s,
                          in.ls, in.ws, in.anywhere, in.feat, in.var, in.width);
  };
  const auto same = [](auto&) {};
  base(same);
  const std::size_t built = t.builds();
  const auto again = base(same);
  EXPECT_EQ(t.builds(), built);  // served from the cache
  EXPECT_EQ(again.text(), "común");
  int changed = 0;
  base([](auto& in) { in.text = "comun"; }), ++changed;
  base([](auto& in) { in.size = 14.0001f; }), ++changed;
  base([](auto& in) { in.max = std::nullopt; }), ++changed;
  base([](auto& in) { in.align = 1; }), ++changed;
  base([](auto& in) { in.lh = 1.3f; }), ++changed;
  base([](auto& in) { in.italic = true; }), ++changed;
  base([](auto& in) { in.family = "Inter"; }), ++changed;
  base([](auto& in) { in.weight = 700; }), ++changed;
  base([](auto& in) { in.u = true; }), ++changed;
  base([](auto& in) { in.s = true; }), ++changed;
  base([](auto& in) { in.ls = 1; }), ++changed;
  base([](auto& in) { in.ws = -0.0f; }), ++changed;
  base([](auto& in) { in.anywhere = true; }), ++changed;
  base([](auto& in) { in.feat = "\"tnum\""; }), ++changed;
  base([](auto& in) { in.var = "\"wght\" 500"; }), ++changed;
  base([](auto& in) { in.width = 90; }), ++changed;
  EXPECT_EQ(t.builds(), built + static_cast<std::size_t>(changed));
  // font_context_mut empties both generations.
  EXPECT_GT(t.cache().current_size(), 0u);
  t.font_context_mut();
  EXPECT_EQ(t.cache().current_size() + t.cache().previous_size(), 0u);
  base(same);
  EXPECT_EQ(t.builds(), built + static_cast<std::size_t>(changed) + 1);
}

TEST(TypesetterTest, FamiliesAndTheMonospaceStack) {
  Typesetter& t = ts();
  EXPECT_EQ(t.monospace_stack(), "Liberation Mono");  // the pinned fonts hold no Nerd Font
  EXPECT_TRUE(t.hay_familia("inter"));
  EXPECT_TRUE(t.hay_familia("DEJAVU SANS"));
  EXPECT_FALSE(t.hay_familia("Nope Sans"));
  EXPECT_TRUE(t.hay_fuente_de_emoji());
  const auto names = t.familias_disponibles();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const char* f : {"Inter", "DejaVu Sans", "Liberation Mono", "Noto Color Emoji", "Droid Sans Fallback"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), f), names.end()) << f;
  }
  // Plain text without a family is set in Inter; "Liberation Mono" in the mono font.
  const auto inter = plain(t, "abc");
  const auto mono = plain(t, "abc", std::nullopt, "Liberation Mono");
  const auto lower = plain(t, "abc", std::nullopt, "liberation mono");
  ASSERT_FALSE(inter.lines()[0].runs.empty());
  EXPECT_FALSE(inter.lines()[0].runs[0].font == mono.lines()[0].runs[0].font);
  EXPECT_TRUE(lower.lines()[0].runs[0].font == mono.lines()[0].runs[0].font);  // passed through, matched all the same
  EXPECT_NEAR(mono.width(), 3 * 0.6 * 16, 0.1);                                  // 600/1000 em per cell
}

TEST(TypesetterTest, EmojiRunsUseTheColourFont) {
  const auto l = plain(ts(), "\u23F0 vencido");
  const auto& runs = l.lines()[0].runs;
  ASSERT_GE(runs.size(), 2u);
  EXPECT_TRUE(runs[0].color_bitmap);
  EXPECT_EQ(runs[0].text_end, 3u);
  EXPECT_FALSE(runs.back().color_bitmap);
}

TEST(TypesetterTest, LineClamp) {
  Typesetter& t = ts();
  const std::string five = "uno dos tres cuatro cinco seis siete ocho nueve diez";
  const float w = sorvane_text::text_width_with(t, "cuatro cinco", 16) + 2;
  const auto full = plain(t, five, w);
  ASSERT_GE(full.lines().size(), 4u);
  const auto clamp = [&](std::optional<std::uint32_t> n, bool ellipsis, std::optional<float> max = std::nullopt,
                         bool anywhere = false) {
    return t.layout_clamped(five, 16, max ? max : std::optional<float>(w), 0, 1.2f, false, std::nullopt, 400, n,
                            ellipsis, false, false, 0, 0, anywhere, "", "", 100);
  };
  struct Case {
    const char* name;
    sorvane_text::Layout got;
    std::size_t lines;
    bool ends_in_ellipsis;
  } cases[] = {
      {"no limit", clamp(std::nullopt, true), full.lines().size(), false},
      {"zero means no limit", clamp(0, true), full.lines().size(), false},
      {"limit above the line count", clamp(50, true), full.lines().size(), false},
      {"two lines with ellipsis", clamp(2, true), 2, true},
      {"two lines without ellipsis", clamp(2, false), 2, false},
      {"one line with ellipsis", clamp(1, true), 1, true},
  };
  for (const auto& c : cases) {
    const std::string text(c.got.text());
    EXPECT_EQ(c.got.lines().size(), c.lines) << c.name << ": " << text;
    const bool ell = text.size() >= 3 && text.compare(text.size() - 3, 3, "\u2026") == 0;
    EXPECT_EQ(ell, c.ends_in_ellipsis) << c.name << ": " << text;
    if (ell) {
      const std::string before = text.substr(0, text.size() - 3);
      EXPECT_EQ(std::string(base::trim_unicode("x" + before)), "x" + before) << "no space before the ellipsis";
      EXPECT_EQ(five.compare(0, before.size(), before), 0) << c.name;
    }
  }
  EXPECT_EQ(clamp(2, false).text(), "uno dos tres cuatro cinco");
  // When even one character with the ellipsis does not fit, the bare ellipsis remains.
  EXPECT_EQ(clamp(1, true, 1, true).text(), "\u2026");
}

// The ends of a text's grapheme clusters as ICU's own segmenter finds them,
// as byte offsets.
std::vector<std::size_t> icu_cluster_ends(std::string_view text) {
  std::vector<std::size_t> ends;
  UErrorCode err = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &err);
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
  ubrk_setUText(it, ut, &err);
  EXPECT_TRUE(U_SUCCESS(err));
  for (std::int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) ends.push_back(static_cast<std::size_t>(b));
  ubrk_close(it);
  utext_close(ut);
  return ends;
}

// A clamp to one line with "…" whose words may break anywhere keeps the
// longest prefix of the text, cut between clusters, that fits with "…",
// whatever the script or the direction, and starts where a text that fits
// starts. Checked against plain one-line layouts and ICU's clusters: the
// kept text (its prefix without trailing white space, then "…") measures
// within the width, and the text up to the next cluster that is not white
// space, with "…", does not. At widths seeded below each text's own, and
// at one above it, where the text is laid out as a plain one. The same with
// the build shortcuts off.
TEST(TypesetterTest, OneLineClampsFillTheirLine) {
  const std::string word95 =
      "Taladropercutorinalambricoconmaletinybrocasparahormigonmaderayacerodelabibliotecadeherramientas";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a short word, then one too long for any line", "A " + word95},
      {"a short word, then 10,000 x", "K " + std::string(10000, 'x')},
      {"a short word, then 40 W", "M " + std::string(40, 'W')},
      {"one word too long for the line", word95},
      {"words", "Caja de herramientas completa con llaves, destornilladores, martillo y alicates"},
      {"Arabic", "\u0639\u062F\u0629 \u0643\u0627\u0645\u0644\u0629 \u0644\u0625\u0635\u0644\u0627\u062D "
                 "\u0627\u0644\u062F\u0631\u0627\u062C\u0627\u062A \u0645\u0639 \u0645\u0636\u062E\u0629"},
      {"Arabic, then one long word", "\u0643 \u0643\u0627\u0645\u0644\u0629\u0643\u0627\u0645\u0644\u0629"
                                     "\u0643\u0627\u0645\u0644\u0629\u0643\u0627\u0645\u0644\u0629"},
      {"mixed direction", "Bicicleta \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD de carga "
                          "\u0645\u0639 \u0645\u0636\u062E\u0629 42 (azul)"},
      {"combining marks", "Cafe\u0301 cre\u0300me bru\u0302le\u0301e n\u0303n\u0303n\u0303n\u0303n\u0303"},
      {"emoji, a ZWJ family and flags", "Familia \U0001F468\u200D\U0001F469\u200D\U0001F467 "
                                        "\U0001F1EA\U0001F1F8\U0001F1E6\U0001F1F7\u23F0\u23F0 fin"},
      {"three lines", "Escalera\nde tres\ntramos"},
  };
  Typesetter& t = ts();
  Typesetter full;
  full.set_build_shortcuts(false);
  const auto clamp = [](Typesetter& ts, const std::string& text, float w, std::uint8_t align) {
    return ts.layout_clamped(text, 17, w, align, 1.2f, false, std::nullopt, 400, 1, true, false, false, 0, 0, true,
                             "", "", 100);
  };
  // Fits: one line, within the width.
  const auto fits = [&](const std::string& s, float w) {
    const auto l = t.layout(s, 17, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
    return l.lines().size() == 1 && l.width() <= w;
  };
  const std::string_view ellipsis = "\u2026";
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const std::string& text = cases[n].text;
    const std::vector<std::size_t> ends = icu_cluster_ends(text);
    const float natural = t.layout(text, 17, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0)
                              .width();
    std::vector<float> widths = {0, 1, 30, natural / 2, natural + 1};
    std::mt19937 rng(static_cast<std::uint32_t>(n + 1));
    for (int i = 0; i < 6; ++i)
      widths.push_back(std::uniform_real_distribution<float>(0, std::min(natural, 2000.0f))(rng));
    for (const float w : widths) {
      full.font_context_mut();  // empties its caches
      for (const std::uint8_t align : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << cases[n].name << ", width " << w << ", align " << int(align));
        const sorvane_text::Layout l = clamp(t, text, w, align);
        EXPECT_TRUE(l == clamp(full, text, w, align)) << "with the shortcuts off";
        ASSERT_EQ(l.lines().size(), 1u);
        const std::string kept(l.text());
        if (fits(text, w)) {
          EXPECT_EQ(kept, text);
          EXPECT_TRUE(l == t.layout_inner(text, 17, w, align, 1.2f, false, std::nullopt, 400, false, false, 0, 0,
                                          true, "", "", 100));
          continue;
        }
        ASSERT_TRUE(kept.ends_with(ellipsis)) << kept;
        const std::string before = kept.substr(0, kept.size() - ellipsis.size());
        EXPECT_EQ(text.compare(0, before.size(), before), 0) << kept;
        EXPECT_TRUE(before.empty() || std::find(ends.begin(), ends.end(), before.size()) != ends.end())
            << "cut inside a cluster: " << kept;
        EXPECT_EQ(base::trim_unicode("x" + before), "x" + before) << "white space before the ellipsis";
        EXPECT_TRUE(before.empty() || fits(kept, w)) << kept;
        // The text up to the next cluster that is not white space, with "…".
        auto next = std::upper_bound(ends.begin(), ends.end(), before.size());
        while (next != ends.end() &&
               base::trim_unicode(std::string_view(text).substr(before.size(), *next - before.size())).empty())
          ++next;
        if (next != ends.end()) {
          EXPECT_FALSE(fits(text.substr(0, *next) + std::string(ellipsis), w)) << "one more cluster fits: " << kept;
        }
        // Laid out at its own width: it starts at 0 whatever the alignment.
        EXPECT_EQ(l.lines()[0].metrics.offset, 0.0f) << kept;
      }
    }
  }
}

// Clamps to one line with "…", each with the text its rule gives written
// out by hand: where a joining script makes a prefix narrower than a
// shorter one ("ل…" is 41.44 wide, "لا…" 37.69), the longer one that fits is
// kept; without `break_anywhere` the clamp keeps the words of the first
// line, however much room is left after them.
TEST(TypesetterTest, OneLineClampsKeepWhatTheirRuleGives) {
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string_view> family;
    float size;
    float width;
    bool break_anywhere;
    std::string kept;
  } cases[] = {
      {"a joined pair narrower than its first letter", "\u0644\u0627\u0628\u064E\u0628\u064E\u0628\u064E",
       "DejaVu Sans", 24, 40, true, "\u0644\u0627\u2026"},
      {"words, when a word may not break", "A Taladropercutorinalambricoconmaletiny", std::nullopt, 17, 120, false,
       "A\u2026"},
      {"the same word broken where it may", "A Taladropercutorinalambricoconmaletiny", std::nullopt, 17, 120, true,
       "A Taladroper\u2026"},
  };
  for (const bool shortcuts : {true, false}) {
    Typesetter t;
    t.set_build_shortcuts(shortcuts);
    for (const auto& c : cases) {
      const auto l = t.layout_clamped(c.text, c.size, c.width, 0, 1.2f, false, c.family, 400, 1, true, false, false,
                                      0, 0, c.break_anywhere, "", "", 100);
      EXPECT_EQ(l.text(), c.kept) << c.name << (shortcuts ? "" : ", shortcuts off");
      EXPECT_EQ(l.lines().size(), 1u) << c.name;
      const auto e = t.measure_clamped(c.text, c.size, c.width, 0, 1.2f, false, c.family, 400, 1, true, false,
                                       false, 0, 0, c.break_anywhere, "", "", 100);
      EXPECT_EQ(e, sorvane_text::text_extent(l)) << c.name;
    }
  }
}

// The model of the one-line clamp, against seeded random texts.
namespace clamp_model {

// Pieces of texts, by kind: letters with marks, joining and non-joining
// scripts, clusters of several characters, and the characters that space,
// break or show nothing.
const std::vector<std::vector<std::string>>& pieces() {
  static const std::vector<std::vector<std::string>> p = {
      {"a", "e", "W", "i", "l", "x", "f", "e\u0301", "n\u0303", "a\u0308\u0301", "o\u0327", "\u00AD", "Q"},
      {"\u03B1", "\u03A9", "\u03AC", "\u03C2", "\u0399"},
      {"\u0436", "\u042F", "\u0448", "\u0439"},
      {"\u0644", "\u0627", "\u0628\u064E", "\u0645", "\u0639", "\u0647", "\u0644\u0627", "\u064A\u0651",
       "\u0641\u0650", "\u0643"},
      {"\u05E9", "\u05D0\u05B7", "\u05DC", "\u05DD"},
      {"\u0928", "\u092E", "\u0938\u094D\u0924\u0947", "\u0915\u094D\u0937", "\u093F", "\u0902"},
      {"\u0E2A", "\u0E27\u0E31", "\u0E14\u0E35", "\u0E01"},
      {"\u76F4", "\u9AA8", "\u3072", "\uD55C", "\u3002"},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\u2764\uFE0F", "\U0001F1EA\U0001F1F8",
       "\U0001F44D\U0001F3FD", "\u23F0", "\U0001F600"},
      {" ", " ", "  ", "\t", "\u00A0", "\u2028", "\x01", "\x7F", "1", "(", ",", "\u2026"},
  };
  return p;
}

// A text of 1 to 24 pieces: mostly of one kind, or of any.
std::string random_text(std::mt19937& rng) {
  const auto& p = pieces();
  const std::size_t lead = rng() % p.size();
  const bool mixed = rng() % 2 == 0;
  const std::size_t n = 1 + rng() % 24;
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& kind = p[mixed || rng() % 4 == 0 ? rng() % p.size() : lead];
    text += kind[rng() % kind.size()];
  }
  return text;
}

// The text without its trailing white space (Unicode White_Space, as ICU
// has it). The texts are valid UTF-8.
std::string without_trailing_space(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(s[start]);
    UChar32 c = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = start + 1; i < end; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    if (!u_isUWhiteSpace(c)) break;
    end = start;
  }
  return std::string(s.substr(0, end));
}

// Characters that take no room or control the text: zero-width spaces and
// joiners, bidi marks, embeddings and isolates, the soft hyphen, every C0
// control with NUL and DEL, combining marks that may stand alone, the
// variation selector and emoji ZWJ sequences.
const std::vector<std::string>& silent_pieces() {
  static const std::vector<std::string> p = [] {
    std::vector<std::string> out = {
        "\u200B", "\u200C", "\u200D", "\u200E", "\u200F", "\u2060", "\uFEFF", "\u00AD", "\u061C", "\u034F",
        "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069", "\u2064",
        "\u180E", "\uFE0F", "\u0301", "\u0308", "\u064E", "\u0E31",
        "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F3F3\uFE0F\u200D\U0001F308", "\x7F"};
    for (char c = 0; c < 0x20; ++c) out.emplace_back(1, c);
    return out;
  }();
  return p;
}

// A text of 1 to 10 pieces, each a piece of `pieces()` or a run of 1 to 8,
// or up to 300, of one of `silent_pieces()` or of any of them.
std::string random_silent_text(std::mt19937& rng) {
  const auto& p = pieces();
  const auto& quiet = silent_pieces();
  const std::size_t n = 1 + rng() % 10;
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (rng() % 3 == 0) {
      const auto& kind = p[rng() % p.size()];
      text += kind[rng() % kind.size()];
      continue;
    }
    const std::size_t run = 1 + rng() % (rng() % 4 == 0 ? 300 : 8);
    const bool one = rng() % 2 == 0;
    const std::string& piece = quiet[rng() % quiet.size()];
    for (std::size_t j = 0; j < run; ++j) text += one ? piece : quiet[rng() % quiet.size()];
  }
  return text;
}

struct Font {
  std::optional<std::string_view> family;
  float size;
};

// Checks `count` texts from `seed`: at widths at, just below and between
// the widths of its prefixes, a text that takes one line at the width is
// kept whole; any other keeps the longest prefix of ICU's clusters,
// without trailing white space, whose plain one-line layout with "…" fits
// (the bare "…" when none does); with the shortcuts and without them.
// The prefixes a cut may shape: the halving's, a few sought back from it,
// and the text itself, a number that grows with the logarithm of the
// clusters, not with them.
std::size_t shapings_bound(std::size_t clusters) { return 3 * std::bit_width(clusters + 1) + 12; }

// Each text is drawn by `draw`; every clamp's shapings are counted against
// `shapings_bound`.
template <class Draw>
void expect_clamps_keep_the_longest_fitting_prefix(std::uint32_t seed, int count, const Draw& draw) {
  const Font fonts[] = {{std::nullopt, 17}, {"DejaVu Sans", 24}, {"Liberation Mono", 13}, {"DejaVu Sans", 11}};
  Typesetter& fast = ts();
  Typesetter full;
  full.set_build_shortcuts(false);
  std::mt19937 rng(seed);
  for (int n = 0; n < count; ++n) {
    const std::string text = draw(rng);
    const Font& font = fonts[rng() % std::size(fonts)];
    // The one-line width of a text, or infinity when it takes more lines.
    const auto one_line_width = [&](const std::string& s) {
      const auto l = fast.layout_inner(s, font.size, std::nullopt, 0, 1.2f, false, font.family, 400, false, false,
                                       0, 0, true, "", "", 100);
      return l.lines().size() == 1 ? l.width() : std::numeric_limits<float>::infinity();
    };
    std::vector<std::string> kept{"\u2026"};
    for (const std::size_t end : icu_cluster_ends(text))
      kept.push_back(without_trailing_space(std::string_view(text).substr(0, end)) + "\u2026");
    std::vector<float> widths_of;
    for (const auto& k : kept) widths_of.push_back(one_line_width(k));
    const float whole = one_line_width(text);
    std::vector<float> widths = {0};
    for (int i = 0; i < 4; ++i) {
      const float w = widths_of[rng() % widths_of.size()];
      if (std::isinf(w)) continue;
      widths.push_back(w);
      widths.push_back(std::nextafter(w, 0.0f));
    }
    const float span = std::isinf(whole) ? widths_of.back() : whole;
    for (int i = 0; i < 3; ++i) {
      widths.push_back(std::uniform_real_distribution<float>(0, std::isinf(span) ? 400.0f : span * 1.1f)(rng));
    }
    for (const float w : widths) {
      std::string want = kept[0];
      const auto at_width = fast.layout_inner(text, font.size, w, 0, 1.2f, false, font.family, 400, false, false, 0,
                                              0, true, "", "", 100);
      if (at_width.lines().size() == 1) {
        want = text;
      } else {
        for (std::size_t k = kept.size(); k-- > 1;) {
          if (widths_of[k] <= w) {
            want = kept[k];
            break;
          }
        }
      }
      for (Typesetter* t : {&fast, &full}) {
        const std::size_t shaped = t->shapings();
        const auto l = t->layout_clamped(text, font.size, w, 0, 1.2f, false, font.family, 400, 1, true, false,
                                         false, 0, 0, true, "", "", 100);
        const auto where = [&] {
          return testing::Message() << "seed " << seed << ", text " << n << " \"" << text << "\" in "
                                    << font.family.value_or("the default family") << " " << font.size
                                    << " at width " << w << (t == &full ? ", shortcuts off" : "");
        };
        EXPECT_EQ(l.text(), want) << where();
        EXPECT_LE(t->shapings() - shaped, shapings_bound(kept.size())) << where();
      }
    }
    if (n % 16 == 15) full.font_context_mut();  // empties its caches now and then
  }
}

}  // namespace clamp_model

// Seed 56, 150 texts of many scripts, each at about a dozen widths.
TEST(TypesetterTest, OneLineClampsKeepTheLongestPrefixThatFits) {
  clamp_model::expect_clamps_keep_the_longest_fitting_prefix(56, 150, clamp_model::random_text);
}

// Seed 66, 40 texts of runs of characters that take no room or control the
// text, between letters of many scripts.
TEST(TypesetterTest, OneLineClampsOverSilentRunsKeepTheLongestPrefixThatFits) {
  clamp_model::expect_clamps_keep_the_longest_fitting_prefix(66, 40, clamp_model::random_silent_text);
}

// The same at length: ORMEL_CLAMP_MODEL_TEXTS texts (20,000 by default) from
// seed 5600; run by hand with --gtest_also_run_disabled_tests.
TEST(TypesetterTest, DISABLED_ManyOneLineClampsKeepTheLongestPrefixThatFits) {
  const char* count = std::getenv("ORMEL_CLAMP_MODEL_TEXTS");
  clamp_model::expect_clamps_keep_the_longest_fitting_prefix(5600, count ? std::atoi(count) : 20000,
                                                             clamp_model::random_text);
}

// The same over silent runs: ORMEL_CLAMP_MODEL_TEXTS texts (2,000 by
// default) from seed 6600.
TEST(TypesetterTest, DISABLED_ManyOneLineClampsOverSilentRunsKeepTheLongestPrefixThatFits) {
  const char* count = std::getenv("ORMEL_CLAMP_MODEL_TEXTS");
  clamp_model::expect_clamps_keep_the_longest_fitting_prefix(6600, count ? std::atoi(count) : 2000,
                                                             clamp_model::random_silent_text);
}

// A name with a long run of clusters that take no room, cut inside the run:
// 20 "M", 4,000 of one such cluster and 20 "M" at 17 px, at the width of
// 20 "M" and "…" less 1, keep 19 "M" and "…" (the run adds no room to the
// 20th), found by shaping a few prefixes, not one per cluster of the run;
// measured, and with the shortcuts off, the same. At the width of 20 "M"
// and "…" the run is kept whole up to where the "M" resume.
TEST(TypesetterTest, OneLineCutsStepOverRunsOfClustersWithoutRoom) {
  const std::string m20(20, 'M');
  const std::string silent[] = {"\u200B", "\u200E", "\u200F", "\u2060", "\uFEFF", "\u00AD",
                                "\x01",   "\x1F",   "\u2064", "\u061C", std::string(1, '\0')};
  for (const bool shortcuts : {true, false}) {
    for (const std::string& z : silent) {
      std::string run;
      for (int i = 0; i < 4000; ++i) run += z;
      const std::string text = m20 + run + m20;
      Typesetter t;
      t.set_build_shortcuts(shortcuts);
      const float fit =
          t.layout(m20 + "\u2026", 17, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0).width();
      for (const auto& [w, want] : {std::pair{fit - 1, std::string(19, 'M') + "\u2026"},
                                    std::pair{fit, m20 + run + "\u2026"}}) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(static_cast<unsigned char>(z[0])) << " ("
                                        << z.size() << " bytes), width " << w << (shortcuts ? "" : ", shortcuts off"));
        std::size_t shaped = t.shapings();
        const auto l = t.layout_clamped(text, 17, w, 0, 1.2f, false, std::nullopt, 400, 1, true, false, false, 0, 0,
                                        true, "", "", 100);
        // Compared as a flag: the texts are too long to print.
        EXPECT_TRUE(l.text() == want) << l.text().size() << " bytes kept, " << want.size() << " wanted";
        EXPECT_LE(t.shapings() - shaped, 40u) << "layout_clamped";
        shaped = t.shapings();
        // Another width each time, as a resize asks.
        for (const float dw : {0.0f, 0.25f, 0.5f}) {
          const auto e = t.measure_clamped(text, 17, w + dw, 0, 1.2f, false, std::nullopt, 400, 1, true, false,
                                           false, 0, 0, true, "", "", 100);
          if (dw == 0) {
            EXPECT_EQ(e, sorvane_text::text_extent(l));
          }
        }
        EXPECT_LE(t.shapings() - shaped, 3 * 40u) << "measure_clamped";
      }
    }
  }
}

TEST(TypesetterTest, SpansOutOfRangeAndExplicitFalse) {
  Typesetter& t = ts();
  const std::string text = "abc def";
  const sorvane_text::RunBrush black{0, 0, 0, 1};
  const auto spans = [&](std::vector<sorvane_text::TextSpan> s, bool italic = false) {
    return t.layout_spans(text, 16, black, 400, 1.2f, italic, std::nullopt, false, false, s, std::nullopt, 0);
  };
  const auto reference = spans({});
  const auto same_as_reference = [&](const sorvane_text::Layout& l) {
    if (l.lines()[0].runs.size() != reference.lines()[0].runs.size()) return false;
    return l.width() == reference.width() && l.lines()[0].runs[0].font_size == 16 &&
           !l.lines()[0].runs[0].underline;
  };
  sorvane_text::TextSpan past{};
  past.size = 30, past.underline = true, past.start = 4, past.end = 99;
  sorvane_text::TextSpan empty{};
  empty.size = 30, empty.underline = true, empty.start = 2, empty.end = 2;
  sorvane_text::TextSpan reversed{};
  reversed.size = 30, reversed.start = 5, reversed.end = 1;
  EXPECT_TRUE(same_as_reference(spans({past})));
  EXPECT_TRUE(same_as_reference(spans({empty})));
  EXPECT_TRUE(same_as_reference(spans({reversed})));
  // A valid span styles its range only.
  sorvane_text::TextSpan big{};
  big.size = 30, big.color = sorvane_text::RunBrush{1, 0, 0, 1}, big.start = 4, big.end = 7;
  const auto styled = spans({big});
  const auto& runs = styled.lines()[0].runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].font_size, 30);
  EXPECT_EQ(runs[1].brush, (richtext::Brush{1, 0, 0, 1}));
  EXPECT_EQ(runs[0].brush, (richtext::Brush{0, 0, 0, 1}));
  // A span's locale reaches the layout as a style of its own range (it
  // chooses fallback fonts and the shaping language there).
  sorvane_text::TextSpan japanese{};
  japanese.locale = "ja", japanese.start = 4, japanese.end = 7;
  const auto localised = spans({japanese});
  ASSERT_EQ(localised.lines()[0].runs.size(), 2u);
  EXPECT_EQ(localised.lines()[0].runs[1].text_start, 4u);
  EXPECT_EQ(localised.width(), reference.width());
  // italic = false inside an italic text is upright.
  sorvane_text::TextSpan upright{};
  upright.italic = false, upright.start = 0, upright.end = 3;
  const auto mixed = spans({upright}, true);
  const auto slant = [](const richtext::GlyphRun& r) {
    for (const auto& v : r.variations) {
      if (v.tag == richtext::make_tag('s', 'l', 'n', 't')) return v.value;
    }
    return 0.0f;
  };
  ASSERT_EQ(mixed.lines()[0].runs.size(), 2u);
  EXPECT_EQ(slant(mixed.lines()[0].runs[0]), 0.0f);
  EXPECT_LT(slant(mixed.lines()[0].runs[1]), 0.0f);
}

TEST(TypesetterTest, ColourRunsSkipBadRangesAndNeverWrap) {
  Typesetter& t = ts();
  const std::string text = "uno dos tres cuatro";
  const std::vector<sorvane_text::ColorRun> runs{{0, 3, {1, 0, 0, 1}}, {4, 99, {0, 1, 0, 1}}, {8, 8, {0, 0, 1, 1}}};
  const auto l = t.layout_runs(text, 16, {0, 0, 0, 1}, runs, 0, 1.2f, 400, false, false, std::nullopt);
  ASSERT_EQ(l.lines().size(), 1u);
  const auto& r = l.lines()[0].runs;
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].brush, (richtext::Brush{1, 0, 0, 1}));
  EXPECT_EQ(r[0].text_end, 3u);
  EXPECT_EQ(r[1].brush, (richtext::Brush{0, 0, 0, 1}));
}

TEST(TypesetterTest, WidthsAndMeasure) {
  Typesetter t;
  EXPECT_EQ(sorvane_text::text_width_with(t, "", 16), 0);
  EXPECT_EQ(t.builds(), 0u);  // nothing laid out for the empty text
  EXPECT_EQ(sorvane_text::text_width_with(t, "hola  ", 16), sorvane_text::text_width_with(t, "hola", 16));
  EXPECT_GT(sorvane_text::text_width_with(t, "hola", 16), 20);
  float other_thread = -1;
  std::thread th([&] { other_thread = sorvane_text::text_width("hola", 16); });
  th.join();
  EXPECT_EQ(other_thread, sorvane_text::text_width_with(t, "hola", 16));
  EXPECT_EQ(sorvane_text::text_width("hola", 16), other_thread);
  sorvane_text::TextBlock block;
  block.text = "uno dos tres";
  block.max_width = 60;
  const auto [w, h] = sorvane_text::measure(t, block);
  const auto l = sorvane_text::layout_block(t, block);
  EXPECT_EQ(w, l.width());
  EXPECT_EQ(h, l.height());
  EXPECT_GT(l.lines().size(), 1u);
}

// What the compositor relies on: text measured at its natural width and
// then painted at that width plus one keeps its lines, and what is drawn
// spans exactly the measured box.
TEST(TypesetterTest, MeasuringAgreesWithPainting) {
  Typesetter& t = ts();
  const char* texts[] = {"disponible", "en mano de otro", "\u23F0 vencido", "retirado del común",
                         "ormel · el común", "Tomar", "uno dos tres cuatro cinco seis siete", "مرحبا بالعالم"};
  for (const char* text : texts) {
    for (std::uint8_t align : {0, 1, 2}) {
      const auto natural = t.layout_clamped(text, 15, std::nullopt, align, 1.2f, false, std::nullopt, 400,
                                            std::nullopt, false, false, false, 0, 0, false, "", "", 100);
      const float w = natural.full_width();
      const auto painted = t.layout_clamped(text, 15, w + 1, align, 1.2f, false, std::nullopt, 400, std::nullopt,
                                            false, false, false, 0, 0, false, "", "", 100);
      EXPECT_EQ(painted.lines().size(), natural.lines().size()) << text;
      EXPECT_EQ(painted.height(), natural.height()) << text;
      float lo = 1e9f, hi = -1e9f;
      for (const auto& line : painted.lines()) {
        for (const auto& c : line.clusters) {
          lo = std::min(lo, c.x0);
          hi = std::max(hi, c.x1);
        }
      }
      EXPECT_NEAR(hi - lo, w, 0.01) << text;
      EXPECT_GE(lo, -0.01) << text;
      EXPECT_LE(hi, w + 1 + 0.01) << text;
    }
  }
}

}  // namespace

namespace {

TEST(TypesetterTest, AlignmentCodes) {
  Typesetter& t = ts();
  const float w = sorvane_text::text_width_with(t, "hola", 16);
  struct Case {
    std::uint8_t code;
    std::optional<float> max;
    float offset;
  } cases[] = {
      {0, 100, 0}, {1, 100, (100 - w) / 2}, {2, 100, 100 - w}, {3, 100, 0}, {9, 100, 0}, {1, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto l = t.layout("hola", 16, c.max, c.code, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
    EXPECT_NEAR(l.lines()[0].metrics.offset, c.offset, 0.001) << int(c.code);
  }
}

// Symbols Inter lacks come from DejaVu Sans, the common script's fallback,
// before any other font of the system that has them.
TEST(TypesetterTest, CommonScriptSymbolsFallToDejaVu) {
  Typesetter& t = ts();
  const auto l = plain(t, "a\u266B\u2603");
  const auto dejavu = t.font_context_mut().match("DejaVu Sans", {});
  const auto inter = t.font_context_mut().match("Inter", {});
  ASSERT_EQ(l.lines()[0].runs.size(), 2u);
  EXPECT_TRUE(l.lines()[0].runs[0].font == *inter);
  EXPECT_TRUE(l.lines()[0].runs[1].font == *dejavu);
  for (const auto& g : l.lines()[0].runs[1].glyphs) EXPECT_NE(g.id, 0u);
}

}  // namespace

namespace {

// The build shortcuts (faces remembered within a layout, texts of
// one-character clusters left unsegmented, the emoji pre-check) change no
// layout: plain, rich and colour-run layouts of a table of mixed-script
// texts equal those of a typesetter without them.
TEST(TypesetterTest, BuildShortcutsChangeNoLayout) {
  Typesetter fast;
  Typesetter full;
  full.set_build_shortcuts(false);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"a label", "disponible \u00B7 objeto 12"},
      {"an overdue label", "\u23F0 vencido \u00B7 objeto 7"},
      {"symbols from the common-script fallback", "5 \u2192 6 \u2713 \u00BD \u2122"},
      {"Hebrew with punctuation", "\u05E9\u05DC\u05D5\u05DD, \u05E2\u05D5\u05DC\u05DD 42!"},
      {"Arabic between Latin", "uno \u0645\u0631\u062D\u0628\u0627\u060C \u0639\u0627\u0644\u0645 dos"},
      {"Han and Kana", "\u76F4\u9AA8\u3072\u3089\u304C\u306A"},
      {"emoji sequences", "\U0001F1EA\U0001F1F8 \U0001F468\u200D\U0001F469 1\uFE0F\u20E3 \U0001F44D\U0001F3FD"},
      {"a text-default symbol with and without a selector", "\u263A \u263A\uFE0F \u231A\uFE0E"},
      {"combining marks, a tab and two paragraphs", "e\u0301 n\u0303\tx\n\u05D0\u05D1 end"},
      {"an invalid byte", "ab\xff" "cd"},
      {"empty", ""},
      {"white space only", "  \t \u00A0 "},
      {"Latin-1 with a soft hyphen and a no-break space", "caf\u00E9\u00A0cr\u00E8me br\u00FBl\u00E9e\u00ADs \u00BF\u00D7?"},
      {"marks below the first face lacks, on Latin letters", "x\u0320 y\u0331 \u00E1\u031F"},
      {"CR LF, a lone CR and controls", "a\r\nb\rc\x01" "d\x7f" "e"},
      {"one common character in runs of two scripts", "a\u300Aa \u05E9\u300A\u05E9 \u00BF\u05E9\u00BF"},
  };
  const std::vector<sorvane_text::ColorRun> runs{{0, 3, {1, 0, 0, 1}}};
  for (const auto& c : cases) {
    const auto plain_of = [&](Typesetter& t, bool italic, std::optional<std::string_view> family, float weight) {
      return t.layout(c.text, 14, 150.0f, 0, 1.2f, italic, family, weight, false, false, 0, 0);
    };
    EXPECT_TRUE(plain_of(fast, false, std::nullopt, 400) == plain_of(full, false, std::nullopt, 400)) << c.name;
    EXPECT_TRUE(plain_of(fast, true, std::nullopt, 700) == plain_of(full, true, std::nullopt, 700)) << c.name;
    EXPECT_TRUE(plain_of(fast, false, "Liberation Mono", 400) == plain_of(full, false, "Liberation Mono", 400))
        << c.name;
    const std::size_t n = c.text.size();
    const std::vector<sorvane_text::TextSpan> spans{
        {.weight = 700.0f, .start = 0, .end = n / 2},
        {.family = "serif", .italic = true, .locale = "ja", .start = n / 3, .end = n},
    };
    const auto rich_of = [&](Typesetter& t) {
      return t.layout_spans(c.text, 14, {0, 0, 0, 1}, 400, 1.2f, false, std::nullopt, false, false, spans, 150.0f, 0);
    };
    EXPECT_TRUE(rich_of(fast) == rich_of(full)) << c.name << ", spans";
    const auto runs_of = [&](Typesetter& t) {
      return t.layout_runs(c.text, 14, {0, 0, 1, 1}, runs, 0, 1.2f, 400, false, false, std::nullopt);
    };
    EXPECT_TRUE(runs_of(fast) == runs_of(full)) << c.name << ", colour runs";
  }
}


// A text is shaped once for every width and alignment it is laid out at,
// and a clamped text is kept with its clamp: what a warm typesetter hands
// out equals what one with emptied caches builds from scratch, in any order
// of the calls.
TEST(TypesetterTest, LayoutsFromTheCachesEqualFreshOnes) {
  Typesetter warm;
  Typesetter cold;
  const char* texts[] = {"objeto 1234 · disponible", "uno dos tres cuatro cinco seis siete ocho",
                         "\u23F0 vencido \u00B7 objeto 7", "\u05E9\u05DC\u05D5\u05DD, \u05E2\u05D5\u05DC\u05DD 42!"};
  const std::optional<float> widths[] = {std::nullopt, 0.0f, 61.5f, 140.0f, 2000.0f};
  const std::optional<std::uint32_t> clamps[] = {std::nullopt, 1, 2};
  for (int round = 0; round < 2; ++round) {
    for (const char* text : texts) {
      for (const bool anywhere : {false, true}) {
        for (const auto& max_width : widths) {
          for (const std::uint8_t align : {0, 1, 2, 3}) {
            for (const auto& clamp : clamps) {
              for (const bool ellipsis : {false, true}) {
                const auto lay = [&](Typesetter& t) {
                  return t.layout_clamped(text, 15, max_width, align, 1.2f, false, std::nullopt, 400, clamp,
                                          ellipsis, false, false, 0, 0, anywhere, "", "", 100);
                };
                const auto got = lay(warm);
                cold.font_context_mut();  // empties its caches
                const auto want = lay(cold);
                EXPECT_TRUE(got == want) << text << " width " << max_width.value_or(-1) << " align " << int(align)
                                         << " clamp " << clamp.value_or(0) << " ellipsis " << ellipsis;
                EXPECT_EQ(got.text(), want.text());
                EXPECT_EQ(got.width(), want.width());
                EXPECT_EQ(got.full_width(), want.full_width());
                EXPECT_EQ(got.height(), want.height());
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// The extents the measure gives without making layouts, and the layouts
// made with the shortcuts (a width no line reaches past is not searched for
// break opportunities, a clamp is found on extents), against the layouts of
// the full path, from a typesetter without shortcuts whose caches are
// emptied before each one: to the bit, at widths below, at and above each
// text's natural width, for every alignment and clamp.
TEST(TypesetterTest, MeasuredExtentsEqualTheLayouts) {
  Typesetter warm;
  Typesetter cold;
  cold.set_build_shortcuts(false);
  const char* texts[] = {"objeto 1004",
                         "en tu mano \u00B7 \u23F0 vencido",
                         "uno dos tres cuatro cinco seis siete ocho",
                         "hola   ",
                         "primera l\u00EDnea\nsegunda\n",
                         "\u05E9\u05DC\u05D5\u05DD, \u05E2\u05D5\u05DC\u05DD 42!",
                         "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                         ""};
  const std::optional<std::uint32_t> clamps[] = {std::nullopt, 0, 1, 2};
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  for (const char* text : texts) {
    for (const float spacing : {0.0f, -3.0f}) {
      const auto natural = cold.layout_clamped(text, 15, std::nullopt, 0, 1.2f, false, std::nullopt, 400,
                                               std::nullopt, false, false, false, spacing, 0, false, "", "", 100);
      const float n = natural.width();
      const std::optional<float> widths[] = {std::nullopt,
                                             0.0f,
                                             n / 3,
                                             n - 1,
                                             n,
                                             n + 1,
                                             natural.full_width(),
                                             1e30f,
                                             std::numeric_limits<float>::infinity(),
                                             std::numeric_limits<float>::quiet_NaN()};
      for (int round = 0; round < 2; ++round) {
        for (const bool anywhere : {false, true}) {
          for (const auto& max_width : widths) {
            for (const std::uint8_t align : {0, 1, 2, 3}) {
              for (const auto& clamp : clamps) {
                for (const bool ellipsis : {false, true}) {
                  const auto got =
                      warm.measure_clamped(text, 15, max_width, align, 1.2f, false, std::nullopt, 400, clamp,
                                           ellipsis, false, false, spacing, 0, anywhere, "", "", 100);
                  cold.font_context_mut();  // empties its caches
                  const auto want =
                      cold.layout_clamped(text, 15, max_width, align, 1.2f, false, std::nullopt, 400, clamp,
                                          ellipsis, false, false, spacing, 0, anywhere, "", "", 100);
                  const auto where = [&] {
                    return std::string(text) + " spacing " + std::to_string(spacing) + " width " +
                           std::to_string(max_width.value_or(-1)) + " align " + std::to_string(align) + " clamp " +
                           std::to_string(clamp.value_or(99)) + " ellipsis " + std::to_string(ellipsis) +
                           " anywhere " + std::to_string(anywhere) + " round " + std::to_string(round);
                  };
                  EXPECT_EQ(bits(got.width), bits(want.width())) << where();
                  EXPECT_EQ(bits(got.full_width), bits(want.full_width())) << where();
                  EXPECT_EQ(bits(got.height), bits(want.height())) << where();
                  const auto fast =
                      warm.layout_clamped(text, 15, max_width, align, 1.2f, false, std::nullopt, 400, clamp,
                                          ellipsis, false, false, spacing, 0, anywhere, "", "", 100);
                  // A line aligned within an infinite width lies at infinity, where
                  // its run's advance is NaN and equals nothing: only the sizes are
                  // compared there.
                  if (!max_width || !std::isinf(*max_width)) {
                    EXPECT_TRUE(fast == want) << where();
                  }
                  EXPECT_EQ(bits(fast.width()), bits(want.width())) << where();
                  EXPECT_EQ(bits(fast.height()), bits(want.height())) << where();
                }
              }
            }
          }
        }
      }
    }
  }
}

// The measure's cache is keyed on every input but the alignment (other
// than justified, which stretches lines): an unchanged input, or another
// alignment, is served from it; another width or clamp is measured anew.
TEST(TypesetterTest, MeasureCacheServesUnchangedInputs) {
  Typesetter t;
  const auto measure = [&](std::optional<float> max_width, std::uint8_t align, std::optional<std::uint32_t> clamp) {
    return t.measure_clamped("objeto 1004 disponible", 17, max_width, align, 1.2f, false, std::nullopt, 400, clamp,
                             true, false, false, 0, 0, true, "", "", 100);
  };
  const auto first = measure(40, 1, 1);
  EXPECT_EQ(t.measures(), 1u);
  EXPECT_EQ(measure(40, 1, 1), first);
  EXPECT_EQ(measure(40, 0, 1), first);
  EXPECT_EQ(measure(40, 2, 1), first);
  EXPECT_EQ(t.measures(), 1u);
  EXPECT_EQ(t.builds(), 0u);  // only the shaping cache is used; no layout is made
  measure(41, 1, 1);
  EXPECT_EQ(t.measures(), 2u);
  measure(40, 1, 2);
  EXPECT_EQ(t.measures(), 3u);
  measure(std::nullopt, 1, 1);
  EXPECT_EQ(t.measures(), 4u);
  t.font_context_mut();
  EXPECT_EQ(measure(40, 1, 1), first);
  EXPECT_EQ(t.measures(), 5u);
}

// The prefixes a one-line cut tries are shaped apart from the texts laid
// out: frames of a live resize of a window of a label and 200 cut names
// try over a thousand new prefixes each, yet the label and the names are
// still shaped when they are laid out at the next frame's width.
TEST(TypesetterTest, TheTextsACutTriesLeaveTheShapedTextsInTheCache) {
  Typesetter t;
  const std::string label = "disponible \u00B7 objeto 12";
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i)
    names.push_back(std::to_string(i) + " Taladropercutorinalambricoconmaletinybrocasparahormigonmaderayacero");
  const auto frame = [&](float w) {
    plain(t, label, w);
    for (const auto& name : names) {
      t.layout_clamped(name, 17, w, 1, 1.2f, false, std::nullopt, 400, 1, true, false, false, 0, 0, true, "", "",
                       100);
    }
  };
  std::size_t shaped = 0;
  for (const float w : {300.0f, 390.0f, 480.0f, 570.0f}) {
    shaped = t.shapings();
    frame(w);
  }
  ASSERT_GT(t.shapings() - shaped, 1024u) << "a frame shapes more texts than both generations hold";
  shaped = t.shapings();
  const std::size_t hits = t.shaped_hits();
  plain(t, label, 660);
  for (const auto& name : names)
    t.layout_inner(name, 17, 660, 1, 1.2f, false, std::nullopt, 400, false, false, 0, 0, true, "", "", 100);
  EXPECT_EQ(t.shapings(), shaped);
  EXPECT_EQ(t.shaped_hits(), hits + 1 + names.size());
}

}  // namespace
