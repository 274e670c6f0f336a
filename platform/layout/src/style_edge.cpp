#include "style_edge.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace boxlayout::detail {

namespace {

float within(float v, float largest) { return std::clamp(v, -largest, largest); }

void keep_finite(Dimension& d, Dimension initial) {
  if (d.is_auto()) return;
  d = std::isfinite(d.value) ? Dimension{d.kind, within(d.value, kLargestLength)} : initial;
}

void keep_finite(LengthPercentage& l) {
  l = std::isfinite(l.value) ? LengthPercentage{l.kind, within(l.value, kLargestLength)} : LengthPercentage::zero();
}

template <class T>
void keep_finite(Rect<T>& r, auto&&... initial) {
  for (T* side : {&r.left, &r.right, &r.top, &r.bottom}) keep_finite(*side, initial...);
}

// A track's value is a length, a percentage or a factor: a non-finite one
// makes that side of the track auto.
void keep_finite(TrackSize& t) {
  if (!std::isfinite(t.min.value)) t.min = {};
  if (!std::isfinite(t.max.value)) t.max = {};
  t.min.value = within(t.min.value, kLargestLength);
  t.max.value = within(t.max.value, t.max.kind == MaxTrackSizing::Kind::Fraction ? kLargestFactor : kLargestLength);
}

void keep_finite(std::vector<TrackSize>& tracks) {
  for (TrackSize& t : tracks) keep_finite(t);
}

void keep_finite(std::vector<TrackListEntry>& list) {
  for (TrackListEntry& e : list) {
    if (auto* t = std::get_if<TrackSize>(&e)) {
      keep_finite(*t);
    } else {
      keep_finite(std::get<Repeat>(e).tracks);
    }
  }
}

float finite_or(float v, float initial, float largest) { return std::isfinite(v) ? within(v, largest) : initial; }

}  // namespace

void keep_finite(Style& s) {
  s.scrollbar_width = finite_or(s.scrollbar_width, 0, kLargestLength);
  keep_finite(s.inset, Dimension::automatic());
  for (Size<Dimension>* size : {&s.size, &s.min_size, &s.max_size}) {
    keep_finite(size->width, Dimension::automatic());
    keep_finite(size->height, Dimension::automatic());
  }
  if (s.aspect_ratio) {
    if (std::isfinite(*s.aspect_ratio)) {
      // A ratio of 0 or below is none; the rest is kept within the
      // factors' range both ways.
      if (*s.aspect_ratio > 0) s.aspect_ratio = std::clamp(*s.aspect_ratio, 1 / kLargestFactor, kLargestFactor);
    } else {
      s.aspect_ratio.reset();
    }
  }
  keep_finite(s.margin, Dimension::zero());
  keep_finite(s.padding);
  keep_finite(s.border);
  keep_finite(s.gap.width);
  keep_finite(s.gap.height);
  keep_finite(s.flex_basis, Dimension::automatic());
  s.flex_grow = finite_or(s.flex_grow, 0, kLargestFactor);
  s.flex_shrink = finite_or(s.flex_shrink, 1, kLargestFactor);
  keep_finite(s.grid_template_rows);
  keep_finite(s.grid_template_columns);
  keep_finite(s.grid_auto_rows);
  keep_finite(s.grid_auto_columns);
}

}  // namespace boxlayout::detail
