#pragma once
// Ripples: a press on a node with a RippleSpec starts a splash, a circle that
// grows from the press point until it covers the node's rounded rectangle
// while it fades out. Painted over the tree on every frame while alive.

#include <cstdint>
#include <span>
#include <vector>

#include "scene/color.hpp"
#include "scene/scene.hpp"
#include "sorvane_compositor/anim/timing.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_layout/computed_layout.hpp"

namespace sorvane_compositor::ripple {

using anim::Instant;

struct Splash {
  Instant start;
  Duration duration{0};
  Easing easing = &anim::ease_out_cubic;
  std::uint64_t key = 0;
  scene::Color color;
  float x = 0;  // the press point, relative to the node's top-left corner
  float y = 0;

  // Linear progress in [0, 1].
  float raw(Instant now) const { return anim::linear_progress(start, duration, now); }
  bool done(Instant now) const { return anim::is_done(start, duration, now); }
};

class RippleRegistry {
 public:
  static RippleRegistry create() { return RippleRegistry(); }

  void trigger(std::uint64_t key, float x, float y, scene::Color color, Duration duration, Instant start);

  // Drops finished splashes and paints the others at the first node in
  // pre-order carrying their key. True while splashes remain.
  bool paint(scene::Scene& scene, std::span<const MountedNode> nodes, const sorvane_layout::ComputedLayout& layout,
             Instant now);
  template <class Msg>
  bool paint(scene::Scene& scene, const Mounted<Msg>& mounted, const sorvane_layout::ComputedLayout& layout,
             Instant now) {
    return paint(scene, mounted.view(), layout, now);
  }

  const std::vector<Splash>& splashes() const { return splashes_; }

 private:
  RippleRegistry() = default;

  std::vector<Splash> splashes_;
};

}  // namespace sorvane_compositor::ripple
