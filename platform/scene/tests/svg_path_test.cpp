#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "scene/svg_path.hpp"

namespace {

using namespace scene;

TEST(SvgPath, ValidDataParses) {
  struct Case {
    const char* data;
    std::vector<PathVerb> verbs;
    Point last;  // end point of the last element that has one
  };
  using V = PathVerb;
  const Case cases[] = {
      {"M10 20L30 40Z", {V::MoveTo, V::LineTo, V::ClosePath}, {30, 40}},
      {"m10,20 l5,5 5,5", {V::MoveTo, V::LineTo, V::LineTo}, {20, 30}},
      {"M0 0 10 0 10 10", {V::MoveTo, V::LineTo, V::LineTo}, {10, 10}},
      {"M1 1h4v-2H0V0", {V::MoveTo, V::LineTo, V::LineTo, V::LineTo, V::LineTo}, {0, 0}},
      {"M0 0C1 1 2 2 3 3S5 5 6 6", {V::MoveTo, V::CurveTo, V::CurveTo}, {6, 6}},
      {"M0 0Q1 1 2 0T4 0", {V::MoveTo, V::QuadTo, V::QuadTo}, {4, 0}},
      {"M-1.5e1-.5.5.5", {V::MoveTo, V::LineTo}, {0.5, 0.5}},
      {"  M 0 0 A 10 10 0 0 1 20 0  ", {V::MoveTo, V::CurveTo, V::CurveTo}, {20, 0}},
      {"M0 0a10 10 0 1120 0", {V::MoveTo, V::CurveTo, V::CurveTo}, {20, 0}},
      {"M0 0 A 0 5 0 0 1 10 0", {V::MoveTo, V::LineTo}, {10, 0}},
      {"M 0 0 z m 5 5 l 1 0", {V::MoveTo, V::ClosePath, V::MoveTo, V::LineTo}, {6, 5}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto r = parse_svg_path(c.data);
    ASSERT_TRUE(r.ok());
    std::vector<PathVerb> verbs;
    Point last;
    for (const PathEl& el : r->elements()) {
      verbs.push_back(el.verb);
      if (el.verb == V::MoveTo || el.verb == V::LineTo) last = el.p[0];
      if (el.verb == V::QuadTo) last = el.p[1];
      if (el.verb == V::CurveTo) last = el.p[2];
    }
    EXPECT_EQ(verbs, c.verbs);
    EXPECT_NEAR(last.x, c.last.x, 1e-9);
    EXPECT_NEAR(last.y, c.last.y, 1e-9);
  }
}

TEST(SvgPath, ArcPassesThroughItsMidpoint) {
  // A half circle of radius 10 from (0,0) to (20,0), sweep 1: through (10,-10).
  auto r = parse_svg_path("M0 0A10 10 0 0 1 20 0");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->elements().size(), 3u);
  const Point mid = r->elements()[1].p[2];
  EXPECT_NEAR(mid.x, 10.0, 1e-9);
  EXPECT_NEAR(mid.y, -10.0, 1e-9);
}

TEST(SvgPath, MalformedDataFails) {
  const char* cases[] = {
      "L 10 10",          // must start with a move
      "M",                // move without coordinates
      "M 10",             // half a point
      "M 0 0 L 1",        // half a point later on
      "M 0 0 X 1 1",      // unknown command
      "M 0 0 L 1 1 2",    // dangling number
      "M 0 0 A 1 1 0 2 0 5 5",  // flag not 0 or 1
      "M 0 0 C 1 1 2 2",  // too few arguments
      "10 10",            // numbers without a command
      "M 1e999 0",        // not finite
      "M 0 0 L . 1",      // a lone dot is no number
      "M 0,,0",           // two separators
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    auto r = parse_svg_path(c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), SceneError::InvalidSvgPath);
  }
}

