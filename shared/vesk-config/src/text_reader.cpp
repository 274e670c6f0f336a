// Reading a record straight from the bytes of one file, without building a
// value tree. Keys are met in document order, so the first wrong thing in
// the text is the error reported. Values under keys a record does not have
// are checked for form only, by an iterative skipper: a crafted file nested
// arbitrarily deep costs heap, never stack.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "schema.hpp"
#include "unexpected.hpp"
#include "vesk_config/config.hpp"

namespace vesk_config {
namespace detail {
namespace {

using nlohmann::json;

// `enter` refuses when the budget stands at 1, so 127 containers can be open at once and the 128th
// is an error. This bounds the recursion of the readers that build values.
constexpr int kNestingBudget = 128;
// Lies outside 0 to 255, the range `peek` gives for real bytes, so even a zero byte in the input
// is not taken for the end.
constexpr int kEnd = -1;

// `form` says which one of `u`, `i` and `d` holds the value; the others are not to be read.
struct Number {
  enum class Form { NonNegative, Negative, Float } form = Form::NonNegative;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that `is_hex` has accepted; anything else gives a meaningless number.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Picks one to four bytes by the size of the code point. U+00E9 takes two: 0xC0 | 3 gives 0xC3,
// and 0x80 | 0x29 gives 0xA9. Surrogates are not checked here; `escape` refuses or combines them
// before calling.
void append_utf8(std::string& out, char32_t cp) {
  auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

// A recursive-descent reader over one text. `pos_` moves forward as bytes are consumed, and a
// method that returns false has normally recorded the reason in `error_`, so callers pass the
// false straight up without reading on. After a failure the position and the nesting budget are
// not restored, which is why one object serves one document.
class TextReader {
 public:
  explicit TextReader(std::string_view in) : in_(in) {}

  // Accepts exactly one root record with whitespace around it. Empty or blank input is an error,
  // not a default configuration.
  base::Result<VeskConfig, JsonError> document() {
    VeskConfig out;
    skip_ws();
    if (peek() == kEnd) {
      fail_here("EOF while parsing a value");
      return base::Err{error_};
    }
    if (!read_record(out)) return base::Err{error_};
    skip_ws();
    if (peek() != kEnd) {
      fail_at(pos_, "trailing characters");
      return base::Err{error_};
    }
    return out;
  }

 private:
  // ---- positions and errors ----

  // A syntax error points at the offending byte.
  bool fail_at(std::size_t index, std::string message) { return fail(index, true, std::move(message)); }
  // A record-rule error (and end of input) points just after what was read.
  bool fail_here(std::string message) { return fail(pos_, false, std::move(message)); }

  bool fail(std::size_t index, bool at_byte, std::string message) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < index && k < in_.size(); ++k) {
      if (in_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    error_ = JsonError{std::move(message), line, index - line_start + (at_byte ? 1 : 0)};
    return false;
  }

  int peek() const { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : kEnd; }

  // Only the four whitespace characters of JSON are skipped.
  void skip_ws() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool enter() {
    if (budget_ == 1) return fail_at(pos_, "recursion limit exceeded");
    --budget_;
    return true;
  }
  // Called through `closes` once a container has ended, so siblings do not use up the budget; only
  // depth counts.
  void leave() { ++budget_; }

  // Does not look past the word. In `truex` the word is accepted and the `x` is refused by whoever
  // expects the next separator.
  bool literal(std::string_view word) {
    for (const char expected : word) {
      if (peek() == kEnd) return fail_here("EOF while parsing a value");
      if (in_[pos_] != expected) return fail_at(pos_, "expected ident");
      ++pos_;
    }
    return true;
  }

  bool colon() {
    skip_ws();
    if (peek() == ':') {
      ++pos_;
      return true;
    }
    if (peek() == kEnd) return fail_here("EOF while parsing an object");
    return fail_at(pos_, "expected `:`");
  }

  // ---- strings ----

  // One escape after the backslash; `out` is null when only the form counts.
  bool escape(std::string* out) {
    const int c = peek();
    if (c == kEnd) return fail_here("EOF while parsing a string");
    // The escape letter is consumed before it is judged, so the error for an unknown one points
    // back at `pos_ - 1`.
    ++pos_;
    char simple = 0;
    switch (c) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return fail_at(pos_ - 1, "invalid escape");
    }
    // No simple escape stands for a zero byte, so 0 can mean that the letter was `u`.
    if (simple != 0) {
      if (out) out->push_back(simple);
      return true;
    }
    char32_t unit = 0;
    if (!hex4(unit)) return false;
    if (!out) return true;  // skipped strings need no surrogate pairing
    // A low surrogate is valid only as the second half of a pair, which is consumed further down;
    // one met first has no partner.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_here("lone trailing surrogate in hex escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (pos_ + 1 >= in_.size() || in_[pos_] != '\\' || in_[pos_ + 1] != 'u') {
        return fail_here("unexpected end of hex escape");
      }
      pos_ += 2;
      char32_t low = 0;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(*out, unit);
    return true;
  }

