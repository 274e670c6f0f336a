#pragma once
// Over-layers and painter callbacks: subtrees flagged over_layer are painted
// into the overlay scene (whose origin is the over-layer box's corner)
// instead of the main scene; over painters draw there too, GPU painters
// straight into the frame's target.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "scene/scene.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_layout/computed_layout.hpp"

namespace sorvane_text {
class Typesetter;
}

namespace sorvane_compositor::render::capas {

using sorvane_layout::ComputedLayout;

// (x0, y0, x1, y1).
struct BBox {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  bool operator==(const BBox&) const = default;
};

// The box around every over-layer node and over painter, grown by their
// shadows and by 8 pixels on every side; none when there is nothing.
std::optional<BBox> over_bbox(std::span<const MountedNode> nodes, const ComputedLayout& layout);

// Paints every over-layer subtree under translate(-origin); whether one was painted.
bool paint_over_layers_at(scene::Scene& scene, std::span<const MountedNode> nodes, const ComputedLayout& layout,
                          sorvane_text::Typesetter& typesetter, std::optional<std::size_t> hover,
                          std::optional<std::size_t> drop, float origin_x, float origin_y);

// Calls every over painter with its rectangle shifted by minus the origin.
bool paint_over_at(scene::Scene& scene, std::span<const MountedNode> nodes, const ComputedLayout& layout,
                   sorvane_text::Typesetter& typesetter, float origin_x, float origin_y);

// Calls every GPU painter with its node's rectangle and the target's size.
bool paint_gpu(std::span<const MountedNode> nodes, const ComputedLayout& layout, gpu::Device& device,
               gpu::Queue& queue, gpu::CommandEncoder& encoder, gpu::TextureView& target,
               std::uint32_t target_width, std::uint32_t target_height);

bool has_over_painter(std::span<const MountedNode> nodes);
bool has_gpu_painter(std::span<const MountedNode> nodes);

// SORVANE_DEBUG_OVER set to any valid UTF-8 value, the empty one included;
// read once per process.
bool debug_over_enabled();
bool debug_over_value(const std::optional<std::string>& raw);

template <class Msg>
std::optional<BBox> over_bbox(const Mounted<Msg>& m, const ComputedLayout& layout) {
  return over_bbox(m.view(), layout);
}
template <class Msg>
bool paint_over_layers_at(scene::Scene& scene, const Mounted<Msg>& m, const ComputedLayout& layout,
                          sorvane_text::Typesetter& typesetter, std::optional<std::size_t> hover,
                          std::optional<std::size_t> drop, float origin_x, float origin_y) {
  return paint_over_layers_at(scene, m.view(), layout, typesetter, hover, drop, origin_x, origin_y);
}

}  // namespace sorvane_compositor::render::capas
