/*
 * Works out which rows, headers and items of a long list to build for a scroll offset, and where
 * each goes. Equal rows are found by division, varying ones by counting tops; for sectioned lists,
 * sticky_section and sections_window both start from the tops that section_tops sums up. Positions
 * are measured from the content's start, except the sticky header's y, which is relative to the
 * viewport.
 */
#include "sorvane_widget_lazy_list/window.hpp"

#include <algorithm>
#include <cmath>

#include "base/num.hpp"

namespace sorvane_widget_lazy_list {

using base::max_f;
using base::min_f;

// Halves round away from zero: 0.5 gives 1 and -0.5 gives -1.
float shown_offset(float offset) { return std::round(offset); }

Window visible_window(std::size_t count, float row_height, float offset, float viewport,
                      std::size_t overscan) {
  // Written as negated comparisons so that a NaN height or viewport also gives the empty window.
  if (count == 0 || !(row_height > 0.0f) || !(viewport > 0.0f)) return {};
  const float o = max_f(offset, 0.0f);
  // Saturating conversions: negative values give 0.
  const auto a = base::sat_cast<std::size_t>(std::floor(o / row_height));
  // Exclusive end: 74-pixel rows at offset 1000 in a 400-pixel viewport give a = 13 and b = 19,
  // which an overscan of 3 widens to rows 10 to 21.
  const auto b = base::sat_cast<std::size_t>(std::ceil((o + viewport) / row_height));
  // Comparing the remaining rows with overscan before adding keeps b + overscan from wrapping
  // around.
  const std::size_t end = b >= count || count - b <= overscan ? count : b + overscan;
  std::size_t first = a > overscan ? a - overscan : 0;
  // An offset far past the content would put first beyond end and make the unsigned count wrap;
  // here it gives zero rows.
  first = std::min(first, end);
  return {first, end - first, row_height * static_cast<float>(first)};
}

Window visible_window_varied(std::span<const float> tops, float offset, float viewport,
                             std::size_t overscan) {
  if (tops.size() < 2 || !(viewport > 0.0f)) return {};
  const float o = max_f(offset, 0.0f);
  const float bottom = o + viewport;
  // The count serves as an index only because tops ascend: row p - 1 is the last one starting at
  // or above the offset.
  const auto p = static_cast<std::size_t>(std::count_if(tops.begin(), tops.end(), [&](float t) { return t <= o; }));
  const auto q = static_cast<std::size_t>(std::count_if(tops.begin(), tops.end(), [&](float t) { return t < bottom; }));
  const std::size_t last = tops.size() - 1;
  const std::size_t end = std::min(last, q + overscan);
  const std::size_t back = p >= 1 + overscan ? p - 1 - overscan : 0;
  const std::size_t first = std::min(end, back);
  return {first, end - first, tops[first]};
}

SectionTops section_tops(std::span<const std::size_t> item_counts, float item_height,
                         float header_height) {
  SectionTops out;
  out.tops.reserve(item_counts.size());
  float sum = 0.0f;
  for (const std::size_t n : item_counts) {
    out.tops.push_back(sum);
    // Negative heights count as zero, so tops never decrease.
    sum += static_cast<float>(n) * max_f(item_height, 0.0f) + max_f(header_height, 0.0f);
  }
  out.total = sum;
  return out;
}

std::optional<std::pair<std::size_t, float>> sticky_section(std::span<const std::size_t> item_counts,
                                                            float item_height, float header_height,
                                                            float offset) {
  if (item_counts.empty() || !(item_height > 0.0f)) return std::nullopt;
  const SectionTops st = section_tops(item_counts, item_height, header_height);
  const float o = max_f(offset, 0.0f);
  std::size_t s = 0;
  // The last match wins, so of several sections sharing a top the latest is taken.
  for (std::size_t i = 0; i < st.tops.size(); ++i)
    if (st.tops[i] <= o) s = i;
  const float top = st.tops[s];
  const float end = top + header_height + static_cast<float>(item_counts[s]) * item_height;
  // The first term lets the section's end push its header up; the second uses the raw offset, so a
  // negative one moves the header down with the content.
  const float y = min_f(end - offset - header_height, max_f(top - offset, 0.0f));
  return std::pair{s, y};
}

std::vector<SectionEntry> sections_window(std::span<const std::size_t> item_counts, float item_height,
                                          float header_height, float offset, float viewport,
                                          std::size_t overscan) {
  std::vector<SectionEntry> out;
  if (!(item_height > 0.0f) || !(viewport > 0.0f) || item_counts.empty()) return out;
  const SectionTops st = section_tops(item_counts, item_height, header_height);
  const float lower = offset - static_cast<float>(overscan) * item_height;
  const float upper = offset + viewport + static_cast<float>(overscan) * item_height;
  for (std::size_t s = 0; s < item_counts.size() && st.tops[s] < upper; ++s) {
    const float top = st.tops[s];
    const float items_start = top + header_height;
    const float end = items_start + static_cast<float>(item_counts[s]) * item_height;
    if (!(end > lower)) continue;  // the whole section lies above the window
    // A header wholly above the window is left out even when its items are built.
    if (items_start > lower) out.push_back(HeaderEntry{s, top});
    if (items_start < upper && item_counts[s] > 0) {
      // Negative when the items start below the window's upper edge, hence the clamp to item 0.
      const auto from = base::sat_cast<std::size_t>(max_f(std::floor((lower - items_start) / item_height), 0.0f));
      const auto to = std::min(base::sat_cast<std::size_t>(std::ceil((upper - items_start) / item_height)),
                               item_counts[s]);
      for (std::size_t i = from; i < to; ++i)
        out.push_back(ItemEntry{s, i, items_start + static_cast<float>(i) * item_height});
    }
  }
  return out;
}

}  // namespace sorvane_widget_lazy_list