  // Reads exactly four digits and shifts them into `unit`, which the caller must have set to zero.
  bool hex4(char32_t& unit) {
    for (int k = 0; k < 4; ++k) {
      const int h = peek();
      if (h == kEnd) return fail_here("EOF while parsing a string");
      if (!is_hex(h)) return fail_at(pos_, "invalid escape");
      unit = unit * 16 + static_cast<char32_t>(hex_value(h));
      ++pos_;
    }
    return true;
  }

  // At the opening quote. A read string must decode to valid UTF-8.
  bool string_body(std::string* out) {
    ++pos_;
    for (;;) {
      const int c = peek();
      if (c == kEnd) return fail_here("EOF while parsing a string");
      ++pos_;
      if (c == '"') break;
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c < 0x20) {
        // Raw control characters are refused in skipped strings too; a text must write them as
        // escapes.
        return fail_at(pos_ - 1, "control character (\\u0000-\\u001F) found while parsing a string");
      } else if (out) {
        out->push_back(static_cast<char>(c));
      }
    }
    // Bytes from 0x80 up are copied unchecked, so the decoded string is checked as a whole once
    // the closing quote is consumed, and the error points after that quote. Skipped strings do not
    // get this check.
    if (out && !base::is_valid_utf8(*out)) return fail_here("invalid unicode code point");
    return true;
  }

  bool read_string(std::string& out) {
    out.clear();
    return string_body(&out);
  }
  bool skip_string() { return string_body(nullptr); }

  // ---- numbers ----

  // Checks the JSON form of a number and returns its extent.
  bool number_form(std::size_t& start, bool& integral) {
    start = pos_;
    integral = true;
    if (peek() == '-') ++pos_;
    // A leading zero must stand alone. For `012` the number ends after the 0, and the caller then
    // refuses the `1` as a wrong separator.
    if (peek() == '0') {
      ++pos_;
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++pos_;
    } else {
      return fail_at(pos_, "invalid number");
    }
    if (peek() == '.') {
      integral = false;
      ++pos_;
      if (!is_digit(peek())) return fail_at(pos_, "invalid number");
      while (is_digit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!is_digit(peek())) return fail_at(pos_, "invalid number");
      while (is_digit(peek())) ++pos_;
    }
    return true;
  }

  bool skip_number() {
    std::size_t start = 0;
    bool integral = false;
    return number_form(start, integral);
  }

  bool read_number(Number& n) {
    std::size_t start = 0;
    bool integral = false;
    if (!number_form(start, integral)) return false;
    const char* first = in_.data() + start;
    const char* last = in_.data() + pos_;
    if (integral) {
      if (*first != '-') {
        // `from_chars` fails when the digits do not fit. 18446744073709551615 is still an unsigned
        // integer, while one more falls through to the floating-point path below.
        if (std::from_chars(first, last, n.u).ec == std::errc{}) {
          n.form = Number::Form::NonNegative;
          return true;
        }
      } else if (std::from_chars(first, last, n.i).ec == std::errc{}) {
        if (n.i == 0) {  // "-0" is the integer zero
          n.form = Number::Form::NonNegative;
          n.u = 0;
        } else {
          n.form = Number::Form::Negative;
        }
        return true;
      }
      // Integers beyond both 64-bit ranges are read as floating point.
    }
    // Reached by numbers with a fraction or an exponent, and by integers too large for 64 bits.
    // `1.0` therefore stays a float, which an integer field refuses.
    n.form = Number::Form::Float;
    const auto r = std::from_chars(first, last, n.d);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars reports underflow and overflow alike; only overflow is an error.
      const std::string text(first, last);
      // `strtod` needs a terminated string, hence the copy. It tells the two cases apart: `1e-400`
      // comes back as zero or nearly so and is accepted, `1e400` comes back infinite and is
      // refused.
      n.d = std::strtod(text.c_str(), nullptr);
      if (std::isinf(n.d)) return fail_at(start, "number out of range");
    }
    return true;
  }

