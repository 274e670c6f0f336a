#include "utf8.hpp"

#include "base/text.hpp"
#include "richtext/utf8.hpp"

namespace sorvane_text::utf8 {

std::string_view trim_end_space(std::string_view s) {
  while (!s.empty()) {
    const std::size_t start = richtext::floor_char_boundary(s, s.size() - 1);
    const auto c = richtext::decode_char(s, start);
    // An invalid byte decodes to U+FFFD, which is not white space.
    if (start + c.len != s.size() || !base::is_unicode_space(c.cp)) return s;
    s = s.substr(0, start);
  }
  return s;
}

}  // namespace sorvane_text::utf8
