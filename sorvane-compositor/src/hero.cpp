/*
 * Lets a node with a hero id fly from its previous laid-out rectangle to its new one. reconcile
 * compares the rectangle with the one remembered under the id, starts a flight when they differ,
 * and gives the node a transform that begins as back_transform and eases to the identity. The
 * layout itself is already at the new place; during a flight the node's own transform is replaced.
 */
#include "sorvane_compositor/hero.hpp"

#include <algorithm>

namespace sorvane_compositor::hero {

// Maps the current rectangle onto the previous one when applied about the node's centre. From x 0,
// width 100 to x 100, width 200 the scale is 0.5 and the shift 50 - 200 = -150. The floor of 1e-6
// prevents division by a zero size.
scene::Affine back_transform(const Rect& current, const Rect& previous) {
  const double sx = static_cast<double>(previous.w) / std::max(static_cast<double>(current.w), 1e-6);
  const double sy = static_cast<double>(previous.h) / std::max(static_cast<double>(current.h), 1e-6);
  const float pcx = previous.x + previous.w * 0.5f;
  const float pcy = previous.y + previous.h * 0.5f;
  const float ccx = current.x + current.w * 0.5f;
  const float ccy = current.y + current.h * 0.5f;
  return scene::Affine{{sx, 0.0, 0.0, sy, static_cast<double>(pcx - ccx), static_cast<double>(pcy - ccy)}};
}

namespace {

float flight_progress(const HeroFlight& f, Instant now) {
  const float p = anim::seconds_f32(anim::elapsed_since(f.start, now)) /
                  std::max(anim::seconds_f32(f.duration), 1e-6f);
  return std::min(p, 1.0f);
}

}  // namespace

bool HeroRegistry::reconcile(std::span<MountedNode> nodes, const sorvane_layout::ComputedLayout& layout,
                             Instant now) {
  seen_.clear();
  bool moved = false;
  for (MountedNode& n : nodes) {
    if (!n.hero) continue;
    const std::optional<Rect> r = layout.get(n.layout_node);
    // A node without a rectangle is not marked as seen, so its remembered one can be dropped below
    // and it later reappears without a flight.
    if (!r) continue;
    const std::uint64_t id = n.hero->id;
    seen_.push_back(id);
    auto last = last_rects_.find(id);
    // The new flight starts from the last laid-out rectangle, not from where
    // a running flight had placed the node.
    if (last != last_rects_.end() && !(last->second == *r))
      flights_[id] = HeroFlight{last->second, n.hero->easing, now, n.hero->duration};
    auto f = flights_.find(id);
    if (f != flights_.end()) {
      const float p = flight_progress(f->second, now);
      if (p >= 1.0f) {
        flights_.erase(f);
        n.transform.reset();
      } else {
        const double e = f->second.easing(p);
        const scene::Affine b = back_transform(*r, f->second.from);
        const scene::Affine id_m = scene::Affine::identity();
        scene::Affine m;
        for (std::size_t i = 0; i < 6; ++i) m.m[i] = b.m[i] + (id_m.m[i] - b.m[i]) * e;
        n.transform = m;
        moved = true;
      }
    }
    last_rects_[id] = *r;
  }
  // Each seen id has a remembered rectangle, so with distinct ids equal counts mean none is stale.
  if (seen_.size() != last_rects_.size()) {
    auto unseen = [this](const auto& kv) { return std::find(seen_.begin(), seen_.end(), kv.first) == seen_.end(); };
    std::erase_if(last_rects_, unseen);
    std::erase_if(flights_, unseen);
  }
  return moved;
}

const HeroFlight* HeroRegistry::flight(std::uint64_t id) const {
  auto it = flights_.find(id);
  return it == flights_.end() ? nullptr : &it->second;
}

}  // namespace sorvane_compositor::hero
