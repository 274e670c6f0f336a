#pragma once
// The small records of a view's rarely used part: shadows, borders, effects,
// sticky offsets and the clip and mask shapes. Painting (the range painter)
// gives them their meaning; here they are plain data.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scene/color.hpp"
#include "scene/stroke.hpp"

namespace sorvane_compositor {

struct Shadow {
  scene::Color color;
  double blur = 0;  // standard deviation
  double offset_x = 0;
  double offset_y = 0;
  double spread = 0;
  bool operator==(const Shadow&) const = default;
};

struct Border {
  scene::Color color;
  double width = 0;
  bool operator==(const Border&) const = default;
};

// Blurs the node's rectangle of the rendered frame.
struct BlurEffect {
  float sigma = 0;
  bool operator==(const BlurEffect&) const = default;
};
// A 4 × 5 row-major colour matrix applied to the node's rectangle.
struct ColorMatrixEffect {
  std::array<float, 20> matrix{};
  bool operator==(const ColorMatrixEffect&) const = default;
};
// In declared order: Blur, ColorMatrix, Shadow.
using Effect = std::variant<BlurEffect, ColorMatrixEffect, Shadow>;

struct Sticky {
  std::optional<float> top;
  std::optional<float> right;
  std::optional<float> bottom;
  std::optional<float> left;
  bool operator==(const Sticky&) const = default;
};

// Insets in CSS order: top, right, bottom, left.
struct Insets {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;
  bool operator==(const Insets&) const = default;
};

// One point of a clip polygon: pixels plus a percentage of the reference box.
struct PolygonPoint {
  float x_px = 0;
  float x_percent = 0;
  float y_px = 0;
  float y_percent = 0;
  bool operator==(const PolygonPoint&) const = default;
};

struct ClipPolygon {
  scene::FillRule fill_rule = scene::FillRule::NonZero;
  std::vector<PolygonPoint> points;
  bool operator==(const ClipPolygon&) const = default;
};

struct ClipPath {
  scene::FillRule fill_rule = scene::FillRule::NonZero;
  std::string svg;  // SVG path data; text that does not parse clips nothing
  bool operator==(const ClipPath&) const = default;
};

// A centre coordinate: pixels plus a percentage of the reference box side.
struct PixelsPercent {
  float px = 0;
  float percent = 0;
  bool operator==(const PixelsPercent&) const = default;
};

// A radius: pixels, percentages of the box width, height and normalised
// diagonal, and the kind number (0 length, 1 closest side, 2 farthest side,
// 3 closest side on its axis, other: farthest side on its axis).
struct EllipseRadius {
  float px = 0;
  float percent_w = 0;
  float percent_h = 0;
  float percent_d = 0;
  float kind = 0;
  bool operator==(const EllipseRadius&) const = default;
};

struct ClipEllipse {
  PixelsPercent cx;
  PixelsPercent cy;
  EllipseRadius rx;
  EllipseRadius ry;
  bool operator==(const ClipEllipse&) const = default;
};

// How a further mask image combines with the mask built so far.
enum class MaskCompose : std::uint8_t { Add, Subtract, Intersect, Exclude };

// A position or size component of a mask: kind 0 none/auto, 1 pixels, 2 percent.
struct MaskLength {
  std::uint8_t kind = 0;
  float value = 0;
  bool operator==(const MaskLength&) const = default;
};

struct MaskSizeExplicit {
  MaskLength width;
  MaskLength height;
  bool operator==(const MaskSizeExplicit&) const = default;
};
struct MaskSizeNatural {
  bool operator==(const MaskSizeNatural&) const = default;
};
struct MaskSizeCover {
  bool operator==(const MaskSizeCover&) const = default;
};
struct MaskSizeContain {
  bool operator==(const MaskSizeContain&) const = default;
};
using MaskSize = std::variant<MaskSizeExplicit, MaskSizeNatural, MaskSizeCover, MaskSizeContain>;

struct MaskPlacement {
  std::optional<Insets> clip_inset;
  std::optional<Insets> origin_inset;
  MaskLength position_x;
  MaskLength position_y;
  MaskSize size = MaskSizeNatural{};
  bool repeat_x = false;
  bool repeat_y = false;
  bool use_alpha = false;  // clear: the mask works by its luminance
  bool operator==(const MaskPlacement&) const = default;
};

// Pivot of a node transform: a pixel offset plus fractions of the size.
struct TransformOrigin {
  double offset_x = 0;
  double offset_y = 0;
  double fraction_x = 0.5;
  double fraction_y = 0.5;
  bool operator==(const TransformOrigin&) const = default;
};

// Cursor shape code shown over a node (0 to 18); 19 is "none".
inline constexpr std::uint8_t kCursorNone = 19;

// Image fit codes: 0 and 4 contain, 1 cover, 2 fill, 3 none.
inline constexpr std::uint8_t kImageFitDefault = 4;

}  // namespace sorvane_compositor