  // ---- generic values ----

  // A value found where `expected` was wanted: the type error names it.
  bool wrong_type(std::string_view expected) {
    // The result is false on every path. Scalars are read in full before the type is reported, so
    // a malformed one, such as an unterminated string, gives its syntax error instead.
    skip_ws();
    const int c = peek();
    switch (c) {
      case kEnd: return fail_here("EOF while parsing a value");
      case '"': {
        std::string s;
        if (!read_string(s)) return false;
        return fail_here(invalid_type(found_string(s), expected));
      }
      case 't':
        if (!literal("true")) return false;
        return fail_here(invalid_type(found_bool(true), expected));
      case 'f':
        if (!literal("false")) return false;
        return fail_here(invalid_type(found_bool(false), expected));
      case 'n':
        if (!literal("null")) return false;
        return fail_here(invalid_type(found_null(), expected));
      // Only the opening bracket is consumed, so a container of the wrong type is reported without
      // looking at its content.
      case '[': ++pos_; return fail_here(invalid_type(found_sequence(), expected));
      case '{': ++pos_; return fail_here(invalid_type(found_map(), expected));
      default: break;
    }
    if (c == '-' || is_digit(c)) {
      Number n;
      if (!read_number(n)) return false;
      return fail_here(invalid_type(found_number(n), expected));
    }
    return fail_at(pos_, "expected value");
  }

  static std::string found_number(const Number& n) {
    switch (n.form) {
      case Number::Form::NonNegative: return found_unsigned(n.u);
      case Number::Form::Negative: return found_signed(n.i);
      case Number::Form::Float: break;
    }
    return found_float(n.d);
  }

  // Form check only, iteratively: the stack of open containers is on the heap.
  bool skip_value() {
    // Holds the opening character of each container still unclosed, innermost last. `enter` is not
    // called here, so skipped values do not count against the nesting budget.
    std::vector<char> open;
    for (;;) {
      skip_ws();
      const int c = peek();
      if (c == '{') {
        ++pos_;
        skip_ws();
        if (peek() != '}') {
          open.push_back('{');
          // An object's key and colon are consumed here, so that the next turn of the outer loop
          // starts at the member's value, just as it does for an array element.
          if (!skip_key_and_colon()) return false;
          continue;
        }
        ++pos_;
      } else if (c == '[') {
        ++pos_;
        skip_ws();
        if (peek() != ']') {
          open.push_back('[');
          continue;
        }
        ++pos_;
      } else if (c == '"') {
        if (!skip_string()) return false;
      } else if (c == 't') {
        if (!literal("true")) return false;
      } else if (c == 'f') {
        if (!literal("false")) return false;
      } else if (c == 'n') {
        if (!literal("null")) return false;
      } else if (c == '-' || is_digit(c)) {
        if (!skip_number()) return false;
      } else if (c == kEnd) {
        return fail_here("EOF while parsing a value");
      } else {
        return fail_at(pos_, "expected value");
      }
      // A value has ended: close what it ends, or move on to the next one.
      for (;;) {
        // With nothing left open, the value that was to be skipped has itself ended. For
        // `{"a":[1]}` the stack grows to two, the 1 ends, `]` and `}` each remove one, and this
        // test returns.
        if (open.empty()) return true;
        skip_ws();
        const int d = peek();
        const bool in_array = open.back() == '[';
        const char close = in_array ? ']' : '}';
        if (d == close) {
          ++pos_;
          open.pop_back();
          // A closed container is itself a finished value, so the same checks run again for the
          // one around it.
          continue;
        }
        if (d == ',') {
          ++pos_;
          skip_ws();
          if (peek() == close) return fail_at(pos_, "trailing comma");
          if (!in_array && !skip_key_and_colon()) return false;
          // Leaves the inner loop only; the outer one then reads the value after the comma.
          break;
        }
        if (d == kEnd) return fail_here(in_array ? "EOF while parsing a list" : "EOF while parsing an object");
        return fail_at(pos_, in_array ? "expected `,` or `]`" : "expected `,` or `}`");
      }
    }
  }

