#pragma once
// Layer blending: a W3C mix mode followed by a Porter-Duff compose mode.

#include <cstdint>

namespace scene {

enum class Mix : std::uint8_t {
  Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight,
  Difference, Exclusion, Hue, Saturation, Color, Luminosity,
};

enum class Compose : std::uint8_t {
  Clear, Copy, Dest, SrcOver, DestOver, SrcIn, DestIn, SrcOut, DestOut, SrcAtop, DestAtop, Xor,
  Plus, PlusLighter,
};

struct BlendMode {
  Mix mix = Mix::Normal;
  Compose compose = Compose::SrcOver;
  bool operator==(const BlendMode&) const = default;
};

}  // namespace scene
