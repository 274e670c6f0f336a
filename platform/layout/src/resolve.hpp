#pragma once
// Resolving styled lengths against their percentage basis, and the small
// arithmetic on optional floats that the algorithms share (an absent operand
// leaves the other unchanged).

#include <algorithm>
#include <cmath>
#include <optional>

#include "boxlayout/geometry.hpp"
#include "boxlayout/style.hpp"

namespace boxlayout::detail {

using OptF = std::optional<float>;
using OptSize = Size<OptF>;

inline OptF resolve(const Dimension& d, OptF basis) {
  switch (d.kind) {
    case Dimension::Kind::Length: return d.value;
    case Dimension::Kind::Percent: return basis ? OptF(*basis * d.value / 100.0f) : std::nullopt;
    case Dimension::Kind::Auto: return std::nullopt;
  }
  return std::nullopt;
}

// Padding, border and gap: a percentage without a basis counts as zero.
inline float resolve_or_zero(const LengthPercentage& l, OptF basis) {
  if (l.kind == LengthPercentage::Kind::Length) return l.value;
  return basis ? *basis * l.value / 100.0f : 0.0f;
}

// Margins: auto counts as zero here; the algorithms that give auto margins a
// meaning test for them separately.
inline float resolve_or_zero(const Dimension& d, OptF basis) { return resolve(d, basis).value_or(0.0f); }

inline OptSize resolve(const Size<Dimension>& s, OptSize basis) {
  return {resolve(s.width, basis.width), resolve(s.height, basis.height)};
}

// Every edge of padding, border and margin resolves against the containing
// block's width, as in CSS.
template <class L>
Rect<float> resolve_edges(const Rect<L>& r, OptF width_basis) {
  return {resolve_or_zero(r.left, width_basis), resolve_or_zero(r.right, width_basis),
          resolve_or_zero(r.top, width_basis), resolve_or_zero(r.bottom, width_basis)};
}

inline float horizontal(const Rect<float>& r) { return r.left + r.right; }
inline float vertical(const Rect<float>& r) { return r.top + r.bottom; }
inline Size<float> sum_axes(const Rect<float>& r) { return {horizontal(r), vertical(r)}; }

inline Rect<float> add(const Rect<float>& a, const Rect<float>& b) {
  return {a.left + b.left, a.right + b.right, a.top + b.top, a.bottom + b.bottom};
}

inline OptF opt_add(OptF a, float b) { return a ? OptF(*a + b) : std::nullopt; }
inline OptF opt_sub(OptF a, float b) { return a ? OptF(*a - b) : std::nullopt; }
inline OptF opt_or(OptF a, OptF b) { return a ? a : b; }
inline OptSize opt_or(OptSize a, OptSize b) { return {opt_or(a.width, b.width), opt_or(a.height, b.height)}; }

inline float maybe_min(float v, OptF limit) { return limit && *limit < v ? *limit : v; }
inline float maybe_max(float v, OptF limit) { return limit && *limit > v ? *limit : v; }
// min wins over max, as in CSS.
inline float maybe_clamp(float v, OptF lo, OptF hi) { return maybe_max(maybe_min(v, hi), lo); }
inline OptF maybe_clamp(OptF v, OptF lo, OptF hi) { return v ? OptF(maybe_clamp(*v, lo, hi)) : std::nullopt; }
inline OptSize maybe_clamp(OptSize v, OptSize lo, OptSize hi) {
  return {maybe_clamp(v.width, lo.width, hi.width), maybe_clamp(v.height, lo.height, hi.height)};
}
inline Size<float> maybe_clamp(Size<float> v, OptSize lo, OptSize hi) {
  return {maybe_clamp(v.width, lo.width, hi.width), maybe_clamp(v.height, lo.height, hi.height)};
}

// Content-box sizing styles become border-box sizes.
inline OptSize to_border_box(OptSize s, const Style& style, Size<float> padding_border) {
  if (style.box_sizing == BoxSizing::BorderBox) return s;
  return {opt_add(s.width, padding_border.width), opt_add(s.height, padding_border.height)};
}

// An aspect ratio (width / height) and the box it applies to: the content
// box under content-box sizing, else the border box. Sizes in and out are
// border-box sizes.
struct AspectRatio {
  float ratio;
  Size<float> outside;  // padding and border outside the box the ratio applies to