  bool skip_key_and_colon() {
    skip_ws();
    if (peek() == kEnd) return fail_here("EOF while parsing an object");
    if (peek() != '"') return fail_at(pos_, "key must be a string");
    if (!skip_string()) return false;
    return colon();
  }

  // A value read whole, for the extra keys of a named entry.
  bool read_any(json& out) {
    // Recurses for nested containers. The depth stays bounded because `each_member` and
    // `each_element` take a unit from the budget for each level.
    skip_ws();
    const int c = peek();
    if (c == '{') {
      out = json::object();
      return each_member([&](std::string key) {
        if (!colon()) return false;
        json v;
        if (!read_any(v)) return false;
        // A key repeated inside a nested object overwrites the earlier value without an error.
        out[key] = std::move(v);
        return true;
      });
    }
    if (c == '[') {
      out = json::array();
      return each_element([&](std::size_t) {
        json v;
        if (!read_any(v)) return false;
        out.push_back(std::move(v));
        return true;
      });
    }
    if (c == '"') {
      std::string s;
      if (!read_string(s)) return false;
      out = std::move(s);
      return true;
    }
    if (c == 't' || c == 'f') {
      if (!literal(c == 't' ? "true" : "false")) return false;
      out = c == 't';
      return true;
    }
    if (c == 'n') {
      out = nullptr;
      return literal("null");
    }
    if (c == '-' || is_digit(c)) {
      Number n;
      if (!read_number(n)) return false;
      switch (n.form) {
        case Number::Form::NonNegative: out = n.u; break;
        case Number::Form::Negative: out = n.i; break;
        case Number::Form::Float: out = n.d; break;
      }
      return true;
    }
    if (c == kEnd) return fail_here("EOF while parsing a value");
    return fail_at(pos_, "expected value");
  }

  // ---- containers ----

  // Consumes `close` when it comes next, giving the nesting unit back.
  bool closes(char close) {
    if (peek() != close) return false;
    ++pos_;
    leave();
    return true;
  }

  // At "[": calls on_element(index) for each element. With a limit, the
  // array must close after that many elements: a surplus element is refused
  // at its first byte, unread.
  template <class F>
  bool each_element(F&& on_element, std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    // The unit taken here is returned by `closes`, whether the array is empty or not.
    if (!enter()) return false;
    ++pos_;
    skip_ws();
    if (closes(']')) return true;
    for (std::size_t i = 0;; ++i) {
      if (!on_element(i)) return false;
      // True once the last permitted element has been read. Closing earlier is no error, so a
      // record given as a shorter array leaves its remaining fields at their defaults.
      const bool full = i + 1 == limit;
      skip_ws();
      if (closes(']')) return true;
      const int c = peek();
      if (c == ',') {
        ++pos_;
        skip_ws();
        // Tested before the limit, so a full array ending in `,]` is reported as a trailing comma
        // and not as surplus content.
        if (peek() == ']') return fail_at(pos_, "trailing comma");
        if (full) return fail_at(pos_, "trailing characters");
        continue;
      }
      if (c == kEnd) return fail_here("EOF while parsing a list");
      return fail_at(pos_, full ? "trailing characters" : "expected `,` or `]`");
    }
  }

