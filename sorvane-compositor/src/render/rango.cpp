/*
 * Paints a stretch of mounted nodes into a scene in one forward walk over a flat list, in which a
 * node's subtree runs from its own index up to subtree_end. Layers, saved transforms and clip
 * rectangles go on stacks, tagged with the index where they end, and are unwound before a later
 * node is painted. A node draws its own content first and opens its clip last, so the clip bounds
 * only what follows it in the subtree. Over-layer subtrees are left out, except one at the start
 * when the options allow it. Two helpers give rectangles relative to an origin and a node's focus
 * key.
 */
#include "sorvane_compositor/render/rango.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "scene/svg_path.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_text/draw.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_compositor::render::rango {

namespace {

using sorvane_layout::Rect;

// More nested clip layers than this are not opened: each costs a layer in
// the renderer, and deeper clips are rare enough to go unclipped.
constexpr int kMaxOpenClips = 3;

// A scene layer that stays open across nodes. Entries match the layers pushed on the scene one for
// one, so a push on either without the other would unbalance the closing.
struct OpenLayer {
  std::size_t end;
  bool clip;
  // The node whose mask closes with this layer, with the transform at the
  // time it was opened.
  std::optional<std::size_t> mask_node;
  // Kept because t_ may have changed by the time the layer closes, and the mask must land where
  // the node was.
  scene::Affine mask_transform;
};

// The transform to go back to once the walk reaches end, which is the value of t_ before the
// change.
struct SavedTransform {
  std::size_t end;
  scene::Affine transform;
};

// The box of a clipping node, in layout coordinates. It is what sticky descendants are held
// inside, and it is recorded even when no clip layer is opened.
struct ClipRect {
  std::size_t end;
  Rect rect;
};

// Turns origin and size into two corners. Widening before the sum keeps it exact where float would
// round: x = 16777216 and w = 1 give 16777217, not 16777216.
scene::Rect to_rect(const Rect& r) {
  return {r.x, r.y, static_cast<double>(r.x) + r.w, static_cast<double>(r.y) + r.h};
}

sorvane_text::RunBrush brush_of(const scene::Color& c) { return {c.r, c.g, c.b, c.a}; }

// Serves a single run: close_all empties the layers but does not restore t_ or the other stacks.
// The scene, layout, typesetter and options are held by reference and must outlive it.
class RangePainter {
 public:
  RangePainter(scene::Scene& scene, std::span<const MountedNode> nodes, const ComputedLayout& layout,
               sorvane_text::Typesetter& typesetter, std::optional<std::size_t> hover,
               std::optional<std::size_t> drop, scene::Affine base, const RangeOptions& options)
      : scene_(scene), nodes_(nodes), layout_(layout), ts_(typesetter), hover_(hover), drop_(drop), t_(base),
        options_(options), probe_(medicion::sonda_capas_activa()) {}

  void run(std::size_t start, std::size_t end) {
    // An end past the list is cut to its size; a start at or past the end paints nothing.
    end = std::min(end, nodes_.size());
    // Several over-layer siblings in a row are passed together: with node 0 ending at 3 and an
    // over-layer node 3 ending at 5, painting starts at 5.
    std::size_t skip_until = start;
    if (!options_.over_layer_at_start) {
      // Over-layer subtrees belong to the overlay, even at a range's start.
      while (skip_until < end && nodes_[skip_until].over_layer)
        skip_until = std::max(skip_until + 1, nodes_[skip_until].subtree_end);
    }
    for (std::size_t i = start; i < end; ++i) {
      if (i < skip_until) continue;
      // Must come before anything is drawn for this node, or it would land inside the layers and
      // transforms of subtrees that are already over.
      close_ended(i);
      const MountedNode& node = nodes_[i];
      // The start itself is exempt here: the loop above has already dealt with it, so an
      // over-layer start that gets this far was asked for. Taking at least i + 1 keeps the walk
      // moving if subtree_end is not past the node.
      if (i != start && node.over_layer) {
        skip_until = std::max(i + 1, node.subtree_end);
        continue;
      }
      std::optional<Rect> rect = layout_.get(node.layout_node);
      // Only this node is passed over; its descendants are still visited and painted if they have
      // a rectangle.
      if (!rect) continue;
      paint_node(i, node, *rect);
      if (probe_) max_depth_ = std::max<std::uint64_t>(max_depth_, layers_.size());
    }
    if (probe_) medicion::reportar_capas(max_depth_, images_drawn_, images_present_, end > start ? end - start : 0);
    close_all();
  }

