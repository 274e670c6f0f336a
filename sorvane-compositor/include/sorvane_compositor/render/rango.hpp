#pragma once
// The range painter: a contiguous index range of the frame's mounted list
// becomes drawing in a vector scene. The list is in pre-order, so the layers
// a node opens around its descendants (clips, opacity, blend, masks,
// transforms, sticky offsets) are closed when the walk reaches the node's
// subtree_end. Every layer pushed by a call is popped before it returns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "scene/geometry.hpp"
#include "scene/scene.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_layout/computed_layout.hpp"

namespace sorvane_text {
class Typesetter;
}

namespace sorvane_compositor::render {

using sorvane_layout::ComputedLayout;

// How a range is painted beyond the walk itself.
struct RangeOptions {
  // Whether an over-layer node at the range's first index is painted (the
  // over-layer painter starts its ranges there); the main scene's ranges
  // never paint one, so over-layer subtrees reach only the overlay.
  bool over_layer_at_start = true;
  // Paint callbacks draw in layout coordinates, ignoring the transform. In
  // the overlay they are recorded apart and appended under this transform
  // (minus the overlay origin), so they land where their node is.
  std::optional<scene::Affine> callback_transform;
};

}  // namespace sorvane_compositor::render

namespace sorvane_compositor::render::rango {

// Paints the nodes start <= i < end (end at most the node count) under the
// base `transform`. `hover` and `drop` name the hover and drop targets.
void paint_range(scene::Scene& scene, std::span<const MountedNode> nodes, const ComputedLayout& layout,
                 sorvane_text::Typesetter& typesetter, std::optional<std::size_t> hover,
                 std::optional<std::size_t> drop, std::size_t start, std::size_t end, scene::Affine transform,
                 const RangeOptions& options = {});

template <class Msg>
void paint_range(scene::Scene& scene, const Mounted<Msg>& mounted, const ComputedLayout& layout,
                 sorvane_text::Typesetter& typesetter, std::optional<std::size_t> hover,
                 std::optional<std::size_t> drop, std::size_t start, std::size_t end, scene::Affine transform) {
  paint_range(scene, mounted.view(), layout, typesetter, hover, drop, start, end, transform);
}

// For each node of [start, end): its layout rectangle relative to (ox, oy),
// or (-ox, -oy, 0, 0) for a node without one.
std::vector<sorvane_layout::Rect> rects_relative(std::span<const MountedNode> nodes, const ComputedLayout& layout,
                                                 std::size_t start, std::size_t end, float ox, float oy);

// The node's focus key when it is focusable and has a layout rectangle.
std::optional<std::uint64_t> focus_key(const MountedNode& node, const ComputedLayout& layout);

}  // namespace sorvane_compositor::render::rango

namespace sorvane_compositor::render::geometria {

// The rectangle shrunk by `inset` on every side and normalised; each radius
// (corner_radii when present, else corner_radius) less the inset, at least 0,
// and at most half the shrunk rectangle's smaller side.
scene::RoundedRect node_rrect(double x0, double y0, double x1, double y1, double corner_radius,
                              const std::optional<std::array<double, 4>>& corner_radii, double inset);

}  // namespace sorvane_compositor::render::geometria

namespace sorvane_compositor::render::pintado {

// The node's transform about its origin (absent: the rectangle's centre);
// none without a transform and a fractional translation.
std::optional<scene::Affine> resolve_node_transform(const std::optional<scene::Affine>& transform,
                                                    const std::optional<std::pair<double, double>>& translate_fraction,
                                                    const std::optional<TransformOrigin>& transform_origin,
                                                    const sorvane_layout::Rect& rect);

// Most tiles one mask image draws: huge boxes with tiny tiles would
// otherwise record millions of draws.
inline constexpr std::uint64_t kMaxMaskTilesPerAxis = 4096;
inline constexpr std::uint64_t kMaxMaskTiles = 16384;

// The tile start positions along one axis: the first at or before 0 when
// repeating (computed, not stepped, so huge offsets cost nothing), then one
// per tile while inside the box. Empty when the offset is not finite.
std::vector<double> tile_positions(double offset, double tile, double box, bool repeat);

// Draws one mask image into the mask group over the origin box.
void draw_mask_layer(scene::Scene& scene, const scene::ImageBrush& image, const scene::Rect& box,
                     const scene::Affine& transform, const std::optional<MaskPlacement>& placement);

// Builds the mask group over what was painted since the mask layer opened.
void paint_mask_close(scene::Scene& scene, const scene::ImageBrush& mask,
                      std::span<const std::pair<scene::ImageBrush, MaskCompose>> mask_layers,
                      const sorvane_layout::Rect& rect, const scene::Affine& transform,
                      const std::optional<MaskPlacement>& placement);

// The rectangle shrunk by the insets, each far corner kept at or after its
// near corner and both inside the rectangle.
scene::Rect inset_rect(const scene::Rect& r, const Insets& in);

// The radii of a clip ellipse over a reference box of (bw, bh), with its
// centre at (cx, cy) relative to the box.
scene::Vec2 ellipse_radii(const ClipEllipse& e, double cx, double cy, double bw, double bh);

}  // namespace sorvane_compositor::render::pintado
