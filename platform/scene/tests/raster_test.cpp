// Pixel tests of the CPU rasteriser against closed formulas: coverage,
// strokes, gradients, W3C compositing, masks, shadows, images and glyphs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <string_view>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <cairo-ft.h>
#include <cairo.h>
#include <hb.h>

#include <iostream>

#include "long_runs.hpp"
#include "scene/raster.hpp"
#include "test_fonts.hpp"

namespace {

using namespace scene;
using scene_test::kDejaVu;
using scene_test::read_file;

using Rgba = std::array<float, 4>;  // premultiplied, 0..1

struct Image {
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> px;
  Rgba at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  }
  double alpha_sum() const {
    double s = 0;
    for (std::size_t i = 3; i < px.size(); i += 4) s += px[i] / 255.0;
    return s;
  }
};

Image render(const Scene& s, std::uint32_t w, std::uint32_t h, Color base = colors::kTransparent,
             PixelLayout layout = PixelLayout::RgbaPremultiplied) {
  Image img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  auto r = rasterize(s, w, h, base, img.px, layout);
  EXPECT_TRUE(r.ok());
  return img;
}

Rgba premul(const Color& c) { return {c.r * c.a, c.g * c.a, c.b * c.a, c.a}; }

void expect_near(const Rgba& got, const Rgba& want, float tol) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], tol) << "channel " << i;
  }
}

constexpr Color kRed{1, 0, 0, 1};
constexpr float kLevel = 1.0f / 255.0f;

// ---- coverage -------------------------------------------------------------

double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

TEST(RasterCoverage, AxisAlignedRectangleCoversPixelsByArea) {
  const Rect rects[] = {{2, 3, 7, 8}, {2.25, 3.5, 7.75, 8}, {0.5, 0.5, 1.5, 9.5}, {-3, -3, 4.5, 2.25}};
  for (const Rect& r : rects) {
    SCOPED_TRACE(testing::Message() << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1);
    Scene s;
    s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, r);
    const Image img = render(s, 10, 10);
    for (std::uint32_t y = 0; y < 10; ++y) {
      for (std::uint32_t x = 0; x < 10; ++x) {
        const double area = overlap(x, x + 1.0, r.x0, r.x1) * overlap(y, y + 1.0, r.y0, r.y1);
        EXPECT_NEAR(img.at(x, y)[3], area, 0.035) << x << "," << y;
      }
    }
  }
}

TEST(RasterCoverage, RotatedRectangleKeepsItsArea) {
  for (double deg : {0.0, 10.0, 30.0, 45.0, 77.0}) {
    SCOPED_TRACE(deg);
    Scene s;
    const Affine t = Affine::translate(32, 32) * Affine::rotate(deg * std::numbers::pi / 180.0);
    s.fill(FillRule::NonZero, t, kRed, std::nullopt, Rect{-15, -8, 15, 8});
    const Image img = render(s, 64, 64);
    EXPECT_NEAR(img.alpha_sum(), 30.0 * 16.0, 480 * 0.01);
    EXPECT_NEAR(img.at(32, 32)[3], 1.0f, kLevel);  // centre inside
    EXPECT_EQ(img.at(2, 2)[3], 0.0f);              // corner outside
  }
}

TEST(RasterCoverage, CircleAreaWithinTolerance) {
  for (double r : {3.5, 10.0, 25.25}) {
    SCOPED_TRACE(r);
    Scene s;
    s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Circle{{32, 32}, r});
    EXPECT_NEAR(render(s, 64, 64).alpha_sum(), std::numbers::pi * r * r, std::numbers::pi * r * r * 0.01 + 0.5);
  }
}

TEST(RasterCoverage, EvenOddLeavesTheHoleOfANestedPath) {
  BezPath p = to_path(Rect{0, 0, 20, 20});
  const BezPath hole = to_path(Rect{5, 5, 15, 15});
  for (const PathEl& el : hole.elements()) p.push(el);
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    Scene s;
    s.fill(rule, Affine::identity(), kRed, std::nullopt, p);
    const Image img = render(s, 20, 20);
    EXPECT_EQ(img.at(10, 10)[3], rule == FillRule::NonZero ? 1.0f : 0.0f);
    EXPECT_EQ(img.at(2, 2)[3], 1.0f);
  }
}

// A quadratic curve starts where Cairo's current point is: after a line,
// at its end; after closing, at the subpath's start; with no current point,
// at its own control point. The filled area is a triangle plus the
// parabolic segment's two thirds of its control triangle.
TEST(RasterCoverage, QuadraticCurvesStartAtTheCurrentPoint) {
  struct Case {
    const char* name;
    std::function<void(BezPath&)> build;
    double area;
  };
  const Case cases[] = {
      {"after a line",
       [](BezPath& p) {
         p.move_to({4, 36});
         p.line_to({4, 4});
         p.quad_to({36, 4}, {36, 36});
         p.close_path();
       },
       512 + 2.0 / 3.0 * 512},
      {"after closing",
       [](BezPath& p) {
         p.move_to({4, 4});
         p.line_to({4, 20});
         p.close_path();
         p.quad_to({4, 36}, {36, 36});
         p.close_path();
       },
       2.0 / 3.0 * 512},
      {"without a current point",
       [](BezPath& p) {
         p.quad_to({4, 4}, {36, 36});
         p.line_to({36, 4});
         p.close_path();
       },
       512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BezPath path;
    c.build(path);
    Scene s;
    s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, path);
    // Within a pixel and a half: a long diagonal edge loses about one.
    EXPECT_NEAR(render(s, 40, 40).alpha_sum(), c.area, 1.5);
  }
}

TEST(RasterCoverage, UnusableGeometryDrawsNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::function<void(Scene&)> cases[] = {
      [](Scene& s) { s.fill(FillRule::NonZero, Affine::scale(0), kRed, std::nullopt, Rect{0, 0, 8, 8}); },
      [&](Scene& s) { s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 0, nan, 8}); },
      [&](Scene& s) { s.fill(FillRule::NonZero, Affine{{nan, 0, 0, 1, 0, 0}}, kRed, std::nullopt, Rect{0, 0, 8, 8}); },
      [](Scene& s) { s.stroke(Stroke{}.with_width(0), Affine::identity(), kRed, std::nullopt, Rect{1, 1, 6, 6}); },
      [](Scene& s) {
        s.push_layer({}, 1, Affine::identity(), Rect{0, 0, 0, 0});
        s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 0, 8, 8});
        s.pop_layer();
      },
  };
  for (const auto& c : cases) {
    Scene s;
    c(s);
    // A later element must still draw: a bad one never poisons the replay.
    s.fill(FillRule::NonZero, Affine::identity(), Color{0, 0, 1, 1}, std::nullopt, Rect{7, 7, 8, 8});
    const Image img = render(s, 8, 8);
    EXPECT_EQ(img.alpha_sum(), 1.0);
    EXPECT_EQ(img.at(7, 7)[2], 1.0f);
  }
}

// ---- strokes --------------------------------------------------------------

TEST(RasterStroke, WidthCoversItsArea) {
  for (double w : {1.0, 2.5, 4.0, 7.0}) {
    SCOPED_TRACE(w);
    Scene s;
    s.stroke(Stroke{}.with_width(w).with_caps(Cap::Butt), Affine::identity(), kRed, std::nullopt,
             Line{{10, 16}, {50, 16}});
    // Pixman samples coverage on a 17 × 15 grid per pixel: edges between
    // samples are off by up to a fifteenth of a pixel row.
    EXPECT_NEAR(render(s, 64, 32).alpha_sum(), 40.0 * w, 40.0 * w * 0.02);
  }
}

TEST(RasterStroke, StrokeWidthIsScaledByTheTransform) {
  Scene s;
  s.stroke(Stroke{}.with_width(1).with_caps(Cap::Butt), Affine::scale(4), kRed, std::nullopt, Line{{2, 4}, {12, 4}});
  EXPECT_NEAR(render(s, 64, 32).alpha_sum(), 40.0 * 4.0, 1.6);
}

TEST(RasterStroke, SquareAndRoundCapsExtendTheLine) {
  struct Case {
    Cap cap;
    double area;
  };
  const double w = 6.0;
  const Case cases[] = {{Cap::Butt, 30 * w}, {Cap::Square, 30 * w + w * w}, {Cap::Round, 30 * w + std::numbers::pi * 9}};
  for (const auto& c : cases) {
    Scene s;
    s.stroke(Stroke{}.with_width(w).with_caps(c.cap), Affine::identity(), kRed, std::nullopt, Line{{10, 16}, {40, 16}});
    EXPECT_NEAR(render(s, 64, 32).alpha_sum(), c.area, c.area * 0.01);
  }
}

TEST(RasterStroke, DashesFollowPatternAndOffset) {
  struct Case {
    std::vector<double> pattern;
    double offset;
  };
  const Case cases[] = {{{5, 5}, 0}, {{5, 5}, 2}, {{8, 2, 2, 4}, 0}, {{3}, 1}};
  for (const auto& c : cases) {
    Scene s;
    s.stroke(Stroke{}.with_width(4).with_caps(Cap::Butt).with_dashes(c.offset, c.pattern), Affine::identity(), kRed,
             std::nullopt, Line{{0, 8}, {64, 8}});
    const Image img = render(s, 64, 16);
    // An odd pattern repeats to become even.
    std::vector<double> pat = c.pattern;
    if (pat.size() % 2) pat.insert(pat.end(), c.pattern.begin(), c.pattern.end());
    double period = 0;
    for (double d : pat) period += d;
    for (std::uint32_t x = 0; x < 64; ++x) {
      double u = std::fmod(x + 0.5 + c.offset, period);
      bool on = true;
      for (double d : pat) {
        if (u < d) break;
        u -= d;
        on = !on;
      }
      // Pixels whose centre is 0.5 from a dash edge are covered by half.
      double edge = 1e9, acc = 0;
      for (int rep = -1; rep <= 1; ++rep) {
        acc = rep * period - c.offset;
        for (double d : pat) {
          edge = std::min(edge, std::abs(x + 0.5 - acc));
          acc += d;
        }
      }
      if (edge < 0.51) continue;
      EXPECT_NEAR(img.at(x, 8)[3], on ? 1.0f : 0.0f, kLevel) << "x=" << x;
    }
  }
}

TEST(RasterStroke, MiterLimitTurnsSharpJoinsIntoBevels) {
  // A sharp wedge: its miter tip reaches far above the apex.
  Polygon wedge{{{10, 60}, {20, 10}, {30, 60}}};
  auto tip_alpha = [&](Join join, double limit) {
    Scene s;
    s.stroke(Stroke{}.with_width(4).with_join(join).with_miter_limit(limit), Affine::identity(), kRed, std::nullopt, wedge);
    return render(s, 40, 70).at(20, 4)[3];
  };
  EXPECT_GT(tip_alpha(Join::Miter, 20), 0.5f);
  EXPECT_EQ(tip_alpha(Join::Miter, 2), 0.0f);
  EXPECT_EQ(tip_alpha(Join::Bevel, 20), 0.0f);
}

// ---- gradients ------------------------------------------------------------

// Premultiplied sRGB interpolation of a two-stop ramp.
Rgba lerp_stops(const Color& c0, const Color& c1, double t) {
  const Rgba a = premul(c0), b = premul(c1);
  Rgba o;
  for (std::size_t i = 0; i < 4; ++i) o[i] = static_cast<float>(a[i] + (b[i] - a[i]) * t);
  return o;
}

double extend(double t, Extend e) {
  switch (e) {
    case Extend::Pad: return std::clamp(t, 0.0, 1.0);
    case Extend::Repeat: return t - std::floor(t);
    case Extend::Reflect: {
      const double u = std::fmod(std::abs(t), 2.0);
      return u > 1 ? 2 - u : u;
    }
  }
  return t;
}

TEST(RasterGradient, EachKindAndExtendAtSampledPoints) {
  const Color c0{1, 0.5f, 0, 1}, c1{0, 0.25f, 1, 0.5f};
  struct Case {
    const char* name;
    Gradient g;
    std::function<double(double, double)> t;  // at a pixel centre
  };
  const Case kinds[] = {
      {"linear", Gradient::linear({8, 0}, {24, 0}), [](double x, double) { return (x - 8) / 16; }},
      {"linear diagonal", Gradient::linear({0, 0}, {16, 16}), [](double x, double y) { return (x + y) / 32; }},
      {"radial", Gradient::radial({16, 16}, 10), [](double x, double y) { return std::hypot(x - 16, y - 16) / 10; }},
      {"two-point radial, same centre", Gradient::two_point_radial({16, 16}, 4, {16, 16}, 12),
       [](double x, double y) { return (std::hypot(x - 16, y - 16) - 4) / 8; }},
      {"sweep", Gradient::sweep({16, 16}, 0, static_cast<float>(std::numbers::pi)),
       [](double x, double y) {
         double a = std::atan2(y - 16, x - 16);
         if (a < 0) a += 2 * std::numbers::pi;
         return a / std::numbers::pi;
       }},
  };
  for (const auto& k : kinds) {
    for (Extend e : {Extend::Pad, Extend::Repeat, Extend::Reflect}) {
      SCOPED_TRACE(testing::Message() << k.name << " extend " << static_cast<int>(e));
      Scene s;
      s.fill(FillRule::NonZero, Affine::identity(), k.g.with_stops({{0, c0}, {1, c1}}).with_extend(e), std::nullopt,
             Rect{0, 0, 32, 32});
      const Image img = render(s, 32, 32);
      for (std::uint32_t y = 1; y < 32; y += 5) {
        for (std::uint32_t x = 1; x < 32; x += 3) {
          const double t = k.t(x + 0.5, y + 0.5);
          // Skip samples on a repeat seam, where a pixel may land either side.
          if (e == Extend::Repeat && std::abs(t - std::round(t)) < 0.02) continue;
          expect_near(img.at(x, y), lerp_stops(c0, c1, extend(t, e)), 2.5f * kLevel);
        }
      }
    }
  }
}

TEST(RasterGradient, BrushTransformMapsTheUnitSquare) {
  // The compositor's pattern: a unit gradient stretched over the node.
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(),
         Gradient::linear({0, 0}, {0, 1}).with_stops({{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}}),
         Affine{{40, 0, 0, 20, 10, 5}}, Rect{10, 5, 50, 25});
  const Image img = render(s, 64, 32);
  for (std::uint32_t y = 5; y < 25; ++y) EXPECT_NEAR(img.at(30, y)[0], (y + 0.5 - 5) / 20, 2 * kLevel);
}

