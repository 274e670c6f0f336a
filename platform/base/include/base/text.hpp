#pragma once
// Small text helpers shared by every layer: UTF-8 validity and trimming of
// Unicode white space (not only ASCII), as the readers of hex identifiers and
// environment switches require.

#include <string>
#include <string_view>

namespace base {

bool is_valid_utf8(std::string_view s);

// True for the code points of Unicode's White_Space property.
bool is_unicode_space(char32_t c);

// Trims leading and trailing Unicode white space. Invalid UTF-8 is left as it
// stands (only well-formed white space sequences are removed).
std::string_view trim_unicode(std::string_view s);

// ASCII lower-casing; other bytes unchanged.
std::string ascii_lower(std::string_view s);

// ASCII case-insensitive equality.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace base