// Path data, as its grammar reads it: a comma stands only between two
// arguments (of one command, or of two of its argument groups), never
// between a command and its first argument, after its last, after a
// closepath or before a command.
TEST(SvgPath, ACommaStandsOnlyBetweenArguments) {
  const struct {
    const char* data;
    bool valid;
  } cases[] = {
      {"M 0 0 L 10 10,", false},
      {"M 0,0, L 10 10", false},
      {"M 0 0 ,L 10 10", false},
      {"M0 0 L 1 1,Z", false},
      {"M0 0Z,", false},
      {"M0 0 Z , M 1 1", false},
      {"M,0 0", false},
      {"M0 0L,1 1", false},
      {"M0 0 L 1 1 , ", false},
      {"M0 0 H 1,", false},
      {"M0 0 A1 1 0 0 1 5 5,", false},
      {"M0 0 C1 1 2 2 3 3,S4 4 5 5", false},
      {",M0 0", false},
      {"M0 0,,1 1", false},
      {"M0 0 1 1,,2 2", false},
      // Between arguments, and between argument groups, with or without
      // white space around it.
      {"M0,0", true},
      {"M0 ,0", true},
      {"M0 , 0", true},
      {"M0, 0 ,1 1", true},
      {"M0 0 L1,1,2,2", true},
      {"M0 0 L1 1 ,2 2", true},
      {"M0 0 H1,2,3", true},
      {"M0 0 A1,1,0,0,1,5,5", true},
      {"M0 0 A1 1 0 0,1 5 5 , 1 1 0 1 0 6 6", true},
      {"M0,0\t,\n1,1 z", true},
      {"M0 0 C1,1 2,2 3,3 4,4 5,5 6,6", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const auto r = parse_svg_path(c.data);
    EXPECT_EQ(r.ok(), c.valid);
    if (!r.ok()) {
      EXPECT_EQ(r.error(), SceneError::InvalidSvgPath);
    }
  }
}

// A recogniser of path data written from its grammar, apart from the
// parser: white space is space, tab, line feed, carriage return and form
// feed; comma-wsp is (wsp+ ","? wsp*) | ("," wsp*); an arc's radii may
// carry a sign (their absolute values are taken, as the arc's
// implementation notes say); a number that overflows a double is refused.
class PathGrammar {
 public:
  static bool valid(std::string_view s) {
    PathGrammar g(s);
    return g.path();
  }

 private:
  explicit PathGrammar(std::string_view s) : s_(s) {}
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool wsp_at() const {
    return i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\f');
  }
  bool digit_at(std::size_t j) const { return j < s_.size() && s_[j] >= '0' && s_[j] <= '9'; }
  void wsps() {
    while (wsp_at()) ++i_;
  }
  // comma-wsp; whether it took anything.
  bool comma_wsp() {
    const std::size_t before = i_;
    wsps();
    if (at(',')) ++i_;
    wsps();
    return i_ != before;
  }
  std::size_t digits(std::size_t j) const {
    while (digit_at(j)) ++j;
    return j;
  }
  // sign? (digit+ ("." digit*)? | "." digit+) exponent?, the longest that
  // reads as one.
  bool number() {
    std::size_t j = i_;
    if (at('+') || at('-')) ++j;
    const std::size_t whole = digits(j);
    std::size_t end = whole;
    if (whole < s_.size() && s_[whole] == '.') {
      const std::size_t frac = digits(whole + 1);
      if (whole == j && frac == whole + 1) return false;
      end = frac;
    } else if (whole == j) {
      return false;
    }
    if (end < s_.size() && (s_[end] == 'e' || s_[end] == 'E')) {
      std::size_t k = end + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (digit_at(k)) end = digits(k);
    }
    // Finite, as a double reads it.
    const std::string lexeme(s_.substr(i_, end - i_));
    if (!std::isfinite(std::strtod(lexeme.c_str(), nullptr))) return false;
    i_ = end;
    return true;
  }
  bool flag() {
    if (!at('0') && !at('1')) return false;
    ++i_;
    return true;
  }
  // One argument group of the command `up`, its arguments apart by
  // comma-wsp? (required between an arc's rotation and its first flag).
  bool group(char up) {
    const auto numbers = [&](int n) {
      for (int k = 0; k < n; ++k) {
        if (k > 0) comma_wsp();
        if (!number()) return false;
      }
      return true;
    };
    switch (up) {
      case 'M':
      case 'L':
      case 'T': return numbers(2);
      case 'H':
      case 'V': return numbers(1);
      case 'S':
      case 'Q': return numbers(4);
      case 'C': return numbers(6);
      case 'A':
        if (!numbers(3) || !comma_wsp() || !flag()) return false;
        comma_wsp();
        if (!flag()) return false;
        comma_wsp();
        return numbers(2);
      default: return false;
    }
  }
  bool path() {
    wsps();
    bool first = true;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      const char up = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      if (first && up != 'M') return false;
      first = false;
      ++i_;
      if (up != 'Z') {
        wsps();
        if (!group(up)) return false;
        // Further groups, each after comma-wsp?; a separator that no group
        // follows belongs to nothing.
        for (;;) {
          const std::size_t before = i_;
          comma_wsp();
          if (!group(up)) {
            i_ = before;
            break;
          }
        }
      }
      wsps();
    }
    return true;
  }
  std::string_view s_;
  std::size_t i_ = 0;
};

