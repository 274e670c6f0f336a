// Scrolled views whose clipped region holds draws that stay where they are
// (a scrollbar's track, a thumb, fixed marks) beside the rows that move, in
// every shape that could let a kept pixel hold the wrong colour: almost
// opaque and non-finite colours, tracks under translucent, blended and
// masking layers, patterned tracks, rectangles a hair off whole pixels or
// turned by a hair, tracks that overlap, end inside the moved region,
// appear, vanish, change colour or change places with the rows in the same
// frame as a move, clips at whole and fractional pixels, over the frame's
// edges, nested, huge, one pixel wide or empty. Every frame of the retained
// raster must be the full raster's byte for byte, and what its changed
// rectangles held before must be the frame before, moved. Beside them: bars
// that end at the region's edge or reach into it, layers whose clip cannot
// be drawn, and draws that leave or join a layer.
//
// From the honest side: a plain list of cards under a whole-pixel clip with
// an opaque track and thumb, scrolled by whole rows, must keep moving its
// pixels and draw far fewer rows than the view holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "long_runs.hpp"
#include "raster_oracles.hpp"
#include "scene/raster.hpp"
#include "test_fonts.hpp"

namespace {

using namespace scene;
using scene_test::difference;
using scene_test::full_raster;
using scene_test::replaced_by_hand;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

const std::optional<FontData>& text_font() {
  static const std::optional<FontData> f = scene_test::load_font(scene_test::kDejaVu);
  return f;
}

// An opaque image of two by two pixels, each its own colour.
const ImageData& opaque_image() {
  static const ImageData im = ImageData::make({200, 10, 10, 255, 10, 200, 10, 255, 10, 10, 200, 255, 90, 90, 90, 255},
                                              ImageFormat::Rgba8, ImageAlphaType::Alpha, 2, 2);
  return im;
}

std::string num(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

std::string show(const Rect& r) {
  return "{" + num(r.x0) + "," + num(r.y0) + "," + num(r.x1) + "," + num(r.y1) + "}";
}

std::string show(const Color& c) {
  return "(" + num(c.r) + "," + num(c.g) + "," + num(c.b) + "," + num(c.a) + ")";
}

// ---- the hostile views -----------------------------------------------------------

// A draw of the view's clipped region that does not scroll: a track, a
// mark, a bar.
struct Fixed {
  enum Brush { kSolid, kTwoColours, kOneColourRamp, kImage } brush = kSolid;
  enum Outline { kRect, kSquareRounded, kPolygon, kRounded, kCurveThroughCorners } outline = kRect;
  // What it is drawn through: nothing; a layer of its own with an alpha, a
  // mix or a compose mode; a luminance mask holding it (which masks what
  // lies under it); a fixed luminance mask over it.
  enum Wrap { kBare, kAlpha, kMix, kCompose, kMaskOfIt, kMaskOverIt } wrap = kBare;
  Rect rect;
  Color color{0.3f, 0.3f, 0.35f, 1};
  Affine xf = Affine::identity();
  float wrap_alpha = 1;
  BlendMode mode;
  std::size_t depth = 0;  // the rows drawn before it
  bool shown = true;
  bool inside = true;  // in the clipped region, not over it

  std::string describe() const {
    static const char* brushes[] = {"solid", "two-colour ramp", "one-colour ramp", "image"};
    static const char* outlines[] = {"rect", "rounded 0", "polygon", "rounded 2", "curve through corners"};
    static const char* wraps[] = {"bare", "alpha layer", "mix layer", "compose layer", "mask of it", "mask over it"};
    std::string s = std::string(brushes[brush]) + " " + outlines[outline] + " " + show(rect) + " " + show(color) +
                    " xf[" + num(xf.m[0]) + " " + num(xf.m[1]) + " " + num(xf.m[2]) + " " + num(xf.m[3]) + " " +
                    num(xf.m[4]) + " " + num(xf.m[5]) + "] " + wraps[wrap];
    if (wrap == kAlpha || wrap == kMaskOfIt) s += " " + num(wrap_alpha);
    if (wrap == kMix) s += " mix " + std::to_string(int(mode.mix));
    if (wrap == kCompose) s += " compose " + std::to_string(int(mode.compose));
    s += " after " + std::to_string(depth) + " rows";
    if (!shown) s += " hidden";
    if (!inside) s += " over the region";
    return s;
  }
};

// A row of the content, which the scroll moves.
struct Row {
  enum Kind { kCard, kBand, kText, kDot, kVeil, kRamp } kind = kCard;
  double x = 0, y = 0, w = 10, h = 10;
  Color color;
};

struct HostileView {
  Rect clip;
  std::optional<Rect> outer;  // a clip the view's clip is nested in
  // How the view's layer is composed onto what lies under it.
  BlendMode mode;
  float alpha = 1;
  bool background = true;     // an opaque fill of the clip first
  bool patterned_under = false;
  // Solid bars drawn before the region, ending at its edges, a hair or a
  // half pixel either side.
  std::vector<std::pair<Rect, Color>> bars;
  std::vector<Row> rows;
  std::vector<Fixed> fixed;
  bool thumb = true, thumb_inside = true;
  double thumb_at = 0;
  // Inside the region: the rows drawn before it, and whether the fixed
  // draws there come after it (under a translucent track, say).
  std::size_t thumb_depth = 0;
  bool thumb_under = false;
  double sx = 0, sy = 0;

  std::string describe() const {
    std::string s = "clip " + show(clip);
    if (outer) s += " in " + show(*outer);
    if (!(mode == BlendMode{}) || alpha != 1)
      s += ", composed by mix " + std::to_string(int(mode.mix)) + " compose " + std::to_string(int(mode.compose)) +
           " at " + num(alpha);
    s += background ? ", opaque background" : ", no background";
    if (patterned_under) s += ", ramp under the view";
    for (const auto& [r, c] : bars) s += ", bar " + show(r) + " " + show(c);
    s += ", scroll " + num(sx) + "," + num(sy) + ", " + std::to_string(rows.size()) + " rows";
    if (thumb)
      s += std::string(", thumb ") + (thumb_inside ? "inside" : "over") + " at " + num(thumb_at) + " after " +
           std::to_string(thumb_depth) + " rows" + (thumb_under ? " under the tracks there" : "");
    for (const Fixed& f : fixed) s += "; " + f.describe();
    return s;
  }
};

void draw_fixed(Scene& s, const Fixed& f, const Rect& clip) {
  if (!f.shown) return;
  const Rect& r = f.rect;
  Brush brush = f.color;
  switch (f.brush) {
    case Fixed::kSolid: break;
    case Fixed::kTwoColours:
      brush = Gradient::linear({r.x0, r.y0}, {r.x1, r.y1})
                  .with_stops({{0, Color{f.color.r, f.color.g, f.color.b, 1}}, {1, Color{0.9f, 0.8f, 0.1f, 1}}});
      break;
    case Fixed::kOneColourRamp: {
      const Color c{f.color.r, f.color.g, f.color.b, 1};
      brush = Gradient::linear({r.x0, r.y0}, {r.x1, r.y1}).with_stops({{0, c}, {1, c}});
      break;
    }
    case Fixed::kImage: {
      ImageBrush b{opaque_image()};
      b.quality = ImageQuality::Low;
      brush = b;
      break;
    }
  }
  // An image brush spans its rectangle.
  const std::optional<Affine> brush_xf =
      f.brush == Fixed::kImage ? std::optional{Affine::translate(r.x0, r.y0) * Affine::scale(r.width() / 2, r.height() / 2)}
                               : std::nullopt;
  auto paint = [&] {
    switch (f.outline) {
      case Fixed::kRect: s.fill(FillRule::NonZero, f.xf, brush, brush_xf, r); break;
      case Fixed::kSquareRounded:
        s.fill(FillRule::NonZero, f.xf, brush, brush_xf, RoundedRect{r, RoundedRectRadii::uniform(0)});
        break;
      case Fixed::kPolygon:
        s.fill(FillRule::EvenOdd, f.xf, brush, brush_xf, Polygon{{{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}}});
        break;
      case Fixed::kRounded: s.fill(FillRule::NonZero, f.xf, brush, brush_xf, RoundedRect{r, RoundedRectRadii::uniform(2)}); break;
      case Fixed::kCurveThroughCorners: {
        // Every point, the curve's controls too, on a corner of its box,
        // each along a side from the one before: it fills less than the box.
        BezPath p;
        p.move_to({r.x0, r.y0});
        p.line_to({r.x1, r.y0});
        p.curve_to({r.x1, r.y1}, {r.x0, r.y1}, {r.x0, r.y0});
        p.close_path();
        s.fill(FillRule::NonZero, f.xf, brush, brush_xf, p);
        break;
      }
    }
  };
  switch (f.wrap) {
    case Fixed::kBare: paint(); break;
    case Fixed::kAlpha:
      s.push_layer(BlendMode{}, f.wrap_alpha, Affine::identity(), clip);
      paint();
      s.pop_layer();
      break;
    case Fixed::kMix:
    case Fixed::kCompose:
      s.push_layer(f.mode, 1.0f, Affine::identity(), clip);
      paint();
      s.pop_layer();
      break;
    case Fixed::kMaskOfIt:
      s.push_luminance_mask_layer(f.wrap_alpha, Affine::identity(), clip);
      paint();
      s.pop_layer();
      break;
    case Fixed::kMaskOverIt: {
      paint();
      s.push_luminance_mask_layer(1.0f, Affine::identity(), r.inflate(1, 1));
      const Gradient g = Gradient::linear({r.x0, r.y0}, {r.x0, r.y1})
                             .with_stops({{0, Color{1, 1, 1, 1}}, {1, Color{0.2f, 0.2f, 0.2f, 1}}});
      s.fill(FillRule::NonZero, Affine::identity(), g, std::nullopt, r.inflate(1, 1));
      s.pop_layer();
      break;
    }
  }
}

void draw_row(Scene& s, const Row& row, double sx, double sy) {
  const Affine at = Affine::translate(row.x + sx, row.y + sy);
  const Rect box{0, 0, row.w, row.h};
  switch (row.kind) {
    case Row::kCard:
      s.fill(FillRule::NonZero, at, row.color, std::nullopt, RoundedRect{box, RoundedRectRadii::uniform(4)});
      break;
    case Row::kBand: s.fill(FillRule::NonZero, at, row.color, std::nullopt, box); break;
    case Row::kText: {
      if (!text_font()) break;
      GlyphRun run;
      run.font = *text_font();
      run.font_size = float(row.h);
      run.transform = Affine::translate(row.x + sx, row.y + sy + row.h);
      run.brush = row.color;
      const float a = float(row.h) * 0.6f;
      const Glyph g[] = {{43, 0, 0}, {72, a, 0}, {79, a * 2, 0}, {68, a * 2.4f, 0}};
      s.draw_glyphs(run, g);
      break;
    }
    case Row::kDot:
      s.fill(FillRule::NonZero, at, row.color, std::nullopt, Circle{{row.w / 2, row.h / 2}, std::min(row.w, row.h) / 2});
      break;
    case Row::kVeil:
      // Translucent, and drawn over whatever was drawn before it.
      s.fill(FillRule::NonZero, at, row.color.with_alpha(0.45f), std::nullopt, box);
      break;
    case Row::kRamp: {
      const Gradient g = Gradient::linear({0, 0}, {row.w, row.h}).with_stops({{0, row.color}, {1, Color{0, 0, 0.4f, 1}}});
      s.fill(FillRule::NonZero, at, g, std::nullopt, box);
      break;
    }
  }
}

Scene build_hostile(const HostileView& v, std::uint32_t w, std::uint32_t h) {
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), Color{0.9f, 0.92f, 0.95f, 1}, std::nullopt, Rect{0, 0, double(w), double(h)});
  if (v.patterned_under) {
    const Gradient g = Gradient::linear({0, 0}, {double(w), double(h)})
                           .with_stops({{0, Color{0.2f, 0.5f, 0.1f, 0.6f}}, {1, Color{0.9f, 0.1f, 0.4f, 0.8f}}});
    s.fill(FillRule::NonZero, Affine::identity(), g, std::nullopt, v.clip.inflate(3, 3));
  }
  for (const auto& [r, c] : v.bars) s.fill(FillRule::NonZero, Affine::identity(), c, std::nullopt, r);
  if (v.outer) s.push_layer(BlendMode{}, 1.0f, Affine::identity(), *v.outer);
  s.push_layer(v.mode, v.alpha, Affine::identity(), v.clip);
  if (v.background) s.fill(FillRule::NonZero, Affine::identity(), Color{1, 1, 1, 1}, std::nullopt, v.clip);
  const Rect thumb{v.clip.x1 - 5, v.thumb_at, v.clip.x1 - 1, v.thumb_at + 9};
  auto draw_thumb = [&] {
    s.fill(FillRule::NonZero, Affine::identity(), Color{0.25f, 0.25f, 0.3f, 1}, std::nullopt,
           RoundedRect{thumb, RoundedRectRadii::uniform(2)});
  };
  const bool thumb_inside = v.thumb && v.thumb_inside;
  for (std::size_t k = 0; k <= v.rows.size(); ++k) {
    if (thumb_inside && v.thumb_under && v.thumb_depth == k) draw_thumb();
    for (const Fixed& f : v.fixed)
      if (f.inside && f.depth == k) draw_fixed(s, f, v.clip);
    if (thumb_inside && !v.thumb_under && v.thumb_depth == k) draw_thumb();
    if (k < v.rows.size()) draw_row(s, v.rows[k], v.sx, v.sy);
  }
  s.pop_layer();
  if (v.outer) s.pop_layer();
  for (const Fixed& f : v.fixed)
    if (!f.inside) draw_fixed(s, f, v.clip);
  if (v.thumb && !v.thumb_inside) draw_thumb();
  return s;
}

