// Whether a path's edges cross, as the rasteriser asks it to choose how a
// fill is drawn, against every pair of edges tested in turn.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../src/decode.hpp"
#include "../src/glyphs.hpp"
#include "../src/measure.hpp"
#include "long_runs.hpp"
#include "scene/scene.hpp"

namespace {

using namespace scene;
using Contours = std::vector<std::vector<Point>>;

// The model: the closed polygons' edges (a point equal to the one before
// makes none, nor do closing points equal to the first), every pair but an
// edge and the next of its polygon, crossing inside both or one's end
// lying on the other.
bool any_pair_meets(const Contours& contours) {
  struct Edge {
    Point a, b;
    std::size_t contour, index, count;
  };
  std::vector<Edge> edges;
  for (std::size_t c = 0; c < contours.size(); ++c) {
    std::vector<Point> pts;
    for (const Point& p : contours[c])
      if (pts.empty() || !(p == pts.back())) pts.push_back(p);
    while (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
    if (pts.size() < 2) continue;
    for (std::size_t i = 0; i < pts.size(); ++i) edges.push_back({pts[i], pts[(i + 1) % pts.size()], c, i, pts.size()});
  }
  auto orient = [](Point o, Point a, Point b) {
    const double v = (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    return (v > 0) - (v < 0);
  };
  auto on = [](Point a, Point b, Point p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
  };
  for (std::size_t i = 0; i < edges.size(); ++i) {
    for (std::size_t j = i + 1; j < edges.size(); ++j) {
      const Edge &e = edges[i], &f = edges[j];
      if (e.contour == f.contour && (j - i == 1 || j - i + 1 == e.count)) continue;
      const int s1 = orient(e.a, e.b, f.a), s2 = orient(e.a, e.b, f.b), s3 = orient(f.a, f.b, e.a),
                s4 = orient(f.a, f.b, e.b);
      if (s1 * s2 < 0 && s3 * s4 < 0) return true;
      if ((s1 == 0 && on(e.a, e.b, f.a)) || (s2 == 0 && on(e.a, e.b, f.b)) || (s3 == 0 && on(f.a, f.b, e.a)) ||
          (s4 == 0 && on(f.a, f.b, e.b)))
        return true;
    }
  }
  return false;
}

struct Shapes {
  std::mt19937 rng;
  double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  int pick(int n) { return int(rng() % unsigned(n)); }
  // Points on a coarse grid: repeats, touching, level, upright and
  // collinear edges aplenty.
  std::vector<Point> grid(int n, int side) {
    std::vector<Point> p;
    for (int i = 0; i < n; ++i) p.push_back({double(pick(side)), double(pick(side))});
    return p;
  }
  // A polygon round a centre, its points in order of angle: its edges do
  // not cross (now and then one point moved, so that they may).
  std::vector<Point> star(int n, Point c, double r) {
    std::vector<double> angles;
    for (int i = 0; i < n; ++i) angles.push_back(uni(0, 2 * std::numbers::pi));
    std::sort(angles.begin(), angles.end());
    std::vector<Point> p;
    for (double a : angles) {
      const double d = r * uni(0.3, 1.0);
      p.push_back({c.x + d * std::cos(a), c.y + d * std::sin(a)});
    }
    if (pick(4) == 0) p[std::size_t(pick(n))] = {c.x + uni(-r, r), c.y + uni(-r, r)};
    return p;
  }
  // Spikes along a line, as a sawtooth: tall thin edges, side by side.
  std::vector<Point> saw(int spikes, double step, double h) {
    std::vector<Point> p{{0, h * 2}};
    for (int i = 0; i < spikes; ++i) {
      p.push_back({i * step, 0});
      p.push_back({i * step + step / 2, pick(8) == 0 ? h * 2.5 : h});
    }
    p.push_back({spikes * step, h * 2});
    return p;
  }
  Contours any() {
    Contours c;
    const int contours = 1 + pick(3);
    for (int k = 0; k < contours; ++k) {
      switch (pick(4)) {
        case 0: c.push_back(grid(2 + pick(7), 2 + pick(6))); break;
        case 1: c.push_back(star(3 + pick(12), {uni(0, 30), uni(0, 30)}, uni(2, 20))); break;
        case 2: c.push_back(saw(1 + pick(30), uni(0.5, 3), uni(1, 10))); break;
        default: {
          // A star, scaled onto a grid of eighths so that points fall on
          // each other's edges.
          std::vector<Point> p = star(3 + pick(8), {uni(0, 10), uni(0, 10)}, uni(2, 8));
          for (Point& q : p) q = {std::round(q.x * 2) / 8, std::round(q.y * 2) / 8};
          c.push_back(p);
        }
      }
    }
    return c;
  }
};

void expect_as_every_pair(std::uint32_t first, std::uint32_t count) {
  int failures = 0, crossing = 0;
  for (std::uint32_t seed = first; seed < first + count; ++seed) {
    Shapes g{std::mt19937(seed)};
    const Contours c = g.any();
    const bool want = any_pair_meets(c);
    crossing += want;
    if (decode::edges_cross(c) != want && ++failures <= 8) {
      std::string pts;
      for (const auto& contour : c) {
        pts += " |";
        for (const Point& p : contour) pts += " " + std::to_string(p.x) + "," + std::to_string(p.y);
      }
      ADD_FAILURE() << "seed " << seed << ": " << (want ? "crossing missed" : "no crossing, one found") << ":" << pts;
    }
  }
  EXPECT_EQ(failures, 0) << " of " << count;
  // Both answers come up.
  EXPECT_GT(crossing, 0);
  EXPECT_LT(crossing, int(count));
}

// Seeded shapes of every kind (grid points, polygons round a centre, some
// with a point moved, sawtooths, points on a grid of eighths, up to three
// contours of them).
TEST(EdgesCross, AsEveryPairOfEdges) { expect_as_every_pair(1, 20000); }

// The same at length, run by hand with --gtest_also_run_disabled_tests;
// ORMEL_SCENE_CROSSING_CASES shapes (a million unless given).
TEST(EdgesCross, DISABLED_ManyAsEveryPairOfEdges) {
  expect_as_every_pair(1000000, scene_test::count_from_env("ORMEL_SCENE_CROSSING_CASES", 1000000));
}

// The cases a sweep could miss: edges met only past a neighbour of their
// contour, crossings at a vertex, level edges, overlapping ones, a point on
// an edge of another contour.
TEST(EdgesCross, Fixtures) {
  struct Case {
    const char* name;
    Contours contours;
    bool cross;
  };
  const Case cases[] = {
      {"square", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}}, false},
      {"bow tie", {{{0, 0}, {4, 4}, {4, 0}, {0, 4}}}, true},
      {"through a vertex where two edges meet", {{{0, 0}, {24, 16}, {21, 1}, {12, 8}, {2, 15}}}, true},
      {"a vertex on an edge, turning back", {{{0, 0}, {8, 0}, {4, 0.0}, {4, 4}}}, true},
      {"level edge across an upright one", {{{0, 2}, {6, 2}, {6, 3}, {0, 3}}, {{3, 0}, {4, 0}, {4, 5}, {3, 5}}}, true},
      {"two contours apart", {{{0, 0}, {2, 0}, {2, 2}}, {{5, 5}, {7, 5}, {7, 7}}}, false},
      {"nested contours", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {6, 3}, {6, 6}, {3, 6}}}, false},
      {"contours touching at a corner", {{{0, 0}, {2, 0}, {2, 2}}, {{2, 2}, {4, 2}, {4, 4}}}, true},
      {"overlapping edges of two contours", {{{0, 0}, {4, 0}, {4, 2}}, {{2, 0}, {6, 0}, {6, -2}}}, true},
      {"repeated and closing points only", {{{0, 0}, {0, 0}, {3, 0}, {3, 3}, {0, 0}}}, false},
      {"crossing below edges that leave from between them",
       {{{0, 0}, {20, 20}, {20, 0}, {0, 20}}, {{6, 0}, {6, 1}}, {{8, 0}, {8, 1}}, {{10, 0}, {10, 1}}, {{12, 0}, {12, 1}}},
       true},
      {"a long edge under a fan of short ones",
       {{{0, 0}, {100, 50}, {100, 51}, {60, 40}, {59, 20}, {58, 40}, {57, 20}, {56, 40}, {55, 20}, {54, 40}, {0, 1}}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(any_pair_meets(c.contours), c.cross);
    EXPECT_EQ(decode::edges_cross(c.contours), c.cross);
  }
}

// A quarter of a circle of radius 100 drawn as one cubic, closed by two
// lines through a point near the middle of the arc, in one contour. Whether
// those lines cross the arc depends on how finely the curve is flattened:
// Cairo flattens it here (its default tolerance, 0.1, and the raster's
// 0.025), and the pairs of edges of the flattening at 0.025 give each
// answer. The measurer must take the curve as the raster draws it: with the
// point between the two flattenings, the coarse one has the lines cross the
// arc and the fine one does not.
TEST(EdgesCross, ACurvedFillIsMeasuredAsTheRasterFlattensIt) {
  constexpr double kRaster = 0.025, kCairoDefault = 0.1;
  const Point centre{150, 150};
  constexpr double r = 100, k = 0.5522847498 * 100;
  const Point from{centre.x + r, centre.y}, c1{centre.x + r, centre.y + k}, c2{centre.x + k, centre.y + r},
      to{centre.x, centre.y + r};
  // The arc as Cairo flattens it at `tolerance`, from its first point to
  // its last.
  const auto flattened = [&](double tolerance) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* c = cairo_create(surface);
    if (tolerance != kCairoDefault) cairo_set_tolerance(c, tolerance);
    cairo_move_to(c, from.x, from.y);
    cairo_curve_to(c, c1.x, c1.y, c2.x, c2.y, to.x, to.y);
    cairo_path_t* flat = cairo_copy_path_flat(c);
    std::vector<Point> out;
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
      const auto type = flat->data[i].header.type;
      if (type == CAIRO_PATH_MOVE_TO || type == CAIRO_PATH_LINE_TO)
        out.push_back({flat->data[i + 1].point.x, flat->data[i + 1].point.y});
    }
    cairo_path_destroy(flat);
    cairo_destroy(c);
    cairo_surface_destroy(surface);
    return out;
  };
  const std::vector<Point> fine = flattened(kRaster), coarse = flattened(kCairoDefault);
  ASSERT_GT(coarse.size(), 3u);
  // How far from `from` along the unit vector `d` the arc's flattening is.
  const auto reach = [](const std::vector<Point>& arc, Point start, Point d) {
    double best = INFINITY;
    for (std::size_t i = 0; i + 1 < arc.size(); ++i) {
      const Point a = arc[i], b = arc[i + 1];
      const double ex = b.x - a.x, ey = b.y - a.y;
      const double den = d.x * ey - d.y * ex;
      if (den == 0) continue;
      const double t = ((a.x - start.x) * ey - (a.y - start.y) * ex) / den;
      const double u = ((a.x - start.x) * d.y - (a.y - start.y) * d.x) / den;
      if (t >= 0 && u >= 0 && u <= 1) best = std::min(best, t);
    }
    return best;
  };
  // The middle of the coarse edge nearest the arc's middle, and how far
  // outwards the fine flattening lies from it.
  const std::size_t m0 = (coarse.size() - 1) / 2;
  const Point mid{(coarse[m0].x + coarse[m0 + 1].x) / 2, (coarse[m0].y + coarse[m0 + 1].y) / 2};
  const double len = std::hypot(mid.x - centre.x, mid.y - centre.y);
  const Point out{(mid.x - centre.x) / len, (mid.y - centre.y) / len};
  const double gap = reach(fine, mid, out);
  ASSERT_GT(gap, 0.01) << "the two flattenings lie apart";
  ASSERT_LT(gap, 1);

  const struct {
    const char* name;
    double at;  // from the coarse edge's middle, outwards
  } cases[] = {
      {"between the two flattenings", gap / 2},
      {"beyond both", gap + 0.3},
      {"inside both", -0.3},
  };
  glyphs::FontCache fonts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Point corner{mid.x + out.x * c.at, mid.y + out.y * c.at};
    const auto closed_by_corner = [&](std::vector<Point> arc) {
      arc.push_back(corner);
      return arc;
    };
    const bool crosses = any_pair_meets({closed_by_corner(fine)});
    if (c.at > 0 && c.at < gap) {
      EXPECT_FALSE(crosses);
      EXPECT_TRUE(any_pair_meets({closed_by_corner(coarse)})) << "at Cairo's default the lines cross the arc";
    }
    BezPath path;
    path.move_to(from);
    path.curve_to(c1, c2, to);
    path.line_to(corner);
    path.close_path();
    Scene scene;
    scene.fill(FillRule::NonZero, Affine::identity(), Color{0.2f, 0.4f, 0.6f, 1}, std::nullopt, path);
    std::vector<retained::DrawMark> marks;
    ASSERT_FALSE(retained::measure(scene.encoding(), fonts, false, 300, 300, marks));
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].own_coverage, crosses) << "corner at " << c.at << " of a gap of " << gap;
  }
}

}  // namespace
