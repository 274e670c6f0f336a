// Seeded hostile scenes of nested layers: clips at whole pixels and a hair
// beside them, at half pixels, beyond every edge, empty, huge and not finite;
// transforms that keep or lose whole pixels by a hair; every alpha, blend
// mode and kind of layer, over content of every kind of draw that overflows
// its clip. Each scene is held to
// - its twin, the same scene with each clip's rectangle moved inward by the
//   least a float can move it: a nudge Cairo's fixed point rounds away, so
//   the pixels are the same, while a rectangle off whole pixels is
//   composited through a coverage made of it, the way every clip is;
// - the retained raster, frame after frame of edits and moves, on one to
//   four threads and on the default ones, against the full raster (which
//   clears every pixel before it draws; a part of a retained frame is
//   cleared only where no opaque backdrop covers it);
// - and, by hand, the frames written out by an earlier build (a file named
//   by the environment), byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scene/raster.hpp"
#include "long_runs.hpp"
#include "test_fonts.hpp"

namespace {

using namespace scene;
using Rng = std::mt19937_64;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int pick(Rng& rng, int n) { return int(rng() % std::uint64_t(n)); }
double uni(Rng& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }

const std::optional<FontData>& font() {
  static const std::optional<FontData> f = scene_test::load_font(scene_test::kDejaVu);
  return f;
}

const ImageData& test_image() {
  static const ImageData im = [] {
    std::vector<std::uint8_t> px(6 * 5 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 71 + (i >> 2) * 13);
    for (std::size_t i = 3; i < px.size(); i += 12) px[i] = 255;
    return ImageData::make(std::move(px), ImageFormat::Rgba8, ImageAlphaType::Alpha, 6, 5);
  }();
  return im;
}

// ---- what a scene is made of ----------------------------------------------

// A layer's clip: a rectangle of user space, written as one of the shapes
// that outline it, from one of its corners, either way round.
struct Clip {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int form = 0;  // a Rect, a Polygon, a path, a path whose last line comes back to its start
  int start = 0;
  bool reverse = false, close = true;
  FillRule rule = FillRule::NonZero;
};

// One step of a scene: a draw, the start of a layer or its end. A layer's
// steps and those inside it move together by (dx, dy).
struct Step {
  enum Type { kDraw, kPush, kPop } type = kDraw;
  int kind = 0;  // of draw
  std::uint64_t seed = 0;
  Color color;
  Clip clip;
  Affine xf;  // the layer's
  float alpha = 1;
  BlendMode mode;
  bool luminance = false;
  double dx = 0, dy = 0;
};

// A backdrop (an opaque rectangle about the frame, as a window's
// background) comes only first in a scene.
enum DrawKind { kFill, kStroke, kGlyphs, kImage, kGradient, kShadow, kDrawKinds, kBackdrop = kDrawKinds };

struct Plan {
  std::uint32_t w = 0, h = 0;
  // Leaning to plain layers clipped to whole pixels under whole moves.
  bool plain_whole = false;
  Color base;
  std::vector<Step> steps;
};

// A coordinate of a clip's edge at whole pixels near `lo`..`hi` (the
// frame's extent along it): within, beyond the edges, about the reach of
// Cairo's fixed point, huge.
double edge(Rng& rng, int lo, int hi) {
  switch (pick(rng, 16)) {
    case 0:
    case 1: return -double(pick(rng, 40));
    case 2:
    case 3: return double(hi + pick(rng, 40));
    case 4: return double(1 << 22) * (pick(rng, 2) ? 1 : -1) + pick(rng, 3) - 1;
    case 5: return pick(rng, 2) ? 1e8 : -1e8;
    default: return lo + pick(rng, hi - lo + 1);
  }
}

// Some of a clip's coordinates off whole pixels, all by one of the offsets
// that meet a layer.
void off_whole(Rng& rng, Clip& c) {
  const int kind = pick(rng, 7);
  auto offset = [&]() -> double {
    switch (kind) {
      case 0: return 0.5;
      case 1: return 1e-9;  // a hair beside a whole pixel
      case 2: return -1e-9;
      case 3: return pick(rng, 2) ? 1e-5 : -1e-5;
      case 4: return uni(rng, 0, 1);
      case 5: return pick(rng, 2) ? kNaN : (pick(rng, 2) ? kInf : -kInf);
      default: return pick(rng, 2) ? 0.25 : 0.75;
    }
  };
  double* v[4] = {&c.x0, &c.y0, &c.x1, &c.y1};
  const int all = pick(rng, 3) == 0 ? 15 : 1 + pick(rng, 15);
  for (int k = 0; k < 4; ++k)
    if (all >> k & 1) *v[k] += offset();
}

Clip random_clip(Rng& rng, const Plan& p) {
  Clip c;
  const int right = int(p.w) + 4, bottom = int(p.h) + 4;
  c.x0 = edge(rng, -4, right);
  c.y0 = edge(rng, -4, bottom);
  c.y1 = pick(rng, 6) == 0 ? c.y0 : edge(rng, -4, bottom);
  switch (pick(rng, 6)) {
    case 0: c.x1 = c.x0; break;                        // no width
    case 1: c.x1 = c.x0 + 1, c.y1 = c.y0 + 1; break;  // one pixel
    case 2: c.x1 = c.x0 + pick(rng, 20); break;
    default: c.x1 = edge(rng, -4, right); break;
  }
  if (pick(rng, p.plain_whole ? 8 : 3) == 0) off_whole(rng, c);
  c.form = pick(rng, 4);
  c.start = pick(rng, 4);
  c.reverse = pick(rng, 2);
  c.close = pick(rng, 4) != 0;
  c.rule = pick(rng, 3) ? FillRule::NonZero : FillRule::EvenOdd;
  return c;
}

Affine layer_transform(Rng& rng) {
  const double tx = pick(rng, 21) - 10, ty = pick(rng, 21) - 10;
  switch (pick(rng, 14)) {
    case 0:
    case 1:
    case 2:
    case 11: return {};
    case 3:
    case 4:
    case 12:
    case 13: return Affine::translate(tx, ty);
    case 5: return pick(rng, 2) ? Affine::translate(tx + 0.5, ty) : Affine::translate(tx, ty - 0.5);
    case 6: return Affine::translate(tx, ty + 1e-9);
    case 7: return Affine::translate(tx + uni(rng, 0, 1), ty + uni(rng, 0, 1));
    case 8: return Affine::translate(tx, ty) * Affine::scale(pick(rng, 2) ? 1 + 1e-12 : 1 - 1e-12);
    case 9: return Affine::translate(tx, ty) * Affine::rotate(pick(rng, 2) ? 1e-9 : (pick(rng, 2) ? -1e-6 : 1e-3));
    case 10: return Affine::translate(tx, ty) * Affine::scale(pick(rng, 2) ? 2.0 : 0.5);
    default: return pick(rng, 6) ? Affine::translate(tx, ty) : Affine{{1, 0, 0, 1, kNaN, ty}};
  }
}

float layer_alpha(Rng& rng) {
  static const float kAlphas[] = {1.0f,
                                  1.0f - 1e-7f,
                                  0.5f,
                                  0.0f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  // about where a 16-bit alpha rounds to 0 or 1 of 255, and to 255
                                  0.0039f,
                                  0.00390625f,
                                  0.0038986f,
                                  0.0019608f,
                                  0.9961f,
                                  0.99609375f,
                                  0.996094f,
                                  1e-7f,
                                  2.0f,
                                  -0.5f};
  constexpr int n = int(sizeof kAlphas / sizeof kAlphas[0]);
  const int k = pick(rng, n + 4);
  if (k < n) return kAlphas[k];
  return k == n ? 1.0f : float(uni(rng, 0, 1));
}

Color random_color(Rng& rng) {
  const float a = pick(rng, 40) == 0 ? std::numeric_limits<float>::quiet_NaN() : pick(rng, 3) ? 1.0f : float(uni(rng, 0, 1));
  return {float(uni(rng, 0, 1)), float(uni(rng, 0, 1)), float(uni(rng, 0, 1)), a};
}

Step draw_step(Rng& rng) {
  Step s;
  s.type = Step::kDraw;
  s.kind = pick(rng, kDrawKinds);
  s.seed = rng();
  s.color = random_color(rng);
  return s;
}

// A layer at `depth` and what it holds: draws and layers nested up to eight
// deep, in turn.
void add_layer(Rng& rng, Plan& p, int depth) {
  Step push;
  push.type = Step::kPush;
  push.clip = random_clip(rng, p);
  push.xf = !p.plain_whole || pick(rng, 4) == 0 ? layer_transform(rng)
             : pick(rng, 2)                      ? Affine::translate(pick(rng, 21) - 10, pick(rng, 21) - 10)
                                                 : Affine{};
  push.alpha = layer_alpha(rng);
  // Cairo's fixed point ends at 2^23 pixels: an edge beyond it wraps, and
  // the clip covers other pixels in each part of a frame than in the whole
  // (see RasterGlyphs.DISABLED_RunStretchedPastAnyPixelOnSeveralThreads...).
  // Edges about the reach of whole pixels stay within it when scaled up;
  // the huge ones are beyond it at every scale and land off the frame alike.
  if (std::abs(push.xf.m[0]) > 1 || std::abs(push.xf.m[3]) > 1) {
    for (double* v : {&push.clip.x0, &push.clip.y0, &push.clip.x1, &push.clip.y1})
      if (std::abs(*v) > double(1 << 21) && std::abs(*v) < 1e7) *v /= 2;
  }
  const int m = pick(rng, p.plain_whole ? 40 : 12);
  push.luminance = m == 0;
  if (m <= 2 && !push.luminance) push.mode = {Mix(pick(rng, 16)), Compose(pick(rng, 14))};
  else if (m == 3) push.mode = {Mix::Normal, Compose(pick(rng, 14))};
  p.steps.push_back(push);
  const int n = pick(rng, 4) + (p.plain_whole ? 1 : 0);
  for (int i = 0; i < n; ++i) {
    if (depth < 8 && pick(rng, 3) == 0) add_layer(rng, p, depth + 1);
    else p.steps.push_back(draw_step(rng));
  }
  if (depth < 8 && pick(rng, 2)) add_layer(rng, p, depth + 1);
  Step pop;
  pop.type = Step::kPop;
  p.steps.push_back(pop);
}

Plan random_plan(Rng& rng) {
  Plan p;
  p.w = 17 + std::uint32_t(pick(rng, 70));
  p.h = 17 + std::uint32_t(pick(rng, 80));
  switch (pick(rng, 3)) {
    case 0: p.base = colors::kTransparent; break;
    case 1: p.base = colors::kWhite; break;
    default: p.base = {0.2f, 0.4f, 0.1f, 0.6f}; break;
  }
  p.plain_whole = pick(rng, 2);
  if (pick(rng, 3) == 0) {
    Step backdrop = draw_step(rng);
    backdrop.kind = kBackdrop;
    p.steps.push_back(backdrop);
  }
  const int n = 1 + pick(rng, 4);
  for (int i = 0; i < n; ++i) {
    if (pick(rng, 4)) add_layer(rng, p, 1);
    else p.steps.push_back(draw_step(rng));
  }
  return p;
}

// ---- the scene it records -------------------------------------------------

// The least move of `v` toward `to` that a float can make, where Cairo's
// fixed point (1/256 of a pixel) rounds it away, or where the edge lies so
// far beyond the frame that no pixel of it shows.
float nudged(float v, float to, float frame) {
  if (!(std::isfinite(v) && std::isfinite(to)) || v == to) return v;
  const float n = std::nextafter(v, to);
  const bool small = std::abs(n - v) < 1.0f / 1024;
  const bool beyond = v < -4 || v > frame + 4;
  return small || beyond ? n : v;
}

BezPath clip_path(const Clip& c, bool twin, const Plan& p) {
  float x0 = float(c.x0), y0 = float(c.y0), x1 = float(c.x1), y1 = float(c.y1);
  if (twin) {
    // One edge is enough to take the rectangle off whole pixels; the first
    // that can move does.
    if (float v = nudged(x0, x1, float(p.w)); v != x0) x0 = v;
    else if (float v1 = nudged(x1, x0, float(p.w)); v1 != x1) x1 = v1;
    else if (float v2 = nudged(y0, y1, float(p.h)); v2 != y0) y0 = v2;
    else y1 = nudged(y1, y0, float(p.h));
  }
  const Point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  BezPath path;
  for (int k = 0; k < 4; ++k) {
    const Point& q = corners[(c.start + (c.reverse ? 4 - k : k)) % 4];
    k == 0 ? path.move_to(q) : path.line_to(q);
  }
  if (c.form == 3) path.line_to(corners[c.start]);
  if (c.close) path.close_path();
  return path;
}

BezPath zig_zag(Rng& rng, double n) {
  BezPath p;
  p.move_to({0, 0});
  for (int i = 1; i <= 5; ++i) p.line_to({i * n / 5, i % 2 ? n * 0.6 : uni(rng, -2, 2)});
  if (pick(rng, 2)) p.quad_to({n, n}, {0, n * 0.8});
  return p;
}

// A draw's own content, from its seed: somewhere in or across the frame,
// often far over the clips of the layers it is in.
void record_draw(Scene& s, const Step& st, const Plan& p) {
  Rng rng(st.seed);
  const double x = uni(rng, -20, p.w + 4), y = uni(rng, -20, p.h + 4), n = uni(rng, 3, 60);
  Affine xf = Affine::translate(st.dx, st.dy) * Affine::translate(pick(rng, 3) ? std::round(x) : x, pick(rng, 3) ? std::round(y) : y);
  if (pick(rng, 5) == 0) xf = xf * Affine::rotate(uni(rng, -3, 3));
  if (pick(rng, 24) == 0) xf = xf * Affine{{1, 0, 0, 1, pick(rng, 2) ? kNaN : kInf, 0}};
  switch (st.kind) {
    case kFill:
      switch (pick(rng, 4)) {
        case 0: s.fill(FillRule::NonZero, xf, st.color, std::nullopt, Rect{0, 0, std::round(n), std::round(n * 0.7)}); break;
        case 1: s.fill(FillRule::NonZero, xf, st.color, std::nullopt, Circle{{n / 2, n / 2}, n / 2}); break;
        case 2: s.fill(FillRule::EvenOdd, xf, st.color, std::nullopt, Polygon{{{0, 0}, {n, n * 0.3}, {n * 0.2, n}, {n * 0.8, -n * 0.2}}}); break;
        default: s.fill(FillRule::NonZero, xf, st.color, std::nullopt, RoundedRect{{0, 0, n, n * 0.6}, RoundedRectRadii::uniform(n * 0.2)}); break;
      }
      break;
    case kStroke: {
      Stroke style = Stroke{}.with_width(uni(rng, 0.5, 5)).with_join(Join(pick(rng, 3))).with_caps(Cap(pick(rng, 3)));
      if (pick(rng, 3) == 0) style = style.with_dashes(uni(rng, 0, 3), {3, 2, 1, 2});
      s.stroke(style, xf, st.color, std::nullopt, zig_zag(rng, n));
      break;
    }
    case kGlyphs: {
      if (!font()) break;
      GlyphRun run;
      run.font = *font();
      run.font_size = float(uni(rng, 6, 30));
      run.transform = xf;
      run.hint = pick(rng, 2);
      run.brush = st.color;
      if (pick(rng, 4) == 0) run.style = Stroke{}.with_width(1.1);
      const float a = run.font_size * 0.6f;
      // Now and then the font's missing glyph, or one it does not have.
      const Glyph g[] = {{pick(rng, 4) ? 43u : 0u, 0, 0}, {pick(rng, 6) ? 72u : 65535u, a, 0}, {79, a * 2, 0.5f}, {68, a * 3, 0}};
      s.draw_glyphs(run, g);
      break;
    }
    case kImage: {
      ImageBrush b{test_image()};
      b.x_extend = Extend(pick(rng, 3));
      b.y_extend = Extend(pick(rng, 3));
      b.quality = ImageQuality(pick(rng, 3));
      b.alpha = pick(rng, 3) ? 1.0f : 0.6f;
      const double k = pick(rng, 2) ? 1.0 : n / 6;
      if (pick(rng, 3)) s.draw_image(b, xf * Affine::scale(k));
      else s.fill(FillRule::NonZero, xf, b, Affine::scale(k), Rect{-3, -3, n, n * 0.8});
      break;
    }
    case kGradient: {
      const Color end{1 - st.color.r, st.color.g, 1 - st.color.b, 1};
      Gradient g = pick(rng, 3) == 0 ? Gradient::linear({0, 0}, {n, n * 0.5})
                   : pick(rng, 2)    ? Gradient::two_point_radial({n * 0.3, n * 0.3}, 1, {n * 0.5, n * 0.5}, n * 0.6)
                                     : Gradient::sweep({n * 0.5, n * 0.4}, 0.3f, 5.5f);
      g = g.with_stops({{0, st.color}, {0.5f, Color{0.2f, 0.9f, 0.3f, 0.7f}}, {1, end}}).with_extend(Extend(pick(rng, 3)));
      s.fill(FillRule::NonZero, xf, g, std::nullopt, Rect{0, 0, n, n * 0.8});
      break;
    }
    case kBackdrop: {
      // Over the whole frame or a part of it, at whole pixels or a hair
      // off them, opaque or all but.
      const double w = p.w, h = p.h;
      const double hair = pick(rng, 4) ? 0.0 : (pick(rng, 2) ? 1e-3 : 0.5);
      Rect r = pick(rng, 2) ? Rect{0, 0, w, h} : Rect{-5, -5, w + 5, h + 5};
      if (pick(rng, 3) == 0) r = {double(pick(rng, 8)), double(pick(rng, 20)), w - pick(rng, 8), h - pick(rng, 20)};
      r.x0 += hair;
      Color c = st.color;
      c.a = pick(rng, 5) ? 1.0f : 0.999f;
      const Affine at = Affine::translate(st.dx, st.dy);
      if (pick(rng, 4)) s.fill(pick(rng, 2) ? FillRule::NonZero : FillRule::EvenOdd, at, c, std::nullopt, r);
      else s.stroke(Stroke{}.with_width(3), at, c, std::nullopt, r);
      if (pick(rng, 3) == 0)  // a second one, over part of the first
        s.fill(FillRule::NonZero, at, random_color(rng), std::nullopt, Rect{0, h / 2, w, h});
      break;
    }
    case kShadow:
      s.draw_blurred_rounded_rect(xf, Rect{0, 0, n, n * 0.6}, st.color, uni(rng, 0, 6),
                                  pick(rng, 5) ? uni(rng, 0.3, 4) : 0.0);
      break;
  }
}

// As planned, or with each clip a float's least move off whole pixels.
Scene record(const Plan& p, bool twin = false) {
  Scene s;
  for (const Step& st : p.steps) {
    switch (st.type) {
      case Step::kDraw: record_draw(s, st, p); break;
      case Step::kPush: {
        const Affine xf = Affine::translate(st.dx, st.dy) * st.xf;
        // A clip turned however little is no rectangle of whole pixels, and
        // Cairo draws one reaching beyond its fixed point otherwise for the
        // least change of a corner: its twin is itself.
        const bool nudge = twin && xf.m[1] == 0 && xf.m[2] == 0;
        const BezPath path = clip_path(st.clip, nudge, p);
        const float x0 = float(st.clip.x0), y0 = float(st.clip.y0), x1 = float(st.clip.x1), y1 = float(st.clip.y1);
        const Rect rect{x0, y0, x1, y1};
        const Polygon poly{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
        // Only the twin is always a path: its nudge is its own.
        const bool as_path = twin || st.clip.form >= 2;
        auto push = [&](const Shape& shape) {
          if (st.luminance) s.push_luminance_mask_layer(st.alpha, xf, shape, st.clip.rule);
          else s.push_layer(st.mode, st.alpha, xf, shape, st.clip.rule);
        };
        if (as_path) push(path);
        else if (st.clip.form == 0) push(rect);
        else push(poly);
        break;
      }
      case Step::kPop:
        s.pop_layer();
        break;
    }
  }
  return s;
}

// ---- comparing ------------------------------------------------------------

std::vector<std::uint8_t> full_raster(const Scene& s, const Plan& p) {
  std::vector<std::uint8_t> px(std::size_t(p.w) * p.h * 4);
  EXPECT_TRUE(rasterize(s, p.w, p.h, p.base, px).ok());
  return px;
}

std::string difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint32_t w) {
  if (a.size() != b.size()) return "sizes differ";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const std::size_t px = i / 4;
    return "first at " + std::to_string(px % w) + "," + std::to_string(px / w) + " channel " + std::to_string(i % 4) +
           ": " + std::to_string(a[i]) + " for " + std::to_string(b[i]);
  }
  return {};
}

