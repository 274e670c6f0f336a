#pragma once
// The animation declarations a view can carry. The registries that act on
// them live with the animation code; a view only declares what it wants.

#include <chrono>
#include <cstdint>
#include <optional>

#include "scene/color.hpp"
#include "scene/geometry.hpp"

namespace sorvane_compositor {

// Easing curves are plain functions without state.
using Easing = float (*)(float);
inline float ease_linear(float t) { return t; }

using Duration = std::chrono::nanoseconds;

struct AnimSpec {
  std::optional<scene::Affine> enter_transform;
  std::optional<std::uint64_t> version;
  std::optional<scene::Affine> exit_transform;
  Duration duration{0};
  Easing easing = &ease_linear;
  std::uint64_t key = 0;
  bool enter = false;
  bool exit = false;
  bool fade_on_change = false;
  bool underlay = false;
  bool hold = false;
};

struct SizeAnimSpec {
  std::uint64_t key = 0;
  Easing easing = &ease_linear;
  Duration duration{0};
};

struct HeroSpec {
  std::uint64_t id = 0;
  Easing easing = &ease_linear;
  Duration duration{0};
};

struct RippleSpec {
  scene::Color color;
  std::uint64_t key = 0;
  Duration duration{0};
};

}  // namespace sorvane_compositor
