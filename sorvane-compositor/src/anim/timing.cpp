/*
 * Turns a start, a duration and the current time into animation progress, linear or eased; a zero
 * or negative duration counts as finished, which also avoids dividing by zero.
 */
#include "sorvane_compositor/anim/timing.hpp"

#include <algorithm>

namespace sorvane_compositor::anim {

// Fast at first, then slowing: t = 0.5 gives 1 - 0.125 = 0.875.
float ease_out_cubic(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  const float u = 1.0f - t;
  return 1.0f - u * u * u;
}

float seconds_f32(Duration d) {
  // The division by 1e9 relies on Duration counting nanoseconds: 1.5 s becomes 1 + 5e8 / 1e9.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = d - secs;
  return static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

float linear_progress(Instant start, Duration duration, Instant now) {
  if (duration <= Duration{0}) return 1.0f;
  const float p = seconds_f32(elapsed_since(start, now)) / seconds_f32(duration);
  return std::min(p, 1.0f);
}

float eased_progress(Instant start, Duration duration, Easing easing, Instant now) {
  if (duration <= Duration{0}) return 1.0f;
  return easing(linear_progress(start, duration, now));
}

}  // namespace sorvane_compositor::anim