 private:
  // Closes the innermost layer. The mask is drawn while the layer is still open, since it has to
  // act on the content gathered there. The entry is read through a reference, so it is removed
  // only at the end.
  void pop_top_layer() {
    const OpenLayer& top = layers_.back();
    if (top.mask_node) {
      const MountedNode& m = nodes_[*top.mask_node];
      std::optional<Rect> r = layout_.get(m.layout_node);
      pintado::paint_mask_close(scene_, *m.mask, m.mask_layers, r.value_or(Rect{}), top.mask_transform,
                                m.mask_placement);
    }
    if (top.clip && open_clips_ > 0) --open_clips_;
    scene_.pop_layer();
    layers_.pop_back();
  }

  // Unwinds everything that ended at or before node i. Subtrees nest, so an inner entry never ends
  // after an outer one and looking at the top of each stack is enough. Using <= also catches ends
  // that fell within a skipped stretch.
  void close_ended(std::size_t i) {
    while (!layers_.empty() && layers_.back().end <= i) pop_top_layer();
    while (!transforms_.empty() && transforms_.back().end <= i) {
      // When several entries end together, the last one popped is the oldest, so t_ ends as it was
      // before the outermost of them.
      t_ = transforms_.back().transform;
      transforms_.pop_back();
    }
    while (!clip_rects_.empty() && clip_rects_.back().end <= i) clip_rects_.pop_back();
  }

  void close_all() {
    while (!layers_.empty()) pop_top_layer();
  }

  // The order here is the painting order, back to front. Sticky shift and node transform come
  // before the effect layers, so those layers and all of the node's later drawing use the final
  // t_.
  void paint_node(std::size_t i, const MountedNode& n, const Rect& r) {
    paint_underlay(n);
    apply_sticky(n, r);
    // Recorded after apply_sticky, so that a clipping node which is itself sticky is held by its
    // ancestor's box and not by its own.
    if (n.clip) clip_rects_.push_back({n.subtree_end, r});
    apply_node_transform(n, r);
    push_effect_layers(n, r);
    paint_shadows(n, r);
    paint_background(i, n, r);
    paint_border(n, r);
    paint_image(n, r);
    paint_callback(n, r);
    paint_text(n, r);
    push_clip(n, r);
  }

  // Runs before the node changes t_, so the underlay follows the ancestors' transform but not this
  // node's sticky shift or own transform.
  void paint_underlay(const MountedNode& n) {
    if (n.underlay) scene_.append(*n.underlay, t_);
  }

  // Shifts a sticky node, with its subtree, just enough to keep its distances from the edges of
  // the nearest clipping ancestor.
  void apply_sticky(const MountedNode& n, const Rect& r) {
    if (!n.sticky) return;
    // With no clipping ancestor the near edges are 0 and the far ones so distant that they hardly
    // ever come into play.
    constexpr double kFar = std::numeric_limits<float>::max();
    double left = 0, top = 0, right = kFar, bottom = kFar;
    if (!clip_rects_.empty()) {
      const Rect& c = clip_rects_.back().rect;
      left = c.x;
      top = c.y;
      right = static_cast<double>(c.x) + c.w;
      bottom = static_cast<double>(c.y) + c.h;
    }
    const Sticky& s = *n.sticky;
    // Works on one axis. With a near edge at 100, a distance of 10 and a node at 80, the shift is
    // 30 and the node lands at 110. A node already past that point is left alone.
    auto offset = [](std::optional<float> near, std::optional<float> far, double near_edge, double far_edge,
                     double pos, double size) {
      double d = 0;
      if (near) {
        const double v = near_edge + *near - pos;
        d = v > 0 ? v : 0;
      }
      // The far edge counts only if the near one asked for no shift, so near wins when both apply.
      // A node from 390 to 410 against a far edge at 400 with distance 0 moves by -10.
      if (d == 0 && far && pos + size > far_edge - *far) d = (far_edge - *far) - (pos + size);
      return d;
    };
    const double dy = offset(s.top, s.bottom, top, bottom, r.y, r.h);
    const double dx = offset(s.left, s.right, left, right, r.x, r.w);
    if (dx != 0 || dy != 0) {
      transforms_.push_back({n.subtree_end, t_});
      t_ = t_ * scene::Affine::translate(dx, dy);
    }
  }