struct HostileGenerator {
  std::mt19937 rng;
  std::uint32_t w, h;

  int pick(int n) { return int(rng() % std::uint32_t(n)); }
  double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  float unf(double a, double b) { return float(uni(a, b)); }

  Rect clip() {
    const double W = w, H = h;
    // Mostly clips whose content can move; now and then one too small to
    // hold a move, or not a rectangle at all.
    const int kind = pick(4) ? pick(6) : pick(12);
    switch (kind < 6 ? std::array{0, 1, 2, 3, 4, 11}[std::size_t(kind)] : kind) {
      case 0: return {8, 6, W - 8, H - 6};                    // whole pixels within the frame
      case 1: return {0, 0, W, H};                            // the whole frame
      case 2: return {-5, -3, W + 4, H + 6};                  // over every edge
      case 3: return {8.5, 6.25, W - 7.75, H - 5.5};          // edges within pixels
      case 4: return {8 + 1e-9, 6 - 1e-9, W - 8 - 1e-9, H - 6 + 1e-9};  // a hair off whole pixels
      case 5: return {-1e8, 4, 1e8, H - 4};                   // huge
      case 6: return {20, 4, 21, H - 4};                      // one pixel wide
      case 7: return {20, 4, 20, H - 4};                      // empty
      case 8: return {3, 2.5, W - 3, 3.5};                    // one pixel high, cut at half pixels
      case 9: return {8, 6, W - 8, kNaN};                     // not a rectangle at all
      case 10: return {4, -kInf, W - 4, H - 6};               // reaching forever
      default: return {2, 10, W - 12, H};                     // down to the bottom edge
    }
  }

