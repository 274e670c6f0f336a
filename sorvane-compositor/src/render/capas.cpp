/*
 * Works on a flat, pre-ordered node list in which subtree_end is the index just past a node's
 * subtree, and draws or measures what goes over the normal picture. Over layers are handed to
 * rango::paint_range as whole subtrees, while over painters and gpu painters are callbacks run one
 * node at a time, skipping nodes that have no rectangle in the layout. over_bbox gives the area
 * that over layers and over painters cover, and the has_ queries tell from the nodes alone whether
 * there is such work. The two over passes subtract an origin from the layout coordinates; the gpu
 * pass does not.
 */
#include "sorvane_compositor/render/capas.hpp"

#include <algorithm>
#include <cstdio>

#include "base/env.hpp"
#include "base/text.hpp"
#include "sorvane_compositor/render/rango.hpp"

namespace sorvane_compositor::render::capas {

namespace {

using sorvane_layout::Rect;

// The node's rectangle and, with a shadow, the shadow's reach around it.
BBox node_box(const MountedNode& n, const Rect& r) {
  BBox b{r.x, r.y, r.x + r.w, r.y + r.h};
  if (!n.shadow) return b;
  const Shadow& s = *n.shadow;
  // Blur counts three times and spread once: blur 4 and spread 2 reach 14 past the shadow's own
  // box. With offset_x 5 that box then starts 9 left of the node and ends 19 right of it. The min
  // and max below keep the node's own edges when the shadow is shifted or shrunk inside them.
  const float grow = static_cast<float>(3.0 * s.blur + s.spread);
  const float ox = static_cast<float>(s.offset_x);
  const float oy = static_cast<float>(s.offset_y);
  return {std::min(b.x0, b.x0 + ox - grow), std::min(b.y0, b.y0 + oy - grow), std::max(b.x1, b.x1 + ox + grow),
          std::max(b.y1, b.y1 + oy + grow)};
}

void add(std::optional<BBox>& acc, const BBox& b) {
  if (!acc) {
    acc = b;
    return;
  }
  acc = BBox{std::min(acc->x0, b.x0), std::min(acc->y0, b.y0), std::max(acc->x1, b.x1), std::max(acc->y1, b.y1)};
}

std::string debug_rect(const std::optional<Rect>& r) {
  return r ? "Some(" + sorvane_layout::debug(*r) + ")" : std::string("None");
}

}  // namespace

// Inside an over layer the whole subtree counts, node by node, because a child may reach outside
// its parent's rectangle. Outside one, a node counts when it has an over painter. The result is
// nullopt when no counted node has a rectangle.
std::optional<BBox> over_bbox(std::span<const MountedNode> nodes, const ComputedLayout& layout) {
  std::optional<BBox> acc;
  std::size_t i = 0;
  while (i < nodes.size()) {
    const MountedNode& n = nodes[i];
    if (n.over_layer) {
      const std::size_t end = std::min(n.subtree_end, nodes.size());
      for (std::size_t k = i; k < end; ++k)
        if (std::optional<Rect> r = layout.get(nodes[k].layout_node)) add(acc, node_box(nodes[k], *r));
      // Taking at least i + 1 keeps the walk moving forward whatever subtree_end holds. Jumping
      // past the subtree avoids visiting a nested over layer a second time.
      i = std::max(i + 1, n.subtree_end);
      continue;
    }
    if (n.over_painter)
      if (std::optional<Rect> r = layout.get(n.layout_node)) add(acc, node_box(n, *r));
    ++i;
  }
  if (!acc) return std::nullopt;
  // A margin of 8 on each side: x from 10 to 50 becomes 2 to 58.
  return BBox{acc->x0 - 8, acc->y0 - 8, acc->x1 + 8, acc->y1 + 8};
}

bool paint_over_layers_at(scene::Scene& scene, std::span<const MountedNode> nodes, const ComputedLayout& layout,
                          sorvane_text::Typesetter& typesetter, std::optional<std::size_t> hover,
                          std::optional<std::size_t> drop, float origin_x, float origin_y) {
  const bool trace = debug_over_enabled();
  // Moves the origin to (0, 0): with origin_x 100, a node at x 120 is drawn at 20.
  const scene::Affine base = scene::Affine::translate(-origin_x, -origin_y);
  const RangeOptions options{.over_layer_at_start = true, .callback_transform = base};
  std::size_t painted = 0;
  std::size_t i = 0;
  while (i < nodes.size()) {
    const MountedNode& n = nodes[i];
    if (!n.over_layer) {
      ++i;
      continue;
    }
    if (trace)
      std::fprintf(stderr, "[over] capa #%zu idx=%zu subtree_end=%zu rect=%s\n", painted, i, n.subtree_end,
                   debug_rect(layout.get(n.layout_node)).c_str());
    const std::size_t end = std::min(n.subtree_end, nodes.size());
    rango::paint_range(scene, nodes, layout, typesetter, hover, drop, i, end, base, options);
    ++painted;
    // An over layer nested in this one belongs to the range just painted, so the jump keeps it
    // from being painted again as a layer of its own.
    i = std::max(i + 1, n.subtree_end);
  }
  if (trace) std::fprintf(stderr, "[over] total capas over pintadas: %zu (nodos=%zu)\n", painted, nodes.size());
  return painted > 0;
}

bool paint_over_at(scene::Scene& scene, std::span<const MountedNode> nodes, const ComputedLayout& layout,
                   sorvane_text::Typesetter& typesetter, float origin_x, float origin_y) {
  bool any = false;
  for (const MountedNode& n : nodes) {
    if (!n.over_painter) continue;
    std::optional<Rect> r = layout.get(n.layout_node);
    if (!r) continue;
    // The shift is applied to the arguments here, not through a transform. The result of the
    // function says that a painter ran, not that it drew something.
    n.over_painter(scene, typesetter, r->x - origin_x, r->y - origin_y, r->w, r->h);
    any = true;
  }
  return any;
}

bool paint_gpu(std::span<const MountedNode> nodes, const ComputedLayout& layout, gpu::Device& device,
               gpu::Queue& queue, gpu::CommandEncoder& encoder, gpu::TextureView& target,
               std::uint32_t target_width, std::uint32_t target_height) {
  bool any = false;
  for (const MountedNode& n : nodes) {
    if (!n.gpu_painter) continue;
    std::optional<Rect> r = layout.get(n.layout_node);
    if (!r) continue;
    // The rectangle is passed in unshifted layout coordinates, with the target's size beside it.
    n.gpu_painter(device, queue, encoder, target, r->x, r->y, r->w, r->h, target_width, target_height);
    any = true;
  }
  return any;
}

// Looks at the nodes without the layout, so it can be true when paint_over_at later skips each
// painter for want of a rectangle.
bool has_over_painter(std::span<const MountedNode> nodes) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [](const MountedNode& n) { return n.over_layer || static_cast<bool>(n.over_painter); });
}

bool has_gpu_painter(std::span<const MountedNode> nodes) {
  return std::any_of(nodes.begin(), nodes.end(), [](const MountedNode& n) { return static_cast<bool>(n.gpu_painter); });
}

// Being set to valid UTF-8 is enough, so the value "0" turns the trace on as well.
bool debug_over_value(const std::optional<std::string>& raw) { return raw && base::is_valid_utf8(*raw); }

bool debug_over_enabled() {
  // The environment is read once, at the first call; changing the variable later has no effect on
  // the running process.
  static const bool on = debug_over_value(base::env_raw("SORVANE_DEBUG_OVER"));
  return on;
}

}  // namespace sorvane_compositor::render::capas