  void apply_node_transform(const MountedNode& n, const Rect& r) {
    std::optional<scene::Affine> a =
        pintado::resolve_node_transform(n.transform, n.translate_fraction, n.transform_origin, r);
    if (!a) return;
    // A sticky node may already have saved t_ once; this second entry holds the shifted value, and
    // both are popped at the same index.
    transforms_.push_back({n.subtree_end, t_});
    t_ = t_ * *a;
  }

  // Opens blend outermost, then opacity, then mask, so the mask is applied first and the blend
  // last. None of these count toward kMaxOpenClips.
  void push_effect_layers(const MountedNode& n, const Rect& r) {
    const scene::Rect box = to_rect(r);
    if (n.blend) {
      scene_.push_layer(*n.blend, 1.0f, t_, box);
      layers_.push_back({n.subtree_end, false, std::nullopt, {}});
    }
    if (n.opacity) {
      const float a = std::clamp(*n.opacity, 0.0f, 1.0f);
      // clamp passes NaN through, so it is turned into 0 here and the layer is fully transparent.
      scene_.push_layer(scene::BlendMode{}, std::isnan(a) ? 0.0f : a, t_, box);
      layers_.push_back({n.subtree_end, false, std::nullopt, {}});
    }
    if (n.mask) {
      scene_.push_layer(scene::BlendMode{}, 1.0f, t_, box);
      // Subtracting the span's start gives the node's index, which holds only because n refers to
      // an element of nodes_ and not to a copy.
      layers_.push_back({n.subtree_end, false, static_cast<std::size_t>(&n - nodes_.data()), t_});
    }
  }

  // The shadow's rectangle is the box's own, its place in the transform:
  // the rectangle's numbers then stay the same wherever the box lies, so
  // that a box moved by whole pixels (a pan) casts the same shadow moved.
  // Placed in the frame, a shadow across a power of two would round its
  // far edge otherwise after each move, and be drawn again.
  void paint_shadow(const Shadow& s, double corner_radius, const Rect& r) {
    // Written as a negated test so that NaN is rejected along with zero and negative values.
    if (!(s.color.a > 0 && r.w > 0 && r.h > 0)) return;
    // Spread grows the box on each side. Width 100, offset 4 and spread 2 give x from 2 to 106,
    // which is 104 wide. A negative spread shrinks it, and the corner radius is then held at 0 or
    // more.
    const scene::Rect box{s.offset_x - s.spread, s.offset_y - s.spread, r.w + s.offset_x + s.spread,
                          r.h + s.offset_y + s.spread};
    scene_.draw_blurred_rounded_rect(t_ * scene::Affine::translate(r.x, r.y), box, s.color,
                                     std::max(corner_radius + s.spread, 0.0), s.blur);
  }

  void paint_shadows(const MountedNode& n, const Rect& r) {
    if (n.shadow) paint_shadow(*n.shadow, n.corner_radius, r);
    // Goes backwards so that the first shadow in the list is drawn last and lies on top. Effects
    // of other kinds are ignored here.
    for (auto it = n.effects.rbegin(); it != n.effects.rend(); ++it)
      if (const Shadow* s = std::get_if<Shadow>(&*it)) paint_shadow(*s, n.corner_radius, r);
  }

  // The colour that replaces the usual background while the node is the drop target or is hovered.
  // Drop is tested first, so it wins when both name the same node. Empty means no override.
  std::optional<scene::Color> override_colour(std::size_t i, const MountedNode& n) const {
    if (drop_ && *drop_ == i) {
      if (n.drop_hover_fill) return n.drop_hover_fill;
      if (n.hover_background) return n.hover_background;
      return n.background;
    }
    if (hover_ && *hover_ == i) {
      if (n.hover_background) return n.hover_background;
      return n.background;
    }
    return std::nullopt;
  }