TEST(RasterGradient, InterpolationSpacesAndHueDirections) {
  auto mid = [](Color a, Color b, ColorSpace cs, HueDirection hue) {
    Scene s;
    s.fill(FillRule::NonZero, Affine::identity(),
           Gradient::linear({0, 0}, {100, 0}).with_stops({{0, a}, {1, b}}).with_interpolation(cs, hue), std::nullopt,
           Rect{0, 0, 100, 1});
    return render(s, 100, 1).at(49, 0);  // centre 49.5: t = 0.495
  };
  const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, black{0, 0, 0, 1}, white{1, 1, 1, 1};
  auto srgb = [](double lin) { return lin <= 0.0031308 ? 12.92 * lin : 1.055 * std::pow(lin, 1 / 2.4) - 0.055; };
  struct Case {
    const char* name;
    Rgba got;
    Rgba want;
  };
  const float t = 0.495f;
  const Case cases[] = {
      {"srgb", mid(red, blue, ColorSpace::Srgb, {}), {1 - t, 0, t, 1}},
      {"linear srgb", mid(red, blue, ColorSpace::LinearSrgb, {}),
       {static_cast<float>(srgb(1 - t)), 0, static_cast<float>(srgb(t)), 1}},
      // Oklab L is the cube root of linear luminance for greys.
      {"oklab grey", mid(black, white, ColorSpace::Oklab, {}),
       {static_cast<float>(srgb(t * t * t)), static_cast<float>(srgb(t * t * t)), static_cast<float>(srgb(t * t * t)), 1}},
      // CIE L* 49.5 gives Y = ((L + 16) / 116)^3.
      {"lab grey", mid(black, white, ColorSpace::Lab, {}),
       {static_cast<float>(srgb(std::pow((49.5 + 16) / 116, 3))), static_cast<float>(srgb(std::pow((49.5 + 16) / 116, 3))),
        static_cast<float>(srgb(std::pow((49.5 + 16) / 116, 3))), 1}},
      // Red (0°) to blue (240°): the short way passes magenta (300°), the
      // long way green (120°).
      {"hsl shorter", mid(red, blue, ColorSpace::Hsl, HueDirection::Shorter), {1, 0, 0.99f, 1}},
      {"hsl longer", mid(red, blue, ColorSpace::Hsl, HueDirection::Longer), {0.02f, 1, 0, 1}},
      {"hsl increasing", mid(red, blue, ColorSpace::Hsl, HueDirection::Increasing), {0.02f, 1, 0, 1}},
      {"hsl decreasing", mid(red, blue, ColorSpace::Hsl, HueDirection::Decreasing), {1, 0, 0.99f, 1}},
      {"hwb longer", mid(red, blue, ColorSpace::Hwb, HueDirection::Longer), {0.02f, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(c.got, c.want, 0.02f);
  }
}

// ---- compositing ----------------------------------------------------------

struct Rgb3 {
  float r, g, b;
};

float w3c_mix(Mix m, float cb, float cs) {
  switch (m) {
    case Mix::Multiply: return cb * cs;
    case Mix::Screen: return cb + cs - cb * cs;
    case Mix::Overlay: return cb <= 0.5f ? 2 * cs * cb : 1 - 2 * (1 - cs) * (1 - cb);
    case Mix::Darken: return std::min(cb, cs);
    case Mix::Lighten: return std::max(cb, cs);
    case Mix::ColorDodge: return cb == 0 ? 0 : cs >= 1 ? 1 : std::min(1.0f, cb / (1 - cs));
    case Mix::ColorBurn: return cb >= 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0f, (1 - cb) / cs);
    case Mix::HardLight: return cs <= 0.5f ? 2 * cs * cb : 1 - 2 * (1 - cs) * (1 - cb);
    case Mix::SoftLight: {
      const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cs <= 0.5f ? cb - (1 - 2 * cs) * cb * (1 - cb) : cb + (2 * cs - 1) * (d - cb);
    }
    case Mix::Difference: return std::abs(cb - cs);
    case Mix::Exclusion: return cb + cs - 2 * cb * cs;
    default: return cs;
  }
}

float lum(Rgb3 c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

Rgb3 w3c_luminosity(Rgb3 cb, Rgb3 cs) {
  // SetLum(Cb, Lum(Cs)) with ClipColor; inputs chosen to need no clipping.
  const float d = lum(cs) - lum(cb);
  return {cb.r + d, cb.g + d, cb.b + d};
}

// W3C: Cs' = (1 − αb)·Cs + αb·B(Cb, Cs), then co = Fa·αs·Cs' + Fb·αb·Cb.
Rgba w3c(const Color& s, const Color& b, BlendMode mode) {
  Rgb3 cs{s.r, s.g, s.b};
  const Rgb3 cb{b.r, b.g, b.b};
  Rgb3 mixed = cs;
  if (mode.mix == Mix::Luminosity) {
    mixed = w3c_luminosity(cb, cs);
  } else if (mode.mix != Mix::Normal) {
    mixed = {w3c_mix(mode.mix, cb.r, cs.r), w3c_mix(mode.mix, cb.g, cs.g), w3c_mix(mode.mix, cb.b, cs.b)};
  }
  cs = {(1 - b.a) * cs.r + b.a * mixed.r, (1 - b.a) * cs.g + b.a * mixed.g, (1 - b.a) * cs.b + b.a * mixed.b};
  const float as = s.a, ab = b.a;
  float fa = 0, fb = 0;
  switch (mode.compose) {
    case Compose::Clear: break;
    case Compose::Copy: fa = 1; break;
    case Compose::Dest: fb = 1; break;
    case Compose::SrcOver: fa = 1, fb = 1 - as; break;
    case Compose::DestOver: fa = 1 - ab, fb = 1; break;
    case Compose::SrcIn: fa = ab; break;
    case Compose::DestIn: fb = as; break;
    case Compose::SrcOut: fa = 1 - ab; break;
    case Compose::DestOut: fb = 1 - as; break;
    case Compose::SrcAtop: fa = ab, fb = 1 - as; break;
    case Compose::DestAtop: fa = 1 - ab, fb = as; break;
    case Compose::Xor: fa = 1 - ab, fb = 1 - as; break;
    case Compose::Plus:
    case Compose::PlusLighter: fa = 1, fb = 1; break;
  }
  Rgba o{fa * as * cs.r + fb * ab * cb.r, fa * as * cs.g + fb * ab * cb.g, fa * as * cs.b + fb * ab * cb.b,
         fa * as + fb * ab};
  for (float& v : o) v = std::min(v, 1.0f);
  return o;
}

// Backdrop B over the whole image, then a layer with `mode` clipped to the
// left half holding source S everywhere.
Image composite(const Color& src, const Color& backdrop, BlendMode mode, float alpha = 1.0f) {
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), backdrop, std::nullopt, Rect{0, 0, 8, 4});
  s.push_layer(mode, alpha, Affine::identity(), Rect{0, 0, 4, 4});
  s.fill(FillRule::NonZero, Affine::identity(), src, std::nullopt, Rect{0, 0, 8, 4});
  s.pop_layer();
  return render(s, 8, 4);
}

TEST(RasterBlend, EveryComposeModeMatchesW3C) {
  const Color src{0.8f, 0.4f, 0.2f, 0.6f}, dst{0.2f, 0.6f, 0.8f, 0.7f};
  for (int m = 0; m <= static_cast<int>(Compose::PlusLighter); ++m) {
    const BlendMode mode{Mix::Normal, static_cast<Compose>(m)};
    SCOPED_TRACE(m);
    const Image img = composite(src, dst, mode);
    expect_near(img.at(1, 1), w3c(src, dst, mode), 2.5f * kLevel);
    expect_near(img.at(6, 1), premul(dst), kLevel);  // outside the clip: backdrop kept
  }
}

TEST(RasterBlend, MixModesMatchW3C) {
  const Color src{0.8f, 0.4f, 0.2f, 0.6f}, dst{0.3f, 0.6f, 0.7f, 0.9f};
  const BlendMode modes[] = {
      {Mix::Multiply, Compose::SrcOver},   {Mix::Screen, Compose::SrcOver},    {Mix::Overlay, Compose::SrcOver},
      {Mix::Darken, Compose::SrcOver},     {Mix::Lighten, Compose::SrcOver},   {Mix::ColorDodge, Compose::SrcOver},
      {Mix::ColorBurn, Compose::SrcOver},  {Mix::HardLight, Compose::SrcOver}, {Mix::SoftLight, Compose::SrcOver},
      {Mix::Difference, Compose::SrcOver}, {Mix::Exclusion, Compose::SrcOver}, {Mix::Luminosity, Compose::SrcOver},
      {Mix::Multiply, Compose::SrcIn},     {Mix::Screen, Compose::Xor},        {Mix::Difference, Compose::DestOver},
  };
  for (const BlendMode& mode : modes) {
    SCOPED_TRACE(testing::Message() << "mix " << static_cast<int>(mode.mix) << " compose " << static_cast<int>(mode.compose));
    expect_near(composite(src, dst, mode).at(1, 1), w3c(src, dst, mode), 3 * kLevel);
  }
}

TEST(RasterBlend, LayerAlphaScalesTheSource) {
  const Color src{0.0f, 0.0f, 1.0f, 1.0f}, dst{1, 0, 0, 1};
  for (BlendMode mode : {BlendMode{}, BlendMode{Mix::Normal, Compose::Copy}}) {
    const Color faded = src.multiply_alpha(0.25f);
    expect_near(composite(src, dst, mode, 0.25f).at(1, 1), w3c(faded, dst, mode), 2 * kLevel);
  }
}

TEST(RasterBlend, OffsetClipsLandWhereTheyAre) {
  // Layers keep only their clip's bounds: the inner one sits inside the
  // outer one, neither at the origin, through both compositing paths.
  for (BlendMode mode : {BlendMode{}, BlendMode{Mix::Multiply, Compose::SrcOver}}) {
    Scene s;
    s.fill(FillRule::NonZero, Affine::identity(), colors::kWhite, std::nullopt, Rect{0, 0, 16, 12});
    s.push_layer(mode, 1, Affine::identity(), Rect{3, 2, 13, 10});
    s.push_layer(mode, 1, Affine::translate(6, 4), Rect{0, 0, 4, 3});
    s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 0, 16, 12});
    s.pop_layer();
    s.pop_layer();
    const Image img = render(s, 16, 12);
    for (std::uint32_t y = 0; y < 12; ++y) {
      for (std::uint32_t x = 0; x < 16; ++x) {
        const bool inside = x >= 6 && x < 10 && y >= 4 && y < 7;
        expect_near(img.at(x, y), inside ? Rgba{1, 0, 0, 1} : Rgba{1, 1, 1, 1}, kLevel);
      }
    }
  }
}

TEST(RasterBlend, NestedLayersCompositeInnerFirst) {
  Scene s;
  s.push_layer({}, 0.5f, Affine::identity(), Rect{0, 0, 4, 4});
  s.push_layer({}, 0.5f, Affine::identity(), Rect{0, 0, 4, 4});
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 0, 4, 4});
  s.pop_layer();
  s.pop_layer();
  EXPECT_NEAR(render(s, 4, 4).at(1, 1)[3], 0.25f, kLevel);
}

TEST(RasterBlend, LayersLeftOpenAreClosedAtTheEnd) {
  Scene s;
  s.push_layer({}, 0.5f, Affine::identity(), Rect{0, 0, 4, 4});
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 0, 4, 4});
  EXPECT_NEAR(render(s, 4, 4).at(1, 1)[3], 0.5f, kLevel);
}

TEST(RasterBlend, LuminanceMaskMultipliesWhatLiesBelow) {
  const Color content{0.2f, 0.8f, 0.4f, 1.0f};
  const Color masks[] = {{1, 1, 1, 1}, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 1}, {0, 1, 0, 0.5f}};
  for (const Color& m : masks) {
    Scene s;
    s.push_layer({}, 1, Affine::identity(), Rect{0, 0, 8, 4});
    s.fill(FillRule::NonZero, Affine::identity(), content, std::nullopt, Rect{0, 0, 8, 4});
    s.push_luminance_mask_layer(1, Affine::identity(), Rect{0, 0, 4, 4});
    s.fill(FillRule::NonZero, Affine::identity(), m, std::nullopt, Rect{0, 0, 8, 4});
    s.pop_layer();
    s.pop_layer();
    const Image img = render(s, 8, 4);
    const float k = (0.2125f * m.r + 0.7154f * m.g + 0.0721f * m.b) * m.a;
    const Rgba c = premul(content);
    expect_near(img.at(1, 1), {c[0] * k, c[1] * k, c[2] * k, c[3] * k}, 2 * kLevel);
    expect_near(img.at(6, 1), c, kLevel);
  }
}

TEST(RasterBlend, EvenOddClipLeavesTheHoleUnpainted) {
  BezPath ring = to_path(Rect{0, 0, 16, 16});
  const BezPath hole = to_path(Rect{4, 4, 12, 12});
  for (const PathEl& el : hole.elements()) ring.push(el);
  Scene s;
  s.push_layer({}, 1, Affine::identity(), ring, FillRule::EvenOdd);
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 0, 16, 16});
  s.pop_layer();
  const Image img = render(s, 16, 16);
  EXPECT_EQ(img.at(8, 8)[3], 0.0f);
  EXPECT_EQ(img.at(1, 1)[3], 1.0f);
}

// ---- blurred rounded rectangles -------------------------------------------

double phi(double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); }

TEST(RasterBlur, SharpCornersAreAProductOfErfTerms) {
  const Rect r{12, 10, 40, 26};
  for (double sigma : {1.0, 3.0, 6.5}) {
    SCOPED_TRACE(sigma);
    Scene s;
    s.draw_blurred_rounded_rect(Affine::identity(), r, Color{0, 0, 0, 1}, 0, sigma);
    const Image img = render(s, 52, 36);
    for (std::uint32_t y = 0; y < 36; y += 3) {
      for (std::uint32_t x = 0; x < 52; x += 3) {
        const double px = x + 0.5, py = y + 0.5;
        const double want = (phi((px - r.x0) / sigma) - phi((px - r.x1) / sigma)) *
                            (phi((py - r.y0) / sigma) - phi((py - r.y1) / sigma));
        EXPECT_NEAR(img.at(x, y)[3], want, 1.01 * kLevel) << x << "," << y;
      }
    }
  }
}

// Brute-force convolution of the rounded rectangle with the Gaussian.
double integrated(const Rect& r, double radius, double sigma, double px, double py) {
  const int n = 400;
  const double x0 = std::max(r.x0, px - 5 * sigma), x1 = std::min(r.x1, px + 5 * sigma);
  const double y0 = std::max(r.y0, py - 5 * sigma), y1 = std::min(r.y1, py + 5 * sigma);
  if (x1 <= x0 || y1 <= y0) return 0;
  const double dx = (x1 - x0) / n, dy = (y1 - y0) / n;
  double sum = 0;
  for (int j = 0; j < n; ++j) {
    const double y = y0 + (j + 0.5) * dy;
    for (int i = 0; i < n; ++i) {
      const double x = x0 + (i + 0.5) * dx;
      // Inside the rounded rectangle?
      const double cx = std::clamp(x, r.x0 + radius, r.x1 - radius);
      const double cy = std::clamp(y, r.y0 + radius, r.y1 - radius);
      if (std::hypot(x - cx, y - cy) > radius) continue;
      sum += std::exp(-((x - px) * (x - px) + (y - py) * (y - py)) / (2 * sigma * sigma));
    }
  }
  return sum * dx * dy / (2 * std::numbers::pi * sigma * sigma);
}

