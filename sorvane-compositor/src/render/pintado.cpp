/*
 * Holds the geometry and mask painting used when a node is drawn: rounded corners, the node's
 * transform, inset boxes, tiled mask images and ellipse radii. The mask path starts at
 * paint_mask_close, which works out the clip and origin boxes and opens a layer. draw_mask_layer
 * then sizes one tile, asks tile_positions for the places along each axis and draws the grid.
 * Sizes and offsets may come out odd or not finite, so the tiling code limits both the steps per
 * axis and the total number of tiles.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "sorvane_compositor/render/rango.hpp"

namespace sorvane_compositor::render::geometria {

scene::RoundedRect node_rrect(double x0, double y0, double x1, double y1, double corner_radius,
                              const std::optional<std::array<double, 4>>& corner_radii, double inset) {
  // An inset past the middle makes the edges cross (0 to 10 inset by 6 gives 6 and 4), which is
  // why abs() comes before the width and height are used.
  scene::Rect r = scene::Rect{x0 + inset, y0 + inset, x1 - inset, y1 - inset}.abs();
  const double cap = std::min(r.width(), r.height()) / 2.0;
  std::array<double, 4> radii = corner_radii.value_or(std::array<double, 4>{corner_radius, corner_radius,
                                                                            corner_radius, corner_radius});
  // Radii shrink with the inset and stop at half the shorter side. A 40 by 20 box with radius 12
  // and inset 4 becomes 32 by 12, where 12 - 4 = 8 is capped at 6.
  for (double& v : radii) v = std::min(std::max(v - inset, 0.0), cap);
  return scene::RoundedRect{r, {radii[0], radii[1], radii[2], radii[3]}};
}

}  // namespace sorvane_compositor::render::geometria

namespace sorvane_compositor::render::pintado {

// Returns nullopt when there is neither a transform nor a fraction, even if an origin is set.
std::optional<scene::Affine> resolve_node_transform(const std::optional<scene::Affine>& transform,
                                                    const std::optional<std::pair<double, double>>& translate_fraction,
                                                    const std::optional<TransformOrigin>& transform_origin,
                                                    const sorvane_layout::Rect& rect) {
  if (!transform && !translate_fraction) return std::nullopt;
  scene::Affine m = transform.value_or(scene::Affine::identity());
  if (translate_fraction) {
    // The fraction is of the node's own size: -0.5 on a width of 200 moves it 100 to the left.
    // Adding to the translation entries keeps the shift from being scaled or rotated by the
    // matrix.
    m.m[4] += translate_fraction->first * rect.w;
    m.m[5] += translate_fraction->second * rect.h;
  }
  const TransformOrigin o = transform_origin.value_or(TransformOrigin{});
  const double px = rect.x + o.offset_x + o.fraction_x * rect.w;
  const double py = rect.y + o.offset_y + o.fraction_y * rect.h;
  // Read from the right: move the pivot to zero, apply the matrix, move back. Scaling and rotation
  // thus happen around the pivot instead of the scene's origin.
  return scene::Affine::translate(px, py) * m * scene::Affine::translate(-px, -py);
}

// The result stays inside r, so negative insets do not enlarge it. The far edges are clamped
// against the new near ones: 0 to 100 with left 70 and right 50 collapses to zero width at 70
// instead of turning inside out. r must already have x0 <= x1 and y0 <= y1, as std::clamp
// requires.
scene::Rect inset_rect(const scene::Rect& r, const Insets& in) {
  const double x0 = std::clamp(r.x0 + in.left, r.x0, r.x1);
  const double y0 = std::clamp(r.y0 + in.top, r.y0, r.y1);
  const double x1 = std::clamp(r.x1 - in.right, x0, r.x1);
  const double y1 = std::clamp(r.y1 - in.bottom, y0, r.y1);
  return {x0, y0, x1, y1};
}

namespace {

// Kind 2 is a percentage of the box side; other kinds use the value as it stands.
double mask_side(const MaskLength& len, double box) {
  return len.kind == 2 ? len.value * box / 100.0 : len.value;
}

// The tile size of a placed mask image, (0, 0) when it cannot be sized.
scene::Vec2 tile_size(const MaskPlacement& p, double iw, double ih, double bw, double bh) {
  struct Visit {
    double iw, ih, bw, bh;
    scene::Vec2 operator()(const MaskSizeNatural&) const { return {iw, ih}; }
    scene::Vec2 operator()(const MaskSizeCover&) const {
      // The larger ratio fills the box and may overflow it: a 100 by 50 image in a 200 by 200 box
      // becomes 400 by 200. Contain below takes the smaller ratio and gives 200 by 100.
      const double s = std::max(bw / iw, bh / ih);
      return {iw * s, ih * s};
    }
    scene::Vec2 operator()(const MaskSizeContain&) const {
      const double s = std::min(bw / iw, bh / ih);
      return {iw * s, ih * s};
    }
    scene::Vec2 operator()(const MaskSizeExplicit& e) const {
      const bool w_auto = e.width.kind == 0;
      const bool h_auto = e.height.kind == 0;
      if (w_auto && h_auto) return {iw, ih};
      // A single automatic side follows the image's proportions: a 100 by 50 image with height 80
      // gets width 160.
      if (w_auto) {
        const double h = mask_side(e.height, bh);
        return {h * iw / ih, h};
      }
      if (h_auto) {
        const double w = mask_side(e.width, bw);
        return {w, w * ih / iw};
      }
      return {mask_side(e.width, bw), mask_side(e.height, bh)};
    }
  };
  return std::visit(Visit{iw, ih, bw, bh}, p.size);
}

// A percentage applies to the space the tile leaves free, so 100 puts it flush with the far edge.
// A tile of 80 in a box of 200 at 50 percent starts at 60. A tile larger than the box gives a
// negative offset.
double start_offset(const MaskLength& pos, double box, double tile) {
  switch (pos.kind) {
    case 1: return pos.value;
    case 2: return pos.value * (box - tile) / 100.0;
    default: return 0.0;
  }
}

}  // namespace

// Returns the start of each tile along one axis, relative to the box. The list is empty for a tile
// that is not positive or for values that are not finite. Without repeat it is the offset alone,
// even when that lies outside the box.
std::vector<double> tile_positions(double offset, double tile, double box, bool repeat) {
  std::vector<double> out;
  if (!std::isfinite(offset) || !std::isfinite(tile) || !(tile > 0)) return out;
  if (!repeat) {
    out.push_back(offset);
    return out;
  }
  // Stepping the offset back one tile at a time never ends for huge
  // offsets: the first tile is found by division instead. Tiles entirely
  // before 0 are invisible, so a very negative offset is moved forward too.
  double first = offset;
  // Both branches bring the first tile to just before or at 0. With a tile of 10, an offset of 25
  // steps back three tiles to -5, and one of -25 steps forward two tiles to -5.
  if (first > 0) {
    first -= std::ceil(first / tile) * tile;
  } else if (first <= -tile) {
    first += std::floor(-first / tile) * tile;
    if (first <= -tile) first += tile;  // rounding of the division
  }
  // A box that is not finite becomes the largest double, which leaves the per-axis tile limit to
  // end the loop.
  if (!std::isfinite(box)) box = std::numeric_limits<double>::max();
  for (std::uint64_t k = 0; k < kMaxMaskTilesPerAxis; ++k) {
    // Multiplying from the first tile, rather than adding repeatedly, keeps rounding errors from
    // piling up.
    const double at = first + static_cast<double>(k) * tile;
    if (!(at < box)) break;
    out.push_back(at);
  }
  return out;
}

void draw_mask_layer(scene::Scene& scene, const scene::ImageBrush& image, const scene::Rect& box,
                     const scene::Affine& transform, const std::optional<MaskPlacement>& placement) {
  // A zero image side counts as 1, because the scales below divide by it.
  const double iw = image.image.width ? image.image.width : 1.0;
  const double ih = image.image.height ? image.image.height : 1.0;
  const double bw = box.width();
  const double bh = box.height();
  // Without a placement the image is stretched to fill the box once, ignoring its proportions.
  if (!placement) {
    scene.draw_image(image, transform * scene::Affine{{bw / iw, 0, 0, bh / ih, box.x0, box.y0}});
    return;
  }
  const scene::Vec2 tile = tile_size(*placement, iw, ih, bw, bh);
  // Written as a negated test so that NaN sizes are dropped too, along with tiles of half a unit
  // or less.
  if (!(tile.x > 0.5 && tile.y > 0.5)) return;
  const std::vector<double> xs =
      tile_positions(start_offset(placement->position_x, bw, tile.x), tile.x, bw, placement->repeat_x);
  const std::vector<double> ys =
      tile_positions(start_offset(placement->position_y, bh, tile.y), tile.y, bh, placement->repeat_y);
  std::uint64_t drawn = 0;
  for (double y : ys) {
    for (double x : xs) {
      // Limits the whole grid, since two axes that each respect their own limit can still multiply
      // to far more. Exactly kMaxMaskTiles images are drawn before it stops.
      if (drawn++ == kMaxMaskTiles) return;
      scene.draw_image(image, transform * scene::Affine{{tile.x / iw, 0, 0, tile.y / ih, box.x0 + x, box.y0 + y}});
    }
  }
}

// Must run after the content is on the scene, because the mask layer keeps or removes what is
// already painted beneath it. The pushes and pops made here balance.
void paint_mask_close(scene::Scene& scene, const scene::ImageBrush& mask,
                      std::span<const std::pair<scene::ImageBrush, MaskCompose>> mask_layers,
                      const sorvane_layout::Rect& rect, const scene::Affine& transform,
                      const std::optional<MaskPlacement>& placement) {
  const scene::Rect r{rect.x, rect.y, static_cast<double>(rect.x) + rect.w, static_cast<double>(rect.y) + rect.h};
  const scene::Rect clip_box = placement && placement->clip_inset ? inset_rect(r, *placement->clip_inset) : r;
  const scene::Rect origin_box = placement && placement->origin_inset ? inset_rect(r, *placement->origin_inset) : r;
  // DestIn keeps the content where the mask has alpha; the other branch goes by the mask's
  // luminance.
  if (placement && placement->use_alpha) {
    scene.push_layer(scene::BlendMode{scene::Mix::Normal, scene::Compose::DestIn}, 1.0f, transform, clip_box);
  } else {
    scene.push_luminance_mask_layer(1.0f, transform, clip_box);
  }
  draw_mask_layer(scene, mask, origin_box, transform, placement);
  for (const auto& [image, compose] : mask_layers) {
    if (compose == MaskCompose::Add) {
      draw_mask_layer(scene, image, origin_box, transform, placement);
      continue;
    }
    // The new image is the source and the mask gathered so far the destination. SrcOut keeps the
    // image where that mask is absent, and SrcIn keeps it where the mask is present.
    scene::Compose mode = compose == MaskCompose::Subtract    ? scene::Compose::SrcOut
                          : compose == MaskCompose::Intersect ? scene::Compose::SrcIn
                                                              : scene::Compose::Xor;
    // The mode needs a layer of its own so that it acts on the whole clip box. Intersect, for
    // instance, must also clear the mask where the new image draws nothing.
    scene.push_layer(scene::BlendMode{scene::Mix::Normal, mode}, 1.0f, transform, clip_box);
    draw_mask_layer(scene, image, origin_box, transform, placement);
    scene.pop_layer();
  }
  scene.pop_layer();
}

namespace {

// Distances from the centre to the box's left, right, top and bottom edges.
struct EdgeDistances {
  double left, right, top, bottom;
};

double radius_for(const EllipseRadius& r, const EdgeDistances& d, bool x_axis, double bw, double bh) {
  // The kind arrives as a float: NaN counts as 0 and fractions are cut off, so 1.9 is 1. Values
  // other than 0 to 3 fall through to the farthest side on the axis.
  const double kind_f = std::isnan(r.kind) ? 0.0 : std::trunc(static_cast<double>(r.kind));
  const double nearest = std::min({d.left, d.right, d.top, d.bottom});
  const double farthest = std::max({d.left, d.right, d.top, d.bottom});
  const double near_axis = x_axis ? std::min(d.left, d.right) : std::min(d.top, d.bottom);
  const double far_axis = x_axis ? std::max(d.left, d.right) : std::max(d.top, d.bottom);
  double v;
  if (kind_f == 0) {
    // percent_d is taken of the diagonal divided by the square root of 2: for a 300 by 400 box
    // that base is about 353.6.
    v = r.px + r.percent_w / 100.0 * bw + r.percent_h / 100.0 * bh +
        r.percent_d / 100.0 * (std::sqrt(bw * bw + bh * bh) / std::sqrt(2.0));
  } else if (kind_f == 1) {
    v = nearest;
  } else if (kind_f == 2) {
    v = farthest;
  } else if (kind_f == 3) {
    v = near_axis;
  } else {
    v = far_axis;
  }
  return std::abs(v);
}

}  // namespace

scene::Vec2 ellipse_radii(const ClipEllipse& e, double cx, double cy, double bw, double bh) {
  // The centre is relative to the box and may lie outside it, hence the absolute values. In a 200
  // by 100 box with centre (50, 50), the distances are left 50, right 150, top 50 and bottom 50.
  const EdgeDistances d{std::abs(cx), std::abs(bw - cx), std::abs(cy), std::abs(bh - cy)};
  return {radius_for(e.rx, d, true, bw, bh), radius_for(e.ry, d, false, bw, bh)};
}

}  // namespace sorvane_compositor::render::pintado
