#pragma once
// Pure scroll arithmetic and the scrollbar's style record. Lengths are
// logical pixels in 32-bit floats, times are seconds.

#include <memory>
#include <utility>

#include "scene/color.hpp"

namespace sorvane_widget_scroll {

struct ScrollPalette {
  scene::Color track = scene::Color::rgba8(18, 22, 30);
  scene::Color thumb = scene::Color::rgba8(46, 54, 70);
  scene::Color thumb_hover = scene::Color::rgba8(110, 140, 220);
  float width = 10.0f;       // bar width; the thumb's corner radius is half of it
  float line = 48.0f;        // pixels scrolled per wheel unit
  float thumb_alpha = 0.55f; // thumb opacity factor, clamped to 0..1 where applied

  bool operator==(const ScrollPalette&) const = default;
};

struct ThumbGeometry {
  float length;
  float position;
  float ratio;  // content pixels scrolled per pixel of thumb drag; 0 when it cannot move
  bool operator==(const ThumbGeometry&) const = default;
};

struct FlingStep {
  float velocity;
  float distance;
};

float clamp_offset(float offset, float content, float viewport);
ThumbGeometry thumb_geometry(float offset, float content, float viewport);
FlingStep fling_step(float velocity, float dt, float decay);
float pull_progress(float pull, float threshold);
float collapsed_height(float scroll, float max_height, float min_height);
float collapse_fraction(float scroll, float max_height, float min_height);
float thumb_autohide_alpha(float seconds_since_scroll);
float approach(float current, float target, float rate);

// A shared visible height: copies of the handle share one value, which
// starts at 0. Writers store max(value, 0), so a NaN stores 0.
class AltoVisible {
 public:
  AltoVisible() : cell_(std::make_shared<float>(0.0f)) {}
  float px() const { return *cell_; }
  void escribir(float value);

 private:
  std::shared_ptr<float> cell_;
};

// A shared visible width and height, created together.
class TamanoVisible {
 public:
  std::pair<float, float> px() const { return {ancho_.px(), alto_.px()}; }
  void escribir(float width, float height) {
    ancho_.escribir(width);
    alto_.escribir(height);
  }

 private:
  AltoVisible ancho_;
  AltoVisible alto_;
};

}  // namespace sorvane_widget_scroll
