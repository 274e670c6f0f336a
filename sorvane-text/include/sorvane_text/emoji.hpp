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

// Whether the text holds a character without which no cluster is an emoji
// cluster: U+200D, U+20E3, U+FE0F or one of the table's (which holds the
// regional indicators and the skin-tone modifiers).
bool puede_tener_emoji(std::string_view text);

// The emoji ranges of a UTF-8 text, in text order; adjacent emoji clusters
// form one range. A text for which `puede_tener_emoji` is false is not
// segmented, unless `precomprobar` is off (for tests and benchmarks that
// compare the two).
std::vector<RangoEmoji> rangos_emoji(std::string_view text, bool precomprobar = true);

// Sets the emoji generic family on every emoji range of `text`.
void empujar_familia_emoji(richtext::RangedBuilder& builder, std::string_view text, bool precomprobar = true);

}  // namespace sorvane_text