  // At "{": reads each key (decoded) and calls on_member(key), which reads
  // the colon and the value.
  template <class F>
  bool each_member(F&& on_member) {
    if (!enter()) return false;
    ++pos_;
    skip_ws();
    if (closes('}')) return true;
    for (;;) {
      skip_ws();
      if (peek() == kEnd) return fail_here("EOF while parsing an object");
      if (peek() != '"') return fail_at(pos_, "key must be a string");
      std::string key;
      // Keys are decoded before they are compared, so a key written with escapes matches the same
      // field as its plain spelling.
      if (!read_string(key)) return false;
      if (!on_member(std::move(key))) return false;
      skip_ws();
      if (closes('}')) return true;
      const int c = peek();
      if (c == ',') {
        ++pos_;
        skip_ws();
        if (peek() == '}') return fail_at(pos_, "trailing comma");
        continue;
      }
      if (c == kEnd) return fail_here("EOF while parsing an object");
      return fail_at(pos_, "expected `,` or `}`");
    }
  }

  // ---- fields and records ----

  bool read_unsigned(std::uint64_t& out, std::string_view int_name) {
    skip_ws();
    const int c = peek();
    if (c != '-' && !is_digit(c)) return wrong_type(int_name);
    Number n;
    if (!read_number(n)) return false;
    switch (n.form) {
      case Number::Form::NonNegative:
        // The limit comes from the name in the field table. For `pelto_opacidad`, a "u8", 300 is a
        // number of the right kind but out of range, so it is reported as an invalid value.
        if (n.u > int_max(int_name)) return fail_here(invalid_value(found_unsigned(n.u), int_name));
        out = n.u;
        return true;
      case Number::Form::Negative: return fail_here(invalid_value(found_signed(n.i), int_name));
      case Number::Form::Float: break;
    }
    // A float is a wrong type rather than a wrong value: `3.0` is refused even though it is whole,
    // and so is an integer too large for 64 bits.
    return fail_here(invalid_type(found_float(n.d), int_name));
  }

  bool read_bool(bool& out) {
    skip_ws();
    if (peek() == 't' || peek() == 'f') {
      out = peek() == 't';
      return literal(out ? "true" : "false");
    }
    return wrong_type("a boolean");
  }

  template <class M>
  bool read_value(M& out, std::string_view int_name) {
    skip_ws();
    // The order of the branches matters. `std::string` has `push_back` and would otherwise match
    // the sequence branch, and bool is an integral type, so both are tested before those more
    // general cases.
    if constexpr (Record<M>) {
      return read_record(out);
    } else if constexpr (std::is_same_v<M, std::string>) {
      if (peek() != '"') return wrong_type("a string");
      return read_string(out);
    } else if constexpr (std::is_same_v<M, bool>) {
      return read_bool(out);
    } else if constexpr (std::is_same_v<M, std::optional<bool>>) {
      // Null clears the optional. A plain bool has no such state and reports null as a wrong type.
      if (peek() == 'n') {
        out.reset();
        return literal("null");
      }
      bool b = false;
      if (!read_bool(b)) return false;
      out = b;
      return true;
    } else if constexpr (std::is_integral_v<M>) {
      std::uint64_t n = 0;
      if (!read_unsigned(n, int_name)) return false;
      // No value is lost as long as the table's integer name matches the member's type, because
      // the range was checked against that name and not against `M`.
      out = static_cast<M>(n);
      return true;
    } else if constexpr (std::is_same_v<M, NamedLlm>) {
      return read_named(out);
    } else if constexpr (requires { out.push_back(typename M::value_type{}); }) {
      if (peek() != '[') return wrong_type("a sequence");
      out.clear();
      return each_element([&](std::size_t) {
        typename M::value_type item{};
        // The elements share the field's integer name, so a list of integers is range-checked one
        // by one.
        if (!read_value(item, int_name)) return false;
        out.push_back(std::move(item));
        return true;
      });
    } else {
      if (peek() != '{') return wrong_type("a map");
      out.clear();
      // A key repeated inside a free-form map is no error: the later wins.
      return each_member([&](std::string key) {
        if (!colon()) return false;
        typename M::mapped_type item{};
        // Map values get no integer name, so this branch suits maps to strings and bools; a map to
        // integers would have no limit to check against.
        if (!read_value(item, {})) return false;
        out.insert_or_assign(std::move(key), std::move(item));
        return true;
      });
    }
  }

