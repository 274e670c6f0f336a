/*
 * Keeps a list of running splashes and paints each as a growing, fading circle clipped to its
 * node's rounded box. A trigger only adds an entry; painting drops the finished ones, finds each
 * remaining splash's node by key and draws it for the given time. The node is looked up anew at
 * each paint, so a splash follows its node as the layout changes.
 */
#include "sorvane_compositor/ripple.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "scene/blend.hpp"
#include "sorvane_compositor/render/rango.hpp"

namespace sorvane_compositor::ripple {

// x and y are relative to the node's top left corner. Earlier splashes with the same key keep
// running beside the new one.
void RippleRegistry::trigger(std::uint64_t key, float x, float y, scene::Color color, Duration duration,
                             Instant start) {
  splashes_.push_back(Splash{start, duration, &anim::ease_out_cubic, key, color, x, y});
}

namespace {

// If several nodes share a key, the first in list order gets the splash.
const MountedNode* first_with_key(std::span<const MountedNode> nodes, std::uint64_t key) {
  for (const MountedNode& n : nodes)
    if (n.ripple && n.ripple->key == key) return &n;
  return nullptr;
}

void paint_splash(scene::Scene& scene, const Splash& s, const MountedNode& n, const sorvane_layout::Rect& r,
                  Instant now) {
  const double cx = static_cast<double>(r.x + s.x);
  const double cy = static_cast<double>(r.y + s.y);
  const double x0 = r.x;
  const double y0 = r.y;
  const double x1 = static_cast<double>(r.x) + static_cast<double>(r.w);
  const double y1 = static_cast<double>(r.y) + static_cast<double>(r.h);
  // Distance to the farthest corner, so that a full-sized circle covers the box from any starting
  // point. In a 100 by 60 box touched at (20, 10), that corner is (100, 60) and the reach about
  // 94.3.
  const double reach = std::max({std::hypot(x0 - cx, y0 - cy), std::hypot(x1 - cx, y0 - cy),
                                 std::hypot(x0 - cx, y1 - cy), std::hypot(x1 - cx, y1 - cy)});
  const float p = s.raw(now);
  const double radius = static_cast<double>(s.easing(p)) * reach;
  if (!(radius > 0)) return;
  // The fade follows the linear progress, not the eased one.
  const float alpha = (1.0f - p) * s.color.a;
  if (!(alpha > 0)) return;
  const scene::RoundedRect clip = render::geometria::node_rrect(x0, y0, x1, y1, n.corner_radius, n.corner_radii, 0);
  scene.push_layer(scene::BlendMode{}, 1.0f, scene::Affine::identity(), clip);
  scene::Color c = s.color;
  c.a = alpha;
  scene.fill(scene::FillRule::NonZero, scene::Affine::identity(), c, std::nullopt,
             scene::Circle{{cx, cy}, radius});
  scene.pop_layer();
}

}  // namespace

// Returns whether splashes are still running, even when none could be drawn because the list is
// empty or their nodes are absent or have no area.
bool RippleRegistry::paint(scene::Scene& scene, std::span<const MountedNode> nodes,
                           const sorvane_layout::ComputedLayout& layout, Instant now) {
  if (splashes_.empty()) return false;
  std::erase_if(splashes_, [now](const Splash& s) { return s.done(now); });
  if (splashes_.empty()) return false;
  if (nodes.empty()) return true;
  for (const Splash& s : splashes_) {
    const MountedNode* n = first_with_key(nodes, s.key);
    if (!n) continue;
    const std::optional<sorvane_layout::Rect> r = layout.get(n->layout_node);
    if (!r || !(r->w > 0) || !(r->h > 0)) continue;
    paint_splash(scene, s, *n, *r, now);
  }
  return true;
}

}  // namespace sorvane_compositor::ripple