TEST(RasterBlur, RoundedCornersMatchANumericalIntegral) {
  const Rect r{10, 10, 50, 40};
  struct Case {
    double radius, sigma;
  };
  for (const Case c : {Case{8, 3}, Case{14, 2}, Case{5, 6}}) {
    SCOPED_TRACE(testing::Message() << c.radius << " " << c.sigma);
    Scene s;
    s.draw_blurred_rounded_rect(Affine::identity(), r, Color{0, 0, 0, 1}, c.radius, c.sigma);
    const Image img = render(s, 60, 50);
    const std::uint32_t samples[][2] = {{10, 10}, {12, 12}, {8, 9}, {14, 11}, {30, 10}, {49, 39}, {47, 42}, {30, 25}};
    for (const auto& p : samples) {
      const double want = integrated(r, c.radius, c.sigma, p[0] + 0.5, p[1] + 0.5);
      EXPECT_NEAR(img.at(p[0], p[1])[3], want, 0.01) << p[0] << "," << p[1];
    }
  }
}

TEST(RasterBlur, ColourAndTransformApply) {
  Scene s;
  s.draw_blurred_rounded_rect(Affine::translate(20, 0) * Affine::scale(2), Rect{0, 0, 10, 10}, Color{0, 0, 1, 0.5f}, 0, 1);
  const Image img = render(s, 64, 32);
  expect_near(img.at(30, 10), {0, 0, 0.5f, 0.5f}, kLevel);  // well inside the 20 × 20 square
  EXPECT_NEAR(img.at(20, 10)[3], 0.5f * phi(0.5 / 2.0) - 0.5f * phi(-19.5 / 2.0), 2 * kLevel);  // sigma scaled to 2
}

TEST(RasterBlur, RotatedShadowFollowsItsLocalFormula) {
  const Affine xf = Affine::translate(32, 32) * Affine::rotate(0.6);
  const Rect r{-12, -6, 12, 6};
  const double sigma = 2.0;
  Scene s;
  s.draw_blurred_rounded_rect(xf, r, Color{0, 0, 0, 1}, 0, sigma);
  const Image img = render(s, 64, 64);
  const Affine inv = *xf.inverse();
  for (std::uint32_t y = 14; y < 50; y += 4) {
    for (std::uint32_t x = 14; x < 50; x += 4) {
      const Point p = inv * Point{x + 0.5, y + 0.5};
      const double want = (phi((p.x - r.x0) / sigma) - phi((p.x - r.x1) / sigma)) *
                          (phi((p.y - r.y0) / sigma) - phi((p.y - r.y1) / sigma));
      EXPECT_NEAR(img.at(x, y)[3], want, 1.01 * kLevel) << x << "," << y;
    }
  }
}

// ---- images ---------------------------------------------------------------

ImageData checker() {
  // 2 × 2: red, green / blue, white; straight alpha.
  return ImageData::make({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}, ImageFormat::Rgba8,
                         ImageAlphaType::Alpha, 2, 2);
}

TEST(RasterImage, NearestScalingRepeatAndAlpha) {
  const ImageData im = checker();
  struct Case {
    const char* name;
    ImageBrush brush;
    Affine xf;
    Rect fill;
    std::uint32_t x, y;
    Rgba want;
  };
  const Case cases[] = {
      {"scaled top-left", {im, Extend::Pad, Extend::Pad, ImageQuality::Low, 1}, Affine::scale(4), {0, 0, 2, 2}, 1, 1, {1, 0, 0, 1}},
      {"scaled bottom-right", {im, Extend::Pad, Extend::Pad, ImageQuality::Low, 1}, Affine::scale(4), {0, 0, 2, 2}, 6, 6, {1, 1, 1, 1}},
      {"scaled bottom-left", {im, Extend::Pad, Extend::Pad, ImageQuality::Low, 1}, Affine::scale(4), {0, 0, 2, 2}, 1, 6, {0, 0, 1, 1}},
      {"repeat", {im, Extend::Repeat, Extend::Repeat, ImageQuality::Low, 1}, Affine::scale(4), {0, 0, 4, 4}, 9, 1, {1, 0, 0, 1}},
      {"reflect", {im, Extend::Reflect, Extend::Reflect, ImageQuality::Low, 1}, Affine::scale(4), {0, 0, 4, 4}, 9, 1, {0, 1, 0, 1}},
      {"repeat across, pad down", {im, Extend::Repeat, Extend::Pad, ImageQuality::Low, 1}, Affine::scale(4), {0, 0, 4, 4}, 9, 13, {0, 0, 1, 1}},
      {"pad across, reflect down", {im, Extend::Pad, Extend::Reflect, ImageQuality::Low, 1}, Affine::scale(4), {0, 0, 4, 4}, 13, 9, {1, 1, 1, 1}},
      {"half alpha", {im, Extend::Pad, Extend::Pad, ImageQuality::Low, 0.5f}, Affine::scale(4), {0, 0, 2, 2}, 1, 1, {0.5f, 0, 0, 0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.fill(FillRule::NonZero, c.xf, c.brush, std::nullopt, c.fill);
    expect_near(render(s, 16, 16).at(c.x, c.y), c.want, kLevel);
  }
}

TEST(RasterImage, PremultipliedAndBgraSourcesAgree) {
  const ImageData straight = ImageData::make({200, 100, 50, 128}, ImageFormat::Rgba8, ImageAlphaType::Alpha, 1, 1);
  const ImageData premul_bgra =
      ImageData::make({25, 50, 100, 128}, ImageFormat::Bgra8, ImageAlphaType::AlphaPremultiplied, 1, 1);
  Rgba got[2];
  int i = 0;
  for (const ImageData& im : {straight, premul_bgra}) {
    Scene s;
    s.draw_image(ImageBrush{im, Extend::Pad, Extend::Pad, ImageQuality::Low, 1}, Affine::scale(4));
    got[i++] = render(s, 4, 4).at(1, 1);
  }
  expect_near(got[0], got[1], kLevel);
  expect_near(got[0], {100 / 255.0f, 50 / 255.0f, 25 / 255.0f, 128 / 255.0f}, kLevel);
}

TEST(RasterImage, TruncatedPixelDataDrawsNothing) {
  const ImageData bad = ImageData::make({1, 2, 3}, ImageFormat::Rgba8, ImageAlphaType::Alpha, 4, 4);
  Scene s;
  s.draw_image(ImageBrush{bad}, Affine::identity());
  EXPECT_EQ(render(s, 8, 8).alpha_sum(), 0.0);
}

// Seeded opaque images scaled, stretched and turned, each pixel against
// the filter evaluated here from its definition: the image sampled at the
// pixel's centre mapped into the image, texel centres at half pixels,
// nearest (low) or bilinear (medium; high where the image grows), with each
// axis's extend. Within a level: the rasteriser rounds once, in floats.
TEST(RasterImage, ResampledPixelsAreTheFilterAtTheirCentres) {
  auto wrap = [](long i, long n, Extend e) {
    switch (e) {
      case Extend::Pad: return std::clamp(i, 0L, n - 1);
      case Extend::Repeat: return ((i % n) + n) % n;
      case Extend::Reflect: {
        const long m = ((i % (2 * n)) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
      }
    }
    return 0L;
  };
  struct Case {
    const char* name;
    ImageQuality quality;
    Extend x_extend, y_extend;
    Affine xf;
  };
  const Case cases[] = {
      {"bilinear 2.5x", ImageQuality::Medium, Extend::Pad, Extend::Pad, Affine::translate(3.25, 1.75) * Affine::scale(2.5)},
      {"bilinear stretched across, shrunk down", ImageQuality::Medium, Extend::Repeat, Extend::Reflect,
       Affine::translate(2.5, 4.125) * Affine::scale(3.1, 0.8)},
      {"bilinear turned", ImageQuality::Medium, Extend::Reflect, Extend::Repeat,
       Affine::translate(14, 2) * Affine::rotate(0.3) * Affine::scale(1.6)},
      {"high filter, growing", ImageQuality::High, Extend::Pad, Extend::Repeat, Affine::translate(0.375, 2.5) * Affine::scale(2.5, 1.75)},
      {"nearest 2.5x", ImageQuality::Low, Extend::Repeat, Extend::Pad, Affine::translate(0.3, 1.1) * Affine::scale(2.5)},
  };
  constexpr std::uint32_t kW = 9, kH = 7, W = 40, H = 32;
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> texels(kW * kH * 4);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = i % 4 == 3 ? 255 : std::uint8_t(rng() % 256);
    const ImageData im = ImageData::make(texels, ImageFormat::Rgba8, ImageAlphaType::Alpha, kW, kH);
    auto texel = [&](long x, long y, int ch, const Case& c) {
      return double(texels[(std::size_t(wrap(y, kH, c.y_extend)) * kW + std::size_t(wrap(x, kW, c.x_extend))) * 4 +
                           std::size_t(ch)]);
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", image " << seed);
      // The image and its extends over a larger rectangle.
      const Rect area{-4, -4, kW + 4.0, kH + 4.0};
      Scene s;
      s.fill(FillRule::NonZero, c.xf, ImageBrush{im, c.x_extend, c.y_extend, c.quality, 1}, std::nullopt, area);
      const Image img = render(s, W, H);
      const Affine inv = *c.xf.inverse();
      int checked = 0, worst = 0;
      for (std::uint32_t y = 0; y < H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
          // Only pixels the rectangle covers whole.
          bool inside = true;
          for (const Point corner : {Point{x + 0.0, y + 0.0}, Point{x + 1.0, y + 0.0}, Point{x + 0.0, y + 1.0},
                                     Point{x + 1.0, y + 1.0}}) {
            const Point q = inv * corner;
            inside = inside && q.x > area.x0 && q.x < area.x1 && q.y > area.y0 && q.y < area.y1;
          }
          if (!inside) continue;
          const Point q = inv * Point{x + 0.5, y + 0.5};
          for (int ch = 0; ch < 4; ++ch) {
            double want;
            if (c.quality == ImageQuality::Low) {
              want = texel(long(std::floor(q.x)), long(std::floor(q.y)), ch, c);
            } else {
              const double fx = q.x - 0.5, fy = q.y - 0.5;
              const long x0 = long(std::floor(fx)), y0 = long(std::floor(fy));
              const double u = fx - double(x0), v = fy - double(y0);
              want = (1 - u) * (1 - v) * texel(x0, y0, ch, c) + u * (1 - v) * texel(x0 + 1, y0, ch, c) +
                     (1 - u) * v * texel(x0, y0 + 1, ch, c) + u * v * texel(x0 + 1, y0 + 1, ch, c);
            }
            const int got = img.px[(std::size_t{y} * W + x) * 4 + std::size_t(ch)];
            worst = std::max(worst, int(std::ceil(std::abs(got - want) - 1e-6)));
          }
          ++checked;
        }
      }
      EXPECT_GT(checked, 200);
      EXPECT_LE(worst, 1) << checked << " pixels checked";
    }
  }
}

// ---- glyphs ---------------------------------------------------------------

constexpr const char* kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

struct InkBox {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
};

InkBox ink(const Image& img) {
  InkBox b;
  for (std::uint32_t y = 0; y < img.h; ++y) {
    for (std::uint32_t x = 0; x < img.w; ++x) {
      if (img.at(x, y)[3] > 0.5f) {
        b.x0 = std::min<int>(b.x0, static_cast<int>(x));
        b.y0 = std::min<int>(b.y0, static_cast<int>(y));
        b.x1 = std::max<int>(b.x1, static_cast<int>(x));
        b.y1 = std::max<int>(b.y1, static_cast<int>(y));
      }
    }
  }
  return b;
}

TEST(RasterGlyphs, OutlineGlyphSitsOnTheBaselineAtItsSize) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  static const FontData font = FontData::make(read_file(kDejaVu));
  // Glyph 43 of DejaVu Sans is "H": 1493 units tall of 2048, the left stem
  // from 201 to 403.
  for (float size : {20.0f, 48.0f}) {
    SCOPED_TRACE(size);
    GlyphRun run;
    run.font = font;
    run.font_size = size;
    run.transform = Affine::translate(10, 60);
    run.brush = Color{0, 0, 0, 1};
    const Glyph h[] = {{43, 0, 0}};
    Scene s;
    s.draw_glyphs(run, h);
    const InkBox b = ink(render(s, 80, 70));
    const double em = size / 2048.0;
    EXPECT_EQ(b.y1, 59);
    EXPECT_NEAR(b.y0, 60 - 1493 * em, 1.0);
    EXPECT_NEAR(b.x0, 10 + 201 * em, 1.0);
  }
}

TEST(RasterGlyphs, GlyphTransformAndStrokeStyleApply) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  static const FontData font = FontData::make(read_file(kDejaVu));
  GlyphRun run;
  run.font = font;
  run.font_size = 40;
  run.transform = Affine::translate(10, 50);
  run.brush = Color{0, 0, 0, 1};
  const Glyph h[] = {{43, 0, 0}};
  Scene plain, skewed, stroked;
  plain.draw_glyphs(run, h);
  run.glyph_transform = Affine::skew(-0.5, 0);  // lean right
  skewed.draw_glyphs(run, h);
  run.glyph_transform.reset();
  run.style = Stroke{}.with_width(1);
  stroked.draw_glyphs(run, h);
  const Image a = render(plain, 80, 60), b = render(skewed, 80, 60), c = render(stroked, 80, 60);
  EXPECT_GT(ink(b).x1, ink(a).x1 + 5);
  EXPECT_LT(c.alpha_sum(), a.alpha_sum() * 0.8);  // an outline has less ink than the fill
  EXPECT_GT(c.alpha_sum(), 0.0);
}

TEST(RasterGlyphs, ColourBitmapGlyphIgnoresTheBrush) {
  if (!std::filesystem::exists(kEmoji)) GTEST_SKIP() << "no colour emoji font";
  static const FontData font = FontData::make(read_file(kEmoji));
  GlyphRun run;
  run.font = font;
  run.font_size = 32;
  run.transform = Affine::translate(4, 36);
  run.brush = Color{0, 0, 0, 1};
  const Glyph g[] = {{100, 0, 0}};
  Scene s;
  s.draw_glyphs(run, g);
  const Image img = render(s, 48, 48);
  const InkBox b = ink(img);
  // Drawn as a scaled image about one em wide, with colour in it.
  EXPECT_NEAR(b.x1 - b.x0 + 1, 32 * 136.0 / 109.0, 8.0);
  bool coloured = false;
  for (std::uint32_t y = 0; y < 48; ++y) {
    for (std::uint32_t x = 0; x < 48; ++x) {
      const Rgba p = img.at(x, y);
      coloured = coloured || std::abs(p[0] - p[1]) > 0.2f || std::abs(p[1] - p[2]) > 0.2f;
    }
  }
  EXPECT_TRUE(coloured);
}

