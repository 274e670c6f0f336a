// The retained rasteriser against the full one: draws that reach far from
// their points, and seeded random scenes of every kind of draw edited frame
// after frame, where an incremental raster, a fresh retained raster and
// `rasterize` must give the same bytes.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "scene/raster.hpp"
#include "held.hpp"
#include "long_runs.hpp"
#include "raster_oracles.hpp"
#include "test_fonts.hpp"

namespace {

using namespace scene;
using scene_test::difference;
using scene_test::full_raster;
using scene_test::kDejaVu;
using scene_test::load_font;
using scene_test::replaced_by_hand;

constexpr const char* kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* kNotoArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
constexpr const char* kNaskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";

std::vector<std::uint8_t> retained_raster(Rasterizer& r, const Scene& s, std::optional<std::uint64_t> fp,
                                          std::uint32_t w, std::uint32_t h, const Color& base) {
  auto px = r.render(s, fp, w, h, base);
  EXPECT_TRUE(px.ok());
  return px.ok() ? std::vector<std::uint8_t>(px->begin(), px->end()) : std::vector<std::uint8_t>{};
}

std::size_t inked(std::span<const std::uint8_t> px) {
  std::size_t n = 0;
  for (std::size_t i = 3; i < px.size(); i += 4) n += px[i] != 0;
  return n;
}

// ---- draws that reach far from their points -----------------------------------

BezPath zig_zag(double x0, double y0, double step, int teeth) {
  BezPath p;
  p.move_to({x0, y0});
  for (int i = 1; i <= teeth; ++i) p.line_to({x0 + i * step, y0 + (i % 2 ? step * 3 : 0)});
  return p;
}

// Each case draws something whose ink lies far from its path's points or
// its glyphs' origins; the retained raster, whole or with only some bands
// changed, must draw it as the full raster does.
TEST(RasterDamage, FarReachingDrawsMeetTheirBands) {
  static const std::optional<FontData> dejavu = load_font(kDejaVu);
  static const std::optional<FontData> arabic = load_font(kNotoArabic);
  static const std::optional<FontData> naskh = load_font(kNaskh);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    const std::optional<FontData>* font;  // null: a path
    double miter;
    Join join;
    std::uint32_t glyph;
    double origin_x;
    double sx = 1, sy = 1;  // the run's scale
  };
  const Case cases[] = {
      {"zig-zag, miter limit NaN", nullptr, kNaN, Join::Miter, 0, 0},
      {"zig-zag, miter limit +inf", nullptr, kInf, Join::Miter, 0, 0},
      {"zig-zag, miter limit -inf", nullptr, -kInf, Join::Miter, 0, 0},
      {"zig-zag, round join, miter limit NaN", nullptr, kNaN, Join::Round, 0, 0},
      {"stroked glyphs, miter limit NaN", &dejavu, kNaN, Join::Miter, 43, 20},
      {"stroked glyphs, miter limit +inf", &dejavu, kInf, Join::Miter, 43, 20},
      // 7.2 em and 6.1 em wide, their origins far off the left edge.
      {"Noto Sans Arabic glyph 169 off the left edge", &arabic, 4, Join::Round, 169, -90},
      {"Noto Naskh Arabic glyph 1382 off the left edge", &naskh, 4, Join::Round, 1382, -80},
      // A glyph box's corners change places under a mirror.
      {"a glyph upside down", &dejavu, 4, Join::Round, 54, 20, 1.0, -1.0},
      {"a glyph mirrored across", &dejavu, 4, Join::Round, 54, 40, -1.0, 1.0},
  };
  const std::uint32_t W = 200, H = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.font && !*c.font) {
      std::cout << "skipped, font missing: " << c.name << "\n";
      continue;
    }
    Scene s;
    if (!c.font) {
      s.stroke(Stroke{}.with_width(4).with_join(c.join).with_miter_limit(c.miter), Affine::identity(),
               Color{0, 0, 0, 1}, std::nullopt, zig_zag(20, 20, 6, 20));
    } else {
      GlyphRun run;
      run.font = **c.font;
      run.font_size = 20;
      run.transform = Affine::translate(c.origin_x, 40) * Affine::scale(c.sx, c.sy);
      run.brush = Color{0, 0, 0, 1};
      if (c.glyph == 43) run.style = Stroke{}.with_width(2).with_join(c.join).with_miter_limit(c.miter);
      // One glyph: nothing else may widen the run's bounds.
      const Glyph g[] = {{c.glyph, 0, 0}};
      s.draw_glyphs(run, g);
    }
    const auto want = full_raster(s, W, H, colors::kTransparent);
    EXPECT_GT(inked(want), 100u);
    Rasterizer fresh;
    EXPECT_EQ(difference(retained_raster(fresh, s, 1, W, H, colors::kTransparent), want, W), "");
    // Drawn anew after an empty frame: the bands it meets must be named changed.
    Rasterizer after;
    retained_raster(after, Scene{}, 1, W, H, colors::kTransparent);
    EXPECT_EQ(difference(retained_raster(after, s, 2, W, H, colors::kTransparent), want, W), "");
  }
}

// ---- seeded edits of every kind of draw ------------------------------------------

// Layers nested in layers come only where a sequence asks for them.
enum Kind { kFill, kStroke, kGradient, kShadow, kImage, kLayer, kText, kColourGlyph, kWide, kKinds, kNested = kKinds };

const char* kind_name(int k) {
  static const char* const names[] = {"fill",  "stroke", "gradient",    "shadow",       "image",
                                      "layer", "text",   "emoji",       "wide glyphs",  "nested layers"};
  return names[k];
}

// One draw of the scene, with everything that decides it; `variant` picks
// among the ways a kind can be drawn.
struct Item {
  int kind = kFill;
  std::uint32_t variant = 0;
  double x = 0, y = 0, size = 10, angle = 0;
  Color color;
};

struct Fonts {
  std::optional<FontData> text = load_font(kDejaVu);
  std::optional<FontData> emoji = load_font(kEmoji);
  std::optional<FontData> wide = load_font(kNotoArabic);
};

const Fonts& fonts() {
  static const Fonts f;
  return f;
}

const ImageData& test_image() {
  static const ImageData im = [] {
    std::vector<std::uint8_t> px(7 * 5 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 53 + (i >> 3) * 17);
    for (std::size_t i = 3; i < px.size(); i += 8) px[i] = 255;
    return ImageData::make(std::move(px), ImageFormat::Rgba8, ImageAlphaType::Alpha, 7, 5);
  }();
  return im;
}

// A transform about the item's place: rotation, and for some variants a
// scale that differs across and down.
Affine placement(const Item& it, bool nonuniform) {
  const double sx = nonuniform ? 1.0 + (it.variant % 5) * 0.35 : 1.0;
  const double sy = nonuniform ? 1.0 / sx + 0.2 : 1.0;
  return Affine::translate(it.x, it.y) * Affine::rotate(it.angle) * Affine::scale(sx, sy);
}

// Now and then a translucent image brush instead of the item's colour, at
// each quality and extend, resampled or moved by whole pixels.
Brush brush_of(const Item& it, std::uint32_t every) {
  const std::uint32_t v = it.variant;
  if (v % every != 1) return it.color;
  ImageBrush b{test_image()};
  b.x_extend = b.y_extend = static_cast<Extend>(v / every % 3);
  b.quality = static_cast<ImageQuality>(v / every / 3 % 3);
  b.alpha = 0.55f;
  return b;
}

void draw_item(Scene& s, const Item& it) {
  const std::uint32_t v = it.variant;
  const double n = it.size;
  switch (it.kind) {
    case kFill: {
      const Affine xf = placement(it, v % 3 == 0);
      if (v % 2) s.fill(FillRule::NonZero, xf, brush_of(it, 7), std::nullopt, RoundedRect{{0, 0, n, n * 0.7}, RoundedRectRadii::uniform(n * 0.2)});
      else s.fill(FillRule::EvenOdd, xf, brush_of(it, 7), std::nullopt, Polygon{{{0, 0}, {n, n * 0.3}, {n * 0.2, n}, {n * 0.8, -n * 0.2}}});
      break;
    }
    case kStroke: {
      constexpr double kMiters[] = {4.0, 1.0, 10.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
      Stroke st = Stroke{}.with_width(1 + (v % 4) * 1.5).with_join(static_cast<Join>(v % 3)).with_miter_limit(kMiters[v / 3 % 5]);
      if (v / 2 % 2) st = st.with_dashes(v % 7 * 0.5, {3, 2, 1, 2});
      s.stroke(st, placement(it, v / 4 % 2 == 1), brush_of(it, 11), std::nullopt, zig_zag(0, 0, n / 6, 6));
      break;
    }
    case kGradient: {
      const Color end{1 - it.color.r, it.color.g, 1 - it.color.b, 1};
      Gradient g = v % 3 == 0 ? Gradient::linear({0, 0}, {n, n * 0.5})
                   : v % 3 == 1 ? Gradient::two_point_radial({n * 0.3, n * 0.3}, 1, {n * 0.5, n * 0.5}, n * 0.6)
                                : Gradient::sweep({n * 0.5, n * 0.4}, 0.3f, 5.5f);
      g = g.with_stops({{0, it.color}, {0.6f, Color{0.2f, 0.9f, 0.3f, 0.7f}}, {1, end}}).with_extend(static_cast<Extend>(v / 3 % 3));
      const Affine xf = placement(it, v / 9 % 2 == 1);
      if (v / 2 % 2) s.stroke(Stroke{}.with_width(3).with_dashes(0, v / 4 % 2 ? std::vector<double>{5, 3} : std::vector<double>{}), xf, g, std::nullopt, Ellipse{{n * 0.5, n * 0.4}, {n * 0.5, n * 0.3}, 0.2});
      else s.fill(FillRule::NonZero, xf, g, std::nullopt, Rect{0, 0, n, n * 0.8});
      break;
    }
    case kShadow:
      s.draw_blurred_rounded_rect(placement(it, false), Rect{0, 0, n, n * 0.6}, it.color, v % 4 * 2.0, 0.5 + v % 4);
      break;
    case kImage: {
      ImageBrush b{test_image()};
      b.x_extend = static_cast<Extend>(v % 3);
      b.y_extend = static_cast<Extend>(v / 3 % 3);
      b.quality = static_cast<ImageQuality>(v / 9 % 3);
      b.alpha = v % 4 == 0 ? 0.6f : 1.0f;
      const Affine xf = placement(it, v % 2 == 1) * Affine::scale(n / 7);
      if (v / 27 % 2) {
        // A brush over a larger shape: the extends show.
        s.fill(FillRule::NonZero, xf, b, Affine::translate(1.5, 1), Rect{-2, -2, 10, 8});
      } else {
        s.draw_image(b, xf);
      }
      break;
    }
    case kLayer: {
      const Affine xf = placement(it, false);
      const BlendMode mode{static_cast<Mix>(v % 16), static_cast<Compose>(v / 16 % 14)};
      if (v % 5 == 0) s.push_luminance_mask_layer(0.8f, xf, Circle{{n * 0.5, n * 0.5}, n * 0.5});
      else if (v % 2) s.push_layer(mode, 0.85f, xf, Polygon{{{0, 0}, {n, n * 0.2}, {n * 0.7, n}, {n * 0.1, n * 0.8}}}, FillRule::EvenOdd);
      else s.push_layer(mode, 1.0f, xf, Rect{0, 0, n, n * 0.7});
      s.fill(FillRule::NonZero, xf, it.color, std::nullopt, Circle{{n * 0.3, n * 0.4}, n * 0.45});
      s.fill(FillRule::NonZero, xf * Affine::rotate(0.4), Color{it.color.b, 0.8f, it.color.r, 0.6f}, std::nullopt, Rect{n * 0.2, -n * 0.3, n * 1.1, n * 0.5});
      s.pop_layer();
      break;
    }
    case kText: {
      if (!fonts().text) break;
      GlyphRun run;
      run.font = *fonts().text;
      run.font_size = static_cast<float>(n);
      run.transform = v % 4 == 3 ? placement(it, v % 8 == 7) : Affine::translate(it.x, it.y);
      run.hint = v / 4 % 3 == 0;
      if (v / 12 % 3 == 1) run.glyph_transform = Affine::skew(-0.25, 0);
      if (v / 36 % 3 == 1) run.style = Stroke{}.with_width(1.2).with_join(Join::Miter);
      run.brush = v % 5 == 0 ? Brush{Gradient::linear({0, -n}, {n * 3, 0}).with_stops({{0, it.color}, {1, Color{0, 0, 0.5f, 1}}})}
                             : brush_of(it, 13);
      run.brush_alpha = v % 6 == 0 ? 0.7f : 1.0f;
      const float a = static_cast<float>(n) * 0.62f;
      const Glyph g[] = {{43, 0, 0}, {72, a, 0}, {79, a * 1.93f, 0}, {68, a * 2.31f, 0}, {86, a * 3.1f, 0.4f}};
      s.draw_glyphs(run, g);
      break;
    }
    case kColourGlyph: {
      if (!fonts().emoji) break;
      GlyphRun run;
      run.font = *fonts().emoji;
      // Some beyond the largest cached glyph image.
      run.font_size = static_cast<float>(v % 5 == 0 ? 250 + n : n * 1.5);
      run.transform = v % 2 ? placement(it, false) : Affine::translate(it.x, it.y);
      const Glyph g[] = {{100 + v % 40, 0, 0}};
      s.draw_glyphs(run, g);
      break;
    }
    case kNested: {
      // A layer clipped to a rectangle or a turned ellipse, holding a
      // luminance mask or a blended layer clipped to a turned rectangle,
      // which holds a plain layer: each with a fill or with nothing.
      const Affine xf = placement(it, false);
      const Affine turned = xf * Affine::rotate(0.3 + (v % 7) * 0.41);
      if (v % 3 == 0) s.push_layer(BlendMode{}, 1.0f, xf, Ellipse{{n * 0.5, n * 0.4}, {n * 0.6, n * 0.3}, 0.7});
      else s.push_layer(BlendMode{}, v % 2 ? 1.0f : 0.8f, xf, Rect{0, 0, n * 1.3, n});
      if (v / 3 % 2) s.fill(FillRule::NonZero, xf, it.color, std::nullopt, Rect{0, 0, n * 1.3, n});
      if (v / 6 % 2) s.push_luminance_mask_layer(v % 4 ? 1.0f : 0.7f, turned, Rect{0, 0, n * 1.6, n * 0.8});
      else s.push_layer(BlendMode{static_cast<Mix>(v % 16), Compose::SrcOver}, 0.9f, turned, Rect{0, 0, n * 1.6, n * 0.8});
      if (v / 12 % 2)
        s.fill(FillRule::NonZero, xf, Color{it.color.b, 0.8f, it.color.r, 0.6f}, std::nullopt,
               Circle{{n * 0.4, n * 0.5}, n * 0.5});
      s.push_layer(BlendMode{}, 1.0f, Affine::translate(it.x + n * 0.7, it.y - n * 0.4), Rect{0, 0, n * 1.2, n * 0.3});
      if (v / 24 % 2) s.fill(FillRule::NonZero, xf, it.color, std::nullopt, Rect{-n, -n, n * 2, n * 2});
      s.pop_layer();
      s.pop_layer();
      s.pop_layer();
      break;
    }
    case kWide: {
      if (!fonts().wide) break;
      GlyphRun run;
      run.font = *fonts().wide;
      run.font_size = static_cast<float>(n);
      run.transform = Affine::translate(it.x - 7 * n, it.y);
      run.brush = it.color;
      const Glyph g[] = {{169, 0, 0}};
      s.draw_glyphs(run, g);
      break;
    }
  }
}

Scene build(const std::vector<Item>& items, double scroll) {
  Scene s, content;
  for (const Item& it : items) draw_item(content, it);
  s.append(content, Affine::translate(0, scroll));
  return s;
}

struct Generator {
  std::mt19937 rng;
  std::uint32_t w, h;
  double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  Color color() {
    return {static_cast<float>(uni(0, 1)), static_cast<float>(uni(0, 1)), static_cast<float>(uni(0, 1)),
            static_cast<float>(uni(0.35, 1))};
  }
  Item item() {
    Item it;
    it.kind = static_cast<int>(rng() % kKinds);
    it.variant = rng() % 1000;
    it.x = uni(-20, w);
    it.y = uni(-10, h + 10);
    it.size = uni(8, 36);
    it.angle = rng() % 2 ? uni(-3.2, 3.2) : 0.0;
    it.color = color();
    return it;
  }
};

// A few hundred seeded sequences of four edits (moves by fractions of a
// pixel, recolours, adds, removes, reorders, scrolls) of scenes that hold
// every kind of draw: each frame of an incremental retained raster (on
// three threads, and on the default ones), and a fresh retained raster of
// the last frame's scene, is the full raster's, byte for byte.
TEST(RasterDamage, SeededEditsDrawAsAFreshAndAsTheFullRaster) {
  constexpr std::uint32_t W = 80, H = 70;
  constexpr int kSequences = 200;
  constexpr int kEdits = 4;
  std::vector<std::string> failures;
  int frames = 0;
  for (int seq = 0; seq < kSequences; ++seq) {
    Generator gen{std::mt19937(static_cast<std::uint32_t>(seq) * 7919u + 1u), W, H};
    std::vector<Item> items(3 + gen.rng() % 5);
    for (Item& it : items) it = gen.item();
    double scroll = 0;
    Rasterizer incremental, own;  // three threads; the default ones
    incremental.set_threads(3);
    const Color base = seq % 3 ? colors::kWhite : Color{0.1f, 0.2f, 0.3f, 0.5f};
    for (int step = 0; step <= kEdits; ++step) {
      std::string edit = "start";
      if (step > 0) {
        const std::size_t k = gen.rng() % items.size();
        switch (gen.rng() % 6) {
          case 0:
            items[k].x += gen.uni(-6, 6), items[k].y += gen.uni(-6, 6);
            edit = "move";
            break;
          case 1:
            items[k].color = gen.color();
            edit = "recolour";
            break;
          case 2:
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(k), gen.item());
            edit = "add";
            break;
          case 3:
            if (items.size() > 1) items.erase(items.begin() + static_cast<std::ptrdiff_t>(k));
            edit = "remove";
            break;
          case 4:
            std::swap(items[k], items[gen.rng() % items.size()]);
            edit = "reorder";
            break;
          case 5:
            scroll += gen.rng() % 2 ? gen.uni(-9, 9) : gen.uni(-1, 1);
            edit = "scroll";
            break;
        }
      }
      const Scene s = build(items, scroll);
      const auto want = full_raster(s, W, H, base);
      std::vector<std::pair<const char*, std::vector<std::uint8_t>>> rasters;
      rasters.emplace_back("incremental", retained_raster(incremental, s, static_cast<std::uint64_t>(step) + 1, W, H, base));
      rasters.emplace_back("default threads", retained_raster(own, s, static_cast<std::uint64_t>(step) + 1, W, H, base));
      if (step == kEdits) {
        // The same scene without the history (the first frame had none).
        Rasterizer fresh;
        fresh.set_threads(1);
        rasters.emplace_back("fresh", retained_raster(fresh, s, std::nullopt, W, H, base));
      }
      ++frames;
      for (const auto& [name, px] : rasters) {
        const std::string d = difference(px, want, W);
        if (d.empty()) continue;
        std::string kinds;
        for (const Item& it : items) kinds += std::string(" ") + kind_name(it.kind) + "/" + std::to_string(it.variant);
        failures.push_back("sequence " + std::to_string(seq) + " step " + std::to_string(step) + " (" + edit + "), " +
                           name + " raster: " + d + "; draws:" + kinds);
      }
    }
  }
  for (std::size_t i = 0; i < failures.size() && i < 8; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " rasters differ, of " << frames << " frames";
}

}  // namespace

