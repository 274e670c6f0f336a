#pragma once
// Paths handed to Cairo, shared by the replay and the glyph caches so that
// both build the same geometry.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "scene/geometry.hpp"

namespace scene {

// Curves are flattened to within this many pixels; Cairo's default of 0.1
// loses visible area on small circles.
inline constexpr double kTolerance = 0.025;

inline cairo_matrix_t to_cairo(const Affine& a) { return {a.m[0], a.m[1], a.m[2], a.m[3], a.m[4], a.m[5]}; }

// The calls that hand the elements to Cairo, in user space: `move(p)`,
// `line(p)`, `curve(c1, c2, p)` and `close()`. Quadratic curves become
// cubics from the current point, which is tracked here: asking Cairo for it
// inverts the matrix at every curve. Cairo's own rules: a line or curve
// without a current point starts a subpath at its first point; closing
// returns to the subpath's start.
template <class Calls>
void cairo_calls(std::span<const PathEl> els, Calls&& calls) {
  bool has = false;
  Point cur, start;
  auto begin = [&](Point p) {
    if (!has) start = p, has = true;
  };
  for (const PathEl& el : els) {
    switch (el.verb) {
      case PathVerb::MoveTo:
        calls.move(el.p[0]);
        start = cur = el.p[0], has = true;
        break;
      case PathVerb::LineTo:
        calls.line(el.p[0]);
        begin(el.p[0]);
        cur = el.p[0];
        break;
      case PathVerb::QuadTo: {
        const Point q = el.p[0], p = el.p[1];
        const Point o = has ? cur : q;
        calls.curve(Point{o.x + 2.0 / 3.0 * (q.x - o.x), o.y + 2.0 / 3.0 * (q.y - o.y)},
                    Point{p.x + 2.0 / 3.0 * (q.x - p.x), p.y + 2.0 / 3.0 * (q.y - p.y)}, p);
        begin(q);
        cur = p;
        break;
      }
      case PathVerb::CurveTo:
        calls.curve(el.p[0], el.p[1], el.p[2]);
        begin(el.p[0]);
        cur = el.p[2];
        break;
      case PathVerb::ClosePath:
        calls.close();
        if (has) cur = start;
        break;
    }
  }
}

// Appends the elements to the current path of `c`, in its user space.
void append_path(cairo_t* c, std::span<const PathEl> els);

// A device coordinate as Cairo keeps it once it is on a path: in 256ths of
// a pixel, rounded to the nearest, ties to even (the rounding of the
// addition Cairo converts with); nothing where that leaves Cairo's range.
inline std::optional<std::int32_t> cairo_fixed(double v) {
  const double f = std::nearbyint(v * 256.0);
  if (!(std::abs(f) < 2147483648.0)) return std::nullopt;
  return static_cast<std::int32_t>(f);
}

}  // namespace scene
