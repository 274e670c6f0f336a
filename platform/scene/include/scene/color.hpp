#pragma once
// Colours: four 32-bit floats, red, green, blue and alpha, in sRGB with
// straight (not premultiplied) alpha, nominally 0..1.

#include <cstdint>

namespace scene {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  bool operator==(const Color&) const = default;

  static Color rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  Color multiply_alpha(float k) const { return {r, g, b, a * k}; }
};

namespace colors {
inline constexpr Color kTransparent{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Color kBlack{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
}  // namespace colors

}  // namespace scene
