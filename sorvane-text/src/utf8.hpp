#pragma once
// Trailing white space, for the line clamp.

#include <string_view>

namespace sorvane_text::utf8 {

// `s` without trailing Unicode white space.
std::string_view trim_end_space(std::string_view s);

}  // namespace sorvane_text::utf8
