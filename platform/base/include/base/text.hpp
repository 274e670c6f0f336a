#pragma once
// Small text helpers shared by every layer: UTF-8 validity and trimming of
// Unicode white space (not only ASCII), as the readers of hex identifiers and
// environment switches require.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

bool is_valid_utf8(std::string_view s);

// The well-formed UTF-8 sequence starting at byte i (i < s.size()): its code
// point and length; length 0 when the bytes there are not one (truncated,
// overlong, a surrogate, beyond U+10FFFF, a stray continuation byte).
struct Utf8Char {
  char32_t cp = 0;
  std::size_t len = 0;
};
Utf8Char decode_utf8(std::string_view s, std::size_t i);

// True for the code points of Unicode's White_Space property.
bool is_unicode_space(char32_t c);

// Trims leading and trailing Unicode white space. Invalid UTF-8 is left as it
// stands (only well-formed white space sequences are removed).
std::string_view trim_unicode(std::string_view s);

// ASCII lower-casing; other bytes unchanged.
std::string ascii_lower(std::string_view s);

// ASCII case-insensitive equality.
bool ascii_iequals(std::string_view a, std::string_view b);

// The text in double quotes, as a debug line shows it: quotes, backslashes,
// \n, \r and \t escaped, other control bytes as \u{hex}.
std::string debug_quoted(std::string_view s);

}  // namespace base
