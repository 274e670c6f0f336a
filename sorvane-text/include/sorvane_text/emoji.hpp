#pragma once
// Emoji presentation: the byte ranges of a text that are shown as colour
// emoji, found before layout so that they fall to the emoji family even
// where the surrounding family has glyphs for the same code points.

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "richtext/layout.hpp"

namespace sorvane_text {

namespace emoji {
// Whether the code point has default emoji presentation (the table's 81
// closed ranges, bounds included).
bool presentacion_emoji(char32_t cp);
}  // namespace emoji

// A byte range (start, end exclusive) of a text.
using RangoEmoji = std::pair<std::size_t, std::size_t>;

// The emoji ranges of a UTF-8 text, in text order; adjacent emoji clusters
// form one range.
std::vector<RangoEmoji> rangos_emoji(std::string_view text);

// Sets the emoji generic family on every emoji range of `text`.
void empujar_familia_emoji(richtext::RangedBuilder& builder, std::string_view text);

}  // namespace sorvane_text
