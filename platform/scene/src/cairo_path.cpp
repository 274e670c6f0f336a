#include "cairo_path.hpp"

namespace scene {

void append_path(cairo_t* c, std::span<const PathEl> els) {
  // Cairo's own rules: a line or curve without a current point starts a
  // subpath at its first point; closing returns to the subpath's start.
  bool has = false;
  Point cur, start;
  auto begin = [&](Point p) {
    if (!has) start = p, has = true;
  };
  for (const PathEl& el : els) {
    switch (el.verb) {
      case PathVerb::MoveTo:
        cairo_move_to(c, el.p[0].x, el.p[0].y);
        start = cur = el.p[0], has = true;
        break;
      case PathVerb::LineTo:
        cairo_line_to(c, el.p[0].x, el.p[0].y);
        begin(el.p[0]);
        cur = el.p[0];
        break;
      case PathVerb::QuadTo: {
        const Point q = el.p[0], p = el.p[1];
        const Point o = has ? cur : q;
        cairo_curve_to(c, o.x + 2.0 / 3.0 * (q.x - o.x), o.y + 2.0 / 3.0 * (q.y - o.y),
                       p.x + 2.0 / 3.0 * (q.x - p.x), p.y + 2.0 / 3.0 * (q.y - p.y), p.x, p.y);
        begin(q);
        cur = p;
        break;
      }
      case PathVerb::CurveTo:
        cairo_curve_to(c, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
        begin(el.p[0]);
        cur = el.p[2];
        break;
      case PathVerb::ClosePath:
        cairo_close_path(c);
        if (has) cur = start;
        break;
    }
  }
}

}  // namespace scene