  float width_of(float height) const { return std::max(0.0f, height - outside.height) * ratio + outside.width; }
  float height_of(float width) const { return std::max(0.0f, width - outside.width) / ratio + outside.height; }
};
inline std::optional<AspectRatio> aspect_ratio_of(const Style& style, Size<float> padding_border) {
  if (!style.aspect_ratio || !(*style.aspect_ratio > 0) || !std::isfinite(*style.aspect_ratio)) return std::nullopt;
  return AspectRatio{*style.aspect_ratio,
                     style.box_sizing == BoxSizing::ContentBox ? padding_border : Size<float>{0, 0}};
}

// Fills an absent dimension from the other one through the aspect ratio (the
// transferred size), clamped by the filled axis's own min and max.
inline OptSize apply_aspect_ratio(OptSize s, std::optional<AspectRatio> ratio, OptSize min_size = {},
                                  OptSize max_size = {}) {
  if (!ratio) return s;
  if (s.width && !s.height) return {s.width, maybe_clamp(ratio->height_of(*s.width), min_size.height, max_size.height)};
  if (s.height && !s.width) return {maybe_clamp(ratio->width_of(*s.height), min_size.width, max_size.width), s.height};
  return s;
}

// A box that clips its content in either axis (clip, hidden or scroll): its
// content's overflow does not reach past it.
inline bool clips_content(const Style& s) {
  return s.overflow.x != Overflow::Visible || s.overflow.y != Overflow::Visible;
}

// A box that may scroll its content (hidden or scroll in either axis): its
// automatic minimum size does not grow with that content, and it lays its
// content out on its own. A box that only clips is no scroll container.
inline bool is_scroll_container(const Style& s) {
  auto scrolls = [](Overflow o) { return o == Overflow::Hidden || o == Overflow::Scroll; };
  return scrolls(s.overflow.x) || scrolls(s.overflow.y);
}

// Space a scrolling axis keeps for its scroll bar: a horizontal bar takes
// height, a vertical one takes width.
inline Size<float> scrollbar_gutter(const Style& s) {
  return {s.overflow.y == Overflow::Scroll ? s.scrollbar_width : 0.0f,
          s.overflow.x == Overflow::Scroll ? s.scrollbar_width : 0.0f};
}

// The style's own border-box sizes: size, min and max resolved against the
// parent and turned into border-box values. The sizes are the author's only:
// a size the aspect ratio derives is no preferred size (a stretched item
// still stretches), so each algorithm transfers it where it applies. The
// ratio carries a min or max across into an axis whose size is automatic
// (auto, and not one that a flex or grid parent fixes by stretching it or
// by its flex basis); `transfer` names the axes it may carry them into.
struct BoxSizes {
  OptSize size;
  OptSize min_size;
  OptSize max_size;
  // The author's max sizes alone, before the ratio carried one across: what
  // caps the content-based minimum of the axis the ratio decides, which
  // beats a max the ratio carried there.
  OptSize own_max_size;
};
inline BoxSizes resolve_box_sizes(const Style& style, OptSize parent_size, Size<float> padding_border,
                                  Size<bool> transfer = {true, true}) {
  BoxSizes b;
  b.size = to_border_box(resolve(style.size, parent_size), style, padding_border);
  b.min_size = to_border_box(resolve(style.min_size, parent_size), style, padding_border);
  b.max_size = to_border_box(resolve(style.max_size, parent_size), style, padding_border);
  b.own_max_size = b.max_size;
  if (const std::optional<AspectRatio> ratio = aspect_ratio_of(style, padding_border)) {
    // A limit is carried from the border box it allows, never below the
    // padding and border; the carried min stays within the other axis's own
    // max, the carried max within its own min.
    const OptSize own_min = b.min_size;
    auto carry = [&](OptSize& limits, bool is_min) {
      auto bounded = [&](float v, OptF own_other_min, OptF own_other_max) {
        return is_min ? maybe_min(v, own_other_max) : maybe_max(v, own_other_min);
      };
      if (transfer.height && !b.size.height && !limits.height && limits.width) {
        limits.height = bounded(ratio->height_of(std::max(*limits.width, padding_border.width)), own_min.height,
                                b.own_max_size.height);
      }
      if (transfer.width && !b.size.width && !limits.width && limits.height) {
        limits.width = bounded(ratio->width_of(std::max(*limits.height, padding_border.height)), own_min.width,
                               b.own_max_size.width);
      }
    };
    carry(b.min_size, true);
    carry(b.max_size, false);
  }
  return b;
}

}  // namespace boxlayout::detail