  Color color() { return {unf(0, 1), unf(0, 1), unf(0, 1), pick(3) ? 1.0f : unf(0.3, 1)}; }

  // Alphas and channels at and beside the opaque: exactly one, one a hair
  // under in float and in double, ones Cairo rounds to opaque and ones it
  // does not, past one, and the non-finite.
  float fixed_alpha() {
    constexpr float alphas[] = {1.0f, 1.0f, 1.0f, 0.999f, float(1 - 1e-7), 0.996f, 0.99f, 0.5f,
                                kNaNf, kInff, -kInff, 1.5f, 0.0f, std::nextafter(1.0f, 0.0f)};
    return alphas[pick(int(std::size(alphas)))];
  }
  float channel() {
    constexpr float odd[] = {kNaNf, kInff, -kInff, -0.5f, 2.0f};
    return pick(10) ? unf(0, 1) : odd[pick(int(std::size(odd)))];
  }

  Fixed fixed(const Rect& c, std::size_t rows) {
    Fixed f;
    // Clips that are not finite still need a finite place for the track.
    const double x1 = std::isfinite(c.x1) && std::abs(c.x1) < 1e6 ? c.x1 : double(w) - 4;
    const double y0 = std::isfinite(c.y0) && std::abs(c.y0) < 1e6 ? c.y0 : 2.0;
    const double y1 = std::isfinite(c.y1) && std::abs(c.y1) < 1e6 ? c.y1 : double(h) - 2;
    const double x0 = std::isfinite(c.x0) && std::abs(c.x0) < 1e6 ? c.x0 : 2.0;
    switch (pick(8)) {
      case 0:
      case 1: f.rect = {std::floor(x1) - 7, std::floor(y0), std::floor(x1) - 1, std::ceil(y1)}; break;  // the track
      case 2: f.rect = {std::floor(x1) - 7, std::floor(y0) + 9, std::floor(x1) - 1, std::ceil(y1) - 14}; break;  // ends inside
      case 3: f.rect = {std::floor(x0), std::ceil(y1) - 6, std::floor(x1), std::ceil(y1) - 1}; break;  // across the bottom
      case 4: f.rect = {std::floor(x1) - 7, -1e8, std::floor(x1) - 1, 1e8}; break;                      // huge
      case 5: f.rect = {std::floor(x1) - 7.5, std::floor(y0) + 0.5, std::floor(x1) - 1, std::ceil(y1)}; break;
      case 6: {  // a mark a few pixels across
        const double x = std::floor(uni(x0, x1)), y = std::floor(uni(y0, y1));
        f.rect = {x, y, x + 1 + pick(12), y + 1 + pick(12)};
        break;
      }
      default: f.rect = {std::floor(x1) - 7, std::floor(y0), std::floor(x1) - 1, std::ceil(y1) + 30}; break;  // past the clip
    }
    // A hair off whole pixels on one edge, now and then.
    if (pick(6) == 0) {
      double* edges[] = {&f.rect.x0, &f.rect.y0, &f.rect.x1, &f.rect.y1};
      *edges[pick(4)] += pick(2) ? 1e-9 : -1e-9;
    }
    if (pick(25) == 0) f.rect.y1 = pick(2) ? kNaN : kInf;
    f.color = {channel(), channel(), channel(), fixed_alpha()};
    switch (pick(12)) {
      case 0: f.brush = Fixed::kTwoColours; break;
      case 1: f.brush = Fixed::kOneColourRamp; break;
      case 2: f.brush = Fixed::kImage; break;
      default: f.brush = Fixed::kSolid; break;
    }
    switch (pick(10)) {
      case 0: f.outline = Fixed::kSquareRounded; break;
      case 1: f.outline = Fixed::kPolygon; break;
      case 2: f.outline = Fixed::kRounded; break;
      default: f.outline = Fixed::kRect; break;
    }
    switch (pick(12)) {
      case 0: f.xf = Affine::rotate(1e-9); break;
      case 1: f.xf = Affine::scale(1 + 1e-9); break;
      case 2: f.xf = Affine::translate(0, 1e-9); break;
      case 3: f.xf = Affine::translate(3, -2), f.rect = {f.rect.x0 - 3, f.rect.y0 + 2, f.rect.x1 - 3, f.rect.y1 + 2}; break;
      case 4: f.xf = Affine::scale(1, 1 - 1e-7); break;
      default: break;
    }
    switch (pick(14)) {
      case 0:
      case 1: f.wrap = Fixed::kAlpha, f.wrap_alpha = pick(3) ? 0.6f : 0.999f; break;
      case 2: f.wrap = Fixed::kMix, f.mode = {Mix(1 + pick(15)), Compose::SrcOver}; break;
      case 3: f.wrap = Fixed::kCompose, f.mode = {Mix::Normal, Compose(pick(14))}; break;
      case 4: f.wrap = Fixed::kMaskOfIt, f.wrap_alpha = pick(2) ? 1.0f : 0.7f; break;
      case 5: f.wrap = Fixed::kMaskOverIt; break;
      default: break;
    }
    f.depth = pick(3) ? (pick(2) ? rows : 0) : std::size_t(pick(int(rows) + 1));  // mostly over or under all rows
    f.inside = pick(8) != 0;
    return f;
  }

  Row row(const Rect& c, double y) {
    Row r;
    const double x0 = std::isfinite(c.x0) && std::abs(c.x0) < 1e6 ? c.x0 : 0.0;
    const double x1 = std::isfinite(c.x1) && std::abs(c.x1) < 1e6 ? c.x1 : double(w);
    r.kind = Row::Kind(pick(10) < 4 ? 0 : pick(6));
    r.x = pick(2) ? x0 - 2 : std::round(uni(x0 - 6, x1) * 16) / 16;
    r.y = std::round(y * 16) / 16;
    r.w = pick(2) ? x1 - x0 + 4 : std::round(uni(3, 40) * 16) / 16;
    r.h = 4 + pick(12);
    r.color = color();
    return r;
  }

