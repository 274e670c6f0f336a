#pragma once
// 2D geometry shared by every layer that draws: points, vectors, rectangles,
// rounded rectangles, circles, ellipses, lines, polygons, Bézier paths and
// affine transforms. Coordinates are 64-bit floats; the scene stores them as
// 32-bit floats.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace scene {

struct Vec2 {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Vec2&) const = default;
  Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  Vec2 operator*(double s) const { return {x * s, y * s}; }
  double length() const { return std::hypot(x, y); }
};

struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
  Point operator+(Vec2 v) const { return {x + v.x, y + v.y}; }
  Point operator-(Vec2 v) const { return {x - v.x, y - v.y}; }
  Vec2 operator-(Point o) const { return {x - o.x, y - o.y}; }
};

// Axis-aligned rectangle from (x0, y0) to (x1, y1).
struct Rect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  bool operator==(const Rect&) const = default;
  static Rect from_origin_size(Point origin, double width, double height) {
    return {origin.x, origin.y, origin.x + width, origin.y + height};
  }
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  Point origin() const { return {x0, y0}; }
  Point center() const { return {(x0 + x1) * 0.5, (y0 + y1) * 0.5}; }
  // The same rectangle with x0 <= x1 and y0 <= y1.
  Rect abs() const;
  Rect inflate(double dx, double dy) const { return {x0 - dx, y0 - dy, x1 + dx, y1 + dy}; }
  Rect union_with(const Rect& o) const;
  Rect intersect(const Rect& o) const;
  bool is_empty() const { return !(x1 > x0 && y1 > y0); }
};

struct RoundedRectRadii {
  double top_left = 0.0;
  double top_right = 0.0;
  double bottom_right = 0.0;
  double bottom_left = 0.0;
  bool operator==(const RoundedRectRadii&) const = default;
  static RoundedRectRadii uniform(double r) { return {r, r, r, r}; }
};

// A rounded rectangle; radii larger than fit are scaled down together when
// the shape is turned into a path.
struct RoundedRect {
  Rect rect;
  RoundedRectRadii radii;
  bool operator==(const RoundedRect&) const = default;
};

struct Circle {
  Point center;
  double radius = 0.0;
  bool operator==(const Circle&) const = default;
};

// An ellipse with radii along its own axes, rotated by `rotation` radians.
struct Ellipse {
  Point center;
  Vec2 radii;
  double rotation = 0.0;
  bool operator==(const Ellipse&) const = default;
};

struct Line {
  Point p0;
  Point p1;
  bool operator==(const Line&) const = default;
};

// A closed polygon through its points in order.
struct Polygon {
  std::vector<Point> points;
  bool operator==(const Polygon&) const = default;
};

enum class PathVerb : std::uint8_t { MoveTo, LineTo, QuadTo, CurveTo, ClosePath };

// One path element; uses the first 0 (close), 1 (move, line), 2 (quad) or 3
// (cubic) points.
struct PathEl {
  PathVerb verb = PathVerb::MoveTo;
  std::array<Point, 3> p{};
  bool operator==(const PathEl&) const = default;
};

// How many of an element's points its verb uses.
constexpr int point_count(PathVerb v) {
  return v == PathVerb::ClosePath ? 0 : v == PathVerb::QuadTo ? 2 : v == PathVerb::CurveTo ? 3 : 1;
}

class BezPath {
 public:
  void move_to(Point p) { els_.push_back({PathVerb::MoveTo, {p, {}, {}}}); }
  void line_to(Point p) { els_.push_back({PathVerb::LineTo, {p, {}, {}}}); }
  void quad_to(Point c, Point p) { els_.push_back({PathVerb::QuadTo, {c, p, {}}}); }
  void curve_to(Point c1, Point c2, Point p) { els_.push_back({PathVerb::CurveTo, {c1, c2, p}}); }
  void close_path() { els_.push_back({PathVerb::ClosePath, {}}); }
  void push(const PathEl& el) { els_.push_back(el); }
  void clear() { els_.clear(); }
  const std::vector<PathEl>& elements() const { return els_; }
  bool empty() const { return els_.empty(); }
  bool operator==(const BezPath&) const = default;

 private:
  std::vector<PathEl> els_;
};

// Affine transform [a, b, c, d, e, f]: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
  std::array<double, 6> m{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
  bool operator==(const Affine&) const = default;

  static Affine identity() { return {}; }
  static Affine translate(double tx, double ty) { return {{1.0, 0.0, 0.0, 1.0, tx, ty}}; }
  static Affine scale(double s) { return {{s, 0.0, 0.0, s, 0.0, 0.0}}; }
  static Affine scale(double sx, double sy) { return {{sx, 0.0, 0.0, sy, 0.0, 0.0}}; }
  static Affine rotate(double radians);
  static Affine skew(double kx, double ky) { return {{1.0, ky, kx, 1.0, 0.0, 0.0}}; }

  // (this * o) applies o first, then this.
  Affine operator*(const Affine& o) const;
  Point operator*(Point p) const {
    return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
  }
  Vec2 apply_vector(Vec2 v) const { return {m[0] * v.x + m[2] * v.y, m[1] * v.x + m[3] * v.y}; }
  double determinant() const { return m[0] * m[3] - m[1] * m[2]; }
  // No inverse when the determinant is 0 or not finite.
  std::optional<Affine> inverse() const;
  Affine then_translate(double tx, double ty) const { return translate(tx, ty) * *this; }
  Affine pre_translate(double tx, double ty) const { return *this * translate(tx, ty); }
  // Bounding box of the transformed rectangle.
  Rect transform_rect_bbox(const Rect& r) const;
};

// Path elements of a shape, with curves of circles and ellipses as cubic
// Béziers.
BezPath to_path(const Rect& r);
BezPath to_path(const RoundedRect& r);
BezPath to_path(const Circle& c);
BezPath to_path(const Ellipse& e);
BezPath to_path(const Line& l);
BezPath to_path(const Polygon& p);

}  // namespace scene
