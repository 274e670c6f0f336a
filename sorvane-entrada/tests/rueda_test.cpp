// The wheel's one unit and sign: lines, positive toward the end of the
// content, under the direction the user chose for each kind of device.

#include <gtest/gtest.h>

#include <limits>

#include "sorvane_entrada/rueda.hpp"

namespace sorvane_entrada {
namespace {

// Each row crosses one kind of delta with one policy, so a flag applied to the wrong device shows
// up as a wrong sign.
TEST(NormalizarRueda, LinesAndPixelsUnderEachPolicy) {
  constexpr PoliticaRueda kClasica{false, false};
  constexpr PoliticaRueda kRatonNatural{true, false};
  constexpr PoliticaRueda kTouchpadNatural{false, true};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    shell::MouseWheel wheel;
    PoliticaRueda politica;
    DeltaRueda expected;
  };
  // Pixels are divided by 20 and y is negated: 40 gives -2 lines, or 2 under the natural touchpad
  // policy, and -5 gives 0.25. A bad component is zeroed on its own: with NaN in x and 20 in y, dy
  // is still -1. In the last row x = 1 is still flipped to -1 while the NaN counts as 0.
  const Case cases[] = {
      {"wheel toward the user scrolls down one line", {shell::LineDelta{0, -1}}, kClasica, {0, 1}},
      {"wheel away from the user scrolls up", {shell::LineDelta{0, 3}}, kClasica, {0, -3}},
      {"horizontal lines keep their sign", {shell::LineDelta{2, 0}}, kClasica, {2, 0}},
      {"natural mouse negates both components", {shell::LineDelta{2, -1}}, kRatonNatural, {-2, -1}},
      {"the touchpad's policy leaves the mouse alone", {shell::LineDelta{0, -1}}, kTouchpadNatural,
       {0, 1}},
      {"twenty pixels make one line", {shell::PixelDelta{0, 40}}, kClasica, {0, -2}},
      {"natural touchpad flips pixels", {shell::PixelDelta{0, 40}}, kTouchpadNatural, {0, 2}},
      {"the mouse's policy leaves the touchpad alone", {shell::PixelDelta{-10, 0}}, kRatonNatural,
       {-0.5f, 0}},
      {"a fraction of a line stays a fraction", {shell::PixelDelta{0, -5}}, kClasica, {0, 0.25f}},
      {"a pixel delta not a number counts as none", {shell::PixelDelta{nan, 20}}, kClasica, {0, -1}},
      {"a pixel delta beyond a float counts as none", {shell::PixelDelta{1e300, -inf}}, kClasica,
       {0, 0}},
      {"a line delta not a number counts as none",
       {shell::LineDelta{1, std::numeric_limits<float>::quiet_NaN()}}, kRatonNatural, {-1, 0}},
  };
  for (const Case& c : cases) {
    const DeltaRueda d = normalizar_rueda(c.wheel, c.politica);
    // A NaN compares unequal to everything, so one that slipped through would fail here. Negative
    // zero, which the negations can produce, equals the expected 0.
    EXPECT_FLOAT_EQ(d.dx, c.expected.dx) << c.name;
    EXPECT_FLOAT_EQ(d.dy, c.expected.dy) << c.name;
  }
}

}  // namespace
}  // namespace sorvane_entrada
