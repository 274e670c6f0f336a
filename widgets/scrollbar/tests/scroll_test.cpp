/*
 * Checks the scroll arithmetic against hand-computed values, concentrating on the limits: content
 * that fits, overshoot, NaN, zero ranges and negative time. The last tests cover handles that
 * share a cell and the palette defaults.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sorvane_widget_scroll/scroll.hpp"

namespace sw = sorvane_widget_scroll;

namespace {

TEST(Scroll, ClampOffset) {
  // The largest offset is 1000 - 400 = 600, so 700 is cut to 600; with content of 300 it is 0,
  // whatever the offset.
  struct Case {
    float offset, content, viewport, want;
  } cases[] = {
      {-5, 1000, 400, 0}, {700, 1000, 400, 600}, {300, 1000, 400, 300},
      {50, 300, 400, 0},  {-50, 300, 400, 0},    {NAN, 1000, 400, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sw::clamp_offset(c.offset, c.content, c.viewport), c.want)
        << c.offset << " " << c.content << " " << c.viewport;
}

TEST(Scroll, ThumbGeometry) {
  // The thumb takes the viewport's share of the track: 400 / 2960 of 400, about 54. The remaining
  // 346 pixels of travel cover 2560 of content, a ratio near 7.4.
  const float len = 400.0f * 400.0f / 2960.0f;
  const auto g = sw::thumb_geometry(0, 2960, 400);
  EXPECT_NEAR(g.length, 54.05f, 0.01f);
  EXPECT_FLOAT_EQ(g.length, len);
  EXPECT_EQ(g.position, 0.0f);
  EXPECT_FLOAT_EQ(g.ratio, 2560.0f / (400.0f - len));

  // The proportional length would be 1.6, so the 28 pixel minimum applies, itself capped by the
  // viewport in the next case.
  EXPECT_EQ(sw::thumb_geometry(0, 100000, 400).length, 28.0f);
  EXPECT_EQ(sw::thumb_geometry(0, 100000, 20).length, 20.0f);
  EXPECT_EQ(sw::thumb_geometry(0, 400, 400), (sw::ThumbGeometry{400, 0, 0}));
  EXPECT_EQ(sw::thumb_geometry(5, 0, 400), (sw::ThumbGeometry{400, 0, 0}));

  // At the end (and past it) the thumb's end meets the track's end.
  for (float offset : {2560.0f, 9000.0f}) {
    const auto end = sw::thumb_geometry(offset, 2960, 400);
    EXPECT_FLOAT_EQ(end.position + end.length, 400.0f) << offset;
  }
}

TEST(Scroll, SmallFunctions) {
  EXPECT_EQ(sw::thumb_autohide_alpha(1.2f), 1.0f);
  EXPECT_FLOAT_EQ(sw::thumb_autohide_alpha(1.4f), 0.5f);
  // 32-bit arithmetic leaves one ulp at exactly 1.6 s; past it the fade is 0.
  EXPECT_NEAR(sw::thumb_autohide_alpha(1.6f), 0.0f, 1e-6f);
  // Here the raw value is 1 - 0.41 / 0.4, just below zero, and the clamp makes it exactly 0.
  EXPECT_EQ(sw::thumb_autohide_alpha(1.61f), 0.0f);
  EXPECT_EQ(sw::thumb_autohide_alpha(5.0f), 0.0f);
  EXPECT_EQ(sw::thumb_autohide_alpha(NAN), 1.0f);

  // Halfway from 9.8 is 9.9, less than 0.5 from the target, so the result snaps to 10.
  EXPECT_EQ(sw::approach(9.8f, 10.0f, 0.5f), 10.0f);
  EXPECT_EQ(sw::approach(0.0f, 10.0f, 0.5f), 5.0f);
  EXPECT_EQ(sw::approach(0.0f, 10.0f, 3.0f), 10.0f);

  EXPECT_FLOAT_EQ(sw::collapse_fraction(30, 100, 40), 0.5f);
  EXPECT_EQ(sw::collapse_fraction(30, 40, 40), 1.0f);
  EXPECT_EQ(sw::collapsed_height(30, 100, 40), 70.0f);
  EXPECT_EQ(sw::collapsed_height(100, 100, 40), 40.0f);

  EXPECT_EQ(sw::pull_progress(10, 0), 0.0f);
  EXPECT_EQ(sw::pull_progress(90, 60), 1.0f);
  EXPECT_FLOAT_EQ(sw::pull_progress(30, 60), 0.5f);
}

TEST(Scroll, FlingStep) {
  // A decay of 1 means no friction and takes the branch without the logarithm: 200 * 0.25 = 50.
  const auto free = sw::fling_step(200.0f, 0.25f, 1.0f);
  EXPECT_EQ(free.velocity, 200.0f);
  EXPECT_EQ(free.distance, 50.0f);

  // With friction the distance is the integral of v * base^t over the step.
  const float v = 1000.0f, dt = 0.5f, decay = 0.1f;
  const auto s = sw::fling_step(v, dt, decay);
  EXPECT_NEAR(s.velocity, v * std::pow(decay, dt), 0.01f);
  EXPECT_NEAR(s.distance, v * (std::pow(decay, dt) - 1.0f) / std::log(decay), 0.05f);
  // Friction shortens the step to about 297, against 500 at constant speed.
  EXPECT_LT(s.distance, v * dt);
  // Negative time steps count as zero.
  EXPECT_EQ(sw::fling_step(v, -1.0f, decay).velocity, v);
}

TEST(Scroll, SharedCells) {
  sw::AltoVisible a;
  EXPECT_EQ(a.px(), 0.0f);
  sw::AltoVisible b = a;
  b.escribir(320.0f);
  EXPECT_EQ(a.px(), 320.0f);
  a.escribir(-4.0f);
  EXPECT_EQ(b.px(), 0.0f);
  a.escribir(NAN);
  EXPECT_EQ(b.px(), 0.0f);

  sw::TamanoVisible t;
  // Copying the pair copies both handles, so a write through one copy shows in the other.
  sw::TamanoVisible u = t;
  u.escribir(960.0f, 540.0f);
  EXPECT_EQ(t.px(), (std::pair<float, float>{960.0f, 540.0f}));
}

TEST(Scroll, PaletteDefaults) {
  const sw::ScrollPalette p;
  EXPECT_EQ(p.track, scene::Color::rgba8(18, 22, 30));
  EXPECT_EQ(p.thumb_hover, scene::Color::rgba8(110, 140, 220));
  EXPECT_EQ(p.width, 10.0f);
  EXPECT_EQ(p.line, 48.0f);
  EXPECT_EQ(p.thumb_alpha, 0.55f);
}

}  // namespace
