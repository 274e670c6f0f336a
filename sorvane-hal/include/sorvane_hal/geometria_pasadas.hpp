#pragma once
// The arithmetic the post-processing passes share: a rectangle of the
// target in float pixels turned into a scissor, the blur's radius, and the
// destination of the overlay composite in normalised device coordinates.
// Pure, so it is tested as tables without a GPU.

#include <cstdint>
#include <optional>

namespace sorvane_hal {

// x, y, width, height in target pixels, y downwards from the top.
struct RectPx {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
};

struct Scissor {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  bool operator==(const Scissor&) const = default;
};

// Clipped to the W x H target, fractions dropped (saturating); none when
// nothing of it is left.
std::optional<Scissor> rect_a_pixeles(RectPx r, uint32_t W, uint32_t H);

// Taps either side of the centre: min(ceil(3 sigma), 32).
float radio_blur(float sigma);

// The scissor grown by the radius above and below, kept inside a target of
// height H: the rows the vertical pass reads around the rectangle.
Scissor crecer_en_vertical(Scissor s, uint32_t radio, uint32_t H);

// The destination of a composite: (x0, y0) its top-left corner, (x1, y1)
// its bottom-right one; y grows upwards, so y0 > y1 for a positive height.
struct Ndc {
  float x0 = -1;
  float y0 = 1;
  float x1 = 1;
  float y1 = -1;
  bool operator==(const Ndc&) const = default;
};

inline constexpr Ndc kNdcCompleto{-1.0f, 1.0f, 1.0f, -1.0f};

// A target width or height of 0 counts as 1.
Ndc ndc_de_rect(RectPx r, uint32_t W, uint32_t H);

}  // namespace sorvane_hal
