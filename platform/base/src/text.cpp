/*
 * Decodes and checks UTF-8, trims Unicode white space, and compares, lowers and quotes text byte
 * by byte. decode_utf8 holds the rules for a well-formed sequence; validation and both ends of the
 * trim go through it, so they agree on what counts as a character. A length of 0 is the shared
 * sign for bytes that are not one.
 */
#include "base/text.hpp"

#include <cstdint>
#include <cstdio>

namespace base {
namespace {

std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
  const Utf8Char c = decode_utf8(s, i);
  out = c.cp;
  return c.len;
}

// Length of the UTF-8 sequence that ends at s[end-1], if it is well formed.
std::size_t decode_before(std::string_view s, std::size_t end, char32_t& out) {
  // Steps back over continuation bytes to a lead byte, four bytes at most. For E3 80 80 it skips
  // two and decodes three from E3.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const std::size_t start = end - len;
    if ((static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) continue;
    // The lengths must match: in "A" followed by 80, decoding at "A" gives 1 and not 2, so the
    // stray byte is refused.
    return decode_at(s, start, out) == len ? len : 0;
  }
  return 0;
}

}  // namespace

Utf8Char decode_utf8(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t c0 = b(i);
  if (c0 < 0x80) return {c0, 1};
  std::size_t len;
  char32_t cp;
  // Smallest code point that needs this length; anything below it is an overlong form.
  char32_t min;
  if ((c0 & 0xE0) == 0xC0) {
    len = 2, cp = c0 & 0x1F, min = 0x80;
  } else if ((c0 & 0xF0) == 0xE0) {
    len = 3, cp = c0 & 0x0F, min = 0x800;
  } else if ((c0 & 0xF8) == 0xF0) {
    len = 4, cp = c0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  // Checked before the loop, which would otherwise read past the end of a truncated sequence.
  if (i + len > s.size()) return {};
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = decode_at(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp;
    const std::size_t n = decode_at(s, begin, cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    begin += n;
  }
  std::size_t end = s.size();
  // Stopping at begin keeps the length from going below zero when the text is all white space.
  while (end > begin) {
    char32_t cp;
    const std::size_t n = decode_before(s, end, cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace base