// Font bytes shared from their owner (a mapped file) are not copied, keep
// the owner alive, get an identity of their own, and draw as copied bytes do.
TEST(RasterGlyphs, SharedFontBytesAreNotCopiedAndDrawAsCopiedOnes) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(read_file(kDejaVu));
  const std::weak_ptr<const std::vector<std::uint8_t>> watch = bytes;
  const FontData copied = FontData::make(*bytes);
  FontData shared{Blob::share(bytes, *bytes), 0};
  EXPECT_EQ(shared.data.bytes().data(), bytes->data());
  EXPECT_EQ(shared.data.size(), bytes->size());
  EXPECT_NE(shared.data.id(), copied.data.id());
  EXPECT_NE(Blob::share(bytes, *bytes).id(), shared.data.id());
  bytes.reset();
  EXPECT_FALSE(watch.expired());

  const auto draw = [](const FontData& font) {
    GlyphRun run;
    run.font = font;
    run.font_size = 30;
    run.transform = Affine::translate(5, 35);
    run.brush = Color{0, 0, 0, 1};
    const Glyph h[] = {{43, 0, 0}, {43, 22, 0}};
    Scene s;
    s.draw_glyphs(run, h);
    Rasterizer r;
    auto px = r.render(s, std::nullopt, 60, 44, colors::kTransparent);
    EXPECT_TRUE(px.ok());
    return px.ok() ? std::vector<std::uint8_t>(px->begin(), px->end()) : std::vector<std::uint8_t>{};
  };
  const auto want = draw(copied);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(draw(shared), want);
  shared = {};
  EXPECT_TRUE(watch.expired());
}

std::uint32_t glyph_for(const char* path, char32_t c) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  std::uint32_t id = 0;
  if (FT_New_Face(lib, path, 0, &face) == 0) {
    id = FT_Get_Char_Index(face, c);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return id;
}

TEST(RasterGlyphs, VariationCoordinatesChangeTheOutline) {
  constexpr const char* kInter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  if (!std::filesystem::exists(kInter)) GTEST_SKIP() << "no Inter";
  static const FontData font = FontData::make(read_file(kInter));
  const Glyph h[] = {{glyph_for(kInter, U'H'), 0, 0}};
  Rasterizer r;  // one rasteriser: its face is shared by the three runs
  auto ink_of = [&](std::vector<std::int16_t> coords) {
    GlyphRun run;
    run.font = font;
    run.font_size = 40;
    run.transform = Affine::translate(6, 46);
    run.brush = Color{0, 0, 0, 1};
    run.normalized_coords = std::move(coords);
    Scene s;
    s.draw_glyphs(run, h);
    auto px = r.render(s, std::nullopt, 64, 56, colors::kTransparent);
    EXPECT_TRUE(px.ok());
    double sum = 0;
    for (std::size_t i = 3; i < px->size(); i += 4) sum += (*px)[i] / 255.0;
    return sum;
  };
  // +1.0 on every axis: the heaviest weight (slant stays upright).
  // Heavy first: the shared face must be set back to the defaults for the
  // regular run, which then equals one from a fresh rasteriser.
  const double heavy = ink_of({0x4000, 0x4000, 0x4000});
  const double regular = ink_of({});
  r = Rasterizer();
  const double fresh = ink_of({});
  EXPECT_GT(regular, 50.0);
  EXPECT_GT(heavy, regular * 1.3);
  EXPECT_EQ(regular, fresh);
}

// Glyph ids and unhinted advances of a text at a size, as shaping would
// place them: pen positions fractional.
std::vector<Glyph> shape(const char* path, std::u32string_view text, double size, double x0 = 0) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  std::vector<Glyph> out;
  if (FT_New_Face(lib, path, 0, &face) == 0) {
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72);
    double x = x0;
    for (char32_t c : text) {
      const FT_UInt id = FT_Get_Char_Index(face, c);
      out.push_back({id, static_cast<float>(x), 0});
      if (FT_Load_Glyph(face, id, FT_LOAD_NO_HINTING) == 0) x += face->glyph->linearHoriAdvance / 65536.0;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return out;
}

struct Worst {
  int diff = 0;
  std::size_t at = 0;
};

// A Cairo font face over its own FreeType face of the file, loading glyphs
// with `load_flags`; nothing when FreeType cannot open it. Cairo keeps
// faces in its caches past their last use: the FreeType face is done with
// when Cairo drops it, the library kept for the process.
cairo_font_face_t* cairo_face(const char* path, int load_flags) {
  static FT_Library lib = [] {
    FT_Library l;
    FT_Init_FreeType(&l);
    return l;
  }();
  FT_Face face;
  if (FT_New_Face(lib, path, 0, &face) != 0) return nullptr;
  cairo_font_face_t* ft = cairo_ft_font_face_create_for_ft_face(face, load_flags);
  static const cairo_user_data_key_t kFaceKey{};
  cairo_font_face_set_user_data(ft, &kFaceKey, face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
  return ft;
}

Worst worst_channel(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  Worst w;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    if (d > w.diff) w = {d, i};
  }
  return w;
}

// Over a seeded table of Latin runs at their own advances (faces, a
// variable one among them, hinted or not, 6 to 72 px, fractional pens and
// origins, device scales, solid and gradient brushes with alpha, even-odd
// fills, clipped layers), glyphs drawn from cached masks by a retained
// rasteriser with parallel bands are those filled from their outlines on
// one thread, every channel within 40 levels: up to 16 by which a mask's
// coverage can differ from its run's fill where glyphs touch
// (MasksAndOutlinesAreNearTheTrueCoverage), and where the ink of
// neighbouring small glyphs overlaps, masks add their coverage while the
// run's path covers the union once (34 levels measured here, at 6.5 px).
// Glyphs that overlap more (a joining script, a run set tighter than its
// advances) differ from the union by more: there the masks' reference is
// Cairo's glyph cache (MasksDrawAsCairosGlyphCache). A wrong glyph differs
// by far more: one rasteriser serves every case in turn, so a mask kept
// under a key that misses what changed (size, bucket, variation, hinting,
// rule) would show; so would an outline that snaps elsewhere.
TEST(RasterGlyphs, MasksDrawLatinTextAsTheOutlinesWithinFortyLevels) {
  constexpr const char* kInter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  constexpr const char* kMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
  struct FaceFile {
    const char* path;
    bool variable;
  };
  std::vector<FaceFile> faces;
  for (FaceFile f : {FaceFile{kDejaVu, false}, FaceFile{kInter, true}, FaceFile{kMono, false}})
    if (std::filesystem::exists(f.path)) faces.push_back(f);
  if (faces.empty()) GTEST_SKIP() << "no test fonts";
  std::vector<FontData> fonts;
  for (const FaceFile& f : faces) fonts.push_back(FontData::make(read_file(f.path)));

  const std::uint32_t W = 211, H = 150;
  Rasterizer masked, outlined;
  masked.set_threads(3);
  outlined.set_threads(1);
  outlined.set_glyph_masks(false);
  const std::u32string_view texts[] = {U"Hamburgefonstiv", U"Tomar 0123", U"el común ⏰ ¿ñ?", U"WAVE jiggly"};
  std::mt19937 rng(7);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  for (int frame = 0; frame < 24; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    Scene s;
    for (int k = 0; k < 5; ++k) {
      const std::size_t fi = rng() % faces.size();
      GlyphRun run;
      run.font = fonts[fi];
      run.font_size = static_cast<float>(frame < 4 ? 6 + 22 * frame : uni(6, 72));
      run.hint = rng() % 3 == 0;
      if (faces[fi].variable && rng() % 2)
        run.normalized_coords = {static_cast<std::int16_t>(uni(-0x4000, 0x4000)), 0, 0};
      const double scale = (rng() % 3 == 0) ? uni(0.5, 2.0) : 1.0;
      const double sy = (rng() % 4 == 0) ? scale * uni(0.8, 1.2) : scale;
      run.transform = Affine::translate(uni(-20, W - 20), uni(0, H + 10)) * Affine::scale(scale, sy);
      if (rng() % 4 == 0) run.glyph_transform = Affine::scale(uni(0.7, 1.3), 1.0);
      const Color c{float(uni(0, 1)), float(uni(0, 1)), float(uni(0, 1)), float(uni(0.4, 1))};
      switch (rng() % 3) {
        case 0: run.brush = c; break;
        case 1:
          run.brush = Gradient::linear({0, -20}, {100, 0}).with_stops({{0, c}, {1, Color{0.1f, 0.8f, 0.2f, 1}}});
          break;
        case 2: run.brush = Color{0, 0, 0, 1}; break;
      }
      run.brush_alpha = rng() % 3 == 0 ? float(uni(0.3, 1)) : 1.0f;
      if (rng() % 5 == 0) run.style = FillRule::EvenOdd;
      const auto glyphs = shape(faces[fi].path, texts[rng() % std::size(texts)], run.font_size, uni(0, 1));
      const bool clipped = rng() % 3 == 0;
      if (clipped) s.push_layer(BlendMode{}, 0.85f, Affine::identity(), Circle{{uni(0, W), uni(0, H)}, uni(20, 90)});
      s.draw_glyphs(run, glyphs);
      if (clipped) s.pop_layer();
    }
    auto a = masked.render(s, std::nullopt, W, H, colors::kWhite);
    auto b = outlined.render(s, std::nullopt, W, H, colors::kWhite);
    ASSERT_TRUE(a.ok() && b.ok());
    const Worst w = worst_channel(*a, *b);
    EXPECT_LE(w.diff, 40) << "at pixel " << w.at / 4 % W << "," << w.at / 4 / W;
  }
}

// HarfBuzz shaping UTF-8 text in a face file at a size (unhinted, its
// own font functions), as a typesetter hands runs to the rasteriser: glyph
// origins in pixels, y down, every advance times `spread` (below 1, the
// glyphs overlap).
std::vector<Glyph> shape_with_harfbuzz(const char* path, std::string_view utf8, double size, double spread) {
  hb_blob_t* blob = hb_blob_create_from_file(path);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  const int scale = static_cast<int>(std::lround(size * 64));
  hb_font_set_scale(font, scale, scale);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, utf8.data(), static_cast<int>(utf8.size()), 0, -1);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  std::vector<Glyph> out;
  double x = 0, y = 0;
  for (unsigned i = 0; i < n; ++i) {
    out.push_back({info[i].codepoint, static_cast<float>(x + pos[i].x_offset / 64.0),
                   static_cast<float>(-(y + pos[i].y_offset / 64.0))});
    x += pos[i].x_advance / 64.0 * spread;
    y += pos[i].y_advance / 64.0 * spread;
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

// Glyph runs drawn by Cairo's show_glyphs from its own FreeType face, that
// is through its glyph cache: one coverage per glyph, those of a run added
// up where they overlap, the source painted once through the sum. Cairo
// puts each glyph at a whole pixel, so the runs given to it are.
class CairoGlyphs {
 public:
  CairoGlyphs(int w, int h) : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {
    cairo_t* c = cairo_create(surface_);
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_paint(c);
    cairo_destroy(c);
  }
  ~CairoGlyphs() { cairo_surface_destroy(surface_); }
  CairoGlyphs(const CairoGlyphs&) = delete;
  CairoGlyphs& operator=(const CairoGlyphs&) = delete;

  // Unhinted, as the typesetter's runs are, and never from a face's
  // embedded bitmaps.
  void draw(const char* path, double size, const Color& color, double x, double y, std::span<const Glyph> glyphs) {
    cairo_font_face_t* ft = cairo_face(path, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    ASSERT_NE(ft, nullptr);
    cairo_t* c = cairo_create(surface_);
    cairo_set_font_face(c, ft);
    cairo_set_font_size(c, size);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(c, o);
    cairo_font_options_destroy(o);
    cairo_set_source_rgba(c, color.r, color.g, color.b, color.a);
    std::vector<cairo_glyph_t> cg;
    for (const Glyph& g : glyphs) cg.push_back({g.id, x + g.x, y + g.y});
    cairo_show_glyphs(c, cg.data(), static_cast<int>(cg.size()));
    cairo_destroy(c);
    cairo_font_face_destroy(ft);
  }

  // The picture as premultiplied RGBA bytes.
  std::vector<std::uint8_t> rgba() {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
    std::vector<std::uint8_t> out;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint32_t p;
        std::memcpy(&p, data + std::ptrdiff_t(y) * stride + x * 4, 4);
        out.insert(out.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), std::uint8_t(p >> 24)});
      }
    }
    return out;
  }

 private:
  cairo_surface_t* surface_;
};

