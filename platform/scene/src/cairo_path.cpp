/*
 * Feeds a path's elements to a Cairo context through cairo_calls, which turns quadratics into
 * cubics and tracks the current point itself.
 */
#include "cairo_path.hpp"

namespace scene {

void append_path(cairo_t* c, std::span<const PathEl> els) {
  struct Calls {
    cairo_t* c;
    void move(Point p) const { cairo_move_to(c, p.x, p.y); }
    void line(Point p) const { cairo_line_to(c, p.x, p.y); }
    void curve(Point c1, Point c2, Point p) const { cairo_curve_to(c, c1.x, c1.y, c2.x, c2.y, p.x, p.y); }
    void close() const { cairo_close_path(c); }
  };
  cairo_calls(els, Calls{c});
}

}  // namespace scene
