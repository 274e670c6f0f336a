#pragma once
// Cursor and selection queries over a layout: the text position nearest to
// a point, a selection extended to a point, its rectangles and byte range.

#include <cstddef>
#include <utility>
#include <vector>

#include "richtext/layout.hpp"

namespace richtext {

// Which side a cursor sticks to when its index is shared by two clusters
// (a soft line end, a bidi boundary): Downstream with the character after
// the index, Upstream with the one before.
enum class Affinity : unsigned char { Downstream, Upstream };

struct Cursor {
  std::size_t index = 0;
  Affinity affinity = Affinity::Downstream;
  bool operator==(const Cursor&) const = default;

  static Cursor from_point(const Layout& layout, float x, float y);
};

struct Rect {
  float x0, y0, x1, y1;
  bool operator==(const Rect&) const = default;
};

class Selection {
 public:
  Selection() = default;
  explicit Selection(Cursor at) : anchor_(at), focus_(at) {}
  Selection(Cursor anchor, Cursor focus) : anchor_(anchor), focus_(focus) {}

  static Selection from_point(const Layout& layout, float x, float y);
  Selection extend_to_point(const Layout& layout, float x, float y) const;

  Cursor anchor() const { return anchor_; }
  Cursor focus() const { return focus_; }
  bool is_collapsed() const { return anchor_.index == focus_.index; }
  // The selected bytes, start <= end.
  std::pair<std::size_t, std::size_t> text_range() const;
  // One rectangle per contiguous stretch of selected clusters on each line,
  // spanning the line box's height.
  std::vector<Rect> geometry(const Layout& layout) const;

  bool operator==(const Selection&) const = default;

 private:
  Cursor anchor_;
  Cursor focus_;
};

}  // namespace richtext