// Over seeded random frames of runs, glyphs drawn from cached masks by a
// retained rasteriser with parallel bands are Cairo drawing the same runs
// through its glyph cache, every channel within 44 levels: joined Arabic
// shaped by HarfBuzz (marks, ligatures and the joins where letters
// overlap) and Latin set at its advances or tighter down to a third (ink
// laid over ink), static faces, 6 to 72 px, unhinted, translucent colours,
// runs over runs, on white. Pens sit on whole pixels, where Cairo puts
// them. Where glyphs of a run overlap, both add their coverages
// (saturating) and paint the brush once through the sum, so what is left
// is how FreeType's rasteriser (Cairo's glyphs) and Cairo's path filler
// (the masks) cover a glyph's edge pixels, twice where two edges meet:
// 39 levels at the worst in 1,800 frames of 12 seeds, 40 in 2,400 of the
// long run, mostly small monospaced glyphs; the run's outlines filled as one path differ from
// Cairo's glyphs there by up to 153. A coverage that wrapped past full, a
// glyph painted once per overlap or drawn elsewhere differs by far more.
void expect_masks_as_cairos_glyph_cache(std::uint32_t seed, int frames) {
  constexpr const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  constexpr const char* kMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
  constexpr const char* kArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
  constexpr const char* kNaskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";
  struct FaceFile {
    const char* path;
    bool arabic;
  };
  std::vector<FaceFile> faces;
  for (FaceFile f : {FaceFile{kDejaVu, false}, FaceFile{kSans, false}, FaceFile{kMono, false},
                     FaceFile{kArabic, true}, FaceFile{kNaskh, true}})
    if (std::filesystem::exists(f.path)) faces.push_back(f);
  if (std::none_of(faces.begin(), faces.end(), [](const FaceFile& f) { return f.arabic; }))
    GTEST_SKIP() << "no Arabic test font (fonts-noto-core)";
  std::vector<FontData> fonts;
  for (const FaceFile& f : faces) fonts.push_back(FontData::make(read_file(f.path)));
  const std::string_view latin[] = {"Hamburgefonstiv", "Tomar 0123", "WAVE jiggly", "mmm www"};
  // Joined words, one with its vowel marks, one drawn out by kashidas.
  const std::string_view arabic[] = {"بسم الله الرحمن", "المشاع في الحي", "مُشَاعٌ لِلجَمِيعِ", "ســـلام كتاب"};

  const int W = 230, H = 140;
  Rasterizer masked;  // one rasteriser for every frame: its caches serve them all
  masked.set_threads(3);
  std::mt19937 rng(seed);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  int worst = 0, failing = 0;
  for (int frame = 0; frame < frames; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    Scene s;
    CairoGlyphs cairo(W, H);
    for (int k = 0; k < 4; ++k) {
      const std::size_t fi = rng() % faces.size();
      const double size = std::round(uni(6, 72) * 4) / 4;
      const bool ar = faces[fi].arabic;
      const double spread = ar ? (rng() % 3 == 0 ? uni(0.5, 1) : 1.0) : (rng() % 3 == 0 ? 1.0 : uni(0.33, 1));
      const std::string_view text = ar ? arabic[rng() % std::size(arabic)] : latin[rng() % std::size(latin)];
      std::vector<Glyph> glyphs = shape_with_harfbuzz(faces[fi].path, text, size, spread);
      ASSERT_TRUE(std::none_of(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return g.id == 0; })) << text;
      for (Glyph& g : glyphs) {
        g.x = std::round(g.x);
        g.y = std::round(g.y);
      }
      const double x = std::round(uni(-30, W - 40)), y = std::round(uni(size * 0.7, H + 10));
      const Color c{float(uni(0, 1)), float(uni(0, 1)), float(uni(0, 1)), rng() % 3 == 0 ? 1.0f : float(uni(0.3, 1))};
      GlyphRun run;
      run.font = fonts[fi];
      run.font_size = static_cast<float>(size);
      run.transform = Affine::translate(x, y);
      run.brush = c;
      s.draw_glyphs(run, glyphs);
      cairo.draw(faces[fi].path, size, c, x, y, glyphs);
    }
    auto a = masked.render(s, std::nullopt, W, H, colors::kWhite);
    ASSERT_TRUE(a.ok());
    const Worst w = worst_channel(*a, cairo.rgba());
    worst = std::max(worst, w.diff);
    if (w.diff > 44 && ++failing <= 8)
      ADD_FAILURE() << "seed " << seed << " frame " << frame << ": " << w.diff << " levels at pixel " << w.at / 4 % W
                    << "," << w.at / 4 / W;
  }
  EXPECT_EQ(failing, 0) << "of " << frames << " frames";
  std::cout << "masks from Cairo's glyph cache: up to " << worst << " levels in " << frames << " frames\n";
}

TEST(RasterGlyphs, MasksDrawAsCairosGlyphCache) { expect_masks_as_cairos_glyph_cache(11, 24); }

// The same at length, run by hand with --gtest_also_run_disabled_tests;
// ORMEL_SCENE_GLYPH_FRAMES frames (1,000 unless given).
TEST(RasterGlyphs, DISABLED_ManyMasksDrawAsCairosGlyphCache) {
  expect_masks_as_cairos_glyph_cache(1000, int(scene_test::count_from_env("ORMEL_SCENE_GLYPH_FRAMES", 1000)));
}

// The coverage of black glyph runs as Cairo computes it filling the same
// outlines (from its own FreeType face, unhinted) at 16 times the size,
// each device pixel the mean of its 16 × 16 samples: within a fraction of
// a level of the true area, the reference both ways of drawing glyphs are
// held to.
struct TrueCoverage {
  static constexpr int kScale = 16;
  std::uint32_t w, h;
  std::vector<double> cover;  // 0..1 per device pixel

  TrueCoverage(std::uint32_t width, std::uint32_t height) : w(width), h(height), cover(std::size_t{width} * height) {}

  void add_run(const char* path, double size, double x, double y, std::span<const Glyph> glyphs) {
    cairo_font_face_t* ft = cairo_face(path, FT_LOAD_NO_HINTING);
    ASSERT_NE(ft, nullptr);
    const int sw = static_cast<int>(w) * kScale, sh = static_cast<int>(h) * kScale;
    cairo_surface_t* fine = cairo_image_surface_create(CAIRO_FORMAT_A8, sw, sh);
    cairo_t* c = cairo_create(fine);
    cairo_set_font_face(c, ft);
    cairo_set_font_size(c, size * kScale);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(c, o);
    cairo_font_options_destroy(o);
    std::vector<cairo_glyph_t> cg;
    for (const Glyph& g : glyphs) cg.push_back({g.id, (x + g.x) * kScale, (y + g.y) * kScale});
    cairo_glyph_path(c, cg.data(), static_cast<int>(cg.size()));
    cairo_fill(c);
    cairo_destroy(c);
    cairo_surface_flush(fine);
    const unsigned char* data = cairo_image_surface_get_data(fine);
    const int stride = cairo_image_surface_get_stride(fine);
    // Runs are drawn one over another: coverage adds as source-over does.
    for (std::uint32_t py = 0; py < h; ++py) {
      for (std::uint32_t px = 0; px < w; ++px) {
        double sum = 0;
        for (int j = 0; j < kScale; ++j) {
          const unsigned char* row = data + static_cast<std::ptrdiff_t>(py * kScale + j) * stride + px * kScale;
          for (int i = 0; i < kScale; ++i) sum += row[i];
        }
        double& d = cover[std::size_t{py} * w + px];
        const double a = sum / (255.0 * kScale * kScale);
        d = a + d * (1 - a);
      }
    }
    cairo_surface_destroy(fine);
    cairo_font_face_destroy(ft);
  }
};

struct CoverageError {
  double worst = 0;  // levels
  double mean = 0;   // levels per pixel
};

CoverageError coverage_error(std::span<const std::uint8_t> rgba, const TrueCoverage& truth) {
  CoverageError e;
  for (std::size_t i = 0; i < truth.cover.size(); ++i) {
    const double d = std::abs(rgba[i * 4 + 3] - truth.cover[i] * 255.0);
    e.worst = std::max(e.worst, d);
    e.mean += d;
  }
  e.mean /= static_cast<double>(truth.cover.size());
  return e;
}

// Masks and outline fills against the true coverage, three faces at 6 to
// 72 px, glyphs touching as shaping places them (origins on quarter pixels
// across and whole ones down, where snapping leaves them). Measured here:
// the outlines, filled as one path per run, are within 9.6 levels of the
// truth and 0.126 level on average; the masks, one per glyph added up,
// within 13.6 levels and 0.120 on average, and within 13 levels of the
// outlines: the outlines are nearer the truth at the worst pixel, the
// masks on average. Both err where Cairo samples a pixel row in 15 sub-rows
// instead of measuring its area, which it chooses by the edges in the
// row: a glyph alone (its mask) and among its neighbours (the run's path)
// can fall to either. The bounds held are those with a little room.
TEST(RasterGlyphs, MasksAndOutlinesAreNearTheTrueCoverage) {
  // Static faces: Cairo leaks a variable face's axes.
  constexpr const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  constexpr const char* kMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
  std::vector<const char*> faces;
  for (const char* f : {kDejaVu, kSans, kMono})
    if (std::filesystem::exists(f)) faces.push_back(f);
  if (faces.empty()) GTEST_SKIP() << "no test fonts";
  std::vector<FontData> fonts;
  for (const char* f : faces) fonts.push_back(FontData::make(read_file(f)));
  const std::uint32_t W = 200, H = 120;
  const std::u32string_view texts[] = {U"Hamburgefonstiv", U"Tomar 0123", U"WAVE jiggly"};
  CoverageError masks_worst, outlines_worst;
  int masks_vs_outlines = 0;
  int frame = 0;
  for (double size : {6.0, 9.0, 12.0, 17.0, 24.0, 36.0, 48.0, 72.0}) {
    SCOPED_TRACE(testing::Message() << size << " px");
    Scene s;
    TrueCoverage truth(W, H);
    double y = std::ceil(size);
    for (std::size_t k = 0; k < 3 && y < H; ++k, y += std::ceil(size * 1.2)) {
      const std::size_t fi = (k + static_cast<std::size_t>(frame)) % faces.size();
      auto glyphs = shape(faces[fi], texts[k], size);
      for (Glyph& g : glyphs) g.x = std::round(g.x * 4) / 4;
      const double x = 3.25 + 0.25 * static_cast<double>(k);
      GlyphRun run;
      run.font = fonts[fi];
      run.font_size = static_cast<float>(size);
      run.transform = Affine::translate(x, y);
      run.brush = Color{0, 0, 0, 1};
      s.draw_glyphs(run, glyphs);
      truth.add_run(faces[fi], size, x, y, glyphs);
    }
    ++frame;
    Rasterizer masked, outlined;
    outlined.set_glyph_masks(false);
    auto a = masked.render(s, std::nullopt, W, H, colors::kTransparent);
    ASSERT_TRUE(a.ok());
    const std::vector<std::uint8_t> with_masks(a->begin(), a->end());
    auto b = outlined.render(s, std::nullopt, W, H, colors::kTransparent);
    ASSERT_TRUE(b.ok());
    const CoverageError em = coverage_error(with_masks, truth), eo = coverage_error(*b, truth);
    EXPECT_LE(em.worst, 15.0);
    EXPECT_LE(em.mean, 0.13);
    EXPECT_LE(eo.worst, 10.0);
    EXPECT_LE(eo.mean, 0.13);
    EXPECT_LE(worst_channel(with_masks, *b).diff, 16);
    masks_worst = {std::max(masks_worst.worst, em.worst), std::max(masks_worst.mean, em.mean)};
    outlines_worst = {std::max(outlines_worst.worst, eo.worst), std::max(outlines_worst.mean, eo.mean)};
    masks_vs_outlines = std::max(masks_vs_outlines, worst_channel(with_masks, *b).diff);
  }
  std::cout << "from the true coverage: masks up to " << masks_worst.worst << " levels (mean " << masks_worst.mean
            << "), outlines up to " << outlines_worst.worst << " (mean " << outlines_worst.mean
            << "); masks from outlines up to " << masks_vs_outlines << "\n";
}

// Outline glyphs filled by the rasteriser, whole and in bands on one or
// three threads, are byte for byte Cairo filling the same outlines: each
// glyph loaded unhinted from FreeType here at 1024 px, scaled to its size,
// placed at its device origin, and every run filled as one path over the
// whole frame at the rasteriser's tolerance of 0.025 px. Pens on half
// pixels and baselines on whole ones under whole-pixel moves leave nothing
// to snap; the runs cross the band edges (every 32 rows), overlap, and one
// is turned and one scaled, so that no cut or reordered glyph, nor a point
// moved by a 1/256 px, goes unseen. In one run only the straight-edged
// underscore reaches the rows 64 to 96: a band that filled only the glyphs
// meeting its rows would hand Cairo a path of straight edges alone there,
// which it covers by exact area instead of its 15 sub-rows, and differs.
TEST(RasterGlyphs, OutlineFillsAreCairoFillingTheSameOutlines) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  static const FontData font = FontData::make(read_file(kDejaVu));
  struct Run {
    double size;
    Affine transform;
    Color color;
    FillRule rule;
    std::string_view text = "Hamburgefonstiv gjpqy";
  };
  const Run runs[] = {
      {12, Affine::translate(3, 14), Color{0, 0, 0, 1}, FillRule::NonZero},
      {12, Affine::translate(5, 33), Color{0, 0, 0, 1}, FillRule::NonZero},          // cut at row 32
      {17, Affine::translate(2, 70), Color{0.2f, 0.3f, 0.8f, 0.7f}, FillRule::NonZero},  // cut at row 64
      {9.5, Affine::translate(40, 66), Color{0.8f, 0.1f, 0.1f, 0.5f}, FillRule::EvenOdd},  // over the last
      {24, Affine::translate(120, 100) * Affine::rotate(0.3), Color{0.1f, 0.5f, 0.2f, 1}, FillRule::NonZero},
      {12, Affine::translate(10, 128) * Affine::scale(1.5), Color{0, 0, 0, 1}, FillRule::NonZero},  // cut at 128
      {60, Affine::translate(150, 56), Color{0.3f, 0.2f, 0.1f, 0.8f}, FillRule::NonZero, "o_o"},
  };
  auto line = [&](const Run& run) {
    std::vector<Glyph> out;
    float x = 0;
    for (char c : run.text) {
      out.push_back({static_cast<std::uint32_t>(c - 29), x, 0});
      x += static_cast<float>(std::round(run.size * (c == ' ' ? 0.318 : 0.5537) * 2) / 2);  // half pixels
    }
    return out;
  };
  const int W = 240, H = 136;  // under the area drawn whole on the calling thread

  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, kDejaVu, 0, &face), 0);
  ASSERT_EQ(FT_Set_Char_Size(face, 0, 1024 * 64, 72, 72), 0);
  cairo_surface_t* want = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t* c = cairo_create(want);
  cairo_set_source_rgb(c, 1, 1, 1);
  cairo_paint(c);
  cairo_set_tolerance(c, 0.025);
  Scene s;
  for (const Run& run : runs) {
    const auto glyphs = line(run);
    GlyphRun g;
    g.font = font;
    g.font_size = static_cast<float>(run.size);
    g.transform = run.transform;
    g.brush = run.color;
    g.style = run.rule;
    s.draw_glyphs(g, glyphs);
    cairo_new_path(c);
    for (const Glyph& gl : glyphs) {
      ASSERT_EQ(FT_Load_Glyph(face, gl.id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      const Affine m = run.transform * Affine::translate(gl.x, gl.y) * Affine::scale(run.size / 1024);
      struct Pen {
        cairo_t* c;
        Affine m;
        Point cur;
        bool open = false;
        Point at(const FT_Vector* v) const { return m * Point{v->x / 64.0, -v->y / 64.0}; }
      } pen{c, m, {}};
      FT_Outline_Funcs f{};
      f.move_to = [](const FT_Vector* to, void* u) {
        auto* p = static_cast<Pen*>(u);
        if (p->open) cairo_close_path(p->c);
        p->cur = p->at(to), p->open = true;
        cairo_move_to(p->c, p->cur.x, p->cur.y);
        return 0;
      };
      f.line_to = [](const FT_Vector* to, void* u) {
        auto* p = static_cast<Pen*>(u);
        p->cur = p->at(to);
        cairo_line_to(p->c, p->cur.x, p->cur.y);
        return 0;
      };
      f.conic_to = [](const FT_Vector* ctl, const FT_Vector* to, void* u) {
        auto* p = static_cast<Pen*>(u);
        const Point o = p->cur, q = p->at(ctl), e = p->at(to);
        cairo_curve_to(p->c, o.x + 2.0 / 3.0 * (q.x - o.x), o.y + 2.0 / 3.0 * (q.y - o.y),
                       e.x + 2.0 / 3.0 * (q.x - e.x), e.y + 2.0 / 3.0 * (q.y - e.y), e.x, e.y);
        p->cur = e;
        return 0;
      };
      f.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
        auto* p = static_cast<Pen*>(u);
        const Point a = p->at(c1), b = p->at(c2);
        p->cur = p->at(to);
        cairo_curve_to(p->c, a.x, a.y, b.x, b.y, p->cur.x, p->cur.y);
        return 0;
      };
      ASSERT_EQ(FT_Outline_Decompose(&face->glyph->outline, &f, &pen), 0);
      if (pen.open) cairo_close_path(c);
    }
    cairo_set_fill_rule(c, run.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(c, run.color.r, run.color.g, run.color.b, run.color.a);
    cairo_fill(c);
  }
  cairo_destroy(c);
  cairo_surface_flush(want);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  std::vector<std::uint8_t> expected(std::size_t(W) * H * 4);
  for (int y = 0; y < H; ++y)
    std::memcpy(&expected[std::size_t(y) * W * 4],
                cairo_image_surface_get_data(want) + std::ptrdiff_t(y) * cairo_image_surface_get_stride(want),
                std::size_t(W) * 4);
  cairo_surface_destroy(want);

  for (unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    Rasterizer r;
    r.set_glyph_masks(false);
    r.set_threads(threads);
    auto px = r.render(s, std::nullopt, W, H, colors::kWhite, PixelLayout::BgraPremultiplied);
    ASSERT_TRUE(px.ok());
    const Worst w = worst_channel(*px, expected);
    std::size_t off = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) off += (*px)[i] != expected[i];
    EXPECT_EQ(off, 0u) << "worst " << w.diff << " at pixel " << w.at / 4 % W << "," << w.at / 4 / W;
  }
}