namespace {

// Strokes that a band's edge cuts, found by the seeded test: Cairo leaves
// out what lies beyond the area it composites and joins what is left
// otherwise (here stroked text turned 59°, over the edge at row 64).
TEST(RasterDamage, StrokesCutByABandEdgeDrawAsWhole) {
  if (!fonts().text) GTEST_SKIP() << "no DejaVu Sans";
  const Item cases[] = {
      {kText, 603, -1.53109, 39.2722, 35.3811, 1.02694, {0.145416f, 0.0415221f, 0.349519f, 0.47097f}},
      {kText, 171, -1.53109, 39.2722, 35.3811, 1.02694, {0.145416f, 0.0415221f, 0.349519f, 1.0f}},
  };
  constexpr std::uint32_t W = 90, H = 83;
  for (const Item& it : cases) {
    SCOPED_TRACE(it.variant);
    const Scene s = build({it}, 0);
    const auto want = full_raster(s, W, H, colors::kWhite);
    Rasterizer r;
    r.set_threads(2);
    EXPECT_EQ(difference(retained_raster(r, s, std::nullopt, W, H, colors::kWhite), want, W), "");
  }
}

}  // namespace

namespace {

// ---- scrolls and pans of a clipped region ---------------------------------------

// A frame of a scrolled view: a background, items outside the view, the
// view's clip with its content moved by the scroll, a thumb over the view
// that follows the scroll, and items drawn over everything.
// A draw inside the view's clip that stays where it is while the content
// moves: a scrollbar's track, with its thumb, that the scroll moves by a
// part of its own, drawn among the content's draws.
struct Fixed {
  Rect box;  // device rectangle
  Color color;
  int shape = 0;  // 0: a rectangle; 1: a rounded rectangle; 2: a rectangle of a gradient
  std::size_t after = 0;  // drawn after this many of the content's draws
  float layer = 0;  // under a layer of its own of this opacity; 0: none
  int thumb = 0;  // 0: none; 1: a rounded one; 2: a rectangle at whole pixels
};

struct View {
  Rect clip;  // device rectangle of the view
  bool pixel_aligned = true;
  int under = 0;  // 0: one fill over the frame; 1: also a gradient under the view; 2: nothing
  bool opaque = true;  // the view's content starts with an opaque fill
  std::vector<Item> outside, content, over;
  std::vector<Fixed> fixed;  // in the order drawn
  double sx = 0, sy = 0;
};

void draw_fixed(Scene& s, const Fixed& f, const View& v) {
  const Affine id = Affine::identity();
  if (f.layer > 0) s.push_layer(BlendMode{}, f.layer, id, f.box.inflate(1, 1));
  switch (f.shape) {
    case 0: s.fill(FillRule::NonZero, id, f.color, std::nullopt, f.box); break;
    case 1: s.fill(FillRule::NonZero, id, f.color, std::nullopt, RoundedRect{f.box, RoundedRectRadii::uniform(2)}); break;
    default: {
      const Gradient g = Gradient::linear({f.box.x0, f.box.y0}, {f.box.x1, f.box.y1})
                             .with_stops({{0, f.color}, {1, Color{f.color.b, f.color.r, f.color.g, 1}}});
      s.fill(FillRule::NonZero, id, g, std::nullopt, f.box);
      break;
    }
  }
  if (f.thumb) {
    const double room = std::max(1.0, f.box.height() - 6);
    double ty = f.box.y0 + std::fmod(std::abs(v.sy) * 0.3 + std::abs(v.sx) * 0.2, room);
    if (f.thumb == 2) ty = std::floor(ty);
    const Rect t{f.box.x0 + 1, ty, f.box.x1 - 1, ty + 6};
    const Color c{0.25f, 0.25f, 0.3f, 1};
    if (f.thumb == 1) s.fill(FillRule::NonZero, id, c, std::nullopt, RoundedRect{t, RoundedRectRadii::uniform(1.5)});
    else s.fill(FillRule::NonZero, id, c, std::nullopt, Rect{std::floor(t.x0), t.y0, std::floor(t.x1), t.y1});
  }
  if (f.layer > 0) s.pop_layer();
}

Scene build_view(const View& v, std::uint32_t w, std::uint32_t h) {
  Scene s;
  if (v.under != 2) s.fill(FillRule::NonZero, Affine::identity(), Color{0.9f, 0.92f, 0.95f, 1}, std::nullopt,
                           Rect{0, 0, double(w), double(h)});
  if (v.under == 1) {
    const Gradient g = Gradient::linear({0, 0}, {double(w), double(h)})
                           .with_stops({{0, Color{0.2f, 0.5f, 0.1f, 0.6f}}, {1, Color{0.9f, 0.1f, 0.4f, 0.8f}}});
    s.fill(FillRule::NonZero, Affine::identity(), g, std::nullopt, v.clip.inflate(4, 4));
  }
  for (const Item& it : v.outside) draw_item(s, it);
  s.push_layer(BlendMode{}, 1.0f, Affine::identity(), v.clip);
  if (v.opaque) s.fill(FillRule::NonZero, Affine::identity(), Color{1, 1, 1, 1}, std::nullopt, v.clip);
  // The content, moved by the scroll, with the fixed draws among it.
  std::size_t drawn = 0;
  auto content_upto = [&](std::size_t n) {
    Scene part;
    for (; drawn < std::min(n, v.content.size()); ++drawn) draw_item(part, v.content[drawn]);
    s.append(part, Affine::translate(v.sx, v.sy));
  };
  for (const Fixed& f : v.fixed) {
    content_upto(f.after);
    draw_fixed(s, f, v);
  }
  content_upto(v.content.size());
  s.pop_layer();
  // The thumb, where the scroll puts it.
  const double ty = v.clip.y0 + std::fmod(std::abs(v.sy) * 0.25, std::max(1.0, v.clip.height() - 10));
  s.fill(FillRule::NonZero, Affine::identity(), Color{0.3f, 0.3f, 0.3f, 0.7f}, std::nullopt,
         RoundedRect{{v.clip.x1 - 5, ty, v.clip.x1 - 1, ty + 10}, RoundedRectRadii::uniform(2)});
  for (const Item& it : v.over) draw_item(s, it);
  return s;
}

// What the seeded sequences of scrolls and pans fill their views with:
// draws of every kind; fills alone (polygons, rounded rectangles, under
// rotations and scales that differ across and down); draws of every kind
// placed across the view's clip edges; layers nested in layers among
// draws of every kind; or draws of every kind and fills with fixed draws
// among them inside the clip (tracks and thumbs, opaque and translucent,
// at whole pixels and not, rounded, of a gradient, under layers of their
// own, across the clip's edges, ending inside the view), which edits move
// among the content's draws, recolour and move.
enum class Content { kEveryKind, kFills, kOverTheClipEdge, kNestedLayers, kFixedInside };

struct SequenceTally {
  std::vector<std::string> failures;
  int frames = 0, moved = 0, replaced = 0;
};

// Seeded sequences `first` onwards (`count` of them) of scrolls (down and
// up), pans (across, and both ways at once) by whole and by fractional
// pixels of views at the frame's edges and within it, over uniform and
// patterned backgrounds, with items drawn over the view and edits of its
// content in the same frame as a move: each frame of the incremental
// raster (on three threads, and on the default ones) is the full raster's,
// byte for byte; what its changed rectangles held before is the frame
// before, moved.
SequenceTally scroll_and_pan_sequences(std::span<const int> seeds, Content kind, int steps) {
  constexpr std::uint32_t W = 96, H = 80;
  SequenceTally tally;
  auto& failures = tally.failures;
  auto quantise = [](Item it) {
    // Positions in sixteenths: a whole-pixel move of them is exact.
    it.x = std::round(it.x * 16) / 16, it.y = std::round(it.y * 16) / 16;
    // Most unturned (a turned draw is drawn again wherever it lies).
    if (it.variant % 4 != 0) it.angle = 0;
    return it;
  };
  for (int seq : seeds) {
    Generator gen{std::mt19937(static_cast<std::uint32_t>(seq) * 104729u + 7u + std::uint32_t(kind) * 31u), W, H};
    View v;
    switch (seq % 4) {
      case 0: v.clip = {8, 6, 80, 74}; break;                  // within the frame
      case 1: v.clip = {0, 0, double(W), double(H)}; break;    // the whole frame
      case 2: v.clip = {-5, 10, 60, double(H) + 7}; break;     // over the left and bottom edges
      case 3: v.clip = {10.5, 4.25, 90.75, 70.5}; break;       // edges within pixels
    }
    v.pixel_aligned = seq % 4 != 3;
    v.under = seq / 4 % 3;
    v.opaque = seq % 8 < 4;
    auto item = [&] {
      Item it = gen.item();
      if (kind == Content::kFills || (kind == Content::kFixedInside && gen.rng() % 2)) it.kind = kFill;
      if (kind == Content::kNestedLayers && gen.rng() % 2) it.kind = kNested;
      if (kind == Content::kOverTheClipEdge) {
        // Across one of the clip's edges, which the moves then carry along.
        const Rect& c = v.clip;
        switch (gen.rng() % 4) {
          case 0: it.x = c.x1 - it.size * gen.uni(0.2, 0.8); break;
          case 1: it.x = c.x0 - it.size * gen.uni(0.2, 0.8); break;
          case 2: it.y = c.y1 - it.size * gen.uni(0.2, 0.8); break;
          case 3: it.y = c.y0 - it.size * gen.uni(0.2, 0.8); break;
        }
      }
      return quantise(it);
    };
    const int content = 6 + int(gen.rng() % 10);
    for (int i = 0; i < content; ++i) v.content.push_back(item());
    auto fixed = [&] {
      const Rect& c = v.clip;
      Fixed f;
      // Mostly whole pixels; now and then in quarters.
      auto at = [&](double x) { return gen.rng() % 4 == 0 ? std::round(x * 4) / 4 : std::round(x); };
      const double w = 3 + double(gen.rng() % 8);
      switch (gen.rng() % 5) {
        case 0: f.box = {c.x1 - w - 1, c.y0, c.x1 - 1, c.y1}; break;            // a track the view's height
        case 1: f.box = {c.x1 - w, c.y0 - 3, c.x1 + 2, c.y1 + 3}; break;        // across the clip's edges
        case 2: f.box = {c.x0, c.y1 - w, c.x1, c.y1}; break;                    // a track across
        case 3: f.box = {c.x1 - w - 2, c.y0 + gen.uni(2, 20), c.x1 - 2, c.y1 - gen.uni(2, 30)}; break;  // ends inside
        case 4: {  // a block anywhere
          const double x = gen.uni(c.x0 - 5, c.x1), y = gen.uni(c.y0 - 5, c.y1);
          f.box = {x, y, x + gen.uni(2, 40), y + gen.uni(2, 40)};
          break;
        }
      }
      f.box = {at(f.box.x0), at(f.box.y0), at(f.box.x1), at(f.box.y1)};
      f.color = gen.rng() % 3 == 0 ? gen.color() : Color{float(gen.uni(0, 1)), float(gen.uni(0, 1)), 0.5f, 1};
      f.shape = gen.rng() % 5 == 0 ? 1 + int(gen.rng() % 2) : 0;
      f.layer = gen.rng() % 6 == 0 ? std::array{0.6f, 1.0f}[gen.rng() % 2] : 0.0f;
      f.thumb = int(gen.rng() % 3);
      f.after = gen.rng() % (v.content.size() + 1);
      return f;
    };
    auto by_order = [](const Fixed& a, const Fixed& b) { return a.after < b.after; };
    if (kind == Content::kFixedInside) {
      for (int i = 1 + int(gen.rng() % 3); i > 0; --i) v.fixed.push_back(fixed());
      std::stable_sort(v.fixed.begin(), v.fixed.end(), by_order);
    }
    // Now and then draws under the view too: then nothing moves.
    if (seq % 5 == 0)
      for (int i = 0; i < 2; ++i) v.outside.push_back(gen.item());
    if (seq % 3 == 0) v.over.push_back(quantise(gen.item()));
    // Three threads, and the default, which draws these few pixels on the
    // calling thread.
    Rasterizer incremental, own;
    incremental.set_threads(3);
    const Color base = seq % 2 ? colors::kWhite : Color{0.1f, 0.2f, 0.3f, 0.5f};
    // Each rasteriser's last frame, as it returned it.
    std::vector<std::uint8_t> last_incremental, last_own;
    for (int step = 0; step <= steps; ++step) {
      std::string edit = "start";
      if (step > 0) {
        const int whole = int(gen.rng() % 13) - 6;
        const double by = gen.rng() % 4 == 0 ? gen.uni(-3, 3) : whole;  // a fractional move now and then
        switch (gen.rng() % 3) {
          case 0: v.sy += by, edit = "scroll"; break;
          case 1: v.sx += by, edit = "pan across"; break;
          case 2: v.sx += by, v.sy -= std::round(by * 0.5), edit = "pan"; break;
        }
        if (by != std::round(by)) edit += " by a fraction";
        if (gen.rng() % 3 == 0) {
          // A change inside the view in the same frame.
          const std::size_t k = gen.rng() % v.content.size();
          switch (gen.rng() % 4) {
            case 0: v.content[k].color = gen.color(); break;
            case 1: v.content.insert(v.content.begin() + std::ptrdiff_t(k), item()); break;
            default:
              if (v.content.size() > 1) v.content.erase(v.content.begin() + std::ptrdiff_t(k));
              break;
          }
          edit += " and an edit";
        }
        if (!v.fixed.empty() && gen.rng() % 3 == 0) {
          // A fixed draw drawn among other draws of the content, recoloured,
          // moved by a pixel, or another in its place.
          Fixed& f = v.fixed[gen.rng() % v.fixed.size()];
          switch (gen.rng() % 4) {
            case 0: f.after = gen.rng() % (v.content.size() + 1); break;
            case 1: f.color = gen.color(); break;
            case 2: {
              const double step_y = gen.rng() % 2 ? 1.0 : -1.0;
              f.box.y0 += step_y, f.box.y1 += step_y;
              break;
            }
            case 3: f = fixed(); break;
          }
          std::stable_sort(v.fixed.begin(), v.fixed.end(), by_order);
          edit += " and a fixed draw changed";
        }
        for (Fixed& f : v.fixed) f.after = std::min(f.after, v.content.size());
      }
      const Scene s = build_view(v, W, H);
      const auto want = full_raster(s, W, H, base);
      ++tally.frames;
      for (auto [name, r, last] : {std::tuple{"three threads", &incremental, &last_incremental},
                                   std::tuple{"default threads", &own, &last_own}}) {
        // The move the render reports before it draws is the one it made.
        std::optional<std::optional<PixelShift>> told;
        auto px = r->render(s, static_cast<std::uint64_t>(step) + 1, W, H, base, PixelLayout::RgbaPremultiplied,
                            [&](const std::optional<PixelShift>& d) { told = d; });
        if (!px.ok()) {
          failures.push_back("sequence " + std::to_string(seq) + " step " + std::to_string(step) + ": no raster");
          continue;
        }
        const std::vector<std::uint8_t> got(px->begin(), px->end());
        if (!r->last_changed_rects().empty() && (!told || *told != r->last_shift()))
          failures.push_back("sequence " + std::to_string(seq) + " step " + std::to_string(step) + ", " + name +
                             ": the move told before the draw is not the move made");
        tally.moved += r->last_shift().has_value();
        // What the changed rectangles held: nothing on a first frame.
        const auto held = r->last_replaced_pixels();
        const auto want_held = last->empty() ? std::vector<std::uint8_t>{} : replaced_by_hand(*r, *last, W);
        if (!std::equal(held.begin(), held.end(), want_held.begin(), want_held.end()))
          failures.push_back("sequence " + std::to_string(seq) + " step " + std::to_string(step) + ", " + name +
                             ": the pixels replaced are not the last frame's");
        tally.replaced += !held.empty();
        *last = got;
        const std::string d = difference(got, want, W);
        if (d.empty()) continue;
        std::string kinds;
        for (const Item& it : v.content) kinds += std::string(" ") + kind_name(it.kind) + "/" + std::to_string(it.variant);
        failures.push_back("sequence " + std::to_string(seq) + " step " + std::to_string(step) + " (" + edit +
                           (r->last_shift() ? ", pixels moved" : "") + "), " + name + ": " + d + "; content:" + kinds);
      }
    }
  }
  return tally;
}

void expect_sequences_draw_as_the_full_raster(Content kind, int first, int count, int steps,
                                              std::span<const int> more = {}) {
  std::vector<int> seeds(more.begin(), more.end());
  for (int seq = first; seq < first + count; ++seq) seeds.push_back(seq);
  const SequenceTally t = scroll_and_pan_sequences(seeds, kind, steps);
  for (std::size_t i = 0; i < t.failures.size() && i < 8; ++i) ADD_FAILURE() << t.failures[i];
  EXPECT_TRUE(t.failures.empty()) << t.failures.size() << " rasters differ, of " << t.frames << " frames";
  // The path under test was taken: without it every frame above is a
  // re-raster of the changed bands.
  EXPECT_GT(t.moved, 0);
  EXPECT_GT(t.replaced, 0);
}

// Each kind of content, a few dozen sequences of six steps.
TEST(RasterDamage, SeededScrollsAndPansDrawAsTheFullRaster) {
  struct Case {
    const char* name;
    Content kind;
    int count;
    std::vector<int> more;
  };
  const Case cases[] = {
      // Two that drew a rectangle's first column with what lies left of it.
      {"every kind of draw", Content::kEveryKind, 48, {93, 288}},
      {"fills alone", Content::kFills, 24, {}},
      {"draws across the clip's edges", Content::kOverTheClipEdge, 16, {}},
      {"layers nested in layers", Content::kNestedLayers, 24, {}},
      {"fixed draws inside the clip", Content::kFixedInside, 48, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_sequences_draw_as_the_full_raster(c.kind, 0, c.count, 6, c.more);
  }
}

// The same at length (six to twelve minutes under the sanitizers): run by hand
// with --gtest_also_run_disabled_tests after changing what moves;
// SCENE_PAN_FIRST and SCENE_PAN_SEQUENCES choose other seeds and more.
TEST(RasterDamage, DISABLED_ManySeededScrollsAndPansDrawAsTheFullRaster) {
  const int first = int(scene_test::count_from_env("SCENE_PAN_FIRST", 1000));
  const int count = int(scene_test::count_from_env("SCENE_PAN_SEQUENCES", 700));
  for (const Content kind : {Content::kEveryKind, Content::kFills, Content::kOverTheClipEdge, Content::kNestedLayers,
                             Content::kFixedInside})
    expect_sequences_draw_as_the_full_raster(kind, first, count, 10);
}

// Two frames of a view with fixed draws inside its clip, the second
// scrolled: the retained raster of the second, after the first, is the full
// raster's, and it moved pixels. Among them the draws the fixed ones hide or
// show change sides of them as the view scrolls, which only a plan that
// keeps every draw's order can get right.
TEST(RasterDamage, FixedDrawsInsideAScrolledClipDrawAsTheFullRaster) {
  constexpr std::uint32_t W = 72, H = 64;
  struct Case {
    const char* name;
    Rect clip;
    Fixed track;
    std::size_t after_then, after_now;  // content draws under the track in each frame
    double scroll;                      // between the two frames
  };
  const Color grey{0.6f, 0.62f, 0.65f, 1};
  const Case cases[] = {
      {"cards over the track, then under it", {4, 2, 68, 62}, {{6, 2, 66, 62}, grey}, 0, 3, -4},
      {"cards under the track, then over it", {4, 2, 68, 62}, {{6, 2, 66, 62}, grey}, 3, 0, -4},
      {"one card from over the track to under it", {4, 2, 68, 62}, {{6, 2, 66, 62}, grey}, 1, 2, 5},
      {"cards under the track", {4, 2, 68, 62}, {{6, 2, 66, 62}, grey}, 3, 3, -6},
      {"cards over the track", {4, 2, 68, 62}, {{6, 2, 66, 62}, grey}, 0, 0, 6},
      {"a track that ends inside the view", {4, 2, 68, 62}, {{30, 12, 40, 40}, grey}, 0, 0, -7},
      {"a move larger than the track", {4, 2, 68, 62}, {{30, 20, 40, 25}, grey}, 2, 2, 9},
      {"a track across the clip's edges", {4, 2, 68, 62}, {{60, -2, 70, 66}, grey}, 1, 1, -5},
      {"a track in a clip at fractional pixels", {4.5, 2.25, 67.75, 61.5}, {{6, 2, 66, 62}, grey}, 3, 3, -4},
      {"cards from over a track to under it in a clip at fractional pixels", {4.5, 2.25, 67.75, 61.5},
       {{6, 2, 66, 62}, grey}, 0, 3, -4},
      {"a track at fractional pixels", {4, 2, 68, 62}, {{6.5, 10.25, 66, 50.75}, grey}, 3, 3, -4},
      {"a translucent track", {4, 2, 68, 62}, {{6, 10, 66, 50}, {0.6f, 0.62f, 0.65f, 0.7f}}, 3, 3, -4},
      {"a rounded track", {4, 2, 68, 62}, {{6, 10, 66, 50}, grey, 1}, 3, 3, -4},
      {"a track of a gradient", {4, 2, 68, 62}, {{6, 10, 66, 50}, grey, 2}, 3, 3, -4},
      {"a track under a layer of its own", {4, 2, 68, 62}, {{6, 10, 66, 50}, grey, 0, 0, 0.6f}, 3, 3, -4},
      {"a track under an opaque layer of its own", {4, 2, 68, 62}, {{6, 10, 66, 50}, grey, 0, 0, 1}, 3, 3, -4},
      {"a track with a thumb", {4, 2, 68, 62}, {{50, 2, 60, 62}, grey, 0, 0, 0, 1}, 3, 3, -4},
      {"a track with a thumb at whole pixels", {4, 2, 68, 62}, {{50, 2, 60, 62}, grey, 0, 0, 0, 2}, 3, 3, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View v;
    v.clip = c.clip;
    v.opaque = true;
    // Cards of distinct colours, which vote for the move.
    for (int i = 0; i < 3; ++i) {
      Item card;
      card.kind = kFill;
      card.variant = 5;  // a rounded rectangle in its colour
      card.x = 10 + 12 * i, card.y = 14 + 9 * i, card.size = 24;
      card.color = {0.1f + 0.3f * float(i), 0.8f - 0.2f * float(i), 0.3f, 1};
      v.content.push_back(card);
    }
    v.fixed = {c.track};
    v.fixed[0].after = c.after_then;
    Rasterizer r;
    retained_raster(r, build_view(v, W, H), 1, W, H, colors::kWhite);
    v.sy += c.scroll;
    v.fixed[0].after = c.after_now;
    const Scene now = build_view(v, W, H);
    EXPECT_EQ(difference(retained_raster(r, now, 2, W, H, colors::kWhite), full_raster(now, W, H, colors::kWhite), W),
              "");
    EXPECT_TRUE(r.last_shift().has_value());
  }
}

// A list as the lazy list draws it: cards of rounded rectangles the list's
// width, only those in view, in the list's clip, with a scrollbar's track
// (an opaque fill the list's height) over them and a thumb in it that moves
// by a part of the scroll.
Scene list_frame(const Rect& clip, double scroll, std::uint32_t w, std::uint32_t h) {
  Scene s;
  const Affine id = Affine::identity();
  s.fill(FillRule::NonZero, id, Color{0.9f, 0.92f, 0.95f, 1}, std::nullopt, Rect{0, 0, double(w), double(h)});
  s.push_layer(BlendMode{}, 1.0f, id, clip);
  s.fill(FillRule::NonZero, id, Color{1, 1, 1, 1}, std::nullopt, clip);
  for (int i = 0; i < 40; ++i) {
    const double y = 20 + 25.0 * i + scroll;
    if (y + 22 <= clip.y0 || y + 2 >= clip.y1) continue;
    s.fill(FillRule::NonZero, id, Color{0.2f + 0.02f * float(i), 0.5f, 0.7f, 1}, std::nullopt,
           RoundedRect{{12, y + 2, 176, y + 22}, RoundedRectRadii::uniform(4)});
  }
  s.fill(FillRule::NonZero, id, Color{0.85f, 0.85f, 0.87f, 1}, std::nullopt, Rect{178, 20, 188, 220});
  const double ty = 20 + std::abs(scroll) * 0.4;
  s.fill(FillRule::NonZero, id, Color{0.4f, 0.4f, 0.4f, 1}, std::nullopt,
         RoundedRect{{179, ty, 187, ty + 20}, RoundedRectRadii::uniform(3)});
  s.pop_layer();
  return s;
}

// Scrolled by whole cards, the list draws again what came into view, the
// thumb where it is and where the move took it (each grown by two pixels,
// then to the cards' width, which they meet) and the rows its clip covers
// in part; not the rows under the track nor those beyond the clip, which
// no coverage of the clip reaches. The rows worked out by hand from the
// layout above: new cards enter at 20 + 25 i + scroll.
TEST(RasterDamage, AListScrolledByWholeCardsDrawsAgainOnlyWhatItMust) {
  constexpr std::uint32_t W = 200, H = 240;
  struct Step {
    double scroll;
    std::vector<RowRange> rows;
  };
  struct Case {
    const char* name;
    Rect clip;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a clip at whole pixels",
       {10, 20, 190, 220},
       // Up two cards: the strip [170, 220) and the thumb at 40 grown; down
       // one: the strip [20, 45) and the thumb at 30 and, moved, at 40 + 25.
       {{-50, {{38, 62}, {170, 220}}}, {-25, {{20, 52}, {63, 87}}}}},
      {"a clip at fractional pixels",
       {10, 20.5, 190, 220.5},
       // The same, and the clip's first and last rows, covered in part.
       {{-50, {{20, 21}, {38, 62}, {170, 221}}}, {-25, {{20, 52}, {63, 87}, {220, 221}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rasterizer r;
    retained_raster(r, list_frame(c.clip, 0, W, H), 1, W, H, colors::kWhite);
    std::uint64_t fp = 1;
    for (const Step& st : c.steps) {
      SCOPED_TRACE(st.scroll);
      const Scene s = list_frame(c.clip, st.scroll, W, H);
      EXPECT_EQ(difference(retained_raster(r, s, ++fp, W, H, colors::kWhite), full_raster(s, W, H, colors::kWhite), W),
                "");
      ASSERT_TRUE(r.last_shift().has_value());
      const auto got = r.last_changed_rows();
      std::string shown;
      for (const RowRange& g : got) shown += " [" + std::to_string(g.y0) + ", " + std::to_string(g.y1) + ")";
      EXPECT_TRUE(std::equal(got.begin(), got.end(), st.rows.begin(), st.rows.end(),
                             [](const RowRange& a, const RowRange& b) { return a.y0 == b.y0 && a.y1 == b.y1; }))
          << "rows drawn again:" << shown;
    }
  }
}

// Frames of a moving region whose content has slanted and curved edges: a
// rectangle narrower than the frame that is drawn again (what a changed box
// covers, what came into view) must draw every fill it meets as the whole
// frame does (slanted text and a layer's slanted clip among them), and a
// fill that the clip cuts, moved with the rest, is cut as the whole frame
// cuts it.
// Each frame of the incremental raster is the full raster's, and pixels are
// moved in each sequence.
TEST(RasterDamage, PartWidthRedrawsOfAMovedRegionDrawAsTheFullRaster) {
  constexpr std::uint32_t W = 96, H = 80;
  const Color kInk{0.15f, 0.35f, 0.75f, 1};
  const double n = 20.43;
  const Polygon triangle{{{0, 0}, {n, 0.3 * n}, {0.2 * n, n}}};
  // Content in a full-frame clip, scrolled a pixel a frame under a
  // translucent box recoloured every frame.
  const auto under_a_box = [&](std::function<void(Scene&)> draws) {
    return [&, draws](int step) {
      Scene s, content;
      s.fill(FillRule::NonZero, Affine::identity(), colors::kWhite, std::nullopt, Rect{0, 0, double(W), double(H)});
      s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{0, 0, double(W), double(H)});
      draws(content);
      s.append(content, Affine::translate(0, -step));
      const float t = float(step % 7) / 7.0f;
      s.fill(FillRule::NonZero, Affine::identity(), Color{t, 0.6f, 1 - t, 0.5f}, std::nullopt, Rect{40, 20, 53, 60});
      s.pop_layer();
      return s;
    };
  };
  const auto slanted = [&](Scene& c) {
    c.fill(FillRule::NonZero, Affine::identity(), kInk, std::nullopt,
           Polygon{{{12.25, 44}, {88.5, 52.75}, {60.125, 77.5}, {6.5, 70}}});
  };
  // A triangle right of the box, reached only through the columns of the
  // slanted polygon drawn after it, which the box meets.
  const auto reached_through_another = [&](Scene& c) {
    c.fill(FillRule::NonZero, Affine::identity(), Color{0.7f, 0.2f, 0.3f, 1}, std::nullopt,
           Polygon{{{70.375, 30.5}, {93.25, 38.125}, {66.5, 56.75}}});
    c.fill(FillRule::NonZero, Affine::identity(), kInk, std::nullopt,
           Polygon{{{30.25, 34}, {76.5, 40.75}, {60.125, 57.5}, {24.5, 52}}});
  };
  // A triangle that the clip's right edge cuts, beside a card, panned.
  const auto cut_by_the_clip = [&](const Polygon& shape, FillRule rule, Point at) {
    return [&, shape, rule, at](int step) {
      Scene s, content;
      s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{8, 6, 80, 74});
      s.fill(FillRule::NonZero, Affine::identity(), colors::kWhite, std::nullopt, Rect{8, 6, 80, 74});
      content.fill(rule, Affine::translate(at.x, at.y), kInk, std::nullopt, shape);
      content.fill(FillRule::NonZero, Affine::identity(), Color{0.8f, 0.3f, 0.2f, 1}, std::nullopt,
                   RoundedRect{{20, 20, 44, 38}, RoundedRectRadii::uniform(4)});
      s.append(content, Affine::translate(6.0 * step, 0));
      s.pop_layer();
      return s;
    };
  };
  // Slanted text across the box, moved: glyphs filled from their outlines.
  const auto slanted_text = [&](Scene& c) {
    if (!fonts().text) return;
    GlyphRun run;
    run.font = *fonts().text;
    run.font_size = 34;
    run.transform = Affine::translate(18.5, 62.25);
    run.glyph_transform = Affine::skew(-0.35, 0);
    run.brush = kInk;
    // V, A and X: long slanted edges.
    const Glyph g[] = {{57, 0, 0}, {36, 19, 0}, {59, 40, 0}};
    c.draw_glyphs(run, g);
  };
  // A layer clipped to a slanted quadrilateral across the box.
  const auto slanted_clip = [&](Scene& c) {
    c.push_layer(BlendMode{}, 1.0f, Affine::identity(), Polygon{{{14.25, 24}, {86.5, 31.75}, {70.125, 66.5}, {8.5, 58}}});
    c.fill(FillRule::NonZero, Affine::identity(), kInk, std::nullopt, Rect{6, 24, 90, 68});
    c.pop_layer();
  };
  const double m = 17.5;
  // The self-crossing shape of the seeded scenes.
  const Polygon crossing{{{0, 0}, {m, m * 0.3}, {m * 0.2, m}, {m * 0.8, -m * 0.2}}};
  struct Case {
    const char* name;
    int frames;
    std::function<Scene(int)> frame;
  };
  const Case cases[] = {
      {"slanted polygon scrolled under a recoloured box", 40, under_a_box(slanted)},
      {"polygons reached through each other's columns", 20, under_a_box(reached_through_another)},
      {"slanted text scrolled under a recoloured box", 20, under_a_box(slanted_text)},
      {"layer clipped to a slanted polygon scrolled under a recoloured box", 20, under_a_box(slanted_clip)},
      {"triangle cut by the clip, panned", 3, cut_by_the_clip(triangle, FillRule::NonZero, {62.3125, 40.5})},
      {"self-crossing even-odd polygon cut by the clip, panned", 3,
       cut_by_the_clip(crossing, FillRule::EvenOdd, {66.0625, 30.25})},
      {"triangle inside the clip, panned out of it", 4, cut_by_the_clip(triangle, FillRule::NonZero, {40.3125, 40.5})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rasterizer r;
    r.set_threads(1);
    int moved = 0;
    std::vector<std::string> failures;
    for (int step = 0; step < c.frames; ++step) {
      const Scene s = c.frame(step);
      const auto got = retained_raster(r, s, std::uint64_t(step) + 1, W, H, colors::kWhite);
      moved += r.last_shift().has_value();
      const std::string d = difference(got, full_raster(s, W, H, colors::kWhite), W);
      if (!d.empty()) failures.push_back("frame " + std::to_string(step) + ": " + d);
    }
    for (std::size_t i = 0; i < failures.size() && i < 4; ++i) ADD_FAILURE() << failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << c.frames << " frames differ";
    EXPECT_GT(moved, 0);
  }
}

// A region clipped to a rectangle, holding a luminance-mask layer clipped
// to a turned rectangle and a plain layer inside it, neither drawing
// anything: panned by whole pixels, the region's pixels move and only a
// rectangle narrower than the frame is drawn again. A layer's surface
// spans the columns of the layer below as the whole frame has them, not
// the rectangle's (whose edges cut the turned clip otherwise: 6 levels).
TEST(RasterDamage, NestedLayersBesideAPixelMoveDrawAsTheFullRaster) {
  constexpr std::uint32_t W = 115, H = 275;
  const Color base{0.897f, 0.3f, 0.6f, 0.069f};
  auto frame = [](double sx, double sy) {
    Scene s;
    s.push_layer(BlendMode{}, 1.0f, Affine::translate(25, 17), Rect{0, 0, 56, 233});
    s.fill(FillRule::NonZero, Affine::translate(25, 17), Color{0.5086f, 0.7515f, 0.7317f, 0.6839f}, std::nullopt,
           Rect{0, 0, 56, 233});
    s.push_luminance_mask_layer(1.0f, Affine::translate(95 + sx, 362 + sy) * Affine::rotate(1.169), Rect{0, 0, 105, 54});
    s.push_layer(BlendMode{}, 1.0f, Affine::translate(131 + sx, 264 + sy), Rect{0, 0, 84, 14});
    s.pop_layer();
    s.pop_layer();
    s.pop_layer();
    return s;
  };
  Rasterizer r;
  r.set_threads(1);
  const double sy = -222.9904;
  std::uint64_t fp = 0;
  for (const double sx : {-29.6533, -32.6533}) {
    const Scene s = frame(sx, sy);
    auto px = r.render(s, ++fp, W, H, base, PixelLayout::BgraStraight);
    ASSERT_TRUE(px.ok());
    std::vector<std::uint8_t> want(std::size_t{W} * H * 4);
    ASSERT_TRUE(rasterize(s, W, H, base, want, PixelLayout::BgraStraight).ok());
    EXPECT_EQ(difference(std::vector<std::uint8_t>(px->begin(), px->end()), want, W), "") << "at sx " << sx;
  }
  ASSERT_TRUE(r.last_shift().has_value());
  EXPECT_EQ(r.last_shift()->dx, -3);
  EXPECT_EQ(r.last_shift()->dy, 0);
}

// Views clipped by rectangles (on whole pixels and within them) whose
// content, columns of their own colours, is panned and scrolled by whole pixels, so that strips
// a few columns wide are drawn again beside the moved pixels: composited
// plainly, translucent, by a blend mode and as a luminance mask, over a
// backdrop of another colour, each frame is the full raster's.
TEST(RasterDamage, StripsOfViewsClippedByRectanglesDrawAsTheFullRaster) {
  constexpr std::uint32_t W = 140, H = 90;
  struct Case {
    const char* name;
    Rect clip;
    float alpha;
    BlendMode blend;
    bool luminance;
  };
  const Case cases[] = {
      {"on whole pixels", {10, 8, 130, 80}, 1.0f, {}, false},
      {"edges within pixels", {10.5, 7.25, 129.75, 80.5}, 1.0f, {}, false},
      {"translucent", {12.25, 6, 120.5, 84.75}, 0.6f, {}, false},
      {"multiplied", {9.75, 10.5, 131.25, 79}, 1.0f, {Mix::Multiply, Compose::SrcOver}, false},
      {"a luminance mask", {11, 9.5, 128.5, 81.25}, 0.8f, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(20261218u);
    const auto frame = [&](double sx, double sy) {
      Scene s;
      s.fill(FillRule::NonZero, Affine::identity(), Color{0.2f, 0.3f, 0.4f, 1}, std::nullopt,
             Rect{0, 0, double(W), double(H)});
      if (c.luminance) s.push_luminance_mask_layer(c.alpha, Affine::identity(), c.clip);
      else s.push_layer(c.blend, c.alpha, Affine::identity(), c.clip);
      Scene content;
      for (int k = 0; k < 40; ++k)
        content.fill(FillRule::NonZero, Affine::translate(k * 5.0, 0), Color{float(k % 3) / 2, float(k % 4) / 3, 0.9f, 1},
                     std::nullopt, Rect{0, 0, 4, 30.0 + k % 5 * 9});
      s.append(content, Affine::translate(sx, sy));
      s.pop_layer();
      return s;
    };
    for (unsigned threads : {0u, 3u}) {
      Rasterizer r;
      r.set_threads(threads);
      double sx = -20, sy = 5;
      int moved = 0;
      for (int step = 0; step < 14; ++step) {
        if (step > 0) {
          const int by = int(rng() % 13) - 6;
          if (rng() % 3) sx += by;
          else sy += by;
        }
        const Scene s = frame(sx, sy);
        auto px = r.render(s, std::uint64_t(step) + 1, W, H, colors::kWhite);
        ASSERT_TRUE(px.ok());
        moved += r.last_shift().has_value();
        std::vector<std::uint8_t> want(std::size_t{W} * H * 4);
        ASSERT_TRUE(rasterize(s, W, H, colors::kWhite, want).ok());
        EXPECT_EQ(difference(std::vector<std::uint8_t>(px->begin(), px->end()), want, W), "")
            << threads << " threads, step " << step;
      }
      // Strips beside moved pixels were drawn, not whole frames.
      EXPECT_GT(moved, 0);
    }
  }
}

// Layers nested two and three deep, clipped by rectangles (on whole pixels,
// within them, rotated) inside and outside clips of other shapes (circles,
// rounded rectangles), composited plainly, translucent, by blend modes and
// as luminance masks, over content panned and scrolled by whole pixels so
// that strips are drawn again beside moved pixels, on a thread count that
// changes every frame: each frame is the full raster's.
// SCENE_NESTED_CLIP_SEQUENCES runs more.
void expect_nested_clipped_layers_as_the_full_raster(std::uint32_t first, std::uint32_t seeds) {
  constexpr std::uint32_t W = 130, H = 96;
  const unsigned thread_counts[] = {0, 1, 2, 3, 5};
  const BlendMode blends[] = {{}, {Mix::Multiply, Compose::SrcOver}, {Mix::Screen, Compose::SrcOver},
                              {Mix::Normal, Compose::SrcIn}, {Mix::Difference, Compose::SrcOver}};
  for (std::uint32_t seed = first; seed < first + seeds; ++seed) {
    std::mt19937 rng(seed * 2654435761u + 1u);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    struct Level {
      int clip;
      Rect rect;
      double angle;
      float alpha;
      BlendMode blend;
      bool luminance;
    };
    std::vector<Level> levels(2 + rng() % 2);
    for (Level& l : levels) {
      const double x0 = rng() % 2 ? std::round(uni(0, 50)) : uni(0, 50), y0 = rng() % 2 ? std::round(uni(0, 40)) : uni(0, 40);
      l = {int(rng() % 4), Rect{x0, y0, x0 + uni(20, 90), y0 + uni(15, 60)}, uni(-0.5, 0.5),
           rng() % 2 ? 1.0f : float(uni(0.3, 1)), blends[rng() % std::size(blends)], rng() % 5 == 0};
    }
    const auto frame = [&](double sx, double sy) {
      Scene s;
      s.fill(FillRule::NonZero, Affine::identity(), Color{0.2f, 0.3f, 0.4f, 1}, std::nullopt,
             Rect{0, 0, double(W), double(H)});
      for (const Level& l : levels) {
        Shape clip = l.rect;
        Affine at = Affine::identity();
        switch (l.clip) {
          case 0: break;
          case 1: clip = Circle{{l.rect.x0 + 30, l.rect.y0 + 20}, 35}; break;
          case 2: clip = RoundedRect{l.rect, RoundedRectRadii::uniform(6)}; break;
          case 3: at = Affine::translate(60, 45) * Affine::rotate(l.angle) * Affine::translate(-60, -45); break;
        }
        if (l.luminance) s.push_luminance_mask_layer(l.alpha, at, clip);
        else s.push_layer(l.blend, l.alpha, at, clip);
      }
      Scene content;
      for (int k = 0; k < 40; ++k)
        content.fill(FillRule::NonZero, Affine::translate(k * 5.0, 0), Color{float(k % 3) / 2, float(k % 4) / 3, 0.9f, 1},
                     std::nullopt, Rect{0, 0, 4, 30.0 + k % 5 * 9});
      s.append(content, Affine::translate(sx, sy));
      for (std::size_t k = 0; k < levels.size(); ++k) s.pop_layer();
      return s;
    };
    Rasterizer r;
    double sx = -20, sy = 5;
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
      r.set_threads(thread_counts[rng() % std::size(thread_counts)]);
      if (step > 0) {
        const int by = int(rng() % 13) - 6;
        if (rng() % 3) sx += by;
        else sy += by;
      }
      const Scene s = frame(sx, sy);
      auto px = r.render(s, std::uint64_t(step) + 1, W, H, colors::kWhite);
      ASSERT_TRUE(px.ok());
      std::vector<std::uint8_t> want(std::size_t{W} * H * 4);
      ASSERT_TRUE(rasterize(s, W, H, colors::kWhite, want).ok());
      ASSERT_EQ(difference(std::vector<std::uint8_t>(px->begin(), px->end()), want, W), "");
    }
  }
}

TEST(RasterDamage, NestedClippedLayersPannedOnChangingThreadsDrawAsTheFullRaster) {
  expect_nested_clipped_layers_as_the_full_raster(0, 12);
}

TEST(RasterDamage, DISABLED_ManyNestedClippedLayersPannedOnChangingThreadsDrawAsTheFullRaster) {
  expect_nested_clipped_layers_as_the_full_raster(9000, scene_test::count_from_env("SCENE_NESTED_CLIP_SEQUENCES", 500));
}

// A list of text rows scrolled 3 pixels a frame while one glyph of one row
// changes in place (the row's other glyphs and every origin stay): that
// row is drawn again, not moved as the old glyph's pixels. Each frame is
// the full raster's, and the other rows move.
TEST(RasterDamage, AGlyphChangedInPlaceInAScrolledListIsDrawnAgain) {
  if (!fonts().text) GTEST_SKIP() << "no DejaVu Sans";
  constexpr std::uint32_t W = 120, H = 96;
  const std::uint32_t changing[] = {43, 72, 79, 68, 86, 51};
  auto frame = [&](int step) {
    Scene s, content;
    s.fill(FillRule::NonZero, Affine::identity(), colors::kWhite, std::nullopt, Rect{0, 0, double(W), double(H)});
    s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{0, 0, double(W), double(H)});
    for (int row = 0; row < 12; ++row) {
      GlyphRun run;
      run.font = *fonts().text;
      run.font_size = 14;
      run.transform = Affine::translate(6, 18 + row * 20);
      run.brush = Color{0.1f, 0.1f, 0.2f, 1};
      std::vector<Glyph> g;
      for (int k = 0; k < 8; ++k) g.push_back({std::uint32_t(40 + (row * 7 + k * 3) % 40), float(k * 12), 0});
      if (row == 2 + step / 7) g[3].id = changing[std::size_t(step) % std::size(changing)];
      content.draw_glyphs(run, g);
    }
    s.append(content, Affine::translate(0, -3.0 * step));
    s.pop_layer();
    return s;
  };
  Rasterizer r;
  std::vector<std::string> failures;
  int moved = 0;
  constexpr int kFrames = 12;
  for (int step = 0; step < kFrames; ++step) {
    const Scene s = frame(step);
    const auto got = retained_raster(r, s, std::uint64_t(step) + 1, W, H, colors::kWhite);
    moved += r.last_shift().has_value();
    const std::string d = difference(got, full_raster(s, W, H, colors::kWhite), W);
    if (!d.empty()) failures.push_back("frame " + std::to_string(step) + ": " + d);
  }
  for (std::size_t i = 0; i < failures.size() && i < 4; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kFrames << " frames differ";
  EXPECT_GE(moved, kFrames - 2);
}

// One glyph of a run changed (its id, its pen position across or down),
// wherever it lies in runs of every length: the run is drawn again, in
// place and in a list scrolled by whole pixels in the same frame, where the
// change must also keep the run from being taken for its pixels moved.
TEST(RasterDamage, AGlyphChangedAnywhereInARunIsDrawnAgain) {
  if (!fonts().text) GTEST_SKIP() << "no DejaVu Sans";
  constexpr std::uint32_t W = 200, H = 48;
  struct Change {
    const char* name;
    void (*apply)(Glyph&);
  };
  const Change changes[] = {
      {"another glyph", [](Glyph& g) { g.id = g.id == 60 ? 61 : 60; }},
      {"moved across", [](Glyph& g) { g.x += 0.75f; }},
      {"moved down", [](Glyph& g) { g.y += 1.0f; }},
  };
  auto frame = [&](std::size_t n, std::size_t changed, const Change* change, double scroll) {
    Scene s, content;
    s.fill(FillRule::NonZero, Affine::identity(), colors::kWhite, std::nullopt, Rect{0, 0, double(W), double(H)});
    s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{0, 0, double(W), double(H)});
    GlyphRun run;
    run.font = *fonts().text;
    run.font_size = 13;
    run.transform = Affine::translate(4.25, 24);
    run.brush = Color{0.1f, 0.1f, 0.2f, 1};
    std::vector<Glyph> g;
    for (std::size_t k = 0; k < n; ++k) g.push_back({std::uint32_t(40 + (k * 7) % 40), float(k) * 9.5f, 0});
    if (change) change->apply(g[changed]);
    content.draw_glyphs(run, g);
    s.append(content, Affine::translate(0, -scroll));
    s.pop_layer();
    return s;
  };
  std::vector<std::string> failures;
  std::uint64_t fp = 0;
  Rasterizer r;
  r.set_threads(1);
  for (std::size_t n : {1u, 3u, 4u, 5u, 8u, 9u, 11u}) {
    for (std::size_t k = 0; k < n; ++k) {
      for (const Change& c : changes) {
        for (const double scroll : {0.0, 3.0}) {
          retained_raster(r, frame(n, k, nullptr, 0.0), ++fp, W, H, colors::kWhite);
          const Scene s = frame(n, k, &c, scroll);
          const std::string d = difference(retained_raster(r, s, ++fp, W, H, colors::kWhite),
                                           full_raster(s, W, H, colors::kWhite), W);
          if (!d.empty())
            failures.push_back("glyph " + std::to_string(k) + " of " + std::to_string(n) + ", " + c.name +
                               (scroll > 0 ? ", scrolled: " : ": ") + d);
        }
      }
    }
  }
  for (std::size_t i = 0; i < failures.size() && i < 8; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " frames differ";
}

// Frames drawn whole (every band changed, or no fingerprint) between frames
// drawn in part: each holds what it replaced (the frame before it, for one
// of the same shape) and draws as the full raster, and so do the partial
// frames after it, on one thread and on three.
TEST(RasterDamage, FramesDrawnWholeHoldTheFrameTheyReplaced) {
  constexpr std::uint32_t W = 90, H = 70;
  struct Step {
    const char* name;
    float ground;  // the background's grey: a new one changes every band
    double box;    // where the small box lies across
    bool fingerprint;
    PixelLayout layout;
    bool whole;  // every row drawn again
  };
  constexpr auto kRgba = PixelLayout::RgbaPremultiplied, kBgra = PixelLayout::BgraPremultiplied;
  const Step steps[] = {
      {"first", 0.9f, 10, true, kRgba, true},           {"whole", 0.8f, 10, true, kRgba, true},
      {"part", 0.8f, 30, true, kRgba, false},           {"whole again", 0.7f, 30, true, kRgba, true},
      {"whole once more", 0.6f, 30, true, kRgba, true}, {"part again", 0.6f, 50, true, kRgba, false},
      {"no fingerprint", 0.6f, 50, false, kRgba, true}, {"part after it", 0.6f, 20, true, kRgba, false},
      {"other layout", 0.6f, 20, true, kBgra, true},    {"whole in it", 0.5f, 20, true, kBgra, true},
      {"part in it", 0.5f, 60, true, kBgra, false},     {"back", 0.5f, 60, true, kRgba, true},
  };
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    Rasterizer r;
    r.set_threads(threads);
    std::vector<std::uint8_t> last;
    std::optional<PixelLayout> last_layout;
    std::uint64_t fp = 0;
    for (const Step& st : steps) {
      SCOPED_TRACE(st.name);
      Scene s;
      s.fill(FillRule::NonZero, Affine::identity(), Color{st.ground, st.ground, st.ground, 1}, std::nullopt,
             Rect{0, 0, double(W), double(H)});
      s.fill(FillRule::NonZero, Affine::identity(), Color{0.8f, 0.2f, 0.1f, 1}, std::nullopt,
             Rect{st.box, 40, st.box + 12, 52});
      auto px = r.render(s, st.fingerprint ? std::optional<std::uint64_t>(++fp) : std::nullopt, W, H, colors::kWhite,
                         st.layout);
      ASSERT_TRUE(px.ok());
      const std::vector<std::uint8_t> got(px->begin(), px->end());
      std::vector<std::uint8_t> want(got.size());
      ASSERT_TRUE(rasterize(s, W, H, colors::kWhite, want, st.layout).ok());
      EXPECT_EQ(difference(got, want, W), "");
      EXPECT_EQ(r.last_rows_rastered() == H, st.whole);
      const auto held = r.last_replaced_pixels();
      const auto want_held =
          last_layout == st.layout ? replaced_by_hand(r, last, W) : std::vector<std::uint8_t>{};
      EXPECT_TRUE(std::equal(held.begin(), held.end(), want_held.begin(), want_held.end()))
          << "the pixels replaced are not the last frame's";
      last = got;
      last_layout = st.layout;
    }
  }
}

// A list's cards scrolled by whole pixels across powers of two: their
// corners' points, kept as floats where the rows now lie, differ in their
// last bits from the points where they lay, but Cairo draws from the points
// in 256ths of a pixel, and there they differ by the move alone. Such cards
// are moved with their pixels, not drawn again: a whole-pixel scroll draws
// only the rows that came into view. A move by whole pixels and a sliver
// (1/4096 to 1/512 of a pixel) moves some points onto other 256ths than
// the rest: those paths are drawn again, the others moved. Each frame is the
// full raster's, byte for byte.
TEST(RasterDamage, CardsScrolledAcrossPowersOfTwoMoveAsTheirPixels) {
  constexpr std::uint32_t W = 48, H = 720;
  // Rows 37 apart; corners of radius 12 or 10 and a circle, whose points
  // lie at fractions of a pixel no float holds exactly; a curve through
  // eighths. The circles keep clear of the frame's left edge: one it cut
  // would be drawn every frame, and the card under it across its columns.
  struct Card {
    double y, r, cx, cy, qx, qy;
    Color color;
  };
  std::vector<Card> cards;
  for (int k = 0; k < 60; ++k)
    cards.push_back({k * 37.0, k % 2 ? 12.0 : 10.0, 9 + k % 7 * 4.0, k % 5 * 2.5, k % 9 * 4.375, k % 4 * 7.625,
                     Color{0.1f + 0.013f * float(k), 0.5f, 0.9f - 0.011f * float(k), k % 3 ? 1.0f : 0.6f}});
  // Every point in the frame's own coordinates, as a list's rows give them.
  auto frame = [&](double scroll) {
    Scene s;
    s.fill(FillRule::NonZero, Affine::identity(), Color{0.9f, 0.92f, 0.95f, 1}, std::nullopt,
           Rect{0, 0, double(W), double(H)});
    s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{0, 0, double(W), double(H)});
    for (const Card& c : cards) {
      const double y = c.y - scroll;
      if (y > H + 40 || y < -80) continue;
      s.fill(FillRule::NonZero, Affine::identity(), c.color, std::nullopt,
             RoundedRect{{2, y, 46, y + 31}, RoundedRectRadii::uniform(c.r)});
      s.fill(FillRule::NonZero, Affine::identity(), Color{0.1f, 0.2f, 0.6f, 0.8f}, std::nullopt,
             Circle{{c.cx, y + 8 + c.cy}, 6.5});
      BezPath wave;
      wave.move_to({8, y + 20});
      wave.quad_to({8 + c.qx * 0.5, y + c.qy}, {24, y + 24.75});
      wave.curve_to({30, y + 10}, {30 + c.cy, y + 30}, {40, y + 22});
      s.stroke(Stroke{}.with_width(1.25), Affine::identity(), Color{0.8f, 0.3f, 0.1f, 1}, std::nullopt, wave);
    }
    s.pop_layer();
    return s;
  };
  // Whole-pixel scrolls of a wheel step and of a few rows, both ways, and
  // of more than half the frame; then whole pixels and a sliver, and a half
  // pixel, which moves nothing.
  const std::vector<double> steps = {222, 37, -111, 400, 5, -222, -370, 3 + 1.0 / 1024, 74 - 1.0 / 512,
                                     2 + 1.0 / 4096, 0.5, -37.5, 111};
  Rasterizer r;
  r.set_threads(3);
  double scroll = 0;
  std::vector<std::string> failures;
  int moved = 0;
  ASSERT_TRUE(r.render(frame(scroll), 1, W, H, colors::kWhite).ok());
  for (std::size_t k = 0; k < steps.size(); ++k) {
    scroll += steps[k];
    const Scene s = frame(scroll);
    auto px = r.render(s, k + 2, W, H, colors::kWhite);
    ASSERT_TRUE(px.ok());
    const std::string step = "step " + std::to_string(k) + " (scroll " + std::to_string(scroll) + ")";
    const std::string d = difference(std::vector<std::uint8_t>(px->begin(), px->end()), full_raster(s, W, H, colors::kWhite), W);
    if (!d.empty()) failures.push_back(step + ": " + d);
    moved += r.last_shift().has_value();
    if (steps[k] != std::round(steps[k])) continue;
    std::size_t area = 0;
    for (const PixelRect& c : r.last_changed_rects()) area += std::size_t(c.x1 - c.x0) * (c.y1 - c.y0);
    // What came into view, and the two cards the frame's top and bottom
    // edges cut (with their edge pixels), which are drawn wherever they lie:
    // a draw that leaves the frame is not known to move as its pixels.
    const std::size_t allowed = std::size_t(W) * (std::size_t(std::abs(steps[k])) + 2 * 35);
    if (!r.last_shift() || area > allowed)
      failures.push_back(step + ": " + std::to_string(area) + " pixels drawn, " + std::to_string(allowed) +
                         " allowed" + (r.last_shift() ? "" : ", nothing moved"));
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  EXPECT_GE(moved, 6);
}

// ---- fills whose edges cross, drawn from a row inside them ---------------------

// Cairo alone, over the whole frame at once: cleared to white, then
// `draw`; as RGBA bytes, premultiplied (the rasteriser's default layout).
std::vector<std::uint8_t> cairo_whole_frame(std::uint32_t w, std::uint32_t h, const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
  cairo_t* cr = cairo_create(surface);
  cairo_set_tolerance(cr, 0.025);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const unsigned char* q = data + std::ptrdiff_t(y) * stride + x * 4;  // B, G, R, A
      std::uint8_t* p = out.data() + (std::size_t(y) * w + x) * 4;
      p[0] = q[2], p[1] = q[1], p[2] = q[0], p[3] = q[3];
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

// `path` under `xf` as the current path of `cr`.
void cairo_append(cairo_t* cr, const BezPath& path, const Affine& xf) {
  const cairo_matrix_t m{xf.m[0], xf.m[1], xf.m[2], xf.m[3], xf.m[4], xf.m[5]};
  cairo_save(cr);
  cairo_set_matrix(cr, &m);
  // Where the last element ended (every path here starts with a move).
  Point now, start;
  for (const PathEl& el : path.elements()) {
    if (el.verb == PathVerb::MoveTo) {
      cairo_move_to(cr, el.p[0].x, el.p[0].y);
      now = start = el.p[0];
    } else if (el.verb == PathVerb::LineTo) {
      cairo_line_to(cr, el.p[0].x, el.p[0].y);
      now = el.p[0];
    } else if (el.verb == PathVerb::QuadTo) {
      // Cairo has no quadratic: its cubic, with the end points kept.
      const Point c = el.p[0], e = el.p[1];
      cairo_curve_to(cr, now.x + (c.x - now.x) * 2 / 3, now.y + (c.y - now.y) * 2 / 3, e.x + (c.x - e.x) * 2 / 3,
                     e.y + (c.y - e.y) * 2 / 3, e.x, e.y);
      now = e;
    } else if (el.verb == PathVerb::CurveTo) {
      cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
      now = el.p[2];
    } else if (el.verb == PathVerb::ClosePath) {
      cairo_close_path(cr);
      now = start;
    }
  }
  cairo_restore(cr);
}

// The largest difference of a channel between two rasters.
int worst_level(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  int worst = a.size() == b.size() ? 0 : 255;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// A path whose edges cross above the first row of the area drawn: Cairo
// fills the rows below otherwise than from the path's top (here 197 levels
// at (29, 32)). A box changed at rows 36 to 40, far right, has the retained
// raster draw the band from row 32 down, through the path. The frame must
// be the full raster's, and both Cairo's fill of the whole frame within a
// level (a coverage composited rounds otherwise than a direct fill).
// The star's edges cross though each of its turns is the same way; the
// others cross where their turns change.
TEST(RasterDamage, FillsWhoseEdgesCrossDrawAsWholeFromARowInsideThem) {
  constexpr std::uint32_t W = 96, H = 80;
  const double n = 11.5;
  const Point corners[] = {{0, 0}, {n, n * 0.3}, {n * 0.2, n}, {n * 0.8, -n * 0.2}};
  const Affine xf = Affine::translate(37.5, 30.4375) * Affine::rotate(2.63);
  BezPath lines, straight_curves;
  lines.move_to(corners[0]);
  straight_curves.move_to(corners[0]);
  for (std::size_t i = 1; i <= 4; ++i) {
    const Point a = corners[i - 1], b = corners[i % 4];
    if (i < 4) lines.line_to(b);
    straight_curves.curve_to({a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3},
                             {a.x + (b.x - a.x) * 2 / 3, a.y + (b.y - a.y) * 2 / 3}, b);
  }
  lines.close_path();
  straight_curves.close_path();
  // A five-pointed star drawn in one stroke: every turn the same way, but
  // wound twice round.
  BezPath star;
  for (int i = 0; i < 5; ++i) {
    const double a = i * 4 * std::numbers::pi / 5;
    const Point p{19.5 / 2 * std::cos(a), 19.5 / 2 * std::sin(a)};
    if (i == 0) star.move_to(p);
    else star.line_to(p);
  }
  star.close_path();
  const Affine star_xf = Affine::translate(53.4375, 33.6875) * Affine::rotate(0.46);
  // Two triangles of one path, neither crossing itself, crossing each other.
  const double t = 21.5;
  BezPath two;
  two.move_to({0, 0});
  two.line_to({t, t * 0.3});
  two.line_to({t * 0.2, t});
  two.close_path();
  two.move_to({t * 0.6, -t * 0.2});
  two.line_to({t * 0.7, t * 0.9});
  two.line_to({-t * 0.1, t * 0.5});
  two.close_path();
  const Affine two_xf = Affine::translate(30.125, 22.625) * Affine::rotate(2.13);
  // An edge that passes through a vertex where two other edges meet, from
  // one side of it to the other: they cross there, at no point inside any
  // edge. Every point a whole 256th of a pixel, as Cairo keeps them.
  BezPath at_a_vertex;
  at_a_vertex.move_to({0, 0});
  at_a_vertex.line_to({24, 16});
  at_a_vertex.line_to({21, 1});
  at_a_vertex.line_to({12, 8});
  at_a_vertex.line_to({2, 15});
  at_a_vertex.close_path();
  const Affine vertex_xf = Affine::translate(31.5, 22.25);
  // The same through a vertex a 32nd of a pixel below the first row drawn
  // again: from that row Cairo fills it otherwise (89 levels), and does not
  // once the vertex is a 256th of a pixel off the edge, either way.
  BezPath below_the_row;
  below_the_row.move_to({67, 33.875});
  below_the_row.line_to({73.78125, 19.125});
  below_the_row.line_to({72.1875, 37.15625});
  below_the_row.line_to({67.84765625, 32.03125});
  below_the_row.line_to({65.0625, 27.5625});
  below_the_row.close_path();
  struct Case {
    const char* name;
    const BezPath* path;
    Affine xf;
    FillRule rule;
    Color color;
  };
  const Case cases[] = {
      {"even-odd", &lines, xf, FillRule::EvenOdd, Color{0.2f, 0.4f, 0.8f, 1}},
      {"nonzero", &lines, xf, FillRule::NonZero, Color{0.2f, 0.4f, 0.8f, 1}},
      {"translucent", &lines, xf, FillRule::EvenOdd, Color{0.7f, 0.1f, 0.3f, 0.6f}},
      {"edges as straight curves", &straight_curves, xf, FillRule::EvenOdd, Color{0.2f, 0.4f, 0.8f, 1}},
      {"star wound twice", &star, star_xf, FillRule::NonZero, Color{0.2f, 0.4f, 0.8f, 1}},
      {"crossing at a vertex", &at_a_vertex, vertex_xf, FillRule::NonZero, Color{0.2f, 0.4f, 0.8f, 1}},
      {"crossing at a vertex just below the row", &below_the_row, Affine::identity(), FillRule::NonZero,
       Color{0.2f, 0.4f, 0.8f, 1}},
      {"two triangles crossing each other", &two, two_xf, FillRule::NonZero, Color{0.2f, 0.4f, 0.8f, 1}},
  };
  const Color box_colors[] = {{0.9f, 0.5f, 0.1f, 1}, {0.1f, 0.6f, 0.2f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = [&](int step) {
      Scene s;
      s.fill(FillRule::NonZero, Affine::identity(), colors::kWhite, std::nullopt, Rect{0, 0, double(W), double(H)});
      s.fill(c.rule, c.xf, c.color, std::nullopt, *c.path);
      s.fill(FillRule::NonZero, Affine::identity(), box_colors[step], std::nullopt, Rect{80, 36, 90, 40});
      return s;
    };
    Rasterizer r;
    r.set_threads(1);
    retained_raster(r, frame(0), 1, W, H, colors::kWhite);
    const Scene s = frame(1);
    const auto got = retained_raster(r, s, 2, W, H, colors::kWhite);
    ASSERT_FALSE(r.last_changed_rows().empty());
    EXPECT_EQ(r.last_changed_rows().front().y0, 32u);
    const auto want = full_raster(s, W, H, colors::kWhite);
    EXPECT_EQ(difference(got, want, W), "");

    // Cairo alone, the whole frame drawn at once.
    const auto cairo = cairo_whole_frame(W, H, [&](cairo_t* cr) {
      cairo_append(cr, *c.path, c.xf);
      cairo_set_fill_rule(cr, c.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      cairo_set_source_rgba(cr, c.color.r, c.color.g, c.color.b, c.color.a);
      cairo_fill(cr);
      const Color& b = box_colors[1];
      cairo_set_source_rgba(cr, b.r, b.g, b.b, b.a);
      cairo_rectangle(cr, 80, 36, 10, 4);
      cairo_fill(cr);
    });
    const int worst = worst_level(got, cairo);
    EXPECT_LE(worst, 1);
  }
}

// ---- fills of several contours --------------------------------------------------

// Two triangles of one path, far apart: Cairo fills the pixel right of
// the upper one's corner at (28.622, 6.026) (nothing of either reaches it)
// only where what it fills reaches past it within the rows drawn, as the
// lower triangle does over the whole frame and does not within rows
// [0, 32). The first frame of a retained raster, drawn in parts of rows,
// must paint it as the whole frame does (it left it white: 204 levels).
TEST(RasterDamage, APathOfTwoSeparateTrianglesDrawsAsTheFullRasterInParts) {
  constexpr std::uint32_t W = 104, H = 104;
  BezPath two;
  two.move_to({69.983, 46.060});
  two.line_to({63.081, 47.278});
  two.line_to({70.517, 71.209});
  two.close_path();
  two.move_to({13.112, 14.140});
  two.line_to({7.163, 7.347});
  two.line_to({28.622, 6.026});
  two.close_path();
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), Color{0.2f, 0.4f, 0.8f, 1}, std::nullopt, two);
  Rasterizer r;
  r.set_threads(1);
  const auto want = full_raster(s, W, H, colors::kWhite);
  EXPECT_LT(want[(6 * W + 29) * 4], 255) << "the pixel the whole frame fills";
  EXPECT_EQ(difference(retained_raster(r, s, 1, W, H, colors::kWhite), want, W), "");
}

// Seeded paths of several contours, each point a whole 256th of a pixel
// as Cairo keeps them: separate polygons (some beyond the frame's edges),
// polygons nested in one another wound either way, polygons touching at a
// corner or with a corner on another's edge, glyph-like outlines of curves
// with holes and a dot, and outlines beside contours that make no area (a
// line there and back, a point alone, a flat polygon, one wholly outside
// the frame, lines after a close with no move).
enum class Contours { kSeparate, kNested, kTouching, kGlyphLike, kDegenerate, kKinds };

struct ContourGenerator {
  std::mt19937 rng;
  double w, h;
  double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  static double q(double v) { return std::round(v * 256) / 256; }
  Point at(double x, double y) { return {q(x), q(y)}; }
  // A polygon of 3 to 7 corners about (cx, cy), each within r of it in
  // order round it: no two of its edges cross. Now and then its rightmost
  // corner lies a little left of a pixel's right edge and below its top,
  // where Cairo may cover the pixel right of it.
  std::vector<Point> polygon(double cx, double cy, double r) {
    const int n = 3 + int(rng() % 5);
    std::vector<double> angles;
    for (int i = 0; i < n; ++i) angles.push_back(uni(0, 2 * std::numbers::pi));
    std::sort(angles.begin(), angles.end());
    std::vector<Point> pts;
    for (double a : angles) {
      const double d = r * uni(0.35, 1);
      pts.push_back(at(cx + d * std::cos(a), cy + d * std::sin(a)));
    }
    if (rng() % 2) {
      Point& right = *std::max_element(pts.begin(), pts.end(), [](Point a, Point b) { return a.x < b.x; });
      right = at(std::floor(right.x) + 1 - uni(0.004, 0.08), std::floor(right.y) + uni(0.004, 0.04));
    }
    return pts;
  }
  static void add(BezPath& p, std::span<const Point> pts, bool reversed = false) {
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Point& pt = pts[reversed ? pts.size() - 1 - i : i];
      if (i == 0) p.move_to(pt);
      else p.line_to(pt);
    }
    p.close_path();
  }
  // An ellipse of four cubics (or quadratics), wound either way.
  void oval(BezPath& p, double cx, double cy, double rx, double ry, bool reversed) {
    const double k = 0.5523;
    const double s = reversed ? -1 : 1;
    p.move_to(at(cx + rx, cy));
    const bool quads = rng() % 3 == 0;
    for (int i = 0; i < 4; ++i) {
      const double a0 = s * i * std::numbers::pi / 2, a1 = s * (i + 1) * std::numbers::pi / 2;
      const Point p0{cx + rx * std::cos(a0), cy + ry * std::sin(a0)}, p1{cx + rx * std::cos(a1), cy + ry * std::sin(a1)};
      const Point t0{-rx * std::sin(a0) * s, ry * std::cos(a0) * s}, t1{-rx * std::sin(a1) * s, ry * std::cos(a1) * s};
      if (quads) p.quad_to(at((p0.x + p1.x) / 2 + (t0.x - t1.x) / 4, (p0.y + p1.y) / 2 + (t0.y - t1.y) / 4), at(p1.x, p1.y));
      else p.curve_to(at(p0.x + t0.x * k, p0.y + t0.y * k), at(p1.x - t1.x * k, p1.y - t1.y * k), at(p1.x, p1.y));
    }
    p.close_path();
  }
  BezPath path(Contours kind) {
    BezPath p;
    switch (kind) {
      case Contours::kSeparate: {
        const int n = 2 + int(rng() % 3);
        for (int i = 0; i < n; ++i) add(p, polygon(uni(-5, w + 5), uni(-5, h + 5), uni(2, 24)), rng() % 2);
        break;
      }
      case Contours::kNested: {
        const double cx = uni(20, w - 20), cy = uni(20, h - 20), r = uni(12, 40);
        const auto outer = polygon(cx, cy, r);
        add(p, outer);
        // Each ring within the last, scaled about the centre (which every
        // ring of a polygon round it holds), wound either way.
        double scale = 1;
        const int rings = 1 + int(rng() % 3);
        for (int i = 0; i < rings; ++i) {
          scale *= uni(0.3, 0.8);
          std::vector<Point> inner;
          for (const Point& o : outer) inner.push_back(at(cx + (o.x - cx) * scale, cy + (o.y - cy) * scale));
          add(p, inner, rng() % 2);
        }
        break;
      }
      case Contours::kTouching: {
        // A triangle, and one with a corner at one of its corners or on one
        // of its edges (a point of it exactly: the edge's ends on a grid
        // of 32nds, the point an eighth of the way along).
        auto g = [&](double v) { return std::round(v * 32) / 32; };
        const Point a{g(uni(5, w - 5)), g(uni(5, h - 5))}, b{g(uni(5, w - 5)), g(uni(5, h - 5))},
            c{g(uni(5, w - 5)), g(uni(5, h - 5))};
        const std::vector<Point> first{a, b, c};
        add(p, first);
        const double t = double(rng() % 9) / 8;  // 0 and 1: the corners
        const Point touch{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        // The other two corners beyond the edge, away from the first's third.
        const double nx = -(b.y - a.y), ny = b.x - a.x;
        const double side = ((c.x - a.x) * nx + (c.y - a.y) * ny) > 0 ? -1 : 1;
        const double len = std::max(1.0, std::hypot(nx, ny));
        std::vector<Point> second{touch};
        for (int i = 0; i < 2; ++i) {
          const double d = uni(3, 20), along = uni(-15, 15);
          second.push_back(at(touch.x + side * nx / len * d + (b.x - a.x) / len * along,
                              touch.y + side * ny / len * d + (b.y - a.y) / len * along));
        }
        add(p, second, rng() % 2);
        if (rng() % 3 == 0) add(p, polygon(uni(0, w), uni(0, h), uni(3, 15)));
        break;
      }
      case Contours::kGlyphLike: {
        // An 'o', a 'B' or an 'i': rings of curves, a counter or two, a dot.
        const double cx = uni(15, w - 15), cy = uni(15, h - 15), rx = uni(8, 30), ry = uni(8, 36);
        oval(p, cx, cy, rx, ry, false);
        const int counters = 1 + int(rng() % 2);
        for (int i = 0; i < counters; ++i)
          oval(p, cx + uni(-0.2, 0.2) * rx, cy + (counters == 1 ? 0 : (i ? 0.45 : -0.45) * ry), rx * uni(0.3, 0.6),
               ry * (counters == 1 ? uni(0.3, 0.6) : uni(0.2, 0.35)), rng() % 4 != 0);
        if (rng() % 2) oval(p, cx + uni(-rx, rx), cy - ry - uni(3, 12), uni(1.5, 5), uni(1.5, 5), false);
        break;
      }
      case Contours::kDegenerate: {
        add(p, polygon(uni(10, w - 10), uni(10, h - 10), uni(6, 30)));
        const Point a = at(uni(0, w), uni(0, h)), b = at(uni(0, w), uni(0, h));
        switch (rng() % 5) {
          case 0: add(p, std::vector<Point>{a, b}); break;                 // there and back
          case 1: p.move_to(a); break;                                    // a point alone
          case 2: add(p, std::vector<Point>{a, {b.x, a.y}, {a.x + 3, a.y}}); break;  // flat
          case 3: add(p, polygon(w + 30 + uni(0, 20), uni(-40, h + 40), uni(3, 12))); break;  // outside
          case 4:
            // Lines after the close, with no move: another contour from the
            // closed one's start.
            p.line_to(a);
            p.line_to(b);
            p.close_path();
            break;
        }
        if (rng() % 2) add(p, polygon(uni(0, w), uni(0, h), uni(3, 15)));
        break;
      }
      case Contours::kKinds: break;
    }
    return p;
  }
};

struct ContourTally {
  std::vector<std::string> failures;
  int shapes = 0, bands = 0;
};

// Each seeded path filled (either rule, now and then turned or scaled,
// now and then translucent) in a frame of 104 × 104 with a box in each
// band: the first frame of a retained raster drawn in parts of rows, then
// each band alone drawn again (its box recoloured). Every frame is the
// full raster's, byte for byte; the first is Cairo's over the whole frame
// to a level (the coverage a fill is painted through rounds once more).
ContourTally multi_contour_fills(std::uint32_t first, std::uint32_t count) {
  constexpr std::uint32_t W = 104, H = 104;
  constexpr int kBands = int(H + 15) / 16;
  ContourTally tally;
  for (std::uint32_t seed = first; seed < first + count; ++seed) {
    const auto kind = static_cast<Contours>(seed % std::uint32_t(Contours::kKinds));
    ContourGenerator gen{std::mt19937(seed * 7919u + 13u), double(W), double(H)};
    const BezPath path = gen.path(kind);
    const FillRule rule = gen.rng() % 2 ? FillRule::EvenOdd : FillRule::NonZero;
    Affine xf = Affine::identity();
    if (gen.rng() % 4 == 0) {
      const Point c{W / 2.0, H / 2.0};
      xf = Affine::translate(c.x, c.y) * Affine::rotate(gen.uni(-3.2, 3.2)) * Affine::scale(gen.uni(0.6, 1.3), gen.uni(0.6, 1.3)) *
           Affine::translate(-c.x, -c.y);
    }
    const Color ink{float(gen.uni(0, 1)), float(gen.uni(0, 1)), float(gen.uni(0, 1)), gen.rng() % 3 ? 1.0f : float(gen.uni(0.3, 0.9))};
    const Color box_colors[] = {{0.9f, 0.5f, 0.1f, 1}, {0.1f, 0.6f, 0.2f, 1}};
    std::vector<int> recoloured(kBands, 0);
    auto frame = [&] {
      Scene s;
      s.fill(rule, xf, ink, std::nullopt, path);
      for (int b = 0; b < kBands; ++b)
        s.fill(FillRule::NonZero, Affine::identity(), box_colors[recoloured[std::size_t(b)]], std::nullopt,
               Rect{double(W) - 3, b * 16.0 + 5, double(W) - 1, b * 16.0 + 7});
      return s;
    };
    const char* const kinds[] = {"separate", "nested", "touching", "glyph-like", "beside degenerate contours"};
    const std::string name = "seed " + std::to_string(seed) + " (" + kinds[int(kind)] +
                             (rule == FillRule::EvenOdd ? ", even-odd" : ", nonzero") +
                             (xf == Affine::identity() ? "" : ", turned") + (ink.a < 1 ? ", translucent" : "") + ")";
    Rasterizer r;
    r.set_threads(1);
    ++tally.shapes;
    const Scene s = frame();
    const auto got = retained_raster(r, s, 1, W, H, colors::kWhite);
    const std::string d = difference(got, full_raster(s, W, H, colors::kWhite), W);
    if (!d.empty()) tally.failures.push_back(name + ", drawn in parts: " + d);
    Affine held = xf;
    for (double& v : held.m) v = scene_test::held_as_float(v);
    const auto cairo = cairo_whole_frame(W, H, [&](cairo_t* cr) {
      cairo_append(cr, path, held);
      cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      cairo_set_source_rgba(cr, ink.r, ink.g, ink.b, ink.a);
      cairo_fill(cr);
      for (int b = 0; b < kBands; ++b) {
        const Color& c = box_colors[0];
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_rectangle(cr, W - 3, b * 16 + 5, 2, 2);
        cairo_fill(cr);
      }
    });
    if (const int worst = worst_level(got, cairo); worst > 1)
      tally.failures.push_back(name + ": " + std::to_string(worst) + " levels from Cairo over the whole frame");
    for (int b = 0; b < kBands; ++b) {
      recoloured[std::size_t(b)] = 1;
      const Scene t = frame();
      const auto again = retained_raster(r, t, std::uint64_t(b) + 2, W, H, colors::kWhite);
      ++tally.bands;
      const auto rows = r.last_changed_rows();
      if (rows.size() != 1 || rows[0].y0 != std::uint32_t(b * 16))
        tally.failures.push_back(name + ", band " + std::to_string(b) + ": not drawn alone");
      const std::string e = difference(again, full_raster(t, W, H, colors::kWhite), W);
      if (!e.empty()) tally.failures.push_back(name + ", band " + std::to_string(b) + " alone: " + e);
    }
  }
  return tally;
}

void expect_multi_contour_fills_draw_as_the_full_raster(std::uint32_t first, std::uint32_t count) {
  const ContourTally t = multi_contour_fills(first, count);
  for (std::size_t i = 0; i < t.failures.size() && i < 8; ++i) ADD_FAILURE() << t.failures[i];
  EXPECT_TRUE(t.failures.empty()) << t.failures.size() << " failures, " << t.shapes << " paths, " << t.bands
                                  << " bands drawn alone";
}

TEST(RasterDamage, SeededFillsOfSeveralContoursDrawAsTheFullRasterInEveryBand) {
  expect_multi_contour_fills_draw_as_the_full_raster(1, 250);
}

// The same at length: SCENE_CONTOUR_FILLS paths (20,000 by default; a few
// minutes under the sanitizers) from SCENE_CONTOUR_FIRST on.
TEST(RasterDamage, DISABLED_ManySeededFillsOfSeveralContoursDrawAsTheFullRasterInEveryBand) {
  expect_multi_contour_fills_draw_as_the_full_raster(scene_test::count_from_env("SCENE_CONTOUR_FIRST", 100000),
                                                     scene_test::count_from_env("SCENE_CONTOUR_FILLS", 20000));
}

}  // namespace

namespace {

// ---- layer clips drawn from a row or a column inside them ------------------------

// A layer clipped to a path whose edges cross, drawn again from a row
// inside it (a box changed at rows 36 to 40): its clip is filled whole, as
// a fill of the path is, not from the row drawn first (the crossing
// quadrilateral differed by 158 levels). Plain layers and a blended one,
// whose compositing is the rasteriser's own.
TEST(RasterDamage, LayerClipsWhoseEdgesCrossClipAsWholeFromARowInsideThem) {
  constexpr std::uint32_t W = 96, H = 80;
  const double n = 11.5;
  const Polygon quad{{{0, 0}, {n, n * 0.3}, {n * 0.2, n}, {n * 0.8, -n * 0.2}}};
  const Affine xf = Affine::translate(37.5, 30.4375) * Affine::rotate(2.63);
  BezPath star;
  for (int i = 0; i < 5; ++i) {
    const double a = i * 4 * std::numbers::pi / 5;
    const Point p{19.5 / 2 * std::cos(a), 19.5 / 2 * std::sin(a)};
    if (i == 0) star.move_to(p);
    else star.line_to(p);
  }
  star.close_path();
  const Affine star_xf = Affine::translate(53.4375, 33.6875) * Affine::rotate(0.46);
  struct Case {
    const char* name;
    Shape clip;
    Affine xf;
    FillRule rule;
    BlendMode mode;
    float alpha;
  };
  const Case cases[] = {
      {"quadrilateral, even-odd", Shape(quad), xf, FillRule::EvenOdd, BlendMode{}, 1.0f},
      {"quadrilateral, nonzero, translucent", Shape(quad), xf, FillRule::NonZero, BlendMode{}, 0.7f},
      {"quadrilateral, multiplied", Shape(quad), xf, FillRule::EvenOdd, BlendMode{Mix::Multiply, Compose::SrcOver}, 1.0f},
      {"star wound twice", Shape(star), star_xf, FillRule::NonZero, BlendMode{}, 1.0f},
  };
  const Color box_colors[] = {{0.9f, 0.5f, 0.1f, 1}, {0.1f, 0.6f, 0.2f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = [&](int step) {
      Scene s;
      s.fill(FillRule::NonZero, Affine::identity(), colors::kWhite, std::nullopt, Rect{0, 0, double(W), double(H)});
      s.push_layer(c.mode, c.alpha, c.xf, c.clip, c.rule);
      s.fill(FillRule::NonZero, Affine::identity(), Color{0.2f, 0.4f, 0.8f, 1}, std::nullopt, Rect{10, 5, 80, 60});
      s.pop_layer();
      s.fill(FillRule::NonZero, Affine::identity(), box_colors[step], std::nullopt, Rect{80, 36, 90, 40});
      return s;
    };
    Rasterizer r;
    r.set_threads(1);
    retained_raster(r, frame(0), 1, W, H, colors::kWhite);
    const Scene s = frame(1);
    const auto got = retained_raster(r, s, 2, W, H, colors::kWhite);
    ASSERT_FALSE(r.last_changed_rows().empty());
    EXPECT_EQ(r.last_changed_rows().front().y0, 32u);
    EXPECT_EQ(difference(got, full_raster(s, W, H, colors::kWhite), W), "");
  }
}

// Curves whose extreme points lie on a layer clip's left edge (a circle
// whose centre is on it, so its top and bottom are), at fractions of a
// pixel down: the layer's pixels at the clip's first column are the same
// whichever rows a part draws (they differed by 2 levels, the layer
// starting at the clip's column while the frame's parts start a column
// left of theirs).
TEST(RasterDamage, CurvesOnALayerClipsLeftEdgeDrawAsTheFullRaster) {
  constexpr std::uint32_t W = 101, H = 235;
  std::vector<std::string> failures;
  int placements = 0;
  for (const double r : {16.0, 11.5}) {
    for (double y = 100; y < 170; y += 0.4375) {
      for (const double clip_x : {3.0, 3.5}) {
        Scene s;
        s.fill(FillRule::NonZero, Affine::identity(), colors::kWhite, std::nullopt, Rect{0, 0, double(W), double(H)});
        s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{clip_x, 4, 100, 217});
        s.fill(FillRule::NonZero, Affine::translate(clip_x - 20, y), Color{0.2f, 0.3f, 0.7f, 1}, std::nullopt,
               Circle{{20, 16}, r});
        s.pop_layer();
        Rasterizer ras;
        ras.set_threads(1);
        ++placements;
        const std::string d = difference(retained_raster(ras, s, std::nullopt, W, H, colors::kWhite),
                                         full_raster(s, W, H, colors::kWhite), W);
        if (!d.empty())
          failures.push_back("radius " + std::to_string(r) + " at " + std::to_string(y) + ", clip at " +
                             std::to_string(clip_x) + ": " + d);
      }
    }
  }
  for (std::size_t i = 0; i < failures.size() && i < 6; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << placements << " placements differ";
}

}  // namespace

namespace {

// ---- a background in place of the clear ----------------------------------------

// A frame's parts are cleared to the base colour only as their first draw
// reaches them, and not when that draw is an opaque colour over every pixel
// of the part (a window's background): each first draw below, some that
// cover the frame so and some that only come close, under translucent
// shapes that show what lay beneath, drawn over a frame of other content
// in parts of every kind, must give the full raster's bytes.
TEST(RasterDamage, FirstDrawsThatCoverOrNearlyCoverTheFrameDrawAsTheFullRaster) {
  constexpr std::uint32_t w = 97, h = 83;
  const Color base{0.1f, 0.7f, 0.3f, 0.6f};
  const Color opaque{0.8f, 0.2f, 0.5f, 1.0f};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  BezPath back_and_forth;
  back_and_forth.move_to({0, 0});
  back_and_forth.line_to({w, 0});
  back_and_forth.line_to({w, h});
  back_and_forth.line_to({w, 0});
  back_and_forth.close_path();
  BezPath twice_round;
  for (int k = 0; k < 2; ++k) {
    twice_round.move_to({0, 0});
    twice_round.line_to({w, 0});
    twice_round.line_to({w, h});
    twice_round.line_to({0, h});
    twice_round.close_path();
  }
  struct Row {
    const char* what;
    std::function<void(Scene&)> first;
  };
  const Rect frame{0, 0, double(w), double(h)};
  const std::vector<Row> rows = {
      {"opaque over the frame", [&](Scene& s) { s.fill(FillRule::NonZero, {}, opaque, std::nullopt, frame); }},
      {"opaque beyond the frame",
       [&](Scene& s) { s.fill(FillRule::NonZero, {}, opaque, std::nullopt, Rect{-40, -3, w + 9.0, h + 200.0}); }},
      {"opaque, scaled onto whole pixels",
       [&](Scene& s) { s.fill(FillRule::NonZero, Affine::scale(2), opaque, std::nullopt, Rect{0, 0, 49, 42}); }},
      {"opaque, half a pixel short",
       [&](Scene& s) { s.fill(FillRule::NonZero, {}, opaque, std::nullopt, Rect{0.5, 0, double(w), double(h)}); }},
      {"opaque, a row short",
       [&](Scene& s) { s.fill(FillRule::NonZero, {}, opaque, std::nullopt, Rect{0, 0, double(w), h - 1.0}); }},
      {"opaque, a column short on the left",
       [&](Scene& s) { s.fill(FillRule::NonZero, {}, opaque, std::nullopt, Rect{1, 0, double(w), double(h)}); }},
      {"opaque, a fifth of a pixel turned",
       [&](Scene& s) { s.fill(FillRule::NonZero, Affine::rotate(0.002), opaque, std::nullopt, frame); }},
      {"translucent by a hair",
       [&](Scene& s) { s.fill(FillRule::NonZero, {}, Color{0.8f, 0.2f, 0.5f, 0.9999f}, std::nullopt, frame); }},
      {"alpha NaN",
       [&](Scene& s) {
         s.fill(FillRule::NonZero, {}, Color{0.8f, 0.2f, 0.5f, float(nan)}, std::nullopt, frame);
       }},
      {"colour NaN, alpha 1",
       [&](Scene& s) { s.fill(FillRule::NonZero, {}, Color{float(nan), 0.2f, 2.0f, 1.0f}, std::nullopt, frame); }},
      {"stroked",
       [&](Scene& s) { s.stroke(Stroke{}.with_width(400), {}, opaque, std::nullopt, frame); }},
      {"gradient", [&](Scene& s) {
         const Gradient g = Gradient::linear({0, 0}, {double(w), 0}).with_stops({{0, opaque}, {1, opaque}});
         s.fill(FillRule::NonZero, {}, g, std::nullopt, frame);
       }},
      {"back and forth", [&](Scene& s) { s.fill(FillRule::NonZero, {}, opaque, std::nullopt, back_and_forth); }},
      {"twice round, even-odd",
       [&](Scene& s) { s.fill(FillRule::EvenOdd, {}, opaque, std::nullopt, twice_round); }},
      {"inside a layer", [&](Scene& s) {
         s.push_layer({}, 1, {}, frame);
         s.fill(FillRule::NonZero, {}, opaque, std::nullopt, frame);
         s.pop_layer();
       }},
      {"after a dot", [&](Scene& s) {
         s.fill(FillRule::NonZero, {}, Color{0, 0, 1, 0.5f}, std::nullopt, Rect{40, 50, 41.5, 51.5});
         s.fill(FillRule::NonZero, {}, opaque, std::nullopt, frame);
       }},
      {"after a layer left of the frame", [&](Scene& s) {
         s.push_layer({}, 0.5f, {}, Rect{-30, 0, -10, 10});
         s.fill(FillRule::NonZero, {}, opaque, std::nullopt, frame);
         s.pop_layer();
         s.fill(FillRule::NonZero, {}, opaque, std::nullopt, frame);
       }},
      {"nothing but the shapes", [&](Scene&) {}},
  };
  // What lay there before: other content over every band.
  Scene before;
  for (int k = 0; k < 12; ++k)
    before.fill(FillRule::NonZero, {}, Color{0.3f + 0.05f * k, 0.9f - 0.07f * k, 0.4f, 0.5f + 0.04f * k},
                std::nullopt, Rect{double(k * 7 % w), double(k * 8), double(w), double(k * 8 + 10)});
  for (const Row& row : rows) {
    Scene s;
    row.first(s);
    s.fill(FillRule::NonZero, {}, Color{0.9f, 0.9f, 0.1f, 0.4f}, std::nullopt, Circle{{48, 40}, 30});
    s.fill(FillRule::NonZero, {}, Color{0.0f, 0.3f, 0.9f, 0.3f}, std::nullopt, Rect{0, 60, double(w), 70});
    const auto want = full_raster(s, w, h, base);
    for (unsigned threads : {0u, 1u, 3u}) {
      SCOPED_TRACE(std::string(row.what) + ", threads " + std::to_string(threads));
      Rasterizer r;
      r.set_threads(threads);
      retained_raster(r, before, 1, w, h, base);
      const auto got = retained_raster(r, s, 2, w, h, base);
      EXPECT_EQ(difference(want, got, w), "");
      // A part redrawn alone: the rows of one band changed.
      Scene edited = s;
      edited.fill(FillRule::NonZero, {}, Color{1, 0, 0, 0.5f}, std::nullopt, Rect{10, 20, 30, 24});
      const auto want_edited = full_raster(edited, w, h, base);
      retained_raster(r, before, 3, w, h, base);
      retained_raster(r, s, 4, w, h, base);
      EXPECT_EQ(difference(want_edited, retained_raster(r, edited, 5, w, h, base), w), "");
    }
  }
}

}  // namespace
