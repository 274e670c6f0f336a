/*
 * Turns the text of SVG path data into a BezPath. A lexer keeps one cursor over the text and hands
 * out command letters, numbers and arc flags; the parse loop takes a letter, reads its arguments,
 * and runs the same command again while another number follows. Relative coordinates are resolved
 * against the current point and arcs become cubics, so the path receives only absolute segments.
 * Parsing is all or nothing: the first token that does not fit gives InvalidSvgPath, while blank
 * text gives an empty path.
 */
#include "scene/svg_path.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

namespace scene {

namespace {

// Holds a view, not a copy, so the text must outlive it. A read that fails may have skipped
// separators but takes no part of the token.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  void skip_space() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }
  void skip_comma_space() {
    skip_space();
    if (i_ < s_.size() && s_[i_] == ',') {
      ++i_;
      skip_space();
    }
  }
  bool at_end() {
    skip_space();
    return i_ >= s_.size();
  }
  std::optional<char> command() {
    skip_space();
    if (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) {
      // Makes the next argument refuse a leading comma: "M,1 2" fails, "M 1,2" parses.
      first_argument_ = true;
      return s_[i_++];
    }
    return std::nullopt;
  }
  // Whether a number starts here (implicit repetition of a command). A
  // comma is taken only when a number follows it: one before a command or
  // at the end separates nothing, and is left to fail there.
  bool number_ahead() {
    const std::size_t before = i_;
    skip_comma_space();
    const bool ahead = i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                                          s_[i_] == '+' || s_[i_] == '.');
    if (!ahead) i_ = before;
    return ahead;
  }
  std::optional<double> number() {
    skip_separator();
    // The extent is scanned by hand so that packed numbers split where the grammar ends them:
    // "10-5" is 10 then -5, "1.5.5" is 1.5 then .5.
    std::size_t j = i_;
    if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
    const std::size_t digits_start = j;
    while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
    bool any = j > digits_start;
    if (j < s_.size() && s_[j] == '.') {
      ++j;
      const std::size_t f = j;
      while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
      any = any || j > f;
    }
    if (!any) return std::nullopt;
    // An exponent counts only with digits after it; otherwise the 'e' stays unread and is next met
    // as a command letter.
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      const std::size_t e = k;
      while (k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]))) ++k;
      if (k > e) j = k;
    }
    std::string_view text = s_.substr(i_, j - i_);
    // std::from_chars takes a leading minus but not a plus.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double v = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // A value out of range, such as 1e999, fails here, before the cursor moves.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    i_ = j;
    return v;
  }
  // Arc flags are a single 0 or 1, possibly with no separator after them.
  std::optional<bool> flag() {
    skip_separator();
    // Takes one character only, so "0110" after the rotation reads as flags 0 and 1, then the
    // number 10.
    if (i_ < s_.size() && (s_[i_] == '0' || s_[i_] == '1')) return s_[i_++] == '1';
    return std::nullopt;
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
  // A comma separates two arguments: none stands between a command and
  // its first one.
  void skip_separator() {
    if (first_argument_) {
      skip_space();
    } else {
      skip_comma_space();
    }
    first_argument_ = false;
  }
  std::string_view s_;
  std::size_t i_ = 0;
  bool first_argument_ = false;
};

// The SVG arc from p0 to p1 as cubic Béziers (endpoint to centre
// parameterisation of SVG's implementation notes).
void arc_to(BezPath& path, Point p0, double rx, double ry, double angle_deg, bool large, bool sweep, Point p1) {
  if (p0 == p1) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  // A zero radius makes a straight line, which also keeps the divisions below from dividing by
  // zero.
  if (rx == 0.0 || ry == 0.0) {
    path.line_to(p1);
    return;
  }
  const double phi = angle_deg * std::numbers::pi / 180.0;
  const double cs = std::cos(phi), sn = std::sin(phi);
  // Half the chord, turned into the ellipse's own axes: seen from the chord's midpoint, p0 is (x1,
  // y1) and p1 is (-x1, -y1).
  const double dx = (p0.x - p1.x) / 2.0, dy = (p0.y - p1.y) / 2.0;
  const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too short to span the chord grow together until they just do. With both radii 1 and ends
  // 4 apart, lambda is 4 and the radii become 2.
  if (lambda > 1.0) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After that scaling num is zero in theory, and rounding can push it below; the clamp keeps the
  // root real.
  double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  // Two centres fit, mirrored about the chord; the flags pick one.
  if (large == sweep) coef = -coef;
  const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
  const double cx = cs * cxp - sn * cyp + (p0.x + p1.x) / 2.0;
  const double cy = sn * cxp + cs * cyp + (p0.y + p1.y) / 2.0;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double t1 = angle(1.0, 0.0, (x1 - cxp) / rx, (y1 - cyp) / ry);
  double dt = angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
  // atan2 gives the shorter way round, so a full turn is added when its sign disagrees with the
  // sweep: -90° becomes 270°.
  if (!sweep && dt > 0) dt -= 2.0 * std::numbers::pi;
  if (sweep && dt < 0) dt += 2.0 * std::numbers::pi;
  // Pieces of a quarter turn at most. The small slack stops a half turn that rounds slightly high
  // from becoming three pieces.
  const int n = std::max(1, static_cast<int>(std::ceil(std::abs(dt) / (std::numbers::pi / 2.0) - 1e-9)));
  const double step = dt / n;
  // Handle length as a multiple of the derivative, about 0.552 for a quarter turn; it is negative
  // for a negative step, which turns the handles to the direction of travel.
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  auto at = [&](double t) {
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    return Point{cx + cs * ex - sn * ey, cy + sn * ex + cs * ey};
  };
  auto deriv = [&](double t) {
    const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
    return Vec2{cs * ex - sn * ey, sn * ex + cs * ey};
  };
  double t = t1;
  for (int i = 0; i < n; ++i) {
    const double tn = t + step;
    // The last piece ends on p1 itself, so rounding leaves no gap before the next segment.
    const Point a = at(t), b = i == n - 1 ? p1 : at(tn);
    path.curve_to(a + deriv(t) * k, b - deriv(tn) * k, b);
    t = tn;
  }
}

}  // namespace

