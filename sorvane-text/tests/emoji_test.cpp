/*
 * Tests emoji detection at three levels: the byte ranges rangos_emoji finds in a text, the
 * puede_tener_emoji pre-check that can spare a text the segmenting, and the presentacion_emoji
 * table of single code points. The range cases run with the pre-check and without it. A sweep over
 * code points then holds the pre-check to the segmenter's own answer, so a wrong skip shows up as
 * a failure.
 */
#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <sstream>
#include <string>
#include <vector>

#include "sorvane_text/emoji.hpp"

namespace {

using sorvane_text::RangoEmoji;
using sorvane_text::rangos_emoji;

TEST(Emoji, RangesOfTexts) {
  struct Case {
    const char* name;
    std::string text;
    // Half-open byte offsets, not characters: U+23F0 takes three bytes in UTF-8, so two of them
    // around a space give {0, 3} and {4, 7}.
    std::vector<RangoEmoji> want;
  } cases[] = {
      {"empty", "", {}},
      {"no emoji", "hola, común 123 ©", {}},
      {"adjacent emoji merge", "\u23F0\u23F0", {{0, 6}}},
      {"separated emoji stay apart", "\u23F0 \u23F0", {{0, 3}, {4, 7}}},
      {"emoji inside text", "a\u23F0b", {{1, 4}}},
      {"watch alone", "\u231A", {{0, 3}}},
      {"watch with text selector", "\u231A\uFE0E", {}},
      {"smiley outside the table", "\u263A", {}},
      {"smiley with emoji selector", "\u263A\uFE0F", {{0, 6}}},
      {"flag", "\U0001F1EA\U0001F1F8", {{0, 8}}},
      {"ZWJ family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", {{0, 18}}},
      {"keycap", "1\uFE0F\u20E3", {{0, 7}}},
      {"keycap without selector", "#\u20E3", {{0, 4}}},
      {"skin tone modifier", "\U0001F44D\U0001F3FD", {{0, 8}}},
      {"overdue mark", "\u23F0 vencido", {{0, 3}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rangos_emoji(c.text), c.want) << c.name;
    EXPECT_EQ(rangos_emoji(c.text, false), c.want) << c.name << ", segmented without the pre-check";
  }
}

// The pre-check only skips texts that the segmenter finds no emoji in:
// every code point of the blocks where emoji, their selectors, joiners,
// keycaps, tags and text-default symbols live (and a sample of the rest),
// alone, after a keycap base and doubled.
TEST(Emoji, ThePreCheckNeverHidesAnEmoji) {
  // The macro checks neither the code point nor the room left; four bytes hold the longest UTF-8
  // form, and the loop below keeps surrogates away from it.
  const auto utf8 = [](char32_t c) {
    char buf[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));
    return std::string(buf, static_cast<std::size_t>(n));
  };
  const std::pair<char32_t, char32_t> blocks[] = {
      {0x00, 0x2FF},     {0x2000, 0x2BFF},  {0x3000, 0x303F},  {0x3290, 0x329F}, {0xFE00, 0xFE0F},
      {0x1F000, 0x1FAFF}, {0xE0000, 0xE007F}, {0x300, 0x10FFFF},
  };
  for (const auto& [lo, hi] : blocks) {
    const char32_t step = hi - lo > 0x10000 ? 97 : 1;  // the last block: a sample
    for (char32_t c = lo; c <= hi; c += step) {
      // Surrogates have no valid UTF-8 form, and the sampled last block runs across them.
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::string one = utf8(c);
      // Doubling matters for regional indicators, which form a flag only in pairs.
      for (const std::string& text : {one, "#" + one, one + one}) {
        // A yes from the pre-check only means that the text gets segmented, so just the texts it
        // would skip can hide an emoji.
        if (sorvane_text::puede_tener_emoji(text)) continue;
        EXPECT_TRUE(rangos_emoji(text, false).empty()) << std::hex << "U+" << static_cast<unsigned>(c);
      }
    }
  }
  // The candidates are found, and texts without one are not segmented.
  for (const char* t : {"\u200D", "a\u20E3", "\uFE0F", "\u23F0", "\U0001F1EA", "\U0001F3FD"}) {
    EXPECT_TRUE(sorvane_text::puede_tener_emoji(t)) << t;
  }
  EXPECT_FALSE(sorvane_text::puede_tener_emoji("disponible · objeto 12 © \u2122 \xff"));
}

TEST(Emoji, InvalidBytesAreNeverEmoji) {
  EXPECT_TRUE(rangos_emoji("\xF0\x9F\x98").empty());  // a truncated emoji
  // The stray byte still counts in the offsets, which moves the emoji from 0 to 1.
  EXPECT_EQ(rangos_emoji("\xff\u23F0"), (std::vector<RangoEmoji>{{1, 4}}));
}

// The table checked code point by code point against its listing.
TEST(Emoji, DefaultPresentationTableHasTheEightyOneRanges) {
  const char* listing =
      "231A-231B 23E9-23EC 23F0 23F3 25FD-25FE 2614-2615 2648-2653 267F 2693 26A1 26AA-26AB 26BD-26BE "
      "26C4-26C5 26CE 26D4 26EA 26F2-26F3 26F5 26FA 26FD 2705 270A-270B 2728 274C 274E 2753-2755 2757 "
      "2795-2797 27B0 27BF 2B1B-2B1C 2B50 2B55 1F004 1F0CF 1F18E 1F191-1F19A 1F1E6-1F1FF 1F201 1F21A 1F22F "
      "1F232-1F236 1F238-1F23A 1F250-1F251 1F300-1F320 1F32D-1F335 1F337-1F37C 1F37E-1F393 1F3A0-1F3CA "
      "1F3CF-1F3D3 1F3E0-1F3F0 1F3F4 1F3F8-1F43E 1F440 1F442-1F4FC 1F4FF-1F53D 1F54B-1F54E 1F550-1F567 "
      "1F57A 1F595-1F596 1F5A4 1F5FB-1F64F 1F680-1F6C5 1F6CC 1F6D0-1F6D2 1F6D5-1F6D7 1F6DC-1F6DF "
      "1F6EB-1F6EC 1F6F4-1F6FC 1F7E0-1F7EB 1F7F0 1F90C-1F93A 1F93C-1F945 1F947-1F9AF 1F9B4-1F9FF "
      "1FA70-1FA7C 1FA80-1FA89 1FA8F-1FAC6 1FACE-1FADC 1FADF-1FAE9 1FAF0-1FAF8";
  std::vector<bool> want(0x110000, false);
  std::istringstream in(listing);
  std::string item;
  int ranges = 0;
  while (in >> item) {
    const auto dash = item.find('-');
    const unsigned long lo = std::stoul(item.substr(0, dash), nullptr, 16);
    // An item without a dash is a single code point: substr up to npos takes it whole, and hi
    // equals lo.
    const unsigned long hi = dash == std::string::npos ? lo : std::stoul(item.substr(dash + 1), nullptr, 16);
    for (unsigned long c = lo; c <= hi; ++c) want[c] = true;
    ++ranges;
  }
  // Guards the listing itself: an item lost or split while editing stops the test before the
  // comparison.
  ASSERT_EQ(ranges, 81);
  int mismatches = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    // The counter moves only on a mismatch; the first nine are printed and the rest only counted.
    if (sorvane_text::emoji::presentacion_emoji(c) != want[c] && ++mismatches < 10) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
