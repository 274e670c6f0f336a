// A rasteriser keeps the coverages strokes (and fills drawn whole) are
// painted through from frame to frame. Each case draws one seeded draw and
// then another that differs from it in one thing the coverage is made from
// (a dash offset, a miter limit, a join, a cap, a width, an entry of the
// transform, one point of the path, the fill rule, the size of the frame),
// by a visible amount or by one float step, through the same rasteriser;
// each must draw as a rasteriser that kept nothing draws it. Panned frames
// are held against the full raster of each.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "long_runs.hpp"
#include "scene/raster.hpp"

namespace {

using namespace scene;

struct Piece {
  bool stroke = true;
  FillRule rule = FillRule::NonZero;
  Stroke style;
  std::vector<Point> points;  // a move, then curves (three each) or lines
  bool curves = true;
  bool closed = false;
  Affine xf;
  Color color{0.2f, 0.5f, 0.8f, 0.7f};
  std::uint32_t width = 96, height = 72;
};

BezPath path_of(const Piece& p) {
  BezPath path;
  path.move_to(p.points[0]);
  const std::size_t step = p.curves ? 3 : 1;
  for (std::size_t i = 1; i + step <= p.points.size(); i += step) {
    if (p.curves) path.curve_to(p.points[i], p.points[i + 1], p.points[i + 2]);
    else path.line_to(p.points[i]);
  }
  if (p.closed) path.close_path();
  return path;
}

Scene scene_of(const Piece& p) {
  Scene s;
  if (p.stroke) s.stroke(p.style, p.xf, p.color, std::nullopt, path_of(p));
  else s.fill(p.rule, p.xf, p.color, std::nullopt, path_of(p));
  return s;
}

std::vector<std::uint8_t> drawn_by(Rasterizer& r, const Piece& p) {
  auto px = r.render(scene_of(p), std::nullopt, p.width, p.height, Color{1, 1, 1, 1});
  EXPECT_TRUE(px.ok());
  return px.ok() ? std::vector<std::uint8_t>(px->begin(), px->end()) : std::vector<std::uint8_t>{};
}

// Where two rasters first differ, or empty when they are the same.
std::string difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t w) {
  if (a.size() != b.size()) return "sizes differ";
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "first at " + std::to_string(i / 4 % w) + "," + std::to_string(i / 4 / w);
  return {};
}

// The next float up: the encoding keeps the draw's numbers as floats.
double up(double v) { return double(std::nextafter(float(v), std::numeric_limits<float>::infinity())); }

// A seeded draw: a stroke of curves or of a zig-zag with sharp corners (so
// that joins and miter limits show), or a self-crossing fill (so that the
// rule shows, and it is drawn through a coverage of its own), under a
// scaled, rotated, sheared transform with a fractional offset; it runs past
// the frame's right edge now and then.
Piece seeded_piece(std::mt19937& rng) {
  auto real = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  Piece p;
  p.stroke = pick(4) != 0;
  p.curves = p.stroke && pick(2) == 0;
  if (p.stroke) {
    const int n = p.curves ? 1 + 3 * (1 + pick(3)) : 4 + pick(5);
    const double x0 = real(-10, 40), y0 = real(10, 50);
    for (int i = 0; i < n; ++i)
      p.points.push_back(p.curves ? Point{real(-10, 110), real(-5, 75)}
                                  : Point{x0 + i * real(6, 14), y0 + (i % 2 ? real(12, 24) : 0.0)});
    p.closed = pick(4) == 0;
    p.style.width = real(1.0, 7.0);
    p.style.join = Join(pick(3));
    p.style.start_cap = p.style.end_cap = Cap(pick(3));
    p.style.miter_limit = real(1.0, 6.0);
    if (pick(2)) p.style = p.style.with_dashes(real(0, 9), {real(2, 9), real(1, 6), real(1, 8)});
  } else {
    // A star polygon of five to nine points, which crosses itself.
    const int n = 5 + 2 * pick(3), skip = n / 2;
    const double cx = real(30, 70), cy = real(25, 45), r = real(18, 30);
    for (int i = 0; i < n; ++i) {
      const double a = 2 * 3.14159265358979 * double(i * skip % n) / n + real(-0.05, 0.05);
      p.points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    p.closed = true;
    p.rule = pick(2) ? FillRule::EvenOdd : FillRule::NonZero;
  }
  p.xf = Affine::translate(real(-3, 3), real(-3, 3)) * Affine::rotate(real(-0.3, 0.3)) *
         Affine::skew(real(-0.15, 0.15), 0.0) * Affine::scale(real(0.8, 1.25), real(0.8, 1.25));
  p.color = Color{float(real(0, 1)), float(real(0, 1)), float(real(0, 1)), float(real(0.3, 1.0))};
  // Now and then one number of the draw is hostile: NaN, an infinity, a
  // negative zero, a subnormal or a huge value.
  if (pick(5) == 0) {
    const double inf = std::numeric_limits<double>::infinity();
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, -0.0, 1e-310, 1e30};
    const double v = odd[pick(6)];
    switch (pick(6)) {
      case 0: p.style.dash_offset = v; break;
      case 1: p.style = p.style.with_dashes(p.style.dash_offset, {4.0, v, 2.0}); break;
      case 2: p.style.miter_limit = v; break;
      case 3: p.style.width = v; break;
      case 4: p.xf.m[std::size_t(pick(6))] = v; break;
      default: p.points[std::size_t(pick(int(p.points.size())))].x = v; break;
    }
  }
  return p;
}

