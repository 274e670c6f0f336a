#pragma once
// UTF-8 boundaries and trailing white space, for the line clamp.

#include <string_view>

namespace sorvane_text::utf8 {

// The character boundary at or before `i` (a lone continuation byte is a
// character of its own).
std::size_t floor_boundary(std::string_view s, std::size_t i);
// `s` without trailing Unicode white space.
std::string_view trim_end_space(std::string_view s);

}  // namespace sorvane_text::utf8
