#pragma once
// UTF-8 stepping as the layout engine does it: an invalid byte is one
// character of its own (U+FFFD), so byte offsets always stay exact.

#include <cstddef>
#include <string_view>

namespace richtext {

struct DecodedChar {
  char32_t cp;      // U+FFFD for an invalid byte
  std::size_t len;  // bytes taken, at least 1
};
// The character starting at byte i (i < s.size()).
DecodedChar decode_char(std::string_view s, std::size_t i);

// The character boundary at or before / at or after byte i (s.size() when
// i is past the end).
std::size_t floor_char_boundary(std::string_view s, std::size_t i);
std::size_t ceil_char_boundary(std::string_view s, std::size_t i);

}  // namespace richtext
