#pragma once
// Hero transitions: a node whose hero identity was laid out elsewhere in the
// previous frame flies from that rectangle to its new one, through a
// transform that places it over the old rectangle and dissolves into none.

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "scene/geometry.hpp"
#include "sorvane_compositor/anim/timing.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_layout/computed_layout.hpp"

namespace sorvane_compositor::hero {

using anim::Instant;
using sorvane_layout::Rect;

struct HeroFlight {
  Rect from;
  Easing easing = &ease_linear;
  Instant start;
  Duration duration{0};
};

// Applied about the centre of `current`, maps it exactly onto `previous`.
scene::Affine back_transform(const Rect& current, const Rect& previous);

class HeroRegistry {
 public:
  static HeroRegistry create() { return HeroRegistry(); }

  // After the keyed animations: gives every flying hero node its transform of
  // the moment (replacing the view's). True when a flight moved a node.
  bool reconcile(std::span<MountedNode> nodes, const sorvane_layout::ComputedLayout& layout, Instant now);
  template <class Msg>
  bool reconcile(Mounted<Msg>& mounted, const sorvane_layout::ComputedLayout& layout, Instant now) {
    return reconcile(std::span<MountedNode>(mounted.nodes), layout, now);
  }

  const HeroFlight* flight(std::uint64_t id) const;
  std::size_t remembered() const { return last_rects_.size(); }

 private:
  HeroRegistry() = default;

  std::unordered_map<std::uint64_t, Rect> last_rects_;
  std::unordered_map<std::uint64_t, HeroFlight> flights_;
  std::vector<std::uint64_t> seen_;
};

}  // namespace sorvane_compositor::hero