  template <Record R>
  bool read_field_at(std::size_t index, R& out) {
    // `index` must lie within the record. Past its end no field is read and false comes back with
    // no error recorded; the array limit and `field_index` keep both callers in range.
    bool ok = false;
    with_field_at<R>(index, [&](const auto& f) { ok = read_value(out.*(f.member), f.int_name); });
    return ok;
  }

  template <Record R>
  bool read_record(R& out) {
    // Starts from the defaults, so a field missing from the text has its default value afterwards,
    // whatever `out` held before. A nested record that is present is likewise replaced whole, not
    // merged.
    out = R{};
    skip_ws();
    if (peek() == '[') {
      // The array form fills fields by position: `["aurora", "gormid"]` as the root sets
      // `theme_variant` and `accent` and leaves the rest at their defaults. An empty array gives a
      // record of defaults.
      return each_element([&](std::size_t i) { return read_field_at(i, out); }, field_count<R>());
    }
    if (peek() == '{') {
      std::vector<bool> seen(field_count<R>(), false);
      return each_member([&](std::string key) {
        const auto index = field_index<R>(key);
        // An unknown key is no error, but its value must still be well-formed JSON.
        if (!index) return colon() && skip_value();
        // Tested before the colon, so a repeated field is reported right after its second key and
        // its value is never looked at.
        if (seen[*index]) return fail_here(duplicate_field(key));
        seen[*index] = true;
        return colon() && read_field_at(*index, out);
      });
    }
    return wrong_type(Schema<R>::expecting);
  }

  // The entry's extra keys are buffered whole; the settings are taken from
  // the buffer only once the entry's object has closed.
  bool read_named(NamedLlm& out) {
    out = NamedLlm{};
    skip_ws();
    // Unlike the records in the field tables, a named entry has no array form.
    if (peek() != '{') return wrong_type(kNamedLlmExpecting);
    // A list of pairs rather than a JSON object, so that repeated keys survive to be reported and
    // document order is kept.
    std::vector<std::pair<std::string, json>> buffer;
    bool nombre_seen = false;
    const bool ok = each_member([&](std::string key) {
      // The name is the one key read directly. A wrong type here is reported on the spot, while a
      // wrong type in a setting waits until the object has closed. An entry without the key is
      // accepted and keeps the default name.
      if (key == kNombre) {
        if (nombre_seen) return fail_here(duplicate_field(kNombre));
        nombre_seen = true;
        return colon() && read_value(out.nombre, {});
      }
      if (!colon()) return false;
      json v;
      if (!read_any(v)) return false;
      buffer.emplace_back(std::move(key), std::move(v));
      return true;
    });
    if (!ok) return false;
    // Errors from here on point just after the entry's closing brace. In `{"model": 1, "model":
    // "b"}` the number is reported first, since the buffer is taken in document order and the
    // duplicate comes second.
    std::vector<bool> taken(field_count<LlmSettings>(), false);
    for (auto& [key, value] : buffer) {
      const auto index = field_index<LlmSettings>(key);
      // Keys that are not settings are dropped once they have been read, so they are not written
      // back.
      if (!index) continue;
      if (taken[*index]) return fail_here(duplicate_field(key));
      taken[*index] = true;
      if (!value.is_string()) return fail_here(invalid_type(found(value), "a string"));
      // Named outside the lambda: clang 14 cannot capture a structured binding.
      std::string& text = value.get_ref<std::string&>();
      with_field_at<LlmSettings>(*index,
                                 [&](const auto& f) { out.settings.*(f.member) = std::move(text); });
    }
    return true;
  }

  // A view of the caller's bytes, which must stay alive while the reader is in use.
  std::string_view in_;
  // The next byte to read. It is never moved past the end, because each step forward follows a
  // check that a byte is there.
  std::size_t pos_ = 0;
  int budget_ = kNestingBudget;
  // Meaningful only after a method has returned false.
  JsonError error_;
};

}  // namespace
}  // namespace detail

// Reads one text on its own: fields it does not mention take the record's defaults, not values
// from any other file. A new reader is made for each call, so calls share no state.
base::Result<VeskConfig, JsonError> VeskConfig::from_json_text(std::string_view bytes) {
  return detail::TextReader(bytes).document();
}

}  // namespace vesk_config