  HostileView view() {
    HostileView v;
    v.clip = clip();
    switch (pick(6)) {
      case 0: v.outer = v.clip.inflate(2, 3); break;                               // nested in a larger clip
      case 1: v.outer = Rect{v.clip.x0 + 3.5, v.clip.y0 - 1, v.clip.x1 - 2.25, v.clip.y1 - 4}; break;  // a smaller, fractional one
      default: break;
    }
    v.background = pick(4) != 0;
    if (pick(5) == 0) {
      v.mode = {Mix(pick(16)), Compose(pick(14))};
      v.alpha = pick(2) ? 1.0f : 0.7f;
    }
    v.patterned_under = pick(10) == 0;
    for (int k = pick(3) ? 0 : 1 + pick(2); k > 0; --k) {
      const Rect& c = v.clip;
      constexpr double kOff[] = {0, 0, 1e-9, -1e-9, 0.5, -0.5, 1, 1 / 256.0};
      const double e = kOff[pick(int(std::size(kOff)))];
      const Color col{unf(0, 1), unf(0, 1), unf(0, 1), pick(3) ? 1.0f : 0.5f};
      switch (pick(4)) {
        case 0: v.bars.push_back({Rect{c.x0 - 4, c.y0 - 6, c.x1 + 4, c.y0 + e}, col}); break;  // a header
        case 1: v.bars.push_back({Rect{c.x0 - 4, c.y1 - e, c.x1 + 4, c.y1 + 6}, col}); break;  // a footer
        case 2: v.bars.push_back({Rect{c.x0 - 6, c.y0, c.x0 + e, c.y1}, col}); break;          // a side bar
        default: v.bars.push_back({Rect{c.x1 - e, c.y0 + 3, c.x1 + 6, c.y1 - 3}, col}); break;
      }
    }
    const double y0 = std::isfinite(v.clip.y0) && std::abs(v.clip.y0) < 1e6 ? v.clip.y0 : 0.0;
    const int n = 8 + pick(16);
    double y = y0 - uni(0, 8);
    for (int k = 0; k < n; ++k) {
      v.rows.push_back(row(v.clip, y));
      y += v.rows.back().h + pick(4);
    }
    const int tracks = pick(5) == 0 ? 0 : 1 + pick(3);
    for (int k = 0; k < tracks; ++k) v.fixed.push_back(fixed(v.clip, v.rows.size()));
    // Two tracks one over the other, the upper one a few pixels off.
    if (v.fixed.size() >= 2 && pick(2)) {
      v.fixed[1].rect = {v.fixed[0].rect.x0 + 2, v.fixed[0].rect.y0 + 5, v.fixed[0].rect.x1 + 2, v.fixed[0].rect.y1 - 3};
      v.fixed[1].depth = v.fixed[0].depth;
    }
    // A track over a fixed draw that is not the same at every pixel (a
    // ramp, an image, a smaller mark): only an opaque track hides it.
    if (pick(3) == 0) {
      Fixed under = fixed(v.clip, v.rows.size());
      Fixed over = fixed(v.clip, v.rows.size());
      under.rect = {over.rect.x0 + 1, over.rect.y0 + 3 + pick(8), over.rect.x1 - 2, over.rect.y1 - 2 - pick(8)};
      under.brush = std::array{Fixed::kTwoColours, Fixed::kImage, Fixed::kSolid}[std::size_t(pick(3))];
      under.shown = true, under.inside = over.inside, under.depth = over.depth;
      v.fixed.push_back(under);
      v.fixed.push_back(over);
    }
    v.thumb = pick(4) != 0;
    v.thumb_inside = pick(3) != 0;
    v.thumb_at = y0 + pick(20);
    v.thumb_depth = pick(2) ? v.rows.size() : std::size_t(pick(int(v.rows.size()) + 1));
    v.thumb_under = pick(3) == 0;
    return v;
  }

  // A move of the content: a pixel, a few, a row, more than a track or
  // the whole view, a fraction, or none.
  double move(double track) {
    const double sign = pick(2) ? 1 : -1;
    switch (pick(18)) {
      case 0:
      case 1: return sign;
      case 2:
      case 3: return sign * (2 + pick(5));
      case 4:
      case 5: return sign * (8 + pick(8));
      case 6: return sign * std::ceil(track + 2);
      case 7: return sign * double(h);
      case 8: return sign * uni(0.1, 4);
      case 9: return 0;
      default: return sign * (1 + pick(4));
    }
  }

  // The fixed draws' own changes in the same frame as a move.
  std::string edit_fixed(HostileView& v) {
    if (v.fixed.empty()) return {};
    Fixed& f = v.fixed[std::size_t(pick(int(v.fixed.size())))];
    switch (pick(11)) {
      case 0: f.shown = !f.shown; return f.shown ? " and a track appears" : " and a track vanishes";
      case 1: f.color = color(); return " and a track's colour changes";
      case 2: f.color.a = f.color.a == 1.0f ? 0.999f : 1.0f; return " and a track's alpha changes";
      case 3:
      case 9:
      case 10:
        f.depth = f.depth == 0 ? v.rows.size() : 0;
        return " and a track changes places with the rows";
      case 4: f.rect.y1 += pick(2) ? 1 : -1; return " and a track's length changes";
      case 5: f.rect.x0 += 1, f.rect.x1 += 1; return " and a track moves across";
      case 6: f.wrap = f.wrap == Fixed::kBare ? Fixed::kAlpha : Fixed::kBare, f.wrap_alpha = 0.6f; return " and a track's layer changes";
      case 7: f.inside = !f.inside; return " and a track leaves or joins the region";
      default:
        if (v.fixed.size() > 1) {
          std::swap(v.fixed.front(), v.fixed.back());
          return " and two tracks swap";
        }
        return {};
    }
  }

  std::string edit_bars(HostileView& v) {
    if (v.bars.empty()) return {};
    auto& [r, c] = v.bars[std::size_t(pick(int(v.bars.size())))];
    if (pick(2)) {
      c = color();
      return " and a bar's colour changes";
    }
    r.y1 += 0.5;
    return " and a bar grows";
  }

  std::string edit_rows(HostileView& v) {
    const std::size_t k = std::size_t(pick(int(v.rows.size())));
    switch (pick(3)) {
      case 0: v.rows[k].color = color(); return " and a row's colour changes";
      case 1: v.rows.insert(v.rows.begin() + std::ptrdiff_t(k), row(v.clip, v.rows[k].y)); return " and a row is added";
      default:
        if (v.rows.size() < 2) return {};
        v.rows.erase(v.rows.begin() + std::ptrdiff_t(k));
        for (Fixed& f : v.fixed) f.depth = std::min(f.depth, v.rows.size());
        v.thumb_depth = std::min(v.thumb_depth, v.rows.size());
        return " and a row is removed";
    }
  }
};

struct Tally {
  std::vector<std::string> failures;
  int frames = 0, moved = 0;
};

constexpr std::uint32_t kW = 80, kH = 64;

// One frame of a sequence: the view and what changed to make it.
struct Step {
  HostileView view;
  std::string edit;
};

// The frames of seeded sequence `seq`: a hostile view, then `steps` moves,
// each with the fixed draws' and the rows' own changes now and then.
std::vector<Step> hostile_steps(std::uint32_t seq, int steps) {
  HostileGenerator gen{std::mt19937(seq * 2654435761u + 17u), kW, kH};
  HostileView v = gen.view();
  std::vector<Step> out{{v, "start"}};
  for (int step = 1; step <= steps; ++step) {
    const double track = v.fixed.empty() || !std::isfinite(v.fixed[0].rect.height())
                             ? 20.0
                             : std::min(200.0, std::abs(v.fixed[0].rect.height()));
    double by = gen.move(track);
    std::string edit;
    // The content stays in view: a move that would take it out goes the
    // other way.
    const double reach = v.rows.empty() ? 0 : v.rows.back().y + v.rows.back().h - v.rows.front().y;
    if (gen.pick(4) == 0) {
      if (std::abs(v.sx + by) > 24) by = -by;
      v.sx += by, edit = "pan by " + num(by);
    } else {
      if (v.sy + by > 8 || v.sy + by < -std::max(8.0, reach - double(kH) / 2)) by = -by;
      v.sy += by, edit = "scroll by " + num(by);
    }
    if (v.thumb) v.thumb_at += gen.pick(3) ? std::round(by * 0.3) : by * 0.3;
    if (gen.pick(3) == 0) edit += gen.edit_fixed(v);
    if (gen.pick(5) == 0) edit += gen.edit_rows(v);
    if (gen.pick(6) == 0) edit += gen.edit_bars(v);
    out.push_back({v, edit});
  }
  return out;
}