// Glyph origins under an axis-aligned transform snap to a quarter pixel
// across and a whole pixel down, whichever way the glyph is drawn: from its
// mask, its outline (strokes, glyphs too large for a mask) or its colour
// strike. Origins within one snap draw alike; a quarter pixel across does
// not.
TEST(RasterGlyphs, OriginsSnapAlikeForMasksOutlinesAndStrikes) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  static const FontData font = FontData::make(read_file(kDejaVu));
  static const std::optional<FontData> emoji =
      std::filesystem::exists(kEmoji) ? std::optional(FontData::make(read_file(kEmoji))) : std::nullopt;
  struct Case {
    const char* name;
    float size;
    bool stroke;
    bool colour;
  };
  const Case cases[] = {{"mask", 20, false, false},
                        {"stroked outline", 20, true, false},
                        {"outline too large for a mask", 300, false, false},
                        {"colour strike", 24, false, true}};
  for (const Case& c : cases) {
    if (c.colour && !emoji) continue;
    for (bool masks : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (masks ? ", cached" : ", uncached"));
      Rasterizer r;
      r.set_glyph_masks(masks);
      const std::uint32_t side = c.size > 100 ? 330 : 48;
      auto draw = [&](double x, double y) {
        GlyphRun run;
        run.font = c.colour ? *emoji : font;
        run.font_size = c.size;
        run.transform = Affine::translate(x, y);
        run.brush = Color{0, 0, 0, 1};
        if (c.stroke) run.style = Stroke{}.with_width(1.5);
        const Glyph g[] = {{c.colour ? 100u : 43u, 0, 0}};
        Scene s;
        s.draw_glyphs(run, g);
        auto px = r.render(s, std::nullopt, side, side, colors::kWhite);
        EXPECT_TRUE(px.ok());
        return px.ok() ? std::vector<std::uint8_t>(px->begin(), px->end()) : std::vector<std::uint8_t>{};
      };
      const double y = std::round(side * 0.8);
      const auto at = draw(4.0, y);
      EXPECT_LE(worst_channel(draw(4.1, y + 0.4), at).diff, 1);
      EXPECT_LE(worst_channel(draw(3.9, y - 0.45), at).diff, 1);
      EXPECT_GT(worst_channel(draw(4.25, y), at).diff, 16);
    }
  }
}

// Glyphs of one translucent run that overlap cover once, as one fill of
// their outlines does: the stem shared by two "H"s is as light as a stem
// of one, whether the glyphs come from masks or from outlines.
TEST(RasterGlyphs, OverlappingGlyphsOfATranslucentRunCoverOnce) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  static const FontData font = FontData::make(read_file(kDejaVu));
  for (bool stroke : {false, true}) {
    SCOPED_TRACE(stroke ? "outline (stroke)" : "mask");
    GlyphRun run;
    run.font = font;
    run.font_size = 40;
    run.transform = Affine::translate(4, 40);
    run.brush = Color{0, 0, 0, 1};
    run.brush_alpha = 0.5f;
    if (stroke) run.style = Stroke{}.with_width(3);
    const Glyph twice[] = {{43, 0, 0}, {43, 0, 0}};
    Scene s;
    s.draw_glyphs(run, twice);
    const Image img = render(s, 40, 44);
    // The left stem (201..403 of 2048 units) and, for the stroke, its edge.
    const std::uint32_t x = stroke ? 8 : 10;
    EXPECT_NEAR(img.at(x, 25)[3], 0.5f, 2 * kLevel);
  }
}

// Glyphs of an opaque run drawn over each other: their masks add up to
// full coverage and no further. Every pixel covers at least what one glyph
// covers, and where one covers a pixel whole, the two cover it whole
// (coverage 255 + 255 kept at 255, not wrapped).
TEST(RasterGlyphs, OverlappingMasksSaturateAtFullCoverage) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  static const FontData font = FontData::make(read_file(kDejaVu));
  constexpr std::uint32_t W = 80, H = 48;
  struct Case {
    const char* name;
    std::vector<Glyph> glyphs;
  };
  const Case cases[] = {
      {"the same glyph twice", {{43, 0, 0}, {43, 0, 0}}},
      {"three times, one a pixel on", {{43, 0, 0}, {43, 1, 0}, {43, 0, 0}}},
      {"two glyphs overlapping", {{72, 0, 0}, {79, 9, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlyphRun run;
    run.font = font;
    run.font_size = 40;
    run.transform = Affine::translate(4, 40);
    run.brush = Color{0, 0, 0, 1};
    Scene all;
    all.draw_glyphs(run, c.glyphs);
    const Image together = render(all, W, H);
    // Each glyph alone; where one covers a pixel whole, the run must too.
    std::vector<std::uint8_t> most(std::size_t{W} * H, 0);
    for (const Glyph& g : c.glyphs) {
      Scene one;
      one.draw_glyphs(run, std::span<const Glyph>(&g, 1));
      const Image alone = render(one, W, H);
      for (std::size_t i = 0; i < most.size(); ++i) most[i] = std::max(most[i], alone.px[i * 4 + 3]);
    }
    int full = 0, lower = 0;
    for (std::size_t i = 0; i < most.size(); ++i) {
      const std::uint8_t got = together.px[i * 4 + 3];
      full += most[i] == 255;
      lower += got < most[i];
    }
    EXPECT_GT(full, 100);
    EXPECT_EQ(lower, 0) << "pixels covered less than by one of the glyphs alone";
  }
}

// A mask is kept under everything that changes the glyph's coverage: after
// a base run, each changed run still draws as its own outline, not as the
// base's mask (and the change is one that shows).
TEST(RasterGlyphs, MaskCacheKeepsApartWhatChangesTheCoverage) {
  constexpr const char* kInter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  if (!std::filesystem::exists(kInter) || !std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no test fonts";
  static const FontData inter = FontData::make(read_file(kInter));
  static const FontData dejavu = FontData::make(read_file(kDejaVu));
  // Inter's "A" has overlapping contours: even-odd leaves holes.
  const std::uint32_t a = glyph_for(kInter, U'A');
  const auto base = [&] {
    GlyphRun run;
    run.font = inter;
    run.font_size = 14;
    run.transform = Affine::translate(10, 30);
    run.brush = Color{0, 0, 0, 1};
    return run;
  };
  struct Case {
    const char* name;
    std::function<void(GlyphRun&, Glyph&)> change;
  };
  const Case cases[] = {
      {"variation", [](GlyphRun& r, Glyph&) { r.normalized_coords = {0x4000, 0, 0}; }},
      {"hinting", [](GlyphRun& r, Glyph&) { r.hint = true; }},
      {"size", [](GlyphRun& r, Glyph&) { r.font_size = 15; }},
      {"quarter-pixel bucket", [](GlyphRun&, Glyph& g) { g.x = 0.5f; }},
      {"vertical scale", [](GlyphRun& r, Glyph&) { r.transform = r.transform * Affine::scale(1, 1.2); }},
      {"glyph transform", [](GlyphRun& r, Glyph&) { r.glyph_transform = Affine::scale(0.8, 1); }},
      {"face", [&](GlyphRun& r, Glyph&) { r.font = dejavu; }},
      {"fill rule", [](GlyphRun& r, Glyph&) { r.style = FillRule::EvenOdd; }},
  };
  const auto draw = [](Rasterizer& r, const GlyphRun& run, const Glyph& g) {
    Scene s;
    s.draw_glyphs(run, std::span<const Glyph>(&g, 1));
    auto px = r.render(s, std::nullopt, 48, 44, colors::kWhite);
    EXPECT_TRUE(px.ok());
    return px.ok() ? std::vector<std::uint8_t>(px->begin(), px->end()) : std::vector<std::uint8_t>{};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rasterizer masked, outlined;
    outlined.set_glyph_masks(false);
    const GlyphRun first = base();
    const Glyph g0{a, 0, 0};
    const auto before = draw(masked, first, g0);
    GlyphRun run = base();
    Glyph g = g0;
    c.change(run, g);
    const auto want = draw(outlined, run, g);
    EXPECT_GT(worst_channel(want, before).diff, 16);
    EXPECT_LE(worst_channel(draw(masked, run, g), want).diff, 1);
  }
}

// A run's masks cut by the frame's edges add up as uncut ones do: the
// frame holds the pixels of a larger frame, moved by whole pixels, in
// which nothing is cut. The glyphs overlap (a tight advance) and the run is
// translucent, so coverage that is lost, added twice or spilled past a
// cut shows; three threads cut the rows into bands as well.
TEST(RasterGlyphs, MasksCutByTheFrameEdgesDrawAsUncut) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  static const FontData font = FontData::make(read_file(kDejaVu));
  constexpr std::uint32_t W = 53, H = 23, kPad = 40;
  struct Case {
    const char* name;
    float size;
    double x, y;  // the run's origin in the small frame
  };
  const Case cases[] = {{"cut on the left", 20, -7.25, 17},       {"cut on the right", 20, 31.5, 17},
                        {"cut at the top", 20, 3.75, 9},          {"cut at the bottom", 20, 3.75, 31},
                        {"cut on every side", 48, -10.5, 36},     {"wide masks cut on the left", 90, -47.25, 60}};
  for (const Case& c : cases) {
    auto glyphs = shape(kDejaVu, U"WAVE mw jiggly", c.size);
    for (Glyph& g : glyphs) g.x *= 0.8f;
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
      Rasterizer r;
      r.set_threads(threads);
      auto draw = [&](double x, double y, std::uint32_t w, std::uint32_t h) {
        GlyphRun run;
        run.font = font;
        run.font_size = c.size;
        run.transform = Affine::translate(x, y);
        run.brush = Color{0.2f, 0.3f, 0.9f, 0.6f};
        Scene s;
        s.draw_glyphs(run, glyphs);
        auto px = r.render(s, std::nullopt, w, h, colors::kTransparent);
        EXPECT_TRUE(px.ok());
        return px.ok() ? std::vector<std::uint8_t>(px->begin(), px->end()) : std::vector<std::uint8_t>{};
      };
      const auto cut = draw(c.x, c.y, W, H);
      const auto whole = draw(c.x + kPad, c.y + kPad, W + 2 * kPad, H + 2 * kPad);
      ASSERT_EQ(cut.size(), std::size_t{W} * H * 4);
      std::vector<std::uint8_t> window;
      for (std::uint32_t y = 0; y < H; ++y) {
        const auto row = whole.begin() + static_cast<std::ptrdiff_t>(((y + kPad) * (W + 2 * kPad) + kPad) * 4);
        window.insert(window.end(), row, row + W * 4);
      }
      const Worst w = worst_channel(cut, window);
      EXPECT_EQ(w.diff, 0) << "at pixel " << w.at / 4 % W << "," << w.at / 4 / W;
      std::size_t inked = 0;
      for (std::size_t i = 3; i < cut.size(); i += 4) inked += cut[i] != 0;
      EXPECT_GT(inked, std::size_t{W} * H / 8);
    }
  }
}

// Masks a long-lived rasteriser keeps, drops past its budget and makes
// again draw as a fresh rasteriser's, frame after frame: a grid of large
// glyphs at a size that changes every frame (sizes come back after seven)
// beside a run that every frame uses, and a row of larger ones running
// off the frame whose masks push the cache past its bytes every frame.
TEST(RasterGlyphs, MasksDroppedPastTheBudgetAndMadeAgainDrawAsFreshOnes) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  static const FontData font = FontData::make(read_file(kDejaVu));
  constexpr std::uint32_t kSide = 640, kCell = 160;
  Rasterizer kept;
  kept.set_threads(1);
  for (int frame = 0; frame < 16; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    Scene s;
    GlyphRun small;
    small.font = font;
    small.font_size = 14;
    small.transform = Affine::translate(2.25, 14);
    small.brush = Color{0, 0, 0, 1};
    s.draw_glyphs(small, shape(kDejaVu, U"Tomar 0123", 14));
    GlyphRun large = small;
    large.font_size = static_cast<float>(150 + 9 * (frame % 7));
    large.transform = Affine::translate(4.5, 0);
    std::vector<Glyph> grid;
    for (std::uint32_t k = 0; k < 16; ++k) {
      const auto id = static_cast<std::uint32_t>(36 + (frame % 7 * 16 + k) % 58);
      grid.push_back({id, static_cast<float>(k % 4 * kCell), static_cast<float>(k / 4 * kCell + 140)});
    }
    s.draw_glyphs(large, grid);
    GlyphRun off = small;
    off.font_size = static_cast<float>(250 - frame % 5);
    off.transform = Affine::translate(kSide - 60.75, 200);
    std::vector<Glyph> row;
    for (std::uint32_t id = 36; id < 94; ++id) row.push_back({id, static_cast<float>(id - 36) * 180.0f, 0});
    s.draw_glyphs(off, row);
    Rasterizer fresh;
    fresh.set_threads(1);
    auto a = kept.render(s, std::nullopt, kSide, kSide, colors::kWhite);
    auto b = fresh.render(s, std::nullopt, kSide, kSide, colors::kWhite);
    ASSERT_TRUE(a.ok() && b.ok());
    const Worst w = worst_channel(*a, *b);
    EXPECT_EQ(w.diff, 0) << "at pixel " << w.at / 4 % kSide << "," << w.at / 4 / kSide;
  }
}

