#include "shell/key.hpp"

#include <cstdio>

namespace shell {
namespace {

// The quoted form of a text with escapes for quotes, backslashes and control
// characters, as a debug line shows it.
std::string quoted(const std::string& s) {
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

}  // namespace

std::string debug_form(const LogicalKey& key) {
  switch (key.kind) {
    case LogicalKey::Kind::Named: return "Named(" + key.value + ")";
    case LogicalKey::Kind::Character: return "Character(" + quoted(key.value) + ")";
    case LogicalKey::Kind::Unidentified: return "Unidentified";
    case LogicalKey::Kind::Dead: return "Dead";
  }
  return "Unidentified";
}

}  // namespace shell