  scene::RoundedRect rrect(const MountedNode& n, const Rect& r, double inset) const {
    const scene::Rect b = to_rect(r);
    return geometria::node_rrect(b.x0, b.y0, b.x1, b.y1, n.corner_radius, n.corner_radii, inset);
  }

  void paint_background(std::size_t i, const MountedNode& n, const Rect& r) {
    const std::optional<scene::Color> over = override_colour(i, n);
    if (!over && !n.gradient && !n.background) return;
    const scene::RoundedRect shape = rrect(n, r, 0);
    if (over) {
      scene_.fill(scene::FillRule::NonZero, t_, *over, std::nullopt, shape);
    } else if (n.gradient) {
      // The brush transform stretches the unit square over the box: (0, 0) goes to the top left
      // corner and (1, 1) to the bottom right.
      scene_.fill(scene::FillRule::NonZero, t_, *n.gradient, scene::Affine{{r.w, 0, 0, r.h, r.x, r.y}}, shape);
    } else {
      scene_.fill(scene::FillRule::NonZero, t_, *n.background, std::nullopt, shape);
    }
  }

  void paint_border(const MountedNode& n, const Rect& r) {
    if (!n.border) return;
    const Border& b = *n.border;
    if (!(b.width > 0 && r.h > 0 && r.w > 0 && b.color.a > 0)) return;
    const scene::Stroke style = scene::Stroke{}
                                    .with_width(b.width)
                                    .with_join(scene::Join::Round)
                                    .with_caps(scene::Cap::Round)
                                    .with_miter_limit(4.0);
    // A stroke is centred on its path, so insetting by half the width keeps it within the box: a
    // width of 4 runs on a path 2 inside the edge.
    scene_.stroke(style, t_, b.color, std::nullopt, rrect(n, r, b.width / 2.0));
  }

  void paint_image(const MountedNode& n, const Rect& r) {
    if (!n.image) return;
    // Counted before the size checks, so the gap between present and drawn is the number of images
    // with nothing to show.
    ++images_present_;
    const double iw = n.image->image.width;
    const double ih = n.image->image.height;
    // Also guards the divisions below against an image of zero width or height.
    if (iw == 0 || ih == 0 || !(r.w > 0 && r.h > 0)) return;
    const double sx = r.w / iw;
    const double sy = r.h / ih;
    double kx, ky, ox, oy;
    switch (n.image_fit) {
      // Covers the box with the larger scale. A 200 by 100 image in a 100 by 100 box gets scale 1
      // and ox = -50, so 50 hang over at each side.
      case 1: {
        const double s = std::max(sx, sy);
        kx = ky = s;
        ox = (r.w - s * iw) / 2;
        oy = (r.h - s * ih) / 2;
        break;
      }
      // Stretches each axis on its own, so proportions are not kept.
      case 2:
        kx = sx;
        ky = sy;
        ox = oy = 0;
        break;
      // Natural size, centred; a larger image overhangs the box.
      case 3:
        kx = ky = 1;
        ox = (r.w - iw) / 2;
        oy = (r.h - ih) / 2;
        break;
      // Fits the whole image with the smaller scale. The same 200 by 100 image gets scale 0.5 and
      // oy = 25, leaving bands above and below.
      default: {
        const double s = std::min(sx, sy);
        kx = ky = s;
        ox = (r.w - s * iw) / 2;
        oy = (r.h - s * ih) / 2;
        break;
      }
    }
    // This layer opens and closes within the call, so it enters neither layers_ nor open_clips_.
    // At the limit the image is drawn without it, and overhanging parts and corners stay visible.
    const bool clipped = open_clips_ < kMaxOpenClips;
    if (clipped) scene_.push_layer(scene::BlendMode{}, 1.0f, t_, rrect(n, r, 0));
    scene_.draw_image(*n.image, t_ * scene::Affine{{kx, 0, 0, ky, r.x + ox, r.y + oy}});
    if (clipped) scene_.pop_layer();
    ++images_drawn_;
    if (probe_) max_depth_ = std::max<std::uint64_t>(max_depth_, layers_.size() + (clipped ? 1 : 0));
  }

