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

// The largest length the engine lays out, in pixels, and the largest
// factor (flex factors, fr, aspect ratios and their inverses): a style's
// larger values are clamped to them where it enters the tree, as values
// beyond an implementation's range are in CSS, and so is a percentage of a
// percentage, so that sums of many boxes stay finite.
inline constexpr float kLargestLength = 1e9f;
inline constexpr float kLargestFactor = 1e9f;

inline float percent_of(float basis, float percent) {
  return std::clamp(basis * percent / 100.0f, -kLargestLength, kLargestLength);
}

inline OptF resolve(const Dimension& d, OptF basis) {
  switch (d.kind) {
    case Dimension::Kind::Length: return d.value;
    case Dimension::Kind::Percent: return basis ? OptF(percent_of(*basis, d.value)) : std::nullopt;
    case Dimension::Kind::Auto: return std::nullopt;
  }
  return std::nullopt;
}

// Padding, border and gap: a percentage without a basis counts as zero.
inline float resolve_or_zero(const LengthPercentage& l, OptF basis) {
  if (l.kind == LengthPercentage::Kind::Length) return l.value;
  return basis ? percent_of(*basis, l.value) : 0.0f;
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

}  // namespace boxlayout::detail