// Seeded random path data, from tokens that the grammar has and a few it
// has not, joined by every kind of separator and none, against the
// recogniser. ORMEL_SVG_PATH_CASES scales the count (4,000 by default).
TEST(SvgPath, RandomDataParsesExactlyWhereTheGrammarReadsIt) {
  const char* count_env = std::getenv("ORMEL_SVG_PATH_CASES");
  const int count = count_env ? std::atoi(count_env) : 4000;
  const std::string_view commands = "MmLlHhVvCcSsQqTtAaZzMLZ";
  const std::string_view numbers[] = {"0", "1", "10", "-1.5", ".5", "1.", "+3", "2e1", "-.5e-1", "7E+2", "1e",
                                      "-", ".", "0.0.5", "01", "1e9", "+.25"};
  const std::string_view separators[] = {"", " ", ",", " ,", ", ", " , ", ",,", "\t", "\n", "\f", "\r", "  "};
  const std::string_view junk[] = {std::string_view("\0", 1), "#", "e", "X", "\x80", "\v", ";"};
  const auto arguments = [](char up) {
    switch (up) {
      case 'M': case 'L': case 'T': return 2;
      case 'H': case 'V': return 1;
      case 'S': case 'Q': return 4;
      case 'C': return 6;
      case 'A': return 7;
      default: return 0;
    }
  };
  std::mt19937 rng(66);
  for (int n = 0; n < count; ++n) {
    const auto pick = [&](auto& list) { return list[rng() % std::size(list)]; };
    std::string data(pick(separators));
    const int command_count = 1 + static_cast<int>(rng() % 5);
    for (int c = 0; c < command_count; ++c) {
      const char cmd = c == 0 && rng() % 4 != 0 ? 'M' : commands[rng() % commands.size()];
      data += cmd;
      data += pick(separators);
      const char up = static_cast<char>(cmd >= 'a' ? cmd - 'a' + 'A' : cmd);
      const int per_group = arguments(up);
      int total = per_group * static_cast<int>(1 + rng() % 2);
      if (rng() % 5 == 0) total += static_cast<int>(rng() % 3) - 1;
      for (int a = 0; a < total; ++a) {
        const bool is_flag = up == 'A' && (a % 7 == 3 || a % 7 == 4);
        data += is_flag && rng() % 6 != 0 ? std::string_view(rng() % 2 ? "1" : "0") : pick(numbers);
        if (a + 1 < total || rng() % 3 == 0) data += pick(separators);
      }
      if (rng() % 12 == 0) data += pick(junk);
    }
    const bool want = PathGrammar::valid(data);
    EXPECT_EQ(parse_svg_path(data).ok(), want) << "\"" << data << "\"";
  }
}

}  // namespace