  // The callback gets plain layout coordinates, and t_ is not applied to what it draws. Only
  // callback_transform, if given, moves the result.
  void paint_callback(const MountedNode& n, const Rect& r) {
    if (!n.paint) return;
    if (!options_.callback_transform) {
      n.paint(scene_, ts_, r.x, r.y, r.w, r.h);
      return;
    }
    // The scratch scene is reused between callbacks; without the reset, earlier drawings would be
    // appended again.
    scratch_.reset();
    n.paint(scratch_, ts_, r.x, r.y, r.w, r.h);
    scene_.append(scratch_, *options_.callback_transform);
  }

  // Picks one of three layouts: non-empty spans first, then plain text, then runs. The first two
  // get the box width plus 1, so text up to one unit wider than its box need not wrap; the runs
  // layout gets no width and is not centred vertically.
  void paint_text(const MountedNode& n, const Rect& r) {
    if (!n.text) return;
    const TextSpec& t = *n.text;
    std::optional<std::string_view> family;
    if (t.family) family = *t.family;
    auto centred_dy = [&](const sorvane_text::Layout& l) {
      // Text of height 20 in a box of 40 moves down 10; text taller than its box starts at the top
      // instead of rising above it.
      return t.align == kAlignCenter ? std::max(0.0, (static_cast<double>(r.h) - l.height()) / 2.0) : 0.0;
    };
    if (t.spans && !t.spans->empty()) {
      sorvane_text::Layout l = ts_.layout_spans(t.text, t.size, brush_of(t.color), t.weight, t.line_height, t.italic,
                                                family, t.underline, t.strikethrough, *t.spans, r.w + 1.0f, t.align);
      sorvane_text::draw_layout_runs_xf(scene_, l, t_ * scene::Affine::translate(r.x, r.y + centred_dy(l)));
    } else if (!t.runs) {
      std::optional<float> max_width;
      if (!t.no_wrap) max_width = r.w + 1.0f;
      std::optional<std::uint32_t> max_lines;
      // Limits the count to the 32-bit range, since a plain cast would wrap and turn 4294967296
      // lines into 0.
      if (t.max_lines)
        max_lines = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(*t.max_lines, std::numeric_limits<std::uint32_t>::max()));
      sorvane_text::Layout l = ts_.layout_clamped(t.text, t.size, max_width, t.align, t.line_height, t.italic, family,
                                                  t.weight, max_lines, t.ellipsis, t.underline, t.strikethrough,
                                                  t.letter_spacing, t.word_spacing, t.break_anywhere, t.features,
                                                  t.variations, t.width);
      sorvane_text::draw_layout_xf(scene_, l, t.color, t_ * scene::Affine::translate(r.x, r.y + centred_dy(l)));
    } else {
      sorvane_text::Layout l = ts_.layout_runs(t.text, t.size, brush_of(t.color), *t.runs, t.align, t.line_height,
                                               t.weight, t.underline, t.strikethrough, family);
      sorvane_text::draw_layout_runs_xf(scene_, l, t_ * scene::Affine::translate(r.x, r.y));
    }
  }