base::Result<BezPath, SceneError> parse_svg_path(std::string_view data) {
  const base::Err<SceneError> fail{SceneError::InvalidSvgPath};
  Lexer lx(data);
  BezPath path;
  Point cur, start;
  Point last_ctrl;     // last control point of a C/S or Q/T, for reflection
  char last_cmd = 0;   // upper-case command of the previous segment
  bool first = true;
  while (!lx.at_end()) {
    const auto cmd = lx.command();
    if (!cmd) return fail;
    const char c = *cmd;
    const bool rel = std::islower(static_cast<unsigned char>(c));
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (first && up != 'M') return fail;
    first = false;
    auto coord = [&](double base_v) -> std::optional<double> {
      auto v = lx.number();
      if (!v) return std::nullopt;
      return rel ? *v + base_v : *v;
    };
    // Both coordinates are relative to `cur`, which the curve cases update only after their last
    // point, so all points of one relative curve share the same origin.
    auto point = [&]() -> std::optional<Point> {
      auto x = coord(cur.x);
      if (!x) return std::nullopt;
      auto y = coord(cur.y);
      if (!y) return std::nullopt;
      return Point{*x, *y};
    };
    // Z takes no arguments, so a number right after it fails as a missing command.
    if (up == 'Z') {
      path.close_path();
      cur = start;
      last_cmd = 'Z';
      continue;
    }
    // The first pass runs without looking ahead, so a command with no arguments fails instead of
    // being skipped.
    bool once = true;
    // A command's arguments may repeat; M's repetitions are line-tos.
    while (once || lx.number_ahead()) {
      const bool repeat = !once;
      once = false;
      switch (up) {
        case 'M': {
          auto p = point();
          if (!p) return fail;
          // Repeats keep the command's case: from (10, 10), "m 5 5 1 0" moves to (15, 15), then
          // draws a line to (16, 15).
          if (repeat) {
            path.line_to(*p);
          } else {
            path.move_to(*p);
            start = *p;
          }
          cur = *p;
          break;
        }
        case 'L': {
          auto p = point();
          if (!p) return fail;
          path.line_to(*p);
          cur = *p;
          break;
        }
        case 'H': {
          auto x = coord(cur.x);
          if (!x) return fail;
          cur.x = *x;
          path.line_to(cur);
          break;
        }
        case 'V': {
          auto y = coord(cur.y);
          if (!y) return fail;
          cur.y = *y;
          path.line_to(cur);
          break;
        }
        case 'C':
        case 'S': {
          Point c1;
          if (up == 'C') {
            auto p = point();
            if (!p) return fail;
            c1 = *p;
          } else {
            // With the current point (10, 0) and last control (8, 3), the reflection is (12, -3).
            // After any other command `last_ctrl` is stale, so the current point stands in.
            c1 = (last_cmd == 'C' || last_cmd == 'S') ? Point{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y} : cur;
          }
          auto c2 = point();
          if (!c2) return fail;
          auto p = point();
          if (!p) return fail;
          path.curve_to(c1, *c2, *p);
          last_ctrl = *c2;
          cur = *p;
          break;
        }
        case 'Q':
        case 'T': {
          Point q;
          if (up == 'Q') {
            auto p = point();
            if (!p) return fail;
            q = *p;
          } else {
            q = (last_cmd == 'Q' || last_cmd == 'T') ? Point{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y} : cur;
          }
          auto p = point();
          if (!p) return fail;
          path.quad_to(q, *p);
          // Stored even when it was implied, so a chain of T segments reflects each from the one
          // before.
          last_ctrl = q;
          cur = *p;
          break;
        }
        case 'A': {
          // Radii and rotation are read plain, since a relative arc offsets only its end point.
          auto rx = lx.number();
          if (!rx) return fail;
          auto ry = lx.number();
          if (!ry) return fail;
          auto rot = lx.number();
          if (!rot) return fail;
          auto large = lx.flag();
          if (!large) return fail;
          auto sweep = lx.flag();
          if (!sweep) return fail;
          auto p = point();
          if (!p) return fail;
          arc_to(path, cur, *rx, *ry, *rot, *large, *sweep, *p);
          cur = *p;
          break;
        }
        default:
          return fail;
      }
      // Set on each pass, so a repeated S reflects the S before it even when the first followed a
      // line.
      last_cmd = up;
    }
  }
  return path;
}

}  // namespace scene