// Seeded sequences of moves of hostile views, each frame drawn by a
// retained raster on the default threads and by one on one to four
// threads, against the full raster.
Tally hostile_sequences(std::uint32_t first, std::uint32_t count, int steps) {
  constexpr std::uint32_t W = kW, H = kH;
  Tally t;
  for (std::uint32_t seq = first; seq < first + count; ++seq) {
    const std::vector<Step> frames = hostile_steps(seq, steps);
    Rasterizer own, counted;
    const unsigned threads = 1 + seq % 4;
    counted.set_threads(threads);
    const Color base = seq % 3 ? colors::kWhite : Color{0.1f, 0.2f, 0.3f, 0.5f};
    std::vector<std::uint8_t> last_own, last_counted;
    for (int step = 0; step <= steps; ++step) {
      const HostileView& v = frames[std::size_t(step)].view;
      const std::string& edit = frames[std::size_t(step)].edit;
      const Scene s = build_hostile(v, W, H);
      const auto want = full_raster(s, W, H, base);
      ++t.frames;
      for (auto [name, r, last] : {std::tuple{"default threads", &own, &last_own},
                                   std::tuple{"counted threads", &counted, &last_counted}}) {
        const std::string where = "sequence " + std::to_string(seq) + " step " + std::to_string(step) + " (" + edit +
                                  "), " + name + (r == &counted ? " " + std::to_string(threads) : std::string{});
        std::optional<std::optional<PixelShift>> told;
        auto px = r->render(s, std::uint64_t(step) + 1, W, H, base, PixelLayout::RgbaPremultiplied,
                            [&](const std::optional<PixelShift>& d) { told = d; });
        if (!px.ok()) {
          t.failures.push_back(where + ": no raster");
          continue;
        }
        const std::vector<std::uint8_t> got(px->begin(), px->end());
        if (!r->last_changed_rects().empty() && (!told || *told != r->last_shift()))
          t.failures.push_back(where + ": the move told before the draw is not the move made");
        t.moved += r->last_shift().has_value();
        const auto held = r->last_replaced_pixels();
        const auto want_held = last->empty() ? std::vector<std::uint8_t>{} : replaced_by_hand(*r, *last, W);
        if (!std::equal(held.begin(), held.end(), want_held.begin(), want_held.end()))
          t.failures.push_back(where + ": the pixels replaced are not the last frame's; " + v.describe());
        *last = got;
        const std::string d = difference(got, want, W);
        if (!d.empty())
          t.failures.push_back(where + (r->last_shift() ? ", pixels moved" : "") + ": " + d + "; " + v.describe());
      }
    }
  }
  return t;
}

void expect_hostile_sequences(std::uint32_t first, std::uint32_t count, int steps) {
  const Tally t = hostile_sequences(first, count, steps);
  for (std::size_t i = 0; i < t.failures.size() && i < 8; ++i) ADD_FAILURE() << t.failures[i];
  // The sequences that failed, each once, to reduce by hand.
  std::string seqs;
  for (const std::string& f : t.failures) {
    const std::string seq = f.substr(0, f.find(' ', f.find(' ') + 1));
    if (seqs.find(seq + ";") == std::string::npos) seqs += seq + "; ";
  }
  EXPECT_TRUE(t.failures.empty()) << t.failures.size() << " rasters differ, of " << t.frames << " frames: " << seqs;
  // Pixels were moved: without a move every frame above is a raster of
  // the changed bands.
  EXPECT_GT(t.moved, 0);
}

TEST(ShiftAttack, HostileScrolledViewsDrawAsTheFullRaster) { expect_hostile_sequences(0, 48, 8); }

// The same at length, run by hand with --gtest_also_run_disabled_tests
// after changing what a move keeps; SCENE_SHIFT_ATTACK_FIRST and
// SCENE_SHIFT_ATTACK_SEQUENCES choose other seeds and more.
TEST(ShiftAttack, DISABLED_ManyHostileScrolledViewsDrawAsTheFullRaster) {
  expect_hostile_sequences(scene_test::count_from_env("SCENE_SHIFT_ATTACK_FIRST", 1000),
                           scene_test::count_from_env("SCENE_SHIFT_ATTACK_SEQUENCES", 3000), 12);
}

// ---- tracks by hand ---------------------------------------------------------------

// The frame before and the frame after a move, drawn by one retained
// raster on `threads` (0: the default): what is wrong with the second, or
// nothing. `moved` tells whether it moved pixels.
std::string second_frame_fault(const Scene& before, const Scene& now, unsigned threads, bool& moved) {
  Rasterizer r;
  r.set_threads(threads);
  auto first = r.render(before, 1, kW, kH, colors::kWhite);
  if (!first.ok()) return "no first raster";
  const std::vector<std::uint8_t> last(first->begin(), first->end());
  std::optional<std::optional<PixelShift>> told;
  auto px = r.render(now, 2, kW, kH, colors::kWhite, PixelLayout::RgbaPremultiplied,
                     [&](const std::optional<PixelShift>& d) { told = d; });
  if (!px.ok()) return "no raster";
  moved = r.last_shift().has_value();
  if (!r.last_changed_rects().empty() && (!told || *told != r.last_shift()))
    return "the move told before the draw is not the move made";
  const auto held = r.last_replaced_pixels();
  const auto want_held = replaced_by_hand(r, last, kW);
  if (!std::equal(held.begin(), held.end(), want_held.begin(), want_held.end()))
    return "the pixels replaced are not the last frame's";
  const std::string d =
      difference(std::vector<std::uint8_t>(px->begin(), px->end()), full_raster(now, kW, kH, colors::kWhite), kW);
  return d.empty() ? d : d + (moved ? ", pixels moved" : "");
}

// A list of bands under a whole-pixel clip and a fixed track down its
// right side over them: the shape each case below bends.
HostileView track_view() {
  HostileView v;
  v.clip = {8, 6, 72, 58};
  for (int k = 0; k < 16; ++k) {
    Row r;
    r.kind = Row::kBand;
    r.x = 6, r.y = 4 + k * 7, r.w = 68, r.h = 6;
    r.color = {0.1f + 0.05f * float(k), 0.8f - 0.04f * float(k), 0.3f + 0.02f * float(k), 1};
    v.rows.push_back(r);
  }
  Fixed track;
  track.rect = {64, 6, 71, 58};
  track.color = {0.3f, 0.3f, 0.35f, 1};
  track.depth = v.rows.size();
  v.fixed = {track};
  v.thumb = false;
  return v;
}

// What a fixed track could let show through when it does not hide what
// lies under it: a fixed ramp, or a fixed solid mark of another colour,
// under part of it.
void under_the_track(HostileView& v, Fixed::Brush brush) {
  Fixed under = v.fixed.back();
  under.brush = brush;
  under.rect = {65, 12, 70, 50};
  under.color = {0.9f, 0.1f, 0.2f, 1};
  under.wrap = Fixed::kBare;
  v.fixed.insert(v.fixed.end() - 1, under);
}

