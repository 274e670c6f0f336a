/*
 * Brings the numbers of a Style into a bounded finite range, in place. A read-only pass first
 * tests the style and, if it holds, nothing is written; otherwise each field is repaired by an
 * overload for its type, with containers handing their elements down to the simpler overloads.
 * Finite values that are too large are clamped and keep their unit, while NaN and infinities are
 * replaced by a fallback that depends on the field.
 */
#include "style_edge.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace boxlayout::detail {

namespace {

// NaN passes through std::clamp unchanged, so callers have to deal with non-finite values first.
float within(float v, float largest) { return std::clamp(v, -largest, largest); }

// An auto dimension is left as it is, whatever number it carries, so an auto margin stays auto
// although the fallback for margins is zero.
void keep_finite(Dimension& d, Dimension initial) {
  if (d.is_auto()) return;
  d = std::isfinite(d.value) ? Dimension{d.kind, within(d.value, kLargestLength)} : initial;
}

void keep_finite(LengthPercentage& l) {
  l = std::isfinite(l.value) ? LengthPercentage{l.kind, within(l.value, kLargestLength)} : LengthPercentage::zero();
}

// The pack carries the fallback for Dimension sides and is empty for LengthPercentage sides, whose
// overload always falls back to zero.
template <class T>
void keep_finite(Rect<T>& r, auto&&... initial) {
  for (T* side : {&r.left, &r.right, &r.top, &r.bottom}) keep_finite(*side, initial...);
}

// A track's value is a length, a percentage or a factor: a non-finite one
// makes that side of the track auto.
void keep_finite(TrackSize& t) {
  // Each side is judged alone: a NaN minimum is reset while a finite maximum beside it survives.
  // The resets come before the clamps, which would let NaN through.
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
      // An entry that is not a TrackSize has to be a Repeat, or std::get throws.
      keep_finite(std::get<Repeat>(e).tracks);
    }
  }
}

float finite_or(float v, float initial, float largest) { return std::isfinite(v) ? within(v, largest) : initial; }

bool in_range(float v, float largest) { return std::fabs(v) <= largest; }

// kLargestLength and kLargestFactor are one bound, so one test serves a
// track's lengths, percentages and factors.
static_assert(kLargestLength == kLargestFactor);

bool in_range(const TrackSize& t) {
  return in_range(t.min.value, kLargestLength) && in_range(t.max.value, kLargestLength);
}

bool tracks_in_range(const std::vector<TrackSize>& tracks) {
  return std::all_of(tracks.begin(), tracks.end(), [](const TrackSize& t) { return in_range(t); });
}

bool tracks_in_range(const std::vector<TrackListEntry>& list) {
  return std::all_of(list.begin(), list.end(), [](const TrackListEntry& e) {
    const auto* t = std::get_if<TrackSize>(&e);
    return t != nullptr ? in_range(*t) : tracks_in_range(std::get<Repeat>(e).tracks);
  });
}

// Whether every float of the style is finite and within the engine's
// range, as nearly every style's are: then nothing needs to change. (NaN
// compares false, an infinity beyond the range.)
bool in_range(const Style& s) {
  bool ok = in_range(s.scrollbar_width, kLargestLength) && in_range(s.flex_grow, kLargestFactor) &&
            in_range(s.flex_shrink, kLargestFactor) && in_range(s.flex_basis.value, kLargestLength) &&
            in_range(s.gap.width.value, kLargestLength) && in_range(s.gap.height.value, kLargestLength);
  for (const Rect<Dimension>* r : {&s.inset, &s.margin}) {
    ok = ok && in_range(r->left.value, kLargestLength) && in_range(r->right.value, kLargestLength) &&
         in_range(r->top.value, kLargestLength) && in_range(r->bottom.value, kLargestLength);
  }
  for (const Rect<LengthPercentage>* r : {&s.padding, &s.border}) {
    ok = ok && in_range(r->left.value, kLargestLength) && in_range(r->right.value, kLargestLength) &&
         in_range(r->top.value, kLargestLength) && in_range(r->bottom.value, kLargestLength);
  }
  for (const Size<Dimension>* size : {&s.size, &s.min_size, &s.max_size}) {
    ok = ok && in_range(size->width.value, kLargestLength) && in_range(size->height.value, kLargestLength);
  }
  if (s.aspect_ratio) {
    // The second test catches ratios too close to zero, whose inverse would exceed the factor
    // bound. A ratio of exactly 0 fails it too, so such a style takes the slow path, which leaves
    // that ratio alone.
    ok = ok && in_range(*s.aspect_ratio, kLargestFactor) && !(std::fabs(*s.aspect_ratio) < 1 / kLargestFactor);
  }
  auto tracks = [](const auto& list) { return list.empty() || tracks_in_range(list); };
  return ok && tracks(s.grid_template_rows) && tracks(s.grid_template_columns) && tracks(s.grid_auto_rows) &&
         tracks(s.grid_auto_columns);
}

}  // namespace

void keep_finite(Style& s) {
  // This test must cover each field repaired below: one missing from in_range would stay
  // unrepaired whenever the rest of the style is in range.
  if (in_range(s)) return;
  s.scrollbar_width = finite_or(s.scrollbar_width, 0, kLargestLength);
  keep_finite(s.inset, Dimension::automatic());
  // An infinite width becomes auto here, whereas a finite width of twice kLargestLength becomes
  // kLargestLength in the same unit.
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
  // Shrink falls back to 1, unlike grow, which falls back to 0.
  s.flex_shrink = finite_or(s.flex_shrink, 1, kLargestFactor);
  keep_finite(s.grid_template_rows);
  keep_finite(s.grid_template_columns);
  keep_finite(s.grid_auto_rows);
  keep_finite(s.grid_auto_columns);
}

}  // namespace boxlayout::detail
