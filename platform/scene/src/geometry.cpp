/*
 * Does the rectangle and affine arithmetic and turns shapes into Bézier paths. A matrix holds six
 * numbers, read as x' = m0·x + m2·y + m4 and y' = m1·x + m3·y + m5, and the product, inverse and
 * rotation all rely on that order. Round shapes and rounded corners share one control-point
 * constant for their cubic quarter arcs.
 */
#include "scene/geometry.hpp"

#include <algorithm>
#include <numbers>

namespace scene {

Rect Rect::abs() const {
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Empty rectangles are not skipped: a zero-size one still stretches the result to its point, which
// transform_rect_bbox relies on.
Rect Rect::union_with(const Rect& o) const {
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

Rect Rect::intersect(const Rect& o) const {
  Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  // Disjoint inputs give an empty rectangle, not a negative size: x spans 0 to 2 and 5 to 7 give
  // x0 = 5 and x1 = 2, and x1 is raised to 5.
  r.x1 = std::max(r.x0, r.x1);
  r.y1 = std::max(r.y0, r.y1);
  return r;
}

Affine Affine::rotate(double radians) {
  const double s = std::sin(radians);
  const double c = std::cos(radians);
  return {{c, s, -s, c, 0.0, 0.0}};
}

// The product applies `o` first and this matrix second, so the order of the operands matters.
Affine Affine::operator*(const Affine& o) const {
  const auto& a = m;
  const auto& b = o.m;
  return {{a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1], a[0] * b[2] + a[2] * b[3],
           a[1] * b[2] + a[3] * b[3], a[0] * b[4] + a[2] * b[5] + a[4],
           a[1] * b[4] + a[3] * b[5] + a[5]}};
}

std::optional<Affine> Affine::inverse() const {
  const double det = determinant();
  if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
  const double inv = 1.0 / det;
  // The last two numbers undo the translation after the linear part is inverted: scale 2 with a
  // move of 6 in x has det 4 and gives scale 0.5 with a move of -12 / 4 = -3.
  return Affine{{m[3] * inv, -m[1] * inv, -m[2] * inv, m[0] * inv,
                 (m[2] * m[5] - m[3] * m[4]) * inv, (m[1] * m[4] - m[0] * m[5]) * inv}};
}

Rect Affine::transform_rect_bbox(const Rect& r) const {
  const Point p[4] = {*this * Point{r.x0, r.y0}, *this * Point{r.x1, r.y0},
                      *this * Point{r.x1, r.y1}, *this * Point{r.x0, r.y1}};
  // Starts from a real corner, since starting from zeros would pull the origin into the box.
  Rect out{p[0].x, p[0].y, p[0].x, p[0].y};
  for (const Point& q : p) out = out.union_with({q.x, q.y, q.x, q.y});
  return out;
}

namespace {

// Control-point distance of a cubic quarter arc of a unit circle.
constexpr double kArcK = 0.5522847498307936;

// Quarter arc of the ellipse (c, rx, ry) from angle a0 to a0 + π/2 (y down,
// angles clockwise), under the rotation (cs, sn).
void quarter_arc(BezPath& p, Point c, double rx, double ry, double cs, double sn, double a0) {
  auto at = [&](double ux, double uy) {
    const double x = ux * rx;
    const double y = uy * ry;
    return Point{c.x + x * cs - y * sn, c.y + x * sn + y * cs};
  };
  const double c0 = std::cos(a0), s0 = std::sin(a0);
  const double c1 = std::cos(a0 + std::numbers::pi / 2), s1 = std::sin(a0 + std::numbers::pi / 2);
  // The control points lie on the tangents at both ends: for a0 = 0 on a unit circle they are
  // about (1, 0.55) and (0.55, 1), ending at (0, 1).
  p.curve_to(at(c0 - kArcK * s0, s0 + kArcK * c0), at(c1 + kArcK * s1, s1 - kArcK * c1), at(c1, s1));
}

void ellipse_path(BezPath& p, Point c, double rx, double ry, double rotation) {
  const double cs = std::cos(rotation), sn = std::sin(rotation);
  // The quarter arcs only append curves, so the path must already stand at angle 0, where the
  // first one begins.
  p.move_to({c.x + rx * cs, c.y + rx * sn});
  for (int i = 0; i < 4; ++i) quarter_arc(p, c, rx, ry, cs, sn, i * std::numbers::pi / 2);
  p.close_path();
}

}  // namespace

BezPath to_path(const Rect& r) {
  BezPath p;
  p.move_to({r.x0, r.y0});
  p.line_to({r.x1, r.y0});
  p.line_to({r.x1, r.y1});
  p.line_to({r.x0, r.y1});
  p.close_path();
  return p;
}

BezPath to_path(const RoundedRect& rr) {
  const Rect r = rr.rect.abs();
  const double w = r.width(), h = r.height();
  double tl = std::max(0.0, rr.radii.top_left), tr = std::max(0.0, rr.radii.top_right);
  double br = std::max(0.0, rr.radii.bottom_right), bl = std::max(0.0, rr.radii.bottom_left);
  // Radii that do not fit are scaled down together, as CSS does.
  double f = 1.0;
  // The smallest ratio over the four sides wins and scales all radii: two top radii of 80 on a
  // width of 100 give 100 / 160 = 0.625, so each becomes 50.
  auto fit = [&](double sum, double side) {
    if (sum > side && sum > 0.0) f = std::min(f, side / sum);
  };
  fit(tl + tr, w);
  fit(bl + br, w);
  fit(tl + bl, h);
  fit(tr + br, h);
  tl *= f, tr *= f, br *= f, bl *= f;
  if (tl == 0.0 && tr == 0.0 && br == 0.0 && bl == 0.0) return to_path(r);
  BezPath p;
  // Measured from the corner instead of the arc's end, a control point lies about 0.448 of the
  // radius away.
  const double k = 1.0 - kArcK;
  p.move_to({r.x0 + tl, r.y0});
  p.line_to({r.x1 - tr, r.y0});
  if (tr > 0) p.curve_to({r.x1 - tr * k, r.y0}, {r.x1, r.y0 + tr * k}, {r.x1, r.y0 + tr});
  p.line_to({r.x1, r.y1 - br});
  if (br > 0) p.curve_to({r.x1, r.y1 - br * k}, {r.x1 - br * k, r.y1}, {r.x1 - br, r.y1});
  p.line_to({r.x0 + bl, r.y1});
  if (bl > 0) p.curve_to({r.x0 + bl * k, r.y1}, {r.x0, r.y1 - bl * k}, {r.x0, r.y1 - bl});
  p.line_to({r.x0, r.y0 + tl});
  if (tl > 0) p.curve_to({r.x0, r.y0 + tl * k}, {r.x0 + tl * k, r.y0}, {r.x0 + tl, r.y0});
  p.close_path();
  return p;
}

BezPath to_path(const Circle& c) {
  BezPath p;
  const double r = std::abs(c.radius);
  ellipse_path(p, c.center, r, r, 0.0);
  return p;
}

BezPath to_path(const Ellipse& e) {
  BezPath p;
  ellipse_path(p, e.center, std::abs(e.radii.x), std::abs(e.radii.y), e.rotation);
  return p;
}

BezPath to_path(const Line& l) {
  BezPath p;
  p.move_to(l.p0);
  p.line_to(l.p1);
  return p;
}

BezPath to_path(const Polygon& poly) {
  BezPath p;
  // An empty polygon gives an empty path; front() below needs at least one point.
  if (poly.points.empty()) return p;
  p.move_to(poly.points.front());
  for (std::size_t i = 1; i < poly.points.size(); ++i) p.line_to(poly.points[i]);
  p.close_path();
  return p;
}

}  // namespace scene