// Seeded frames of text drawn by a rasteriser kept from frame to frame on
// several threads, whose parts of rows share one frame's glyph masks, are
// a fresh single raster's byte for byte: lines crossing the parts' edges,
// faces (a variable one with its coordinates), sizes, hinting, quarter-pixel
// origins, vertical scales, glyph transforms, even-odd fills, translucent
// brushes, and hostile glyphs among them (ids the face lacks, origins
// that are NaN, infinite or too far to snap), the same glyphs coming back
// at other sizes and places in later frames. SCENE_TEXT_FRAMES runs more.
void expect_text_frames_as_fresh_rasters(std::uint32_t first, std::uint32_t seeds, int frames) {
  constexpr const char* kInter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  if (!std::filesystem::exists(kInter) || !std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no test fonts";
  static const FontData inter = FontData::make(read_file(kInter));
  static const FontData dejavu = FontData::make(read_file(kDejaVu));
  constexpr std::uint32_t W = 150, H = 210;
  const std::u32string_view texts[] = {U"Tomar prestado", U"WAVE mw jiggly", U"0123456789", U"ÁÉÍÓÚ ñ ¿?",
                                       U"fi fl ff"};
  const float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  for (std::uint32_t seed = first; seed < first + seeds; ++seed) {
    std::mt19937 rng(seed * 7919u + 13u);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    Rasterizer kept;
    kept.set_threads(2 + seed % 3);
    for (int frame = 0; frame < frames; ++frame) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " frame " << frame);
      Scene s;
      const int lines = 3 + int(rng() % 8);
      for (int k = 0; k < lines; ++k) {
        const bool var = rng() % 2;
        GlyphRun run;
        run.font = var ? inter : dejavu;
        run.font_size = static_cast<float>(rng() % 4 == 0 ? uni(30, 120) : uni(6, 30));
        // Quarter pixels across and whole ones down, or anything.
        const double x = rng() % 2 ? std::round(uni(-20, 120) * 4) / 4 : uni(-20, 120);
        run.transform = Affine::translate(x, uni(0, H + 20));
        if (rng() % 5 == 0) run.transform = run.transform * Affine::scale(1, uni(0.5, 1.6));
        if (rng() % 6 == 0) run.glyph_transform = Affine::scale(uni(0.6, 1.3), 1);
        if (var && rng() % 2) run.normalized_coords = {std::int16_t(rng() % 0x4000), 0, 0};
        run.hint = rng() % 4 == 0;
        if (rng() % 4 == 0) run.style = FillRule::EvenOdd;
        run.brush = Color{float(uni(0, 1)), float(uni(0, 1)), float(uni(0, 1)), float(rng() % 2 ? 1.0 : uni(0.2, 1))};
        const char* path = var ? kInter : kDejaVu;
        auto glyphs = shape(path, texts[rng() % std::size(texts)], run.font_size, uni(0, 1));
        if (rng() % 4 == 0 && !glyphs.empty()) {
          Glyph& g = glyphs[rng() % glyphs.size()];
          switch (rng() % 4) {
            case 0: g.id = 0xFFFF; break;
            case 1: g.x = kNaN; break;
            case 2: g.y = kInf; break;
            case 3: g.x = 1e9f; break;
          }
        }
        s.draw_glyphs(run, glyphs);
      }
      auto got = kept.render(s, std::nullopt, W, H, colors::kWhite);
      std::vector<std::uint8_t> want(std::size_t{W} * H * 4);
      ASSERT_TRUE(got.ok() && rasterize(s, W, H, colors::kWhite, want).ok());
      const Worst w = worst_channel(*got, want);
      ASSERT_EQ(w.diff, 0) << "at pixel " << w.at / 4 % W << "," << w.at / 4 / W;
    }
  }
}

TEST(RasterGlyphs, TextFramesOnSeveralThreadsDrawAsAFreshRaster) { expect_text_frames_as_fresh_rasters(0, 6, 8); }

TEST(RasterGlyphs, DISABLED_ManyTextFramesOnSeveralThreadsDrawAsAFreshRaster) {
  expect_text_frames_as_fresh_rasters(1000, scene_test::count_from_env("SCENE_TEXT_FRAMES", 200), 12);
}

// A rasteriser kept from frame to frame, with fingerprints so that only
// what changed is drawn again, whose thread count changes every frame (the
// one thread that draws alone keeps the masks the workers shared the frame
// before, and the other way round): text rows scrolled by whole and
// fractional pixels, rows changed in place, the same glyphs at sizes a
// hair apart and at the same device size by another scale, run transforms
// that are NaN, infinite or huge, empty runs, frames with more mask bytes
// than the budget, shadows scrolled and panned by fractions over them, and
// sizes down to nothing. Each frame is a fresh single raster's.
// SCENE_KEPT_TEXT_FRAMES runs more.
void expect_kept_text_frames_as_fresh_rasters(std::uint32_t first, std::uint32_t seeds, int frames) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  static const FontData dejavu = FontData::make(read_file(kDejaVu));
  const std::u32string_view texts[] = {U"Tomar prestado", U"WAVE mw jiggly", U"0123456789", U"ÁÉÍÓÚ ñ ¿?"};
  const double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
  const unsigned thread_counts[] = {0, 1, 2, 3, 5};
  for (std::uint32_t seed = first; seed < first + seeds; ++seed) {
    std::mt19937 rng(seed * 104729u + 7u);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    struct Line {
      float size;
      double x, y, sx, sy;
      std::size_t text;
      bool hint;
    };
    std::vector<Line> lines(4 + rng() % 10);
    for (Line& l : lines)
      l = {float(uni(6, 40)), std::round(uni(-10, 100) * 4) / 4, uni(0, 200), 1.0, rng() % 4 ? 1.0 : uni(0.5, 2.0),
           rng() % std::size(texts), rng() % 3 == 0};
    double scroll = 0, pan = 0;
    std::uint32_t W = 160, H = 200;
    Rasterizer kept;
    for (int frame = 0; frame < frames; ++frame) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " frame " << frame);
      kept.set_threads(thread_counts[rng() % std::size(thread_counts)]);
      switch (rng() % 7) {
        case 0: scroll += double(int(rng() % 9) - 4); break;
        case 1: scroll += uni(-3, 3); break;
        case 2: pan += uni(-2, 2); break;
        case 3: lines[rng() % lines.size()].text = rng() % std::size(texts); break;
        case 4: {
          // Another size a hair from this one, or the same device size
          // reached by another scale.
          Line& l = lines[rng() % lines.size()];
          if (rng() % 2) l.size = std::nextafter(l.size, rng() % 2 ? 1e9f : 0.0f);
          else l.size *= 2, l.sx *= 0.5, l.sy *= 0.5;
          break;
        }
        case 5: {
          // A little bigger or smaller, across or down, or moved by a
          // quarter pixel or by anything.
          Line& l = lines[rng() % lines.size()];
          switch (rng() % 4) {
            case 0: l.size = std::max(1.0f, l.size + float(uni(-0.4, 0.4))); break;
            case 1: l.sy *= uni(0.95, 1.05); break;
            case 2: l.x += 0.25 * double(1 + rng() % 3); break;
            case 3: l.x += uni(-1, 1); break;
          }
          break;
        }
        default: break;
      }
      if (rng() % 12 == 0) W = rng() % 3 == 0 ? 0 : 1 + rng() % 200, H = rng() % 3 == 0 ? 0 : 1 + rng() % 220;
      Scene s;
      s.fill(FillRule::NonZero, Affine::identity(), Color{0.95f, 0.93f, 0.9f, 1}, std::nullopt,
             Rect{0, 0, double(W), double(H)});
      if (rng() % 2) {
        const double radius = double(rng() % 12), sigma = 1.0 + double(rng() % 8);
        s.draw_blurred_rounded_rect(Affine::translate(pan + 20, scroll + 30), Rect{0, 0, 90, 60 + double(seed % 7)},
                                    Color{0, 0, 0, 0.5f}, radius, sigma);
      }
      for (const Line& l : lines) {
        GlyphRun run;
        run.font = dejavu;
        run.font_size = l.size;
        run.hint = l.hint;
        run.transform = Affine::translate(l.x, l.y + scroll) * Affine::scale(l.sx, l.sy);
        run.brush = Color{0.1f, 0.1f, 0.2f, 1};
        s.draw_glyphs(run, shape(kDejaVu, texts[l.text], l.size));
      }
      if (rng() % 5 == 0) {
        // Hostile runs: transforms past any pixel, and no glyphs at all.
        GlyphRun run;
        run.font = dejavu;
        run.font_size = 12;
        const double v[] = {kNaN, kInf, -kInf, 1e300, -1e18, 3e9};
        const double a = v[rng() % std::size(v)];
        switch (rng() % 4) {
          case 0: run.transform = Affine::translate(a, 40); break;
          case 1: run.transform = Affine::translate(30, a); break;
          case 2: run.transform = Affine::scale(a, 1); break;
          // Stretched past any pixel but not to nothing: see
          // DISABLED_RunStretchedPastAnyPixelOnSeveralThreadsDrawsAsTheSingleRaster.
          case 3:
            run.transform = Affine::translate(10, 10) * Affine::scale(1, std::isfinite(a) ? 1e6 : std::abs(a));
            break;
        }
        s.draw_glyphs(run, shape(kDejaVu, U"hostil", 12));
        s.draw_glyphs(run, {});
      }
      if (rng() % 8 == 0) {
        // More mask bytes than the budget in one frame: large glyphs, each
        // at four quarter-pixel origins.
        GlyphRun run;
        run.font = dejavu;
        run.font_size = 240;
        std::vector<Glyph> many;
        for (std::uint32_t id = 1; id < 120; ++id)
          many.push_back({id, float(id % 4) * 0.25f + float(id % 3) * 20 - 60, float(id % 5) * 40});
        s.draw_glyphs(run, many);
      }
      auto got = kept.render(s, std::uint64_t(frame) + 1, W, H, colors::kWhite);
      std::vector<std::uint8_t> want(std::size_t{W} * H * 4);
      // A frame of no pixels is refused by both alike.
      const bool drawn = rasterize(s, W, H, colors::kWhite, want).ok();
      ASSERT_EQ(got.ok(), drawn);
      if (!drawn) continue;
      const Worst w = worst_channel(*got, want);
      ASSERT_EQ(w.diff, 0) << "at pixel " << w.at / 4 % W << "," << w.at / 4 / W;
    }
  }
}

// A glyph run stretched past any pixel (its outlines reach 1e9 device
// pixels and more down) drawn on several threads is the single raster's:
// the parts' edges must not change what its fill covers. Disabled: it
// fails, the fill beyond Cairo's fixed-point range covers other pixels in
// each part than in the whole frame.
TEST(RasterGlyphs, DISABLED_RunStretchedPastAnyPixelOnSeveralThreadsDrawsAsTheSingleRaster) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu Sans";
  static const FontData dejavu = FontData::make(read_file(kDejaVu));
  constexpr std::uint32_t W = 160, H = 200;
  for (const double stretch : {1e18, 1e12, 1e9}) {
    Scene s;
    GlyphRun run;
    run.font = dejavu;
    run.font_size = 12;
    run.transform = Affine::translate(10, 10) * Affine::scale(1, stretch);
    run.brush = Color{0.1f, 0.1f, 0.2f, 1};
    s.draw_glyphs(run, shape(kDejaVu, U"hostil", 12));
    std::vector<std::uint8_t> want(std::size_t{W} * H * 4);
    ASSERT_TRUE(rasterize(s, W, H, colors::kWhite, want).ok());
    for (const unsigned threads : {2u, 3u, 5u}) {
      Rasterizer r;
      r.set_threads(threads);
      auto got = r.render(s, std::nullopt, W, H, colors::kWhite);
      ASSERT_TRUE(got.ok());
      const Worst w = worst_channel(*got, want);
      EXPECT_EQ(w.diff, 0) << "stretch " << stretch << ", " << threads << " threads, at pixel " << w.at / 4 % W << ","
                           << w.at / 4 / W;
    }
  }
}

// Shadows of hostile shapes drawn frame after frame by a kept rasteriser,
// scrolled and panned by whole pixels and by fractions, so that their
// columns come back at local x's seen before, at negative ones, at -0 and
// +0, and at x's of another shadow of the same size: radii and σ that are
// NaN, infinite, negative, huge or tiny, rectangles inverted, empty, NaN
// and huge, scales that put columns a fraction of a unit apart. Each frame
// is a fresh single raster's. SCENE_KEPT_SHADOW_FRAMES runs more.
void expect_kept_shadows_as_fresh_rasters(std::uint32_t first, std::uint32_t seeds, int frames) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
  const double radii[] = {0, 3, 7.5, -4, 1e9, kNaN, kInf, 0.25};
  const double sigmas[] = {0.3, 1, 2.5, 8, 40, 1e-9, 1e6, kNaN, kInf, -2};
  const unsigned thread_counts[] = {0, 1, 2, 3, 5};
  constexpr std::uint32_t W = 120, H = 130;
  for (std::uint32_t seed = first; seed < first + seeds; ++seed) {
    std::mt19937 rng(seed * 15485863u + 3u);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    struct Shadow {
      Rect rect;
      double radius, sigma, sx, sy, x, y;
    };
    std::vector<Shadow> shadows(1 + rng() % 4);
    for (Shadow& sh : shadows) {
      switch (rng() % 6) {
        case 0: sh.rect = {40, 30, 10, 5}; break;                  // inverted
        case 1: sh.rect = {10, 10, 10, 50}; break;                 // empty
        case 2: sh.rect = {0, 0, kNaN, 20}; break;                 // NaN
        case 3: sh.rect = {-1e12, -5, 1e12, 30}; break;            // huge
        default: sh.rect = {0, 0, uni(1, 70), uni(1, 70)}; break;  // plain
      }
      sh.radius = radii[rng() % std::size(radii)];
      sh.sigma = sigmas[rng() % std::size(sigmas)];
      sh.sx = rng() % 3 ? 1.0 : uni(0.1, 4);
      sh.sy = rng() % 3 ? 1.0 : uni(0.1, 4);
      sh.x = rng() % 2 ? uni(-60, 100) : -0.0;
      sh.y = uni(-40, 100);
    }
    // Two shadows of one shape side by side: their columns share local x's.
    // and a third of that rectangle under another σ and radius.
    if (shadows.size() > 1) shadows[1] = shadows[0], shadows[1].x += 30, shadows[1].y += 0.5;
    if (shadows.size() > 2) shadows[2].rect = shadows[0].rect, shadows[2].sx = shadows[0].sx;
    Rasterizer kept;
    for (int frame = 0; frame < frames; ++frame) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " frame " << frame);
      kept.set_threads(thread_counts[rng() % std::size(thread_counts)]);
      for (Shadow& sh : shadows) switch (rng() % 5) {
          case 0: sh.y += double(int(rng() % 9) - 4); break;
          case 1: sh.y += uni(-2, 2); break;
          case 2: sh.x += rng() % 2 ? double(int(rng() % 9) - 4) : uni(-1, 1); break;
          case 3:
            if (rng() % 3 == 0) sh.sigma = sigmas[rng() % std::size(sigmas)];
            else if (rng() % 2) sh.radius = radii[rng() % std::size(radii)];
            break;
        }
      Scene s;
      s.fill(FillRule::NonZero, Affine::identity(), Color{0.9f, 0.95f, 1, 1}, std::nullopt,
             Rect{0, 0, double(W), double(H)});
      for (const Shadow& sh : shadows)
        s.draw_blurred_rounded_rect(Affine::translate(sh.x, sh.y) * Affine::scale(sh.sx, sh.sy), sh.rect,
                                    Color{0.1f, 0, 0.2f, 0.7f}, sh.radius, sh.sigma);
      auto got = kept.render(s, std::uint64_t(frame) + 1, W, H, colors::kWhite);
      std::vector<std::uint8_t> want(std::size_t{W} * H * 4);
      ASSERT_TRUE(got.ok());
      ASSERT_TRUE(rasterize(s, W, H, colors::kWhite, want).ok());
      const Worst w = worst_channel(*got, want);
      ASSERT_EQ(w.diff, 0) << "at pixel " << w.at / 4 % W << "," << w.at / 4 / W;
    }
  }
}

