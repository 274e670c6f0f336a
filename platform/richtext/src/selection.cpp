/*
 * Turns points in a laid-out text into cursors and selections, and selections into rectangles. A
 * point picks a line by y, then a cluster by x. Extending keeps the anchor and replaces the focus,
 * so the two may stand in either order, and the geometry works on the sorted range.
 */
#include "richtext/selection.hpp"

#include <algorithm>
#include <cmath>

namespace richtext {

Cursor Cursor::from_point(const Layout& layout, float x, float y) {
  const auto& lines = layout.lines();
  if (lines.empty()) return {};
  const Line* line = &lines.back();
  for (const auto& l : lines) {
    // The first line whose bottom lies below y wins, so a point above the text lands on the first
    // line and one beneath it on the last.
    if (y < l.metrics.max_coord) {
      line = &l;
      break;
    }
  }
  const ClusterBox* last = nullptr;
  for (const auto& c : line->clusters) {
    if (c.line_break) continue;
    last = &c;
    if (x < c.x1) {
      // For a cluster from 10 to 20, x = 12 gives its start in left-to-right text and its end in
      // right-to-left text.
      const bool left_half = x < (c.x0 + c.x1) / 2;
      // The visual left side of a right-to-left cluster is its logical end.
      if (left_half != c.rtl) return {c.start, Affinity::Downstream};
      return {c.end, Affinity::Upstream};
    }
  }
  if (!last) return {line->text_start, Affinity::Downstream};
  return last->rtl ? Cursor{last->start, Affinity::Downstream} : Cursor{last->end, Affinity::Upstream};
}

Selection Selection::from_point(const Layout& layout, float x, float y) {
  return Selection(Cursor::from_point(layout, x, y));
}

Selection Selection::extend_to_point(const Layout& layout, float x, float y) const {
  return Selection(anchor_, Cursor::from_point(layout, x, y));
}

std::pair<std::size_t, std::size_t> Selection::text_range() const {
  return {std::min(anchor_.index, focus_.index), std::max(anchor_.index, focus_.index)};
}

std::vector<Rect> Selection::geometry(const Layout& layout) const {
  std::vector<Rect> out;
  const auto [a, b] = text_range();
  if (a == b) return out;
  for (const auto& line : layout.lines()) {
    if (line.text_end <= a || line.text_start >= b) continue;
    const std::size_t first = out.size();
    for (const auto& c : line.clusters) {
      if (!(c.start < b && c.end > a) || c.x1 <= c.x0) continue;
      // Counting from first stops a box from merging with one of the previous line.
      if (out.size() > first && std::fabs(out.back().x1 - c.x0) < 0.01f) {
        out.back().x1 = c.x1;
      } else {
        out.push_back({c.x0, line.metrics.min_coord, c.x1, line.metrics.max_coord});
      }
    }
  }
  return out;
}

}  // namespace richtext