// Each scene against its twin.
std::vector<std::string> twin_failures(std::uint64_t first, std::uint64_t count) {
  std::vector<std::string> failures;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    Rng rng(seed * 0x9E3779B97F4A7C15ull + 11);
    const Plan p = random_plan(rng);
    const std::string d = difference(full_raster(record(p), p), full_raster(record(p, true), p), p.w);
    if (!d.empty()) failures.push_back("seed " + std::to_string(seed) + ": " + d);
  }
  return failures;
}

// The steps of the layer that starts at `i` (itself to its end).
std::size_t layer_end(const Plan& p, std::size_t i) {
  int open = 0;
  for (std::size_t k = i; k < p.steps.size(); ++k) {
    if (p.steps[k].type == Step::kPush) ++open;
    if (p.steps[k].type == Step::kPop && --open == 0) return k + 1;
  }
  return i + 1;
}

// An edit between frames: a layer moved with all it holds (by whole pixels,
// mostly, so that its pixels may be moved), a draw moved or recoloured, a
// layer's alpha changed, a draw added or taken away.
std::string edit(Rng& rng, Plan& p) {
  if (p.steps.empty()) {
    p.steps.push_back(draw_step(rng));
    return "added";
  }
  const std::size_t i = std::size_t(pick(rng, int(p.steps.size())));
  Step& st = p.steps[i];
  const bool whole = pick(rng, 4) != 0;
  const double dx = whole ? pick(rng, 13) - 6 : uni(rng, -3, 3), dy = whole ? pick(rng, 13) - 6 : uni(rng, -3, 3);
  switch (pick(rng, 5)) {
    case 0:
    case 1:
      if (st.type == Step::kPush) {
        for (std::size_t k = i; k < layer_end(p, i); ++k) p.steps[k].dx += dx, p.steps[k].dy += dy;
        return "layer moved";
      }
      st.dx += dx, st.dy += dy;
      return "step moved";
    case 2:
      if (st.type == Step::kPush) {
        st.alpha = layer_alpha(rng);
        return "alpha";
      }
      st.color = random_color(rng);
      return "recolour";
    case 3:
      if (st.type != Step::kDraw) return "none";
      p.steps.erase(p.steps.begin() + std::ptrdiff_t(i));
      return "removed";
    default:
      p.steps.insert(p.steps.begin() + std::ptrdiff_t(i), draw_step(rng));
      return "added";
  }
}