// A fixed track beside moving rows, in every way it can fail to hide what
// lies under it or to stay the same: each case's frame after a scroll (by
// a pixel, a few, more than the track, both ways) drawn by a retained raster
// on one to four threads and the default is the full raster's byte for
// byte, and what it replaced is the frame before, moved.
TEST(ShiftAttack, FixedTracksBesideMovingRowsDrawAsTheFullRaster) {
  struct Case {
    const char* name;
    std::function<void(HostileView& before, HostileView& now)> bend;
  };
  auto track = [](HostileView& v) -> Fixed& { return v.fixed.back(); };
  // A change to the track in both frames, over the rows alone and over a
  // fixed ramp and a fixed mark under it too.
  auto both = [&](const std::function<void(Fixed&)>& f) {
    return [=](HostileView& a, HostileView& b) { f(a.fixed.back()), f(b.fixed.back()); };
  };
  auto alpha = [&](float a) { return both([=](Fixed& f) { f.color.a = a; }); };
  // Another track, red and shorter, under the first and a little left.
  auto second_track = [&](HostileView& v) {
    Fixed lower = track(v);
    lower.rect = {60, 16, 68, 44};
    lower.color = {0.8f, 0.2f, 0.1f, 1};
    v.fixed.insert(v.fixed.end() - 1, lower);
  };
  const Case cases[] = {
      {"an opaque track", [](HostileView&, HostileView&) {}},
      {"a track of alpha one half", alpha(0.5f)},
      {"a track of alpha 0.99", alpha(0.99f)},
      {"a track of alpha 0.996", alpha(0.996f)},
      {"a track of alpha 0.999", alpha(0.999f)},
      {"a track a float's step under opaque", alpha(std::nextafter(1.0f, 0.0f))},
      {"a track of alpha 1 - 1e-7", alpha(float(1 - 1e-7))},
      {"a track of alpha NaN", alpha(kNaNf)},
      {"a track of alpha -inf", alpha(-kInff)},
      {"a track of alpha inf", alpha(kInff)},
      {"a track of alpha 1.5", alpha(1.5f)},
      {"a track whose red is NaN", both([](Fixed& f) { f.color.r = kNaNf; })},
      {"a track whose green is inf", both([](Fixed& f) { f.color.g = kInff; })},
      {"an opaque track in a layer of alpha 0.6", both([](Fixed& f) { f.wrap = Fixed::kAlpha, f.wrap_alpha = 0.6f; })},
      {"an opaque track in a layer of alpha 0.999", both([](Fixed& f) { f.wrap = Fixed::kAlpha, f.wrap_alpha = 0.999f; })},
      {"an opaque track in a multiplying layer", both([](Fixed& f) { f.wrap = Fixed::kMix, f.mode = {Mix::Multiply, Compose::SrcOver}; })},
      {"an opaque track in a differencing layer", both([](Fixed& f) { f.wrap = Fixed::kMix, f.mode = {Mix::Difference, Compose::SrcOver}; })},
      {"an opaque track composed under", both([](Fixed& f) { f.wrap = Fixed::kCompose, f.mode = {Mix::Normal, Compose::DestOver}; })},
      {"an opaque track composed by xor", both([](Fixed& f) { f.wrap = Fixed::kCompose, f.mode = {Mix::Normal, Compose::Xor}; })},
      {"an opaque track composed by plus", both([](Fixed& f) { f.wrap = Fixed::kCompose, f.mode = {Mix::Normal, Compose::Plus}; })},
      {"an opaque track as a luminance mask", both([](Fixed& f) { f.wrap = Fixed::kMaskOfIt, f.wrap_alpha = 1; })},
      {"an opaque track under a fixed luminance mask", both([](Fixed& f) { f.wrap = Fixed::kMaskOverIt; })},
      {"an opaque ramp track", both([](Fixed& f) { f.brush = Fixed::kTwoColours; })},
      {"a ramp track of one colour", both([](Fixed& f) { f.brush = Fixed::kOneColourRamp; })},
      {"an opaque image track", both([](Fixed& f) { f.brush = Fixed::kImage; })},
      {"a track as a polygon", both([](Fixed& f) { f.outline = Fixed::kPolygon; })},
      {"a track as a rounded rectangle of radius 0", both([](Fixed& f) { f.outline = Fixed::kSquareRounded; })},
      {"a track with rounded corners", both([](Fixed& f) { f.outline = Fixed::kRounded; })},
      {"a track as a curve through its box's corners", both([](Fixed& f) { f.outline = Fixed::kCurveThroughCorners; })},
      {"a track a hair off whole pixels", both([](Fixed& f) { f.rect.x0 += 1e-9, f.rect.y1 -= 1e-9; })},
      {"a track a hair left of its place", both([](Fixed& f) { f.xf = Affine::translate(-1e-9, 0); })},
      {"a track turned by a hair", both([](Fixed& f) { f.xf = Affine::rotate(1e-9); })},
      {"a track scaled by a hair", both([](Fixed& f) { f.xf = Affine::scale(1 + 1e-9); })},
      {"a track at half pixels", both([](Fixed& f) { f.rect.x0 += 0.5, f.rect.y0 += 0.5; })},
      {"a track of huge length", both([](Fixed& f) { f.rect.y0 = -1e8, f.rect.y1 = 1e8; })},
      {"a track that ends inside the moved region", both([](Fixed& f) { f.rect.y0 = 20, f.rect.y1 = 31; })},
      {"a track past the clip", both([](Fixed& f) { f.rect.y1 = 90; })},
      {"a track under the rows", both([](Fixed& f) { f.depth = 0; })},
      {"a track among the rows", both([](Fixed& f) { f.depth = 7; })},
      {"a track that goes under the rows", [&](HostileView&, HostileView& b) { track(b).depth = 0; }},
      {"a track that comes over the rows",
       [&](HostileView& a, HostileView& b) {
         for (Fixed& f : a.fixed) f.depth = 0;
         for (Fixed& f : b.fixed) f.depth = 0;
         track(b).depth = b.rows.size();
       }},
      {"a track that appears", [&](HostileView& a, HostileView&) { track(a).shown = false; }},
      {"a track that vanishes", [&](HostileView&, HostileView& b) { track(b).shown = false; }},
      {"a track that changes colour", [&](HostileView&, HostileView& b) { track(b).color.g = 0.9f; }},
      {"a track that turns translucent", [&](HostileView&, HostileView& b) { track(b).color.a = 0.6f; }},
      {"a track that turns opaque", [&](HostileView& a, HostileView&) { track(a).color.a = 0.6f; }},
      {"a track that grows", [&](HostileView&, HostileView& b) { track(b).rect.y0 = 2; }},
      {"a track that moves by a pixel", [&](HostileView&, HostileView& b) { track(b).rect.x0 -= 1, track(b).rect.x1 -= 1; }},
      {"a track over another, translucent",
       [&](HostileView& a, HostileView& b) {
         second_track(a), second_track(b);
         track(a).color.a = track(b).color.a = 0.7f;
       }},
      {"two opaque tracks, one over the other", [&](HostileView& a, HostileView& b) { second_track(a), second_track(b); }},
      {"two tracks that change order",
       [&](HostileView& a, HostileView& b) {
         second_track(a), second_track(b);
         std::swap(b.fixed[b.fixed.size() - 2], b.fixed.back());
       }},
      {"a moving translucent row over the track",
       [](HostileView& a, HostileView& b) {
         for (HostileView* v : {&a, &b}) {
           Row veil{Row::kVeil, 40, 30, 40, 9, Color{0.1f, 0.1f, 0.9f, 1}};
           v->rows.push_back(veil);
         }
       }},
      {"a thumb over the track", [](HostileView& a, HostileView& b) { a.thumb = b.thumb = true, a.thumb_at = 10, b.thumb_at = 14, a.thumb_depth = b.thumb_depth = a.rows.size(); }},
      {"a thumb under a translucent track",
       [&](HostileView& a, HostileView& b) {
         for (HostileView* v : {&a, &b}) v->thumb = true, v->thumb_depth = v->rows.size(), v->thumb_under = true, track(*v).color.a = 0.5f;
         a.thumb_at = 10, b.thumb_at = 14;
       }},
      {"a thumb outside the region", [](HostileView& a, HostileView& b) { a.thumb = b.thumb = true, a.thumb_inside = b.thumb_inside = false, a.thumb_at = 10, b.thumb_at = 14; }},
      {"a track over the region", both([](Fixed& f) { f.inside = false; })},
      {"no background under the rows", [](HostileView& a, HostileView& b) { a.background = b.background = false; }},
      {"a clip at fractional pixels", [](HostileView& a, HostileView& b) { a.clip = b.clip = Rect{8.5, 6.25, 71.75, 57.5}; }},
      {"a clip nested in a fractional one", [](HostileView& a, HostileView& b) { a.outer = b.outer = Rect{7.5, 5.5, 72.5, 58.5}; }},
      {"a clip over the frame's edges", [](HostileView& a, HostileView& b) { a.clip = b.clip = Rect{-4, -3, 84, 70}; }},
      {"a huge clip", [](HostileView& a, HostileView& b) { a.clip = b.clip = Rect{-1e8, -1e8, 1e8, 1e8}; }},
  };
  std::vector<std::string> failures;
  int moved = 0;
  for (const Case& c : cases) {
    for (const double by : {1.0, -5.0, 13.0, -40.0}) {
      for (const auto& [under, under_name] : {std::pair{-1, ""}, std::pair{int(Fixed::kTwoColours), ", over a ramp"},
                                              std::pair{int(Fixed::kSolid), ", over a mark"}}) {
        HostileView a = track_view(), b = track_view();
        if (under >= 0) under_the_track(a, Fixed::Brush(under)), under_the_track(b, Fixed::Brush(under));
        a.sy = -20, b.sy = -20 + by;
        c.bend(a, b);
        const Scene before = build_hostile(a, kW, kH), now = build_hostile(b, kW, kH);
        // The threads go round the cases: the default, then one to four.
        const unsigned threads = unsigned(failures.size() + std::size_t(moved) + std::size_t(under + 1)) % 5;
        bool shifted = false;
        const std::string fault = second_frame_fault(before, now, threads, shifted);
        moved += shifted;
        if (!fault.empty())
          failures.push_back(std::string(c.name) + under_name + ", scrolled by " + num(by) + " on " +
                             std::to_string(threads) + " threads: " + fault);
      }
    }
  }
  for (std::size_t i = 0; i < failures.size() && i < 12; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " frames differ";
  EXPECT_GT(moved, 0);
}

// ---- bars beside the region ------------------------------------------------------

// A solid bar drawn before the region that ends at its edge lies beside it
// and does not stop a move; one that reaches into its pixels by a hair, a
// 256th, half a pixel or a pixel lies under it, and what the move keeps
// must show it where it is. Each frame after a scroll or pan is the full
// raster's, and a bar that stops at the edge or short of it lets the
// pixels move.
TEST(ShiftAttack, BarsEndingAtTheRegionsEdgeDrawAsTheFullRaster) {
  struct Case {
    const char* name;
    double reach;  // how far into the region it reaches
    bool beside;
  };
  const Case cases[] = {
      {"a bar that ends at the edge", 0, true},
      {"a bar that ends a hair short of it", -1e-9, true},
      {"a bar that ends half a pixel short of it", -0.5, true},
      {"a bar a hair into the region", 1e-9, false},
      {"a bar a 256th into the region", 1 / 256.0, false},
      {"a bar half a pixel into the region", 0.5, false},
      {"a bar a pixel into the region", 1, false},
  };
  std::vector<std::string> failures;
  for (const Case& c : cases) {
    for (const int side : {0, 1, 2, 3}) {
      for (const auto& [bx, by] : {std::pair{0.0, 1.0}, std::pair{0.0, -5.0}, std::pair{3.0, 0.0}, std::pair{-2.0, 0.0}}) {
        HostileView a = track_view();
        a.fixed.clear();
        a.background = false;
        const Rect& k = a.clip;
        const Color col{0.8f, 0.3f, 0.2f, 1};
        switch (side) {
          case 0: a.bars.push_back({Rect{0, 0, double(kW), k.y0 + c.reach}, col}); break;
          case 1: a.bars.push_back({Rect{0, k.y1 - c.reach, double(kW), double(kH)}, col}); break;
          case 2: a.bars.push_back({Rect{0, k.y0, k.x0 + c.reach, k.y1}, col}); break;
          default: a.bars.push_back({Rect{k.x1 - c.reach, k.y0, double(kW), k.y1}, col}); break;
        }
        a.sy = -20;
        HostileView b = a;
        b.sx += bx, b.sy += by;
        const Scene before = build_hostile(a, kW, kH), now = build_hostile(b, kW, kH);
        const unsigned threads = unsigned(side + 1) % 5;
        bool shifted = false;
        const std::string fault = second_frame_fault(before, now, threads, shifted);
        const std::string where = std::string(c.name) + " on side " + std::to_string(side) + ", moved by " + num(bx) +
                                  "," + num(by) + " on " + std::to_string(threads) + " threads";
        if (!fault.empty()) failures.push_back(where + ": " + fault);
        if (c.beside && !shifted) failures.push_back(where + ": nothing moved");
      }
    }
  }
  for (std::size_t i = 0; i < failures.size() && i < 12; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " faults";
}

// ---- layers whose clip cannot be drawn ------------------------------------------

// A layer whose clip has a point that is not finite, a transform that
// flattens it or no outline at all hides all it holds. Put around a draw
// that stays the same, or taken away from it, it changes every pixel of
// that draw, though no band's draws differ but by the layer itself.
TEST(ShiftAttack, LayersWhoseClipCannotBeDrawnHideWhatTheyHoldWhenTheyComeAndGo) {
  const BezPath nothing;
  struct Case {
    const char* name;
    std::function<void(Scene&)> push;
  };
  const Case cases[] = {
      {"a clip with a NaN edge", [](Scene& s) { s.push_layer(BlendMode{}, 1, Affine::identity(), Rect{4, kNaN, 76, 58}); }},
      {"a clip reaching to -inf",
       [](Scene& s) { s.push_layer(BlendMode{}, 0.6f, Affine::identity(), Rect{4, -kInf, 76, 58}); }},
      {"a clip flattened by its transform", [](Scene& s) { s.push_layer(BlendMode{}, 1, Affine::scale(0), Rect{4, 0, 76, 58}); }},
      {"a clip of no outline", [&](Scene& s) { s.push_layer(BlendMode{}, 1, Affine::identity(), nothing); }},
      {"a luminance mask with a NaN edge",
       [](Scene& s) { s.push_luminance_mask_layer(1, Affine::identity(), Rect{4, kNaN, 76, 58}); }},
      {"a copying layer with a NaN edge",
       [](Scene& s) { s.push_layer(BlendMode{Mix::Normal, Compose::Copy}, 1, Affine::identity(), Rect{4, kNaN, 76, 58}); }},
      {"a clip with a NaN edge in a layer",
       [](Scene& s) {
         s.push_layer(BlendMode{}, 1, Affine::identity(), Rect{2, 2, 78, 62});
         s.push_layer(BlendMode{}, 1, Affine::identity(), Rect{kNaN, 0, 76, 58});
       }},
  };
  for (const Case& c : cases) {
    Scene plain, wrapped;
    for (Scene* s : {&plain, &wrapped})
      s->fill(FillRule::NonZero, Affine::identity(), Color{0.9f, 0.92f, 0.95f, 1}, std::nullopt, Rect{0, 0, 80, 64});
    const auto draw = [](Scene& s) {
      s.fill(FillRule::NonZero, Affine::identity(), Color{0.1f, 0.6f, 0.7f, 1}, std::nullopt, Rect{69, 2, 75, 58});
      s.fill(FillRule::NonZero, Affine::translate(20, 30), Color{0.7f, 0.2f, 0.1f, 1}, std::nullopt, Circle{{0, 0}, 9});
    };
    draw(plain);
    c.push(wrapped);
    draw(wrapped);
    wrapped.pop_layer();
    if (std::string(c.name).ends_with("in a layer")) wrapped.pop_layer();
    for (const auto& [first, second, what] :
         {std::tuple{&plain, &wrapped, "comes"}, std::tuple{&wrapped, &plain, "goes"}}) {
      for (const unsigned threads : {0u, 2u}) {
        Rasterizer r;
        r.set_threads(threads);
        ASSERT_TRUE(r.render(*first, 1, kW, kH, colors::kWhite).ok());
        auto px = r.render(*second, 2, kW, kH, colors::kWhite);
        ASSERT_TRUE(px.ok());
        EXPECT_EQ(difference(std::vector<std::uint8_t>(px->begin(), px->end()), full_raster(*second, kW, kH, colors::kWhite), kW), "")
            << c.name << " " << what << " on " << threads << " threads";
      }
    }
  }
}

// ---- draws that change layers ----------------------------------------------------

// A draw that reaches far past the clip of the layer it is in changes its
// pixels there when it leaves the layer, joins it, goes to another or the
// layer changes, though no draw meeting those pixels changed but by the
// layer it is in. Each second frame is the full raster's.
TEST(ShiftAttack, DrawsThatChangeLayersDrawAsTheFullRaster) {
  struct Case {
    const char* name;
    Rect clip;
    float alpha_before, alpha_now;
    bool inside_before, inside_now;
  };
  const Case cases[] = {
      {"leaves a layer a pixel high", {3, 2.5, 77, 3.5}, 1, 1, true, false},
      {"joins a layer a pixel high", {3, 2.5, 77, 3.5}, 1, 1, false, true},
      {"leaves a layer of whole pixels", {0, 0, 80, 8}, 1, 1, true, false},
      {"joins a layer of whole pixels", {0, 0, 80, 8}, 1, 1, false, true},
      {"stays in a layer whose alpha changes", {0, 0, 80, 8}, 1, 0.5f, true, true},
      {"stays in a layer whose clip is empty", {10, 4, 10, 6}, 1, 0.5f, true, true},
  };
  for (const Case& c : cases) {
    auto frame = [&](bool inside, float alpha) {
      Scene s;
      s.fill(FillRule::NonZero, Affine::identity(), Color{0.9f, 0.92f, 0.95f, 1}, std::nullopt, Rect{0, 0, double(kW), double(kH)});
      s.push_layer(BlendMode{}, alpha, Affine::identity(), c.clip);
      const auto draw = [&] {
        const Color k{0.1f, 0.5f, 0.4f, 1};
        s.fill(FillRule::NonZero, Affine::identity(), Gradient::linear({70, 2}, {76, 34}).with_stops({{0, k}, {1, k}}),
               std::nullopt, Rect{70, 2, 76, 34});
        s.fill(FillRule::NonZero, Affine::identity(), Color{0.7f, 0.2f, 0.1f, 1}, std::nullopt, Rect{10, 1, 20, 50});
      };
      if (inside) draw();
      s.pop_layer();
      if (!inside) draw();
      return s;
    };
    const Scene before = frame(c.inside_before, c.alpha_before), now = frame(c.inside_now, c.alpha_now);
    for (const unsigned threads : {0u, 3u}) {
      bool moved = false;
      EXPECT_EQ(second_frame_fault(before, now, threads, moved), "") << c.name << " on " << threads << " threads";
    }
  }
}

// ---- the honest list -------------------------------------------------------------

// A plain list of full-width rounded cards under a whole-pixel clip, with a
// header bar that ends where the clip begins, an opaque track down its
// right side and a thumb in it, scrolled by whole rows down and up, to the
// ends and back: each frame is the full raster's, and each scroll moves the
// pixels and draws far fewer rows than the view holds: what came into view,
// and the thumb where it was and is and the cards the frame's edges cut,
// within two cards' rows.
TEST(ShiftAttack, AListWithATrackScrolledByRowsMovesItsPixels) {
  constexpr std::uint32_t W = 200, H = 240;
  constexpr double kRow = 32, kTop = 16, kCards = 40;
  constexpr double kView = H - kTop, kLength = kCards * kRow, kThumb = 24;
  auto frame = [&](double scroll) {
    Scene s;
    s.fill(FillRule::NonZero, Affine::identity(), Color{0.95f, 0.95f, 0.97f, 1}, std::nullopt, Rect{0, 0, double(W), double(H)});
    s.fill(FillRule::NonZero, Affine::identity(), Color{0.2f, 0.3f, 0.5f, 1}, std::nullopt, Rect{0, 0, double(W), kTop});
    s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{0, kTop, double(W), double(H)});
    s.fill(FillRule::NonZero, Affine::identity(), Color{1, 1, 1, 1}, std::nullopt, Rect{0, kTop, double(W), double(H)});
    for (int k = 0; k < int(kCards); ++k) {
      const double y = kTop + k * kRow - scroll;
      if (y > H || y + kRow < kTop) continue;
      s.fill(FillRule::NonZero, Affine::identity(), Color{0.85f - 0.01f * float(k % 20), 0.9f, 0.95f, 1}, std::nullopt,
             RoundedRect{{4, y + 2, 186, y + kRow - 2}, RoundedRectRadii::uniform(6)});
    }
    s.fill(FillRule::NonZero, Affine::identity(), Color{0.8f, 0.8f, 0.82f, 1}, std::nullopt, Rect{190, kTop, 198, double(H)});
    const double at = kTop + std::round(scroll * (kView - kThumb) / (kLength - kView));
    s.fill(FillRule::NonZero, Affine::identity(), Color{0.35f, 0.35f, 0.4f, 1}, std::nullopt,
           RoundedRect{{191, at, 197, at + kThumb}, RoundedRectRadii::uniform(3)});
    s.pop_layer();
    return s;
  };
  // By one and by two rows, down to the end and up to the top and back.
  std::vector<double> rows;
  for (int k = 0; k < 24; ++k) rows.push_back(k % 3 ? 1 : 2);
  for (int k = 0; k < 40; ++k) rows.push_back(k % 4 ? -1 : -2);
  for (int k = 0; k < 8; ++k) rows.push_back(1);
  Rasterizer r;
  double scroll = 0;
  ASSERT_TRUE(r.render(frame(scroll), 1, W, H, colors::kWhite).ok());
  std::vector<std::string> failures;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const double to = std::clamp(scroll + rows[k] * kRow, 0.0, kLength - kView);
    const double by = to - scroll;
    scroll = to;
    const Scene s = frame(scroll);
    auto px = r.render(s, k + 2, W, H, colors::kWhite);
    ASSERT_TRUE(px.ok());
    const std::string step = "step " + std::to_string(k) + " (scroll " + num(scroll) + ")";
    const std::string d = difference(std::vector<std::uint8_t>(px->begin(), px->end()), full_raster(s, W, H, colors::kWhite), W);
    if (!d.empty()) failures.push_back(step + ": " + d);
    if (by == 0) continue;
    const std::size_t allowed = std::size_t(std::abs(by) + 2 * kRow);
    if (!r.last_shift() || r.last_rows_rastered() > allowed)
      failures.push_back(step + ": " + std::to_string(r.last_rows_rastered()) + " rows drawn of " + num(kView) +
                         ", " + std::to_string(allowed) + " allowed" + (r.last_shift() ? "" : ", nothing moved"));
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace
