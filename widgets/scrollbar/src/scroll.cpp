/*
 * Turns offsets, sizes and elapsed time into clamped offsets, thumb geometry, fling steps and
 * fades. Apart from the shared cell at the end, nothing is kept between calls, so a caller
 * animates by passing the returned velocity or value back in.
 */
#include "sorvane_widget_scroll/scroll.hpp"

#include <cmath>

#include "base/num.hpp"

namespace sorvane_widget_scroll {

using base::max_f;
using base::min_f;

float clamp_offset(float offset, float content, float viewport) {
  // Content shorter than the viewport gives a largest offset of 0, which pins the result to the
  // top.
  const float largest = max_f(content - viewport, 0.0f);
  return min_f(largest, max_f(offset, 0.0f));
}

ThumbGeometry thumb_geometry(float offset, float content, float viewport) {
  // The negated comparisons also send NaN sizes here, before any division.
  if (!(content > 0.0f) || !(content - viewport > 0.0f)) return {viewport, 0.0f, 0.0f};
  const float largest = content - viewport;
  const float smallest = min_f(viewport, 28.0f);
  const float length = min_f(viewport, max_f(smallest, min_f(viewport / content, 1.0f) * viewport));
  const float track = max_f(viewport - length, 0.0f);
  const float position = min_f(max_f(offset / largest, 0.0f), 1.0f) * track;
  // A viewport of 28 or less leaves no track, so this guard avoids dividing by zero.
  const float ratio = track > 0.0f ? largest / track : 0.0f;
  return {length, position, ratio};
}

FlingStep fling_step(float velocity, float dt, float decay) {
  // The lower bound keeps the logarithm below finite; near 1 that logarithm approaches 0, so
  // distance becomes plain velocity times time.
  const float base = min_f(max_f(decay, 0.000001f), 1.0f);
  const float c = std::pow(base, max_f(dt, 0.0f));
  const float distance = std::fabs(base - 1.0f) < 0.000001f
                             ? velocity * dt
                             : velocity * (c - 1.0f) / std::log(base);
  return {velocity * c, distance};
}

float pull_progress(float pull, float threshold) {
  if (!(threshold > 0.0f)) return 0.0f;
  return min_f(max_f(pull / threshold, 0.0f), 1.0f);
}

float collapsed_height(float scroll, float max_height, float min_height) {
  return min_f(max_height, max_f(min_height, max_height - max_f(scroll, 0.0f)));
}

float collapse_fraction(float scroll, float max_height, float min_height) {
  const float range = max_f(max_height - min_height, 0.0f);
  if (!(range > 0.0f)) return 1.0f;
  return min_f(max_f(scroll, 0.0f) / range, 1.0f);
}

float thumb_autohide_alpha(float t) {
  if (!(t > 1.2f)) return 1.0f;  // also NaN
  return min_f(max_f(1.0f - (t - 1.2f) / 0.4f, 0.0f), 1.0f);
}

float approach(float current, float target, float rate) {
  const float k = min_f(max_f(rate, 0.0f), 1.0f);
  const float next = current + (target - current) * k;
  // Snapping within half a pixel lets repeated calls land exactly on the target.
  return std::fabs(target - next) < 0.5f ? target : next;
}

void AltoVisible::escribir(float value) { *cell_ = max_f(value, 0.0f); }

}  // namespace sorvane_widget_scroll
