#pragma once
// Brushes: a solid colour, a gradient (linear, two-point radial, sweep) or an
// image.

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "scene/blob.hpp"
#include "scene/color.hpp"
#include "scene/geometry.hpp"

namespace scene {

// What happens outside a gradient's 0..1 range or an image's bounds.
enum class Extend : std::uint8_t { Pad, Repeat, Reflect };

// The colour space in which gradient stops are interpolated.
enum class ColorSpace : std::uint8_t { Srgb, LinearSrgb, Lab, Lch, Oklab, Oklch, Hsl, Hwb };

// Which way round the hue circle a polar colour space interpolates.
enum class HueDirection : std::uint8_t { Shorter, Longer, Increasing, Decreasing };

struct ColorStop {
  float offset = 0.0f;
  Color color;
  bool operator==(const ColorStop&) const = default;
};

struct LinearGradient {
  Point start;
  Point end;
  bool operator==(const LinearGradient&) const = default;
};

// Two-point conical gradient: circles interpolated from (start_center,
// start_radius) at 0 to (end_center, end_radius) at 1.
struct RadialGradient {
  Point start_center;
  float start_radius = 0.0f;
  Point end_center;
  float end_radius = 0.0f;
  bool operator==(const RadialGradient&) const = default;
};

// Angles in radians, clockwise in a y-down space from the positive x axis;
// t runs from start_angle to end_angle.
struct SweepGradient {
  Point center;
  float start_angle = 0.0f;
  float end_angle = 6.283185307f;
  bool operator==(const SweepGradient&) const = default;
};

using GradientKind = std::variant<LinearGradient, RadialGradient, SweepGradient>;

struct Gradient {
  GradientKind kind;
  Extend extend = Extend::Pad;
  ColorSpace interpolation_cs = ColorSpace::Srgb;
  HueDirection hue_direction = HueDirection::Shorter;
  std::vector<ColorStop> stops;
  bool operator==(const Gradient&) const = default;

  static Gradient linear(Point start, Point end) { return {LinearGradient{start, end}}; }
  static Gradient radial(Point center, float radius) {
    return {RadialGradient{center, 0.0f, center, radius}};
  }
  static Gradient two_point_radial(Point c0, float r0, Point c1, float r1) {
    return {RadialGradient{c0, r0, c1, r1}};
  }
  static Gradient sweep(Point center, float start_angle, float end_angle) {
    return {SweepGradient{center, start_angle, end_angle}};
  }
  Gradient with_stops(std::vector<ColorStop> s) const { Gradient g = *this; g.stops = std::move(s); return g; }
  Gradient with_extend(Extend e) const { Gradient g = *this; g.extend = e; return g; }
  Gradient with_interpolation(ColorSpace cs, HueDirection hue = HueDirection::Shorter) const {
    Gradient g = *this;
    g.interpolation_cs = cs;
    g.hue_direction = hue;
    return g;
  }
};

enum class ImageFormat : std::uint8_t { Rgba8, Bgra8 };
enum class ImageAlphaType : std::uint8_t { Alpha, AlphaPremultiplied };
enum class ImageQuality : std::uint8_t { Low, Medium, High };

// Pixel data: rows of width × 4 bytes, top row first.
struct ImageData {
  Blob data;
  ImageFormat format = ImageFormat::Rgba8;
  ImageAlphaType alpha_type = ImageAlphaType::Alpha;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageData&) const = default;

  // Wraps the bytes in a new blob (a new identity).
  static ImageData make(std::vector<std::uint8_t> pixels, ImageFormat format, ImageAlphaType alpha,
                        std::uint32_t width, std::uint32_t height);
};

// An image as a brush: its data, how it repeats, how it is sampled and an
// extra opacity.
struct ImageBrush {
  ImageData image;
  Extend x_extend = Extend::Pad;
  Extend y_extend = Extend::Pad;
  ImageQuality quality = ImageQuality::Medium;
  float alpha = 1.0f;
  bool operator==(const ImageBrush&) const = default;
};

using Brush = std::variant<Color, Gradient, ImageBrush>;

}  // namespace scene