// One thing the coverage is made from, changed; `shows`: at least the
// share of the draws it applies to whose pixels it changes (a step of one
// float may change none).
struct Change {
  // kDashes, kMiters: to strokes, made dashed or mitred first.
  enum Applies { kAny, kStrokes, kDashes, kMiters } applies;
  const char* what;
  double shows;
  std::function<void(Piece&)> apply;
};

const std::vector<Change>& changes() {
  static const std::vector<Change> table = [] {
    std::vector<Change> t = {
      {Change::kDashes, "dash offset", 0.75, [](Piece& p) { p.style.dash_offset += 2.5; }},
      {Change::kDashes, "dash offset by one step", 0.0,
       [](Piece& p) { p.style.dash_offset = up(p.style.dash_offset); }},
      {Change::kDashes, "one dash", 0.5, [](Piece& p) { p.style.dash_pattern.back() += 1.0; }},
      {Change::kDashes, "one dash by one step", 0.0,
       [](Piece& p) { p.style.dash_pattern.back() = up(p.style.dash_pattern.back()); }},
      {Change::kMiters, "miter limit", 0.3,
       [](Piece& p) { p.style.miter_limit = p.style.miter_limit > 3 ? 1.2 : 9.0; }},
      {Change::kMiters, "miter limit by one step", 0.0,
       [](Piece& p) { p.style.miter_limit = up(p.style.miter_limit); }},
      {Change::kStrokes, "join", 0.3, [](Piece& p) { p.style.join = Join((int(p.style.join) + 1) % 3); }},
      {Change::kStrokes, "cap", 0.2, [](Piece& p) {
         p.style.start_cap = p.style.end_cap = Cap((int(p.style.start_cap) + 1) % 3);
       }},
      {Change::kStrokes, "width", 0.75, [](Piece& p) { p.style.width += 1.5; }},
      {Change::kStrokes, "width by one step", 0.0, [](Piece& p) { p.style.width = up(p.style.width); }},
      {Change::kStrokes, "dashed or solid", 0.5, [](Piece& p) {
         const bool solid = p.style.dash_pattern.empty();
         p.style = p.style.with_dashes(0, solid ? std::vector<double>{5, 2} : std::vector<double>{});
       }},
      {Change::kAny, "stroke or fill", 0.75, [](Piece& p) {
         p.stroke = !p.stroke;
         p.closed = true;
       }},
      {Change::kAny, "fill rule", 0.1, [](Piece& p) {
         p.rule = p.rule == FillRule::EvenOdd ? FillRule::NonZero : FillRule::EvenOdd;
       }},
      {Change::kAny, "the transform's scale", 0.75, [](Piece& p) { p.xf.m[0] *= 1.1; }},
      {Change::kAny, "the transform's x offset, a fraction", 0.75, [](Piece& p) { p.xf.m[4] += 0.37; }},
      {Change::kAny, "the transform's y offset, a fraction", 0.75, [](Piece& p) { p.xf.m[5] += 0.61; }},
      {Change::kAny, "one point", 0.5, [](Piece& p) { p.points[p.points.size() / 2].y += 3.0; }},
      {Change::kAny, "one point by one step", 0.0,
       [](Piece& p) { p.points[p.points.size() / 2].x = up(p.points[p.points.size() / 2].x); }},
      {Change::kAny, "the frame one pixel wider", 0.0, [](Piece& p) { p.width += 1; }},
    };
    static const char* const entries[] = {"xx by one step", "yx by one step", "xy by one step",
                                          "yy by one step", "x0 by one step", "y0 by one step"};
    for (std::size_t k = 0; k < 6; ++k)
      t.push_back({Change::kAny, entries[k], 0.0, [k](Piece& p) { p.xf.m[k] = up(p.xf.m[k]); }});
    return t;
  }();
  return table;
}

