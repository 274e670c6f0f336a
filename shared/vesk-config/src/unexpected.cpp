/*
 * Turns a JSON value or a reading problem into the words of an error message. `found` switches on
 * the type of a tree value and passes its payload to the matching `found_*` helper; that phrase
 * then goes in as the first argument of `invalid_type` or `invalid_value`. No state is kept
 * between calls.
 */
#include "unexpected.hpp"

#include <cstdio>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vesk_config::detail {

std::string found_null() { return "null"; }
std::string found_bool(bool b) { return fmt::format("boolean `{}`", b); }
std::string found_unsigned(std::uint64_t n) { return fmt::format("integer `{}`", n); }
std::string found_signed(std::int64_t n) { return fmt::format("integer `{}`", n); }

// Shortest text that reads back to the same double, with a decimal point
// kept for whole numbers so that a float never reads like an integer.
std::string found_float(double d) {
  std::string s = fmt::format("{}", d);
  // Digits and a minus sign alone mean no point and no exponent: `3` becomes `3.0`, while `1e+30`,
  // `inf` and `nan` stay as they are.
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
  return fmt::format("floating point `{}`", s);
}

std::string found_string(std::string_view s) {
  std::string out = "string \"";
  for (const char ch : s) {
    // Where char is signed, a UTF-8 byte such as 0xc3 would be negative and pass the `< 0x20` test
    // below; the cast keeps such bytes out of the escape branch.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string found_sequence() { return "sequence"; }
std::string found_map() { return "map"; }

std::string found(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null: return found_null();
    case T::boolean: return found_bool(v.get<bool>());
    case T::number_unsigned: return found_unsigned(v.get<std::uint64_t>());
    case T::number_integer: return found_signed(v.get<std::int64_t>());
    case T::number_float: return found_float(v.get<double>());
    case T::string: return found_string(v.get_ref<const std::string&>());
    case T::array: return found_sequence();
    case T::object: return found_map();
    case T::binary:
    case T::discarded: break;
  }
  return "unit value";
}

std::string invalid_type(std::string_view f, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", f, expected);
}
std::string invalid_value(std::string_view f, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", f, expected);
}
std::string invalid_length(std::size_t n) {
  return fmt::format("invalid length {}, expected fewer elements in array", n);
}
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

// Names other than `u8` and `u32` get the 64-bit limit, so a new narrower kind needs its own line
// here.
std::uint64_t int_max(std::string_view int_name) {
  if (int_name == "u8") return std::numeric_limits<std::uint8_t>::max();
  if (int_name == "u32") return std::numeric_limits<std::uint32_t>::max();
  return std::numeric_limits<std::uint64_t>::max();
}

}  // namespace vesk_config::detail
