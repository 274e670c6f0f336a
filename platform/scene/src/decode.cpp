#include "decode.hpp"

#include <array>
#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>

namespace scene::decode {

namespace {

// An upper bound of how much the transform lengthens a vector.
double stretch(const Affine& a) {
  return std::max(std::abs(a.m[0]) + std::abs(a.m[2]), std::abs(a.m[1]) + std::abs(a.m[3]));
}

// The points of a closed polygon, kept without repeats: a point equal to
// the one before makes no edge, nor do closing points equal to the first
// (the polygon closes back to it by itself).
void push_distinct(std::vector<Point>& pts, Point p) {
  if (pts.empty() || !(p == pts.back())) pts.push_back(p);
}
void drop_closing_repeats(std::vector<Point>& pts) {
  while (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
}

}  // namespace

StrokeParams decode_style(const Style& s, WordReader& dd) {
  StrokeParams p;
  p.rule = (s.flags & style_flag::kEvenOdd) ? FillRule::EvenOdd : FillRule::NonZero;
  if (!(s.flags & style_flag::kStroke)) return p;
  p.stroke = true;
  p.width = f32(s.line_width);
  p.join = static_cast<Join>((s.flags >> style_flag::kJoinShift) & 3u);
  p.cap = static_cast<Cap>((s.flags >> style_flag::kStartCapShift) & 3u);
  p.miter = usable_miter_limit(dd.f());
  p.dash_offset = dd.f();
  const std::uint32_t n = dd.u();
  if (n > dd.words.size()) {
    dd.broken = true;
    return p;
  }
  p.dashes.resize(n);
  for (double& d : p.dashes) d = dd.f();
  return p;
}

bool Reader::read_path() {
  path_.clear();
  bool ok = true;
  auto pt = [&]() {
    if (data_pos_ + 2 > e_.path_data.size()) {
      ok = false;
      return Point{};
    }
    const Point p{f32(e_.path_data[data_pos_]), f32(e_.path_data[data_pos_ + 1])};
    data_pos_ += 2;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) ok = false;
    return p;
  };
  while (tag_pos_ < e_.path_tags.size()) {
    const std::uint8_t t = e_.path_tags[tag_pos_++];
    switch (t) {
      case path_tag::kPathEnd: return ok;
      case path_tag::kMoveTo: path_.move_to(pt()); break;
      case path_tag::kLineTo: path_.line_to(pt()); break;
      case path_tag::kQuadTo: {
        const Point c = pt();
        path_.quad_to(c, pt());
        break;
      }
      case path_tag::kCurveTo: {
        const Point c1 = pt();
        const Point c2 = pt();
        path_.curve_to(c1, c2, pt());
        break;
      }
      case path_tag::kClose: path_.close_path(); break;
      default: ok = false; break;
    }
  }
  return false;
}

const Patch* Reader::next_patch() {
  if (patch_pos_ >= e_.resources.patches.size()) {
    dd_.broken = true;
    return nullptr;
  }
  return &e_.resources.patches[patch_pos_++];
}

DecodedBrush Reader::read_brush(std::uint32_t kind) {
  DecodedBrush b;
  b.kind = kind;
  switch (kind) {
    case draw_tag::kBrushColor:
      b.color = {dd_.f(), dd_.f(), dd_.f(), dd_.f()};
      break;
    case draw_tag::kBrushLinear:
    case draw_tag::kBrushRadial:
    case draw_tag::kBrushSweep: {
      const Patch* p = next_patch();
      const auto* ramp = p ? std::get_if<RampPatch>(p) : nullptr;
      b.extend = static_cast<Extend>(dd_.u() % 3);
      b.cs = static_cast<ColorSpace>(std::min<std::uint32_t>(dd_.u(), 7));
      b.hue = static_cast<HueDirection>(dd_.u() % 4);
      if (kind == draw_tag::kBrushLinear) {
        const Point p0 = dd_.point();
        b.gradient = LinearGradient{p0, dd_.point()};
      } else if (kind == draw_tag::kBrushRadial) {
        RadialGradient r;
        r.start_center = dd_.point();
        r.start_radius = dd_.f();
        r.end_center = dd_.point();
        r.end_radius = dd_.f();
        b.gradient = r;
      } else {
        SweepGradient s;
        s.center = dd_.point();
        s.start_angle = dd_.f();
        s.end_angle = dd_.f();
        b.gradient = s;
      }
      b.xf = dd_.affine();
      if (!ramp || ramp->stops_end > e_.resources.color_stops.size() || ramp->stops_begin > ramp->stops_end) {
        dd_.broken = true;
        break;
      }
      b.stops = std::span<const ColorStop>(e_.resources.color_stops)
                    .subspan(ramp->stops_begin, ramp->stops_end - ramp->stops_begin);
      break;
    }
    case draw_tag::kBrushImage: {
      const Patch* p = next_patch();
      const auto* ip = p ? std::get_if<ImagePatch>(p) : nullptr;
      if (!ip) {
        dd_.broken = true;
        break;
      }
      b.image = &ip->image;
      b.quality = static_cast<ImageQuality>(dd_.u() % 3);
      b.x_extend = static_cast<Extend>(dd_.u() % 3);
      b.y_extend = static_cast<Extend>(dd_.u() % 3);
      b.alpha = dd_.f();
      b.xf = dd_.affine();
      break;
    }
    default: break;
  }
  return b;
}

const Draw& Reader::next(std::size_t i) {
  Draw& d = draw_;
  d = Draw{};
  d.t0 = tag_pos_, d.d0 = data_pos_, d.w0 = dd_.pos, d.p0 = patch_pos_;
  d.tag = e_.draw_tags[i];
  d.path_ok = read_path();
  d.xf = to_affine(e_.transforms[i]);
  d.style = decode_style(e_.styles[i], dd_);
  switch (d.op()) {
    case draw_tag::kOpPaint: d.brush = read_brush(draw_tag::brush_of(d.tag)); break;
    case draw_tag::kOpGlyphRun: {
      d.brush = read_brush(draw_tag::brush_of(d.tag));
      const Patch* p = next_patch();
      const auto* gp = p ? std::get_if<GlyphRunPatch>(p) : nullptr;
      if (!gp || gp->run_index >= e_.resources.glyph_runs.size()) {
        dd_.broken = true;
        break;
      }
      d.run = &e_.resources.glyph_runs[gp->run_index];
      break;
    }
    case draw_tag::kOpBlurRect:
      d.color = {dd_.f(), dd_.f(), dd_.f(), dd_.f()};
      d.rect.x0 = dd_.f();
      d.rect.y0 = dd_.f();
      d.rect.x1 = dd_.f();
      d.rect.y1 = dd_.f();
      d.radius = dd_.f();
      d.sigma = dd_.f();
      break;
    case draw_tag::kOpBeginLayer:
      d.kind = static_cast<LayerKind>(dd_.u() & 1u);
      d.mode = BlendMode{static_cast<Mix>(std::min<std::uint32_t>(dd_.u(), 15)),
                         static_cast<Compose>(std::min<std::uint32_t>(dd_.u(), 13))};
      d.alpha = dd_.f();
      break;
    case draw_tag::kOpEndLayer: break;
    default: dd_.broken = true; break;
  }
  return d;
}

std::optional<Rect> outlined_rect(const BezPath& path, const Affine& xf) {
  // Its corners in order, each once: a move, lines (the last may come back
  // to the first) and at most a close, at the end.
  std::array<Point, 4> corner;
  int n = 0;
  bool back = false, closed = false;
  for (const PathEl& el : path.elements()) {
    if (closed) return std::nullopt;
    if (el.verb == PathVerb::ClosePath) {
      closed = true;
      continue;
    }
    if (back) return std::nullopt;
    if ((el.verb == PathVerb::MoveTo) != (n == 0) || (el.verb != PathVerb::MoveTo && el.verb != PathVerb::LineTo))
      return std::nullopt;
    const Point p = xf * el.p[0];
    if (n > 0 && p.x == corner[std::size_t(n - 1)].x && p.y == corner[std::size_t(n - 1)].y) continue;
    if (n == 4) {
      if (p.x != corner[0].x || p.y != corner[0].y) return std::nullopt;
      back = true;  // nothing may follow but a close
      continue;
    }
    corner[std::size_t(n++)] = p;
  }
  if (n != 4) return std::nullopt;
  // Around the perimeter: each step along one side, the four corners apart.
  for (int k = 0; k < 4; ++k) {
    const Point& a = corner[std::size_t(k)];
    const Point& b = corner[std::size_t((k + 1) % 4)];
    if ((a.x == b.x) == (a.y == b.y)) return std::nullopt;
  }
  for (int k = 0; k < 2; ++k) {
    const Point& a = corner[std::size_t(k)];
    const Point& c = corner[std::size_t(k + 2)];
    if (!(a.x != c.x) || !(a.y != c.y)) return std::nullopt;
  }
  const Point& a = corner[0];
  const Point& c = corner[2];
  return Rect{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

Rect path_bbox(const BezPath& path, const Affine& xf) {
  bool any = false;
  Rect r;
  for (const PathEl& el : path.elements()) {
    for (int i = 0; i < point_count(el.verb); ++i) {
      const Point p = xf * el.p[static_cast<std::size_t>(i)];
      if (!any) r = {p.x, p.y, p.x, p.y};
      r = r.union_with({p.x, p.y, p.x, p.y});
      any = true;
    }
  }
  return r;
}

IRect path_bounds(const BezPath& path, const Affine& xf, const StrokeParams& style) {
  double grow = 2.0;
  if (style.stroke) grow += stroke_reach(style, xf);
  return round_out(path_bbox(path, xf).inflate(grow, grow));
}

bool convex_outline(const BezPath& path, const Affine& xf) {
  const auto& els = path.elements();
  std::vector<Point> pts;
  pts.reserve(els.size() * 3);
  for (std::size_t i = 0; i < els.size(); ++i) {
    const PathEl& el = els[i];
    if (el.verb == PathVerb::MoveTo && i != 0) return false;
    if (el.verb == PathVerb::ClosePath && i + 1 != els.size()) return false;
    for (int k = 0; k < point_count(el.verb); ++k) push_distinct(pts, xf * el.p[static_cast<std::size_t>(k)]);
  }
  drop_closing_repeats(pts);
  if (pts.size() < 3) return false;
  // Every turn the same way, and the edges' direction round once: it turns
  // from going up to going down or back at most twice along the points (a
  // polygon wound twice turns so three times at least).
  int sign = 0, vertical = 0, reversals = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Point a = pts[i], b = pts[(i + 1) % pts.size()], c = pts[(i + 2) % pts.size()];
    const double dx1 = b.x - a.x, dy1 = b.y - a.y, dx2 = c.x - b.x, dy2 = c.y - b.y;
    const double cross = dx1 * dy2 - dy1 * dx2;
    if (cross == 0.0 && dx1 * dx2 + dy1 * dy2 < 0.0) return false;  // turns back on itself
    const int s = (cross > 0) - (cross < 0);
    if (s != 0 && sign != 0 && s != sign) return false;
    if (s != 0) sign = s;
    const int v = (dy1 > 0) - (dy1 < 0);
    if (v != 0 && vertical != 0 && v != vertical) ++reversals;
    if (v != 0) vertical = v;
  }
  return sign != 0 && reversals <= 2;
}

bool edges_cross(const std::vector<std::vector<Point>>& contours) {
  // Each edge from its top end (the left one of a level edge) down.
  struct Edge {
    Point a, b;
    std::size_t contour, index, count;  // its place among its contour's edges
  };
  std::vector<Edge> edges;
  for (std::size_t c = 0; c < contours.size(); ++c) {
    // Repeated points make no edge, and leave the edges on either side
    // neighbours.
    std::vector<Point> pts;
    for (const Point& p : contours[c]) push_distinct(pts, p);
    drop_closing_repeats(pts);
    if (pts.size() < 2) continue;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      Point a = pts[i], b = pts[(i + 1) % pts.size()];
      if (b.y < a.y || (b.y == a.y && b.x < a.x)) std::swap(a, b);
      edges.push_back({a, b, c, i, pts.size()});
    }
  }
  auto neighbours = [&](const Edge& e, const Edge& f) {
    if (e.contour != f.contour) return false;
    const std::size_t d = e.index > f.index ? e.index - f.index : f.index - e.index;
    return d == 1 || d + 1 == e.count;  // they meet where one ends
  };
  auto side = [](Point o, Point a, Point b) {
    const double v = (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    return (v > 0) - (v < 0);
  };
  auto within = [](Point a, Point b, Point p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
  };
  auto meet = [&](std::size_t i, std::size_t j) {
    const Edge &e = edges[i], &f = edges[j];
    if (neighbours(e, f)) return false;
    if (std::max(e.a.x, e.b.x) < std::min(f.a.x, f.b.x) || std::max(f.a.x, f.b.x) < std::min(e.a.x, e.b.x) ||
        e.b.y < f.a.y || f.b.y < e.a.y)
      return false;
    const int s1 = side(e.a, e.b, f.a), s2 = side(e.a, e.b, f.b), s3 = side(f.a, f.b, e.a), s4 = side(f.a, f.b, e.b);
    if (s1 * s2 < 0 && s3 * s4 < 0) return true;
    // Touching: an end on the other edge (a path through a vertex where
    // two other edges meet crosses there, and Cairo fills it otherwise from
    // a row just above that vertex, though not once the vertex is a 256th
    // of a pixel off the edge, where the edges cross inside or not at all).
    return (s1 == 0 && within(e.a, e.b, f.a)) || (s2 == 0 && within(e.a, e.b, f.b)) ||
           (s3 == 0 && within(f.a, f.b, e.a)) || (s4 == 0 && within(f.a, f.b, e.b));
  };
  // A sweep down the rows: the edges it meets, kept in order across. Two
  // edges that cross are next to each other in that order, but for the
  // neighbours of their contours, before the sweep passes where they do:
  // an edge is held against the few nearest on either side where it comes
  // in, and those on either side of one where it leaves.
  double y = 0.0;
  auto x_at = [&](const Edge& e) {
    if (y <= e.a.y || e.a.y == e.b.y) return e.a.x;
    if (y >= e.b.y) return e.b.x;
    return e.a.x + (y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
  };
  auto slope = [](const Edge& e) {
    return e.a.y == e.b.y ? std::numeric_limits<double>::infinity() : (e.b.x - e.a.x) / (e.b.y - e.a.y);
  };
  auto before = [&](std::size_t i, std::size_t j) {
    const double xi = x_at(edges[i]), xj = x_at(edges[j]);
    if (xi != xj) return xi < xj;
    const double si = slope(edges[i]), sj = slope(edges[j]);
    return si != sj ? si < sj : i < j;
  };
  std::set<std::size_t, decltype(before)> across(before);
  struct Event {
    double y, x;
    bool leaves;
    std::size_t edge;
  };
  std::vector<Event> events;
  events.reserve(edges.size() * 2);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    events.push_back({edges[i].a.y, edges[i].a.x, false, i});
    events.push_back({edges[i].b.y, edges[i].b.x, true, i});
  }
  // Edges that begin on a row come in before those that end there leave.
  std::sort(events.begin(), events.end(), [](const Event& l, const Event& r) {
    if (l.y != r.y) return l.y < r.y;
    if (l.leaves != r.leaves) return !l.leaves;
    return l.x < r.x;
  });
  constexpr int kNear = 3;  // beyond the two neighbours an edge's contour gives it
  std::vector<decltype(across)::iterator> at(edges.size());
  for (const Event& ev : events) {
    y = ev.y;
    if (!ev.leaves) {
      const auto it = across.insert(ev.edge).first;
      at[ev.edge] = it;
      auto l = it, r = std::next(it);
      for (int k = 0; k < kNear && l != across.begin(); ++k)
        if (meet(*--l, ev.edge)) return true;
      for (int k = 0; k < kNear && r != across.end(); ++k, ++r)
        if (meet(*r, ev.edge)) return true;
      continue;
    }
    const auto it = at[ev.edge];
    std::size_t left[kNear], right[kNear];
    int nl = 0, nr = 0;
    for (auto l = it; nl < kNear && l != across.begin();) left[nl++] = *--l;
    for (auto r = std::next(it); nr < kNear && r != across.end(); ++r) right[nr++] = *r;
    across.erase(it);
    for (int a = 0; a < nl; ++a)
      for (int b = 0; b < nr; ++b)
        if (meet(left[a], right[b])) return true;
  }
  return false;
}

double stroke_reach(const StrokeParams& style, const Affine& xf) {
  return std::abs(style.width) * style.miter * stretch(xf);
}

}  // namespace scene::decode