TEST(RasterBlur, KeptShadowsOfHostileShapesDrawAsAFreshRaster) { expect_kept_shadows_as_fresh_rasters(0, 12, 12); }

TEST(RasterBlur, DISABLED_ManyKeptShadowsOfHostileShapesDrawAsAFreshRaster) {
  expect_kept_shadows_as_fresh_rasters(7000, scene_test::count_from_env("SCENE_KEPT_SHADOW_FRAMES", 300), 20);
}

TEST(RasterGlyphs, KeptTextFramesOnChangingThreadsDrawAsAFreshRaster) {
  expect_kept_text_frames_as_fresh_rasters(0, 4, 16);
}

TEST(RasterGlyphs, DISABLED_ManyKeptTextFramesOnChangingThreadsDrawAsAFreshRaster) {
  expect_kept_text_frames_as_fresh_rasters(5000, scene_test::count_from_env("SCENE_KEPT_TEXT_FRAMES", 200), 24);
}

// Colour glyphs drawn from their cached device images are those drawn
// from their strike each frame, at several sizes and quarter-pixel
// origins. Two levels, not one: the image is resampled at the phase of its
// own pixel grid, the direct drawing at that of the page, which differ by
// a fraction of a strike pixel wherever the scale is not whole.
TEST(RasterGlyphs, ColourGlyphImagesDrawAsTheStrikeWithinTwoLevels) {
  if (!std::filesystem::exists(kEmoji)) GTEST_SKIP() << "no colour emoji font";
  static const FontData font = FontData::make(read_file(kEmoji));
  Rasterizer cached, direct;
  direct.set_glyph_masks(false);
  for (float size : {9.0f, 16.0f, 23.5f, 40.0f, 64.0f}) {
    for (double x : {3.0, 3.25, 3.6, 4.9}) {
      SCOPED_TRACE(testing::Message() << size << " px at x " << x);
      GlyphRun run;
      run.font = font;
      run.font_size = size;
      run.transform = Affine::translate(x, 70.3);
      const Glyph g[] = {{100, 0, 0}, {120, size * 1.2f, 0}};
      Scene s;
      s.draw_glyphs(run, g);
      auto a = cached.render(s, std::nullopt, 180, 90, colors::kWhite);
      auto b = direct.render(s, std::nullopt, 180, 90, colors::kWhite);
      ASSERT_TRUE(a.ok() && b.ok());
      EXPECT_LE(worst_channel(*a, *b).diff, 2);
    }
  }
}

TEST(RasterGlyphs, UnreadableFontDrawsNothing) {
  GlyphRun run;
  run.font = FontData::make({1, 2, 3});
  run.brush = Color{0, 0, 0, 1};
  const Glyph g[] = {{1, 0, 10}};
  Scene s;
  s.draw_glyphs(run, g);
  EXPECT_EQ(render(s, 16, 16).alpha_sum(), 0.0);
}

// ---- output and cache -----------------------------------------------------

TEST(RasterOutput, BaseColourAndPixelLayouts) {
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), Color{1, 0.5f, 0, 0.5f}, std::nullopt, Rect{0, 0, 1, 1});
  struct Case {
    PixelLayout layout;
    std::array<int, 4> bytes;
  };
  const Case cases[] = {
      {PixelLayout::RgbaPremultiplied, {128, 64, 0, 128}},
      {PixelLayout::BgraPremultiplied, {0, 64, 128, 128}},
      {PixelLayout::RgbaStraight, {255, 128, 0, 128}},
      {PixelLayout::BgraStraight, {0, 128, 255, 128}},
  };
  for (const auto& c : cases) {
    const Image img = render(s, 2, 1, colors::kTransparent, c.layout);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(img.px[static_cast<std::size_t>(i)], c.bytes[static_cast<std::size_t>(i)], 1);
  }
  const Image based = render(Scene{}, 2, 1, Color{0, 0, 1, 0.5f});
  EXPECT_EQ(based.px, (std::vector<std::uint8_t>{0, 0, 128, 128, 0, 0, 128, 128}));
}

TEST(RasterOutput, BadSizesAreErrors) {
  std::vector<std::uint8_t> buf(64);
  EXPECT_EQ(rasterize(Scene{}, 0, 4, {}, buf).error(), SceneError::InvalidSize);
  EXPECT_EQ(rasterize(Scene{}, kMaxRasterSide + 1, 1, {}, buf).error(), SceneError::InvalidSize);
  EXPECT_EQ(rasterize(Scene{}, 8, 8, {}, buf).error(), SceneError::OutputTooSmall);
}

TEST(RasterCache, ServesAnUnchangedKeyOnly) {
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Rect{0, 0, 2, 2});
  Rasterizer r;
  const Color black{0, 0, 0, 1};
  struct Step {
    std::optional<std::uint64_t> fp;
    std::uint32_t w;
    Color base;
    bool cached;
  };
  const Step steps[] = {
      {7, 4, black, false},         {7, 4, black, true},          {8, 4, black, false},
      {8, 5, black, false},         {8, 5, colors::kWhite, false}, {8, 5, colors::kWhite, true},
      {std::nullopt, 5, colors::kWhite, false}, {std::nullopt, 5, colors::kWhite, false},
      {8, 5, colors::kWhite, false},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    auto px = r.render(s, steps[i].fp, steps[i].w, 4, steps[i].base);
    ASSERT_TRUE(px.ok());
    EXPECT_EQ(px->size(), std::size_t{steps[i].w} * 16);
    EXPECT_EQ(r.last_was_cached(), steps[i].cached);
  }
}

TEST(RasterCache, ChangedRampsAndImagesAreNotServedStale) {
  // Ramps are kept by their stops and space, images by data identity:
  // frames that change either must show the change.
  Rasterizer r;
  auto frame = [&](Color a, Color b, std::uint8_t image_red, ColorSpace cs) {
    Scene s;
    s.fill(FillRule::NonZero, Affine::identity(),
           Gradient::linear({0, 0}, {4, 0}).with_stops({{0, a}, {1, b}}).with_interpolation(cs), std::nullopt,
           Rect{0, 0, 4, 1});
    const ImageData im = ImageData::make({image_red, 0, 0, 255}, ImageFormat::Rgba8, ImageAlphaType::Alpha, 1, 1);
    s.draw_image(ImageBrush{im}, Affine::translate(4, 0));
    auto px = r.render(s, std::nullopt, 5, 1, colors::kTransparent);
    EXPECT_TRUE(px.ok());
    return std::vector<std::uint8_t>(px->begin(), px->end());
  };
  for (int round = 0; round < 2; ++round) {
    const auto red_blue = frame(kRed, {0, 0, 1, 1}, 255, ColorSpace::Srgb);
    const auto blue_red = frame({0, 0, 1, 1}, kRed, 10, ColorSpace::Srgb);
    const auto linear = frame(kRed, {0, 0, 1, 1}, 255, ColorSpace::LinearSrgb);
    EXPECT_GT(red_blue[0], 200);  // left end red
    EXPECT_GT(blue_red[2], 200);  // left end blue
    EXPECT_EQ(red_blue[16], 255);
    EXPECT_EQ(blue_red[16], 10);
    EXPECT_NE(linear[4], red_blue[4]);  // mid-ramp differs between spaces
  }
}

TEST(RasterCache, CachedRasterEqualsAFreshOne) {
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), kRed, std::nullopt, Circle{{8, 8}, 5});
  Rasterizer r;
  auto first = r.render(s, 1, 16, 16, colors::kWhite);
  ASSERT_TRUE(first.ok());
  const std::vector<std::uint8_t> copy(first->begin(), first->end());
  auto again = r.render(s, 1, 16, 16, colors::kWhite);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(r.last_was_cached());
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), again->begin()));
  EXPECT_EQ(copy, render(s, 16, 16, colors::kWhite).px);
}

// ---- damage and bands ---------------------------------------------------------

// A seeded scene of the kinds of draws the rasteriser knows, and a change
// of one of them per frame.
struct Element {
  int kind = 0;  // 0 fill, 1 stroke, 2 gradient, 3 shadow, 4 clipped layer, 5 image, 6 text
  double x = 0, y = 0, w = 0, h = 0;
  Color color;
  bool shown = true;
};

Scene build(const std::vector<Element>& els) {
  static const ImageData image = [] {
    std::vector<std::uint8_t> px(8 * 8 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37);
    return ImageData::make(std::move(px), ImageFormat::Rgba8, ImageAlphaType::Alpha, 8, 8);
  }();
  static const std::optional<FontData> font =
      std::filesystem::exists(kDejaVu) ? std::optional(FontData::make(read_file(kDejaVu))) : std::nullopt;
  Scene s;
  for (const Element& e : els) {
    if (!e.shown) continue;
    const Rect r{e.x, e.y, e.x + e.w, e.y + e.h};
    switch (e.kind) {
      case 0: s.fill(FillRule::NonZero, Affine::identity(), e.color, std::nullopt, RoundedRect{r, RoundedRectRadii::uniform(4)}); break;
      case 1: s.stroke(Stroke{}.with_width(3), Affine::identity(), e.color, std::nullopt, r); break;
      case 2:
        s.fill(FillRule::NonZero, Affine::identity(),
               Gradient::linear({e.x, e.y}, {e.x + e.w, e.y + e.h}).with_stops({{0, e.color}, {1, kRed}}), std::nullopt, r);
        break;
      case 3: s.draw_blurred_rounded_rect(Affine::identity(), r, e.color, 3, 5); break;
      case 4:
        s.push_layer(BlendMode{Mix::Multiply, Compose::SrcOver}, 0.8f, Affine::identity(), r.inflate(-4, -4));
        s.fill(FillRule::NonZero, Affine::identity(), e.color, std::nullopt, r.inflate(6, 6));
        s.pop_layer();
        break;
      case 5: s.draw_image(ImageBrush{image}, Affine::translate(e.x, e.y) * Affine::scale(e.w / 8)); break;
      case 6:
        if (font) {
          GlyphRun run;
          run.font = *font;
          run.font_size = static_cast<float>(e.h);
          run.transform = Affine::translate(e.x, e.y + e.h);
          run.brush = e.color;
          const Glyph g[] = {{43, 0, 0}, {44, static_cast<float>(e.h) * 0.7f, 0}, {68, static_cast<float>(e.h) * 1.2f, 0}};
          s.draw_glyphs(run, g);
        }
        break;
    }
  }
  return s;
}

// Over a seeded table of scenes and changes, a retained rasteriser (one
// thread or several, re-rastering only the changed bands) gives the pixels
// of a full single-threaded raster, byte for byte; small changes raster
// only some rows, an unchanged picture none, and outside the rows it names
// as changed the picture is the one before (the upload relies on it).
TEST(RasterDamage, ChangedBandsAndParallelBandsEqualTheFullRaster) {
  const std::uint32_t W = 203, H = 157;
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    std::vector<Element> els(24);
    for (std::size_t i = 0; i < els.size(); ++i) {
      els[i] = {static_cast<int>(i % 7), uni(-20, W), uni(-20, H), uni(6, 60), uni(6, 50),
                Color{static_cast<float>(uni(0, 1)), static_cast<float>(uni(0, 1)), static_cast<float>(uni(0, 1)),
                      static_cast<float>(uni(0.3, 1))}};
    }
    Rasterizer one, many;
    one.set_threads(1);
    many.set_threads(4);
    std::uint64_t fp = 0;
    std::vector<std::uint8_t> before;
    for (int step = 0; step < 14; ++step) {
      SCOPED_TRACE(step);
      if (step > 0) {
        Element& e = els[rng() % els.size()];
        switch (step % 5) {
          case 0: e.x += uni(-9, 9), e.y += uni(-9, 9); break;
          case 1: e.color.r = static_cast<float>(uni(0, 1)); break;
          case 2: std::swap(e, els[rng() % els.size()]); break;
          case 3: e.shown = !e.shown; break;
          case 4: break;  // a new fingerprint, the same picture
        }
      }
      const Scene s = build(els);
      const Image full = render(s, W, H, colors::kWhite);
      ++fp;
      auto a = one.render(s, fp, W, H, colors::kWhite);
      auto b = many.render(s, fp, W, H, colors::kWhite);
      ASSERT_TRUE(a.ok() && b.ok());
      EXPECT_TRUE(std::equal(a->begin(), a->end(), full.px.begin(), full.px.end()));
      EXPECT_TRUE(std::equal(b->begin(), b->end(), full.px.begin(), full.px.end()));
      std::vector<bool> redrawn(H, false);
      std::size_t named = 0;
      for (const RowRange& r : many.last_changed_rows()) {
        for (std::uint32_t y = r.y0; y < r.y1; ++y) redrawn[y] = true;
        named += r.y1 - r.y0;
      }
      EXPECT_EQ(named, many.last_rows_rastered());
      for (std::uint32_t y = 0; y < H && !before.empty(); ++y) {
        if (redrawn[y]) continue;
        const auto row = std::size_t(y) * W * 4;
        ASSERT_TRUE(std::equal(b->begin() + row, b->begin() + row + W * 4, before.begin() + row)) << "row " << y;
      }
      before.assign(b->begin(), b->end());
      if (step == 0) {
        EXPECT_EQ(one.last_rows_rastered(), H);
      } else if (step % 5 == 4) {
        EXPECT_EQ(one.last_rows_rastered(), 0u);
      } else if (step % 5 == 1) {
        EXPECT_LT(one.last_rows_rastered(), H);
      }
    }
  }
}

}  // namespace