// Seeded sequences of frames: each retained raster, on 1 to 4 threads and on
// the default ones, is the full raster's frame.
std::vector<std::string> retained_failures(std::uint64_t first, std::uint64_t count, int frames) {
  std::vector<std::string> failures;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    Rng rng(seed * 0xD1B54A32D192ED03ull + 5);
    Plan p = random_plan(rng);
    // Now and then all of it inside a clip that scrolls by whole pixels:
    // the region whose pixels a retained raster moves.
    const bool scrolls = pick(rng, 2);
    if (scrolls) {
      Step push;
      push.type = Step::kPush;
      push.clip = {double(pick(rng, 6)), double(pick(rng, 6)), double(p.w - std::uint32_t(pick(rng, 6))),
                   double(p.h - std::uint32_t(pick(rng, 6))), pick(rng, 3)};
      p.steps.insert(p.steps.begin(), push);
      Step pop;
      pop.type = Step::kPop;
      p.steps.push_back(pop);
    }
    std::vector<Rasterizer> kept(5);
    for (unsigned t = 0; t < 4; ++t) kept[t].set_threads(t + 1);
    for (int f = 0; f < frames; ++f) {
      std::string what = "first";
      if (f > 0) {
        if (scrolls && pick(rng, 2)) {
          const double dy = pick(rng, 9) - 4, dx = pick(rng, 3) ? 0 : pick(rng, 5) - 2;
          for (std::size_t k = 1; k + 1 < p.steps.size(); ++k) p.steps[k].dx += dx, p.steps[k].dy += dy;
          what = "scrolled";
        } else {
          what = edit(rng, p);
        }
      }
      const Scene s = record(p);
      const std::vector<std::uint8_t> want = full_raster(s, p);
      for (std::size_t t = 0; t < kept.size(); ++t) {
        auto got = kept[t].render(s, std::uint64_t(f) + 1, p.w, p.h, p.base);
        if (!got.ok()) {
          failures.push_back("seed " + std::to_string(seed) + " frame " + std::to_string(f) + ": render failed");
          continue;
        }
        const std::string d = difference(*got, want, p.w);
        if (!d.empty())
          failures.push_back("seed " + std::to_string(seed) + " frame " + std::to_string(f) + " (" + what + "), " +
                             (t < 4 ? std::to_string(t + 1) + " threads" : std::string("default threads")) + ": " + d);
      }
    }
  }
  return failures;
}

