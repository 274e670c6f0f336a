#pragma once
// Time arithmetic shared by the keyed animations, size animations, heroes and
// ripples. Every operation takes the frame's instant: one instant drives every
// animation of a frame, and tests pass their own times.

#include <chrono>

#include "sorvane_compositor/anim_specs.hpp"

namespace sorvane_compositor::anim {

using Instant = std::chrono::steady_clock::time_point;

// 1 − (1 − t)³ with t clamped to [0, 1]; also the curve of the ripples.
float ease_out_cubic(float t);

// Time since `start`; an instant before the start counts as no time.
inline Duration elapsed_since(Instant start, Instant now) {
  return now > start ? std::chrono::duration_cast<Duration>(now - start) : Duration{0};
}

// Whole seconds plus nanoseconds ÷ 1e9, in 32-bit floats, so progress values
// come out the same on every machine.
float seconds_f32(Duration d);

// Elapsed ÷ duration limited to at most 1; 1 for a zero duration.
float linear_progress(Instant start, Duration duration, Instant now);

// The eased progress: 1 without calling the easing for a zero duration.
float eased_progress(Instant start, Duration duration, Easing easing, Instant now);

inline bool is_done(Instant start, Duration duration, Instant now) { return elapsed_since(start, now) >= duration; }

}  // namespace sorvane_compositor::anim
