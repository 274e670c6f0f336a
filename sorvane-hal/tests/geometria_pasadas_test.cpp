// The passes' arithmetic as tables: rectangles to scissors, the blur's
// radius and grown scissor, destinations in normalised device coordinates.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sorvane_hal/color_filter.hpp"
#include "sorvane_hal/geometria_pasadas.hpp"
#include "sorvane_hal/overlay.hpp"

namespace {

using namespace sorvane_hal;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(RectAPixeles, ClipsDropsFractionsAndRefusesEmpty) {
  // Edges are clipped and rounded down, not the width: 10.7 + 5.6 ends at 16.3, so the columns run
  // from 10 up to 16 and the width is 6, where truncating 5.6 would give 5. A start at -10 with
  // width 30 ends at 20, which leaves 20 columns. Whatever has no pixel left gives nullopt, never
  // a scissor of size zero.
  struct Case {
    const char* name;
    RectPx r;
    uint32_t W, H;
    std::optional<Scissor> want;
  } cases[] = {
      {"inside", {10, 20, 30, 40}, 100, 100, Scissor{10, 20, 30, 40}},
      {"starts left of the target", {-10, 0, 30, 5}, 100, 100, Scissor{0, 0, 20, 5}},
      {"fractions drop: 10.7 + 5.6 covers columns 10 to 15", {10.7f, 0, 5.6f, 1}, 100, 100, Scissor{10, 0, 6, 1}},
      {"cut at the right and bottom edges", {90, 95, 30, 30}, 100, 100, Scissor{90, 95, 10, 5}},
      {"entirely right of the target", {120, 0, 10, 10}, 100, 100, std::nullopt},
      {"entirely above the target", {0, -50, 10, 10}, 100, 100, std::nullopt},
      {"zero width", {10, 10, 0, 10}, 100, 100, std::nullopt},
      {"negative height", {10, 10, 10, -5}, 100, 100, std::nullopt},
      {"huge rectangle saturates to the target", {-1e30f, -1e30f, 3e30f, 3e30f}, 64, 32, Scissor{0, 0, 64, 32}},
      {"NaN origin: the NaN-ignoring max and min reach both edges", {kNaN, 0, 10, 10}, 100, 100, Scissor{0, 0, 100, 10}},
      {"NaN width reaches the right edge", {5, 5, kNaN, 10}, 100, 100, Scissor{5, 5, 95, 10}},
      {"infinite size fills to the edge", {5, 5, kInf, kInf}, 100, 100, Scissor{5, 5, 95, 95}},
      {"empty target", {0, 0, 10, 10}, 0, 10, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rect_a_pixeles(c.r, c.W, c.H), c.want) << c.name;
}

TEST(RadioBlur, ThreeSigmaRoundedUpAndCappedAt32) {
  // The radius is 3 sigma rounded up: 1.5 gives 4.5 and so 5, and 10.5 gives 31.5 and so 32. Sigma
  // 16 would need 48 and is capped at 32, as is infinity.
  struct Case {
    float sigma;
    float want;
  } cases[] = {{0.2f, 1}, {1, 3}, {1.5f, 5}, {4, 12}, {10.5f, 32}, {16, 32}, {20, 32}, {kInf, 32}};
  for (const auto& c : cases) EXPECT_EQ(radio_blur(c.sigma), c.want) << c.sigma;
}

TEST(CrecerEnVertical, GrowsByTheRadiusInsideTheTarget) {
  // Only y and height change. With radius 12, rows 40 to 60 become 28 to 72, a height of 44. At
  // the top edge 3 - 12 is held at 0, not wrapped below zero in unsigned arithmetic, and the end
  // at 35 gives height 35.
  struct Case {
    const char* name;
    Scissor s;
    uint32_t radio, H;
    Scissor want;
  } cases[] = {
      {"room both sides", {5, 40, 10, 20}, 12, 100, {5, 28, 10, 44}},
      {"top edge", {5, 3, 10, 20}, 12, 100, {5, 0, 10, 35}},
      {"bottom edge", {5, 80, 10, 15}, 12, 100, {5, 68, 10, 32}},
      {"whole height", {0, 0, 8, 100}, 32, 100, {0, 0, 8, 100}},
      {"radius 0", {1, 2, 3, 4}, 0, 100, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(crecer_en_vertical(c.s, c.radio, c.H), c.want) << c.name;
}

TEST(NdcDeRect, PixelsToNormalisedDeviceCoordinates) {
  // x maps to 2x/W - 1 and y to 1 - 2y/H, so y points up and y0 lies above y1. On 800 x 600, x =
  // 10 gives -0.975 and y = 20 gives 0.9333. A size of 0 counts as 1, which avoids a division by
  // zero.
  struct Case {
    const char* name;
    RectPx r;
    uint32_t W, H;
    Ndc want;
  } cases[] = {
      {"the whole target is the full-target destination", {0, 0, 800, 600}, 800, 600, kNdcCompleto},
      {"(10, 20, 100, 50) on 800 x 600", {10, 20, 100, 50}, 800, 600, {-0.975f, 0.9333333f, -0.725f, 0.7666667f}},
      {"bottom-right quarter", {400, 300, 400, 300}, 800, 600, {0, 0, 1, -1}},
      {"a width of 0 counts as 1", {0, 0, 1, 600}, 0, 600, {-1, 1, 1, -1}},
      {"a height of 0 counts as 1", {0, 0, 800, 1}, 800, 0, {-1, 1, 1, -1}},
  };
  for (const auto& c : cases) {
    const Ndc got = ndc_de_rect(c.r, c.W, c.H);
    EXPECT_NEAR(got.x0, c.want.x0, 1e-6) << c.name;
    EXPECT_NEAR(got.y0, c.want.y0, 1e-6) << c.name;
    EXPECT_NEAR(got.x1, c.want.x1, 1e-6) << c.name;
    EXPECT_NEAR(got.y1, c.want.y1, 1e-6) << c.name;
  }
}

TEST(ParamsDeMatriz, RowsThenTheOffsetColumnAsBias) {
  MatrizColor m{};
  // Each entry holds its own index, so an expected value names its source: row r, column c is 5r +
  // c, and the bias takes column 4 of each row, 4, 9, 14 and 19.
  for (int i = 0; i < 20; ++i) m[static_cast<size_t>(i)] = static_cast<float>(i);
  const ColorParams p = params_de_matriz(m);
  EXPECT_EQ(p.r[0], 0);
  EXPECT_EQ(p.r[3], 3);
  EXPECT_EQ(p.g[0], 5);
  EXPECT_EQ(p.b[3], 13);
  EXPECT_EQ(p.a[0], 15);
  EXPECT_EQ(p.a[3], 18);
  EXPECT_EQ(p.bias[0], 4);
  EXPECT_EQ(p.bias[1], 9);
  EXPECT_EQ(p.bias[2], 14);
  EXPECT_EQ(p.bias[3], 19);
}

TEST(MezclaOverlay, OnlyStraightSelectsTheStraightBlend) {
  // Only the exact word "straight" switches; "straightx" shows that a prefix is not enough, and
  // other values fall back silently to premultiplied.
  struct Case {
    std::optional<std::string> v;  // as the switch reader hands it: trimmed, lower-cased
    MezclaOverlay want;
  } cases[] = {
      {std::nullopt, MezclaOverlay::Premultiplicada},
      {"", MezclaOverlay::Premultiplicada},
      {"straight", MezclaOverlay::Recta},
      {"premultiplied", MezclaOverlay::Premultiplicada},
      {"straightx", MezclaOverlay::Premultiplicada},
  };
  for (const auto& c : cases) EXPECT_EQ(leer_mezcla(c.v), c.want) << c.v.value_or("(unset)");

  using F = gpu::BlendFactor;
  // Premultiplied colour already contains its alpha, so its source factor is One; straight colour
  // is multiplied by alpha in the blend.
  EXPECT_EQ(blend_de(MezclaOverlay::Premultiplicada).color.src_factor, F::One);
  EXPECT_EQ(blend_de(MezclaOverlay::Recta).color.src_factor, F::SrcAlpha);
  // The two modes differ only in the colour source factor; the other three factors must match.
  for (auto m : {MezclaOverlay::Premultiplicada, MezclaOverlay::Recta}) {
    EXPECT_EQ(blend_de(m).color.dst_factor, F::OneMinusSrcAlpha);
    EXPECT_EQ(blend_de(m).alpha.src_factor, F::One);
    EXPECT_EQ(blend_de(m).alpha.dst_factor, F::OneMinusSrcAlpha);
  }
}

}  // namespace