void report(const std::vector<std::string>& failures) {
  for (std::size_t i = 0; i < failures.size() && i < 10; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " scenes differ";
}

TEST(LayerScenes, SeededScenesDrawAsTheirTwinsOffWholePixels) { report(twin_failures(0, 160)); }

TEST(LayerScenes, DISABLED_ManySeededScenesDrawAsTheirTwinsOffWholePixels) {
  report(twin_failures(1000, scene_test::count_from_env("LAYER_SCENES_TWINS", 20000)));
}

// Alphas about every step of the 16-bit alpha Cairo takes a layer's alpha
// to and of the 8 bits pixman keeps of it, and about the thresholds where
// Cairo paints an alpha as opaque or as nothing: each a layer of one pixel
// holding a fill of one of a few colours over one of a few bases, against
// the same layer a float's least move off whole pixels.
TEST(LayerScenes, LayersOfOnePixelAtEveryStepOfAlphaDrawAsTheirTwins) {
  std::vector<float> alphas;
  auto about = [&](double a) {
    const float f = float(a);
    for (float v : {std::nextafter(f, -1.0f), f, std::nextafter(f, 2.0f)}) alphas.push_back(v);
  };
  for (int k = 0; k <= 256; ++k) about((256.0 * k - 0.5) / 65535.0);
  for (double a : {255.0 / 65535, 256.0 / 65535, 65280.0 / 65535, 0.5 / 255, 254.5 / 255, 1.0, 0.0}) about(a);
  constexpr std::uint32_t W = 128;
  const std::uint32_t rows = std::uint32_t(alphas.size() + W - 1) / W;
  const Color colours[] = {colors::kWhite, {0.5f, 0.5f, 0.5f, 1}, {1, 0.2f, 0.7f, 0.4f}, {0, 0, 0, 1}};
  const Color bases[] = {{0, 0, 0, 1}, colors::kTransparent, {0.3f, 0.9f, 0.1f, 0.5f}};
  for (const Color& base : bases) {
    const std::uint32_t H = rows * std::uint32_t(std::size(colours));
    Plan p{W, H, true, base, {}};
    auto frame = [&](bool twin) {
      Scene s;
      for (std::size_t c = 0; c < std::size(colours); ++c) {
        for (std::size_t i = 0; i < alphas.size(); ++i) {
          const double x = double(i % W), y = double(c * rows + i / W);
          const Clip clip{x, y, x + 1, y + 1, 2, int(i % 4), i % 2 == 1, true};
          s.push_layer(BlendMode{}, alphas[i], Affine{}, clip_path(clip, twin, p));
          s.fill(FillRule::NonZero, Affine{}, colours[c], std::nullopt, Rect{x - 1, y - 1, x + 2, y + 2});
          s.pop_layer();
        }
      }
      return full_raster(s, p);
    };
    EXPECT_EQ(difference(frame(false), frame(true), W), "") << "over base " << base.r << " " << base.g << " "
                                                            << base.b << " " << base.a;
  }
}

// Opaque plain layers one row high, of every width from one pixel to the
// frame's, at every offset, holding runs of clear, opaque and translucent
// pixels of every alpha (graded, and a translucent image) over backdrops
// of every level: each against the same layers a float's least move off
// whole pixels.
TEST(LayerScenes, OpaqueLayersOfEveryWidthOverEveryBackdropDrawAsTheirTwins) {
  constexpr std::uint32_t W = 75, H = 96;
  const double w = W;
  const Color bases[] = {colors::kWhite, colors::kTransparent, {0.9f, 0.1f, 0.1f, 0.5f}};
  for (int kind = 0; kind < 3; ++kind) {
    for (const Color& base : bases) {
      Plan p{W, H, true, base, {}};
      auto frame = [&](bool twin) {
        Scene s;
        // The backdrop: every level across, translucent in part.
        s.fill(FillRule::NonZero, Affine{},
               Gradient::sweep({w / 2, H / 2.0}, 0.0f, 6.3f)
                   .with_stops({{0, Color{0, 0, 0, 1}}, {0.4f, Color{1, 0.5f, 0, 0.6f}}, {0.7f, Color{0.1f, 1, 1, 1}},
                                {1, Color{1, 1, 1, 0.2f}}}),
               std::nullopt, Rect{0, 0, w, H / 1.3});
        for (std::uint32_t y = 0; y < H; ++y) {
          const double width = 1 + (y * 7) % W, x0 = double((y * 13) % (W - std::uint32_t(width) + 1));
          const Clip clip{x0, double(y), x0 + width, double(y + 1), 2, int(y % 4), y % 3 == 0, true};
          s.push_layer(BlendMode{}, 1.0f, Affine{}, clip_path(clip, twin, p));
          const Color c{float(y % 5) / 4, float(y % 3) / 2, 1 - float(y % 7) / 6, 1};
          switch (kind) {
            case 0:  // graded from clear to opaque, with runs of each at its ends
              s.fill(FillRule::NonZero, Affine{},
                     Gradient::linear({x0 + width * 0.2, 0}, {x0 + width * 0.8, 0})
                         .with_stops({{0, Color{c.r, c.g, c.b, 0}}, {1, c}}),
                     std::nullopt, Rect{0, 0, w, H});
              break;
            case 1:  // a translucent image, scaled
              {
                ImageBrush b{test_image()};
                b.alpha = 0.7f;
                s.draw_image(b, Affine::translate(x0 - 2, double(y) - 1) * Affine::scale(1.7));
              }
              break;
            default:  // short opaque and translucent runs
              for (double x = x0; x < x0 + width; x += 5)
                s.fill(FillRule::NonZero, Affine{}, Color{c.r, c.g, c.b, float(int(x) % 3) / 2}, std::nullopt,
                       Rect{x, double(y), x + 3, double(y + 1)});
              break;
          }
          s.pop_layer();
        }
        return full_raster(s, p);
      };
      EXPECT_EQ(difference(frame(false), frame(true), W), "")
          << "content " << kind << " over base alpha " << base.a;
    }
  }
}

TEST(LayerScenes, SeededEditsOfLayeredScenesDrawAsTheFullRasterOnEveryThreadCount) {
  report(retained_failures(0, 12, 5));
}

TEST(LayerScenes, DISABLED_ManySeededEditsOfLayeredScenesDrawAsTheFullRasterOnEveryThreadCount) {
  report(retained_failures(1000, scene_test::count_from_env("LAYER_SCENES_SEQUENCES", 2000), 8));
}

// Backdrops that a retained raster's parts may find covering them, or
// nearly: each scene a backdrop (or two) and a few draws over it, a frame
// drawn whole, then one with a draw recoloured (a few parts drawn again),
// one with the backdrop moved by whole pixels and one with a draw moved
// across it; on 1 to 4 threads and the default ones, each frame against the
// full raster, which clears every pixel first.
TEST(LayerScenes, BackdropsOverPartsOfRetainedFramesDrawAsTheFullRaster) {
  constexpr std::uint32_t W = 61, H = 77;
  const double w = W, h = H;
  const Color opaque{0.2f, 0.6f, 0.9f, 1};
  struct Backdrop {
    const char* what;
    std::function<void(Scene&, double dy)> draw;
  };
  auto rect = [](Scene& s, double dy, const Rect& r, const Color& c) {
    s.fill(FillRule::NonZero, Affine::translate(0, dy), c, std::nullopt, r);
  };
  const std::vector<Backdrop> backdrops = {
      {"the frame", [&](Scene& s, double dy) { rect(s, dy, {0, 0, w, h}, opaque); }},
      {"beyond the frame", [&](Scene& s, double dy) { rect(s, dy, {-5, -5, w + 5, h + 5}, opaque); }},
      {"within the frame", [&](Scene& s, double dy) { rect(s, dy, {3, 7, w - 2, h - 9}, opaque); }},
      {"its left half", [&](Scene& s, double dy) { rect(s, dy, {0, -1, 30, h + 1}, opaque); }},
      {"its top rows", [&](Scene& s, double dy) { rect(s, dy, {-1, 0, w + 1, 20}, opaque); }},
      {"all but opaque", [&](Scene& s, double dy) { rect(s, dy, {0, 0, w, h}, {0.2f, 0.6f, 0.9f, 0.99f}); }},
      {"half opaque", [&](Scene& s, double dy) { rect(s, dy, {0, 0, w, h}, {0.2f, 0.6f, 0.9f, 0.5f}); }},
      {"opaque, red not a number",
       [&](Scene& s, double dy) { rect(s, dy, {0, 0, w, h}, {std::numeric_limits<float>::quiet_NaN(), 0.6f, 0.9f, 1}); }},
      {"opaque, green infinite",
       [&](Scene& s, double dy) { rect(s, dy, {0, 0, w, h}, {0.2f, std::numeric_limits<float>::infinity(), 0.9f, 1}); }},
      {"alpha above one", [&](Scene& s, double dy) { rect(s, dy, {0, 0, w, h}, {0.2f, 0.6f, 0.9f, 7}); }},
      {"alpha infinite",
       [&](Scene& s, double dy) { rect(s, dy, {0, 0, w, h}, {0.2f, 0.6f, 0.9f, std::numeric_limits<float>::infinity()}); }},
      {"huge", [&](Scene& s, double dy) { rect(s, dy, {-1e8, -1e8, 1e8, 1e8}, opaque); }},
      {"about the reach of fixed point",
       [&](Scene& s, double dy) { rect(s, dy, {-4194304, -4194305, 4194304, 4194305}, opaque); }},
      {"half a pixel off", [&](Scene& s, double dy) { rect(s, dy, {0.5, 0, w, h}, opaque); }},
      {"a hair off", [&](Scene& s, double dy) { rect(s, dy, {1e-3, 0, w, h}, opaque); }},
      {"turned a hair",
       [&](Scene& s, double dy) {
         s.fill(FillRule::NonZero, Affine::translate(0, dy) * Affine::rotate(1e-9), opaque, std::nullopt, Rect{0, 0, w, h});
       }},
      {"even-odd polygon",
       [&](Scene& s, double dy) {
         s.fill(FillRule::EvenOdd, Affine::translate(0, dy), opaque, std::nullopt, Polygon{{{w, 0}, {w, h}, {0, h}, {0, 0}}});
       }},
      {"stroked", [&](Scene& s, double dy) { s.stroke(Stroke{}.with_width(8), Affine::translate(0, dy), opaque, std::nullopt, Rect{0, 0, w, h}); }},
      {"a gradient",
       [&](Scene& s, double dy) {
         s.fill(FillRule::NonZero, Affine::translate(0, dy),
                Gradient::linear({0, 0}, {w, h}).with_stops({{0, opaque}, {1, colors::kWhite}}), std::nullopt,
                Rect{0, 0, w, h});
       }},
      {"in a layer of half alpha",
       [&](Scene& s, double dy) {
         s.push_layer(BlendMode{}, 0.5f, Affine{}, Rect{0, 0, w, h});
         rect(s, dy, {0, 0, w, h}, opaque);
         s.pop_layer();
       }},
      {"in an opaque layer",
       [&](Scene& s, double dy) {
         s.push_layer(BlendMode{}, 1.0f, Affine{}, Rect{-2, -2, w + 2, h + 2});
         rect(s, dy, {0, 0, w, h}, opaque);
         s.pop_layer();
       }},
      {"after a small draw",
       [&](Scene& s, double dy) {
         rect(s, 0, {40, 40, 44, 50}, {1, 0, 0, 0.5f});
         rect(s, dy, {0, 0, w, h}, opaque);
       }},
      {"part, then the frame",
       [&](Scene& s, double dy) {
         rect(s, dy, {0, 20, w, 50}, {1, 1, 0, 1});
         rect(s, dy, {0, 0, w, h}, opaque);
       }},
      {"the frame, then part",
       [&](Scene& s, double dy) {
         rect(s, dy, {0, 0, w, h}, opaque);
         rect(s, dy, {10, 20, 50, 50}, {1, 1, 0, 0.6f});
       }},
  };
  const Color bases[] = {colors::kWhite, colors::kTransparent, {0.9f, 0.1f, 0.1f, 0.5f}};
  std::vector<std::string> failures;
  for (const Backdrop& b : backdrops) {
    for (const Color& base : bases) {
      std::vector<Rasterizer> kept(5);
      for (unsigned t = 0; t < 4; ++t) kept[t].set_threads(t + 1);
      struct Frame {
        double backdrop_dy, mover_x;
        Color dot;
      };
      const Frame frames[] = {{0, 5, {0, 1, 0, 1}}, {0, 5, {1, 0, 1, 0.7f}}, {3, 5, {1, 0, 1, 0.7f}}, {3, 33, {1, 0, 1, 0.7f}}};
      for (std::size_t f = 0; f < std::size(frames); ++f) {
        Scene s;
        b.draw(s, frames[f].backdrop_dy);
        s.fill(FillRule::NonZero, Affine::translate(8, 60), frames[f].dot, std::nullopt, Circle{{0, 0}, 4});
        s.push_layer(BlendMode{}, 1.0f, Affine{}, Rect{20, 30, 50, 45});
        s.fill(FillRule::NonZero, Affine::translate(frames[f].mover_x, 33), Color{0, 0, 0, 0.8f}, std::nullopt, Rect{0, 0, 9, 9});
        s.pop_layer();
        std::vector<std::uint8_t> want(std::size_t{W} * H * 4);
        EXPECT_TRUE(rasterize(s, W, H, base, want).ok());
        for (std::size_t t = 0; t < kept.size(); ++t) {
          auto got = kept[t].render(s, f + 1, W, H, base);
          const std::string d = got.ok() ? difference(*got, want, W) : "render failed";
          if (!d.empty())
            failures.push_back(std::string(b.what) + ", base alpha " + std::to_string(base.a) + ", frame " +
                               std::to_string(f) + ", " + (t < 4 ? std::to_string(t + 1) : "default") + " threads: " + d);
        }
      }
    }
  }
  report(failures);
}

// By hand, across two builds: with LAYER_SCENES_FRAMES naming a file that
// does not exist, the full rasters of the seeded scenes are written to it;
// naming one that does, each is held to the frame written there.
TEST(LayerScenes, DISABLED_SeededScenesDrawAsTheFramesWrittenByAnotherBuild) {
  const char* path = std::getenv("LAYER_SCENES_FRAMES");
  if (!path || !*path) GTEST_SKIP() << "LAYER_SCENES_FRAMES names no file";
  const std::uint32_t count = scene_test::count_from_env("LAYER_SCENES_COUNT", 5000);
  const bool write = !std::filesystem::exists(path);
  std::fstream file(path, write ? std::ios::out | std::ios::binary : std::ios::in | std::ios::binary);
  ASSERT_TRUE(file.good());
  std::vector<std::string> failures;
  for (std::uint64_t seed = 0; seed < count; ++seed) {
    Rng rng(seed * 0x9E3779B97F4A7C15ull + 11);
    const Plan p = random_plan(rng);
    const std::vector<std::uint8_t> px = full_raster(record(p), p);
    if (write) {
      file.write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
      continue;
    }
    std::vector<std::uint8_t> was(px.size());
    file.read(reinterpret_cast<char*>(was.data()), std::streamsize(was.size()));
    ASSERT_TRUE(file.good()) << "the file ends before seed " << seed;
    const std::string d = difference(px, was, p.w);
    if (!d.empty()) failures.push_back("seed " + std::to_string(seed) + ": " + d);
  }
  report(failures);
}

}  // namespace