// Every change after every seeded draw, and the draw again after it, each
// against a rasteriser that kept nothing.
void expect_changes_draw_as_drawn_afresh(std::uint32_t first, std::uint32_t seeds) {
  for (const Change& c : changes()) {
    int shown = 0, applied = 0;
    for (std::uint32_t seed = first; seed < first + seeds; ++seed) {
      std::mt19937 rng(seed * 2246822519u + 7u);
      Piece a = seeded_piece(rng);
      // A draw past the right edge: its coverage ends at the frame's.
      if (std::string(c.what) == "the frame one pixel wider") a.xf.m[4] += 40;
      if (c.applies != Change::kAny && !a.stroke) continue;
      if (c.applies == Change::kDashes && a.style.dash_pattern.empty())
        a.style = a.style.with_dashes(1.5, {4, 3, 2});
      if (c.applies == Change::kMiters) a.style.join = Join::Miter;
      Piece b = a;
      c.apply(b);
      ++applied;
      SCOPED_TRACE(testing::Message() << c.what << ", seed " << seed);
      // What a rasteriser that kept nothing draws: the same route, each
      // coverage made afresh. (The full raster is not the reference here: a
      // few fills of these shapes, seed 20075 among them, draw otherwise
      // through a rasteriser than through `rasterize` whatever is kept.)
      auto fresh = [](const Piece& p) {
        Rasterizer f;
        f.set_threads(1);
        return drawn_by(f, p);
      };
      const auto fresh_a = fresh(a), fresh_b = fresh(b);
      shown += fresh_a.size() != fresh_b.size() || fresh_a != fresh_b;
      Rasterizer r;
      r.set_threads(1);
      EXPECT_EQ(difference(drawn_by(r, a), fresh_a, a.width), "");
      EXPECT_EQ(difference(drawn_by(r, b), fresh_b, b.width), "");
      EXPECT_EQ(difference(drawn_by(r, a), fresh_a, a.width), "");
    }
    // A change that shows in no pixels could not catch a coverage kept
    // for the other draw.
    EXPECT_GE(shown, c.shows * applied) << c.what;
  }
}

TEST(KeptCoverage, DrawsDifferingInOnePartOfTheirCoverageDrawAsDrawnAfresh) {
  expect_changes_draw_as_drawn_afresh(1, 24);
}

// SCENE_COVERAGE_FIRST and SCENE_COVERAGE_SEEDS choose other seeds and more.
TEST(KeptCoverage, DISABLED_ManyDrawsDifferingInOnePartOfTheirCoverageDrawAsDrawnAfresh) {
  expect_changes_draw_as_drawn_afresh(scene_test::count_from_env("SCENE_COVERAGE_FIRST", 1000),
                                         scene_test::count_from_env("SCENE_COVERAGE_SEEDS", 2000));
}

// A draw's coverage taken again across many frames of a pan by whole and by
// fractional pixels, a dash offset drifting, and frames of other sizes,
// through one rasteriser drawing only what changed, against the full raster
// of each frame.
TEST(KeptCoverage, PannedAndRestyledWiresDrawAsTheFullRaster) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed * 40503u + 3u);
    std::vector<Piece> wires;
    for (int i = 0; i < 5; ++i) {
      wires.push_back(seeded_piece(rng));
      wires.back().stroke = true;
      wires.back().style.width = 2.0 + i;
    }
    Rasterizer r;
    r.set_threads(1);
    for (int step = 0; step < 24; ++step) {
      const double dx = step % 8 < 4 ? step : -0.5 * step, dy = step % 3 == 0 ? 1.0 : 0.0;
      const std::uint32_t w = 96 + (step % 7 == 6 ? 1 : 0), h = 72;
      Scene s;
      for (std::size_t i = 0; i < wires.size(); ++i) {
        Stroke st = wires[i].style;
        if (step % 5 == 4 && i == 0) st = st.with_dashes(step * 0.25, {3, 2});
        s.stroke(st, Affine::translate(dx, dy) * wires[i].xf, wires[i].color, std::nullopt, path_of(wires[i]));
      }
      std::vector<std::uint8_t> full(std::size_t{w} * h * 4);
      ASSERT_TRUE(rasterize(s, w, h, Color{1, 1, 1, 1}, full).ok());
      auto px = r.render(s, std::uint64_t(step + 1), w, h, Color{1, 1, 1, 1});
      ASSERT_TRUE(px.ok());
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
      EXPECT_EQ(difference(std::vector<std::uint8_t>(px->begin(), px->end()), full, w), "");
    }
  }
}

}  // namespace
