#pragma once
// Gradient colour ramps and per-pixel evaluation: the parameter t of each
// kind, the extend modes, and stops interpolated in the requested colour
// space and hue direction (premultiplied, as CSS does).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pixel.hpp"
#include "scene/brush.hpp"
#include "scene/geometry.hpp"

namespace scene::grad {

// Colour at t (0..1) of the stops interpolated in the given space.
px::Premul color_at(std::span<const ColorStop> stops, ColorSpace cs, HueDirection hue, float t);

// t of the gradient at point p (gradient space); none where a two-point
// radial gradient is undefined (such points stay transparent).
std::optional<double> parameter(const GradientKind& kind, Point p);

double apply_extend(double t, Extend e);

// Components of an sRGB colour in the space (hue in degrees where the space
// has one), and back.
std::array<float, 3> to_space(const Color& c, ColorSpace cs);
Color from_space(const std::array<float, 3>& v, float alpha, ColorSpace cs);

class Ramp {
 public:
  static constexpr int kSize = 1024;
  Ramp(std::span<const ColorStop> stops, ColorSpace cs, HueDirection hue);
  std::uint32_t at(double t) const {
    const int i = static_cast<int>(t * (kSize - 1) + 0.5);
    return lut_[static_cast<std::size_t>(i < 0 ? 0 : (i >= kSize ? kSize - 1 : i))];
  }

 private:
  std::vector<std::uint32_t> lut_;
};

}  // namespace scene::grad
