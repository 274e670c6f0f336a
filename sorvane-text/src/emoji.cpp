/*
 * Finds which byte ranges of a UTF-8 text are shown as colour emoji and pushes the emoji family
 * onto them in a layout builder. A cheap scan of the bytes first rules out texts that cannot hold
 * an emoji, and the rest are split into clusters. Each cluster is judged by the presentation the
 * segmenter gives it, with the sorted range table deciding the default cases. Nothing is kept
 * between calls.
 */
#include "sorvane_text/emoji.hpp"

#include <algorithm>
#include <array>

#include "richtext/clusters.hpp"
#include "richtext/utf8.hpp"

namespace sorvane_text {
namespace emoji {
namespace {

// Both bounds are included. The binary search needs the table sorted by `lo` and free of overlaps.
struct Range {
  char32_t lo, hi;
};

// Code points with default emoji presentation. This table decides, not the
// character database of the segmenter, which predates some of them.
constexpr std::array<Range, 81> kTable{{
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9AF}, {0x1F9B4, 0x1F9FF},
    {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA89}, {0x1FA8F, 0x1FAC6}, {0x1FACE, 0x1FADC}, {0x1FADF, 0x1FAE9},
    {0x1FAF0, 0x1FAF8},
}};

}  // namespace

bool presentacion_emoji(char32_t cp) {
  // Finds the first range starting above `cp`, so the one before it is the only candidate. For
  // 0x23EA that is 0x23E9 to 0x23EC, a match; 0x23ED gets the same range but lies past its `hi`.
  // Below 0x231A there is no earlier range.
  auto it = std::upper_bound(kTable.begin(), kTable.end(), cp, [](char32_t c, const Range& r) { return c < r.lo; });
  return it != kTable.begin() && cp <= std::prev(it)->hi;
}

}  // namespace emoji

namespace {

// The end of the text counts as a boundary; an index past it is refused before the call.
bool is_boundary(std::string_view s, std::size_t i) {
  return i <= s.size() && richtext::floor_char_boundary(s, i) == i;
}

// Whether some character of s[start, end) is in the table.
bool any_in_table(std::string_view s, std::size_t start, std::size_t end) {
  // `start` must be on a character boundary, since decoding begins there. An empty range gives
  // false.
  for (std::size_t i = start; i < end;) {
    const auto c = richtext::decode_char(s, i);
    if (emoji::presentacion_emoji(c.cp)) return true;
    i += c.len;
  }
  return false;
}

}  // namespace

bool puede_tener_emoji(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Every candidate is at U+200D or above, whose UTF-8 lead byte is at
    // least 0xE2: the bytes below it are skipped without decoding.
    if (static_cast<unsigned char>(text[i]) < 0xE2) {
      // Stepping one byte is enough even inside a character: UTF-8 continuation bytes are at most
      // 0xBF, so they are skipped too and never taken for a lead byte.
      ++i;
      continue;
    }
    const auto c = richtext::decode_char(text, i);
    if (c.cp == 0x200D || c.cp == 0x20E3 || c.cp == 0xFE0F || emoji::presentacion_emoji(c.cp)) return true;
    i += c.len;
  }
  return false;
}

std::vector<RangoEmoji> rangos_emoji(std::string_view text, bool precomprobar) {
  std::vector<RangoEmoji> out;
  if (precomprobar && !puede_tener_emoji(text)) return out;
  for (const auto& c : richtext::segment_clusters(text)) {
    bool is_emoji = false;
    // An explicit emoji presentation wins without the table, and an explicit text one loses even
    // if the table holds the character.
    switch (c.presentation) {
      case richtext::EmojiPresentation::Emoji: is_emoji = true; break;
      case richtext::EmojiPresentation::Default:
        is_emoji = c.start <= c.end && is_boundary(text, c.start) && is_boundary(text, c.end) &&
                   any_in_table(text, c.start, c.end);
        break;
      case richtext::EmojiPresentation::None:
      case richtext::EmojiPresentation::Text: break;
    }
    if (!is_emoji) continue;
    // Clusters that touch are merged: (0, 4) and (4, 8) become (0, 8), while a space between them
    // keeps two ranges.
    if (!out.empty() && out.back().second == c.start) {
      out.back().second = c.end;
    } else {
      out.emplace_back(c.start, c.end);
    }
  }
  return out;
}

void empujar_familia_emoji(richtext::RangedBuilder& builder, std::string_view text, bool precomprobar) {
  for (const auto& [start, end] : rangos_emoji(text, precomprobar)) {
    // The offsets are bytes of `text`, so the builder must cover that same text.
    builder.push(richtext::FontFamily{"emoji"}, start, end);
  }
}

}  // namespace sorvane_text