  // Opens the clip for the descendants. Each early return leaves scene, layers_ and open_clips_
  // untouched, which keeps pushes and pops in step. If several shapes are set, path wins over
  // polygon, polygon over ellipse, and ellipse over the rectangle.
  void push_clip(const MountedNode& n, const Rect& r) {
    if (!n.clip || open_clips_ >= kMaxOpenClips) return;
    scene::Rect box = to_rect(r);
    if (n.clip_box_inset) {
      const Insets& in = *n.clip_box_inset;
      const double x = box.x0 + in.left;
      const double y = box.y0 + in.top;
      // Insets wider than the box leave a width of 0, not a negative one: 100 wide with 10 and 95
      // taken off gives 0. Shapes below are measured against this reduced box.
      const double w = std::max(0.0, box.width() - in.left - in.right);
      const double h = std::max(0.0, box.height() - in.top - in.bottom);
      box = {x, y, x + w, y + h};
    }
    const double bw = box.width();
    const double bh = box.height();
    if (n.clip_path) {
      auto path = scene::parse_svg_path(n.clip_path->svg);
      if (!path) return;  // text that does not parse clips nothing
      scene_.push_layer(scene::BlendMode{}, 1.0f, t_ * scene::Affine::translate(box.x0, box.y0), path.value(),
                        n.clip_path->fill_rule);
    } else if (n.clip_polygon) {
      scene::Polygon poly;
      poly.points.reserve(n.clip_polygon->points.size());
      // Pixels and percent add up: 5 px and 50 percent of a 200 wide box place the point 105 from
      // its left edge.
      for (const PolygonPoint& p : n.clip_polygon->points)
        poly.points.push_back({box.x0 + p.x_px + p.x_percent / 100.0 * bw, box.y0 + p.y_px + p.y_percent / 100.0 * bh});
      scene_.push_layer(scene::BlendMode{}, 1.0f, t_, poly, n.clip_polygon->fill_rule);
    } else if (n.clip_ellipse) {
      const ClipEllipse& e = *n.clip_ellipse;
      const double cx = e.cx.px + e.cx.percent / 100.0 * bw;
      const double cy = e.cy.px + e.cy.percent / 100.0 * bh;
      const scene::Vec2 radii = pintado::ellipse_radii(e, cx, cy, bw, bh);
      scene_.push_layer(scene::BlendMode{}, 1.0f, t_, scene::Ellipse{{box.x0 + cx, box.y0 + cy}, radii, 0.0});
    } else {
      const scene::Rect shape = n.clip_inset ? pintado::inset_rect(box, *n.clip_inset) : box;
      scene_.push_layer(scene::BlendMode{}, 1.0f, t_, shape);
    }
    layers_.push_back({n.subtree_end, true, std::nullopt, {}});
    ++open_clips_;
  }

  scene::Scene& scene_;
  std::span<const MountedNode> nodes_;
  const ComputedLayout& layout_;
  sorvane_text::Typesetter& ts_;
  std::optional<std::size_t> hover_;
  std::optional<std::size_t> drop_;
  // The transform in force for the node being painted, ancestors included.
  scene::Affine t_;
  const RangeOptions& options_;
  bool probe_;
  std::vector<OpenLayer> layers_;
  std::vector<SavedTransform> transforms_;
  std::vector<ClipRect> clip_rects_;
  // Number of entries in layers_ with clip set; it must rise and fall with them, as it decides
  // whether more clips may open.
  int open_clips_ = 0;
  std::uint64_t max_depth_ = 0;
  std::uint64_t images_drawn_ = 0;
  std::uint64_t images_present_ = 0;
  scene::Scene scratch_;
};

}  // namespace

void paint_range(scene::Scene& scene, std::span<const MountedNode> nodes, const ComputedLayout& layout,
                 sorvane_text::Typesetter& typesetter, std::optional<std::size_t> hover,
                 std::optional<std::size_t> drop, std::size_t start, std::size_t end, scene::Affine transform,
                 const RangeOptions& options) {
  RangePainter(scene, nodes, layout, typesetter, hover, drop, transform, options).run(start, end);
}

// Returns one rectangle per node in the range, so that entry k belongs to node start + k. That is
// why a node without layout still gets an entry, empty and placed as if it were at the frame's
// origin.
std::vector<sorvane_layout::Rect> rects_relative(std::span<const MountedNode> nodes, const ComputedLayout& layout,
                                                 std::size_t start, std::size_t end, float ox, float oy) {
  std::vector<Rect> out;
  end = std::min(end, nodes.size());
  if (start < end) out.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    std::optional<Rect> r = layout.get(nodes[i].layout_node);
    out.push_back(r ? Rect{r->x - ox, r->y - oy, r->w, r->h} : Rect{-ox, -oy, 0, 0});
  }
  return out;
}

// A node that has no layout entry yields no key, even if it is focusable.
std::optional<std::uint64_t> focus_key(const MountedNode& node, const ComputedLayout& layout) {
  if (!node.focusable || !layout.contains(node.layout_node)) return std::nullopt;
  return node.focusable;
}

}  // namespace sorvane_compositor::render::rango
