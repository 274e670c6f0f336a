#include "utf8.hpp"

#include <cstdint>

#include "base/text.hpp"

namespace sorvane_text::utf8 {
namespace {

bool is_continuation(std::string_view s, std::size_t i) { return (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80; }

std::size_t sequence_length(std::uint8_t c0) {
  return c0 < 0x80 ? 1 : (c0 & 0xE0) == 0xC0 ? 2 : (c0 & 0xF0) == 0xE0 ? 3 : (c0 & 0xF8) == 0xF0 ? 4 : 1;
}

}  // namespace

std::size_t floor_boundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  std::size_t j = i;
  for (int k = 0; k < 3 && j > 0 && is_continuation(s, j); ++k) --j;
  if (j < i && !is_continuation(s, j) && j + sequence_length(static_cast<std::uint8_t>(s[j])) > i &&
      base::is_valid_utf8(s.substr(j, sequence_length(static_cast<std::uint8_t>(s[j]))))) {
    return j;
  }
  return i;
}

std::string_view trim_end_space(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    const std::size_t start = floor_boundary(s, s.size() - 1);
    const std::string_view last = s.substr(start);
    if (base::trim_unicode(last).empty() && base::is_valid_utf8(last)) {
      s = s.substr(0, start);
    } else {
      return s;
    }
  }
}

}  // namespace sorvane_text::utf8
