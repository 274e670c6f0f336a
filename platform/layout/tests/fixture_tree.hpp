/*
 * Lets a test write a box tree as nested values, run the real layout on it and compare rectangles.
 * The leaf, text and box helpers make Node values, and Built copies them into a LayoutTree. Its
 * compute() must run before rects(), which reads the layouts stored there. The lists from rects()
 * and expected() follow the same pre-order, so the same index in both means the same node.
 */
#pragma once
// A small tree description for the layout tests: styles built by chained
// setters, leaves with a fake text (min- and max-content widths, a height),
// and the absolute rectangle each node is expected to get.

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "boxlayout/layout_tree.hpp"

namespace fixture {

using boxlayout::AlignContent;
using boxlayout::AlignItems;
using boxlayout::Dimension;
using boxlayout::LengthPercentage;

// Setters write straight into s, so the last call on a property wins: block() after none() shows
// the box again. They return a reference to the object itself, so a chain begun on a temporary S()
// has to be copied before the full expression ends.
struct S {
  boxlayout::Style s;
  S& w(float v) { s.size.width = Dimension::length(v); return *this; }
  S& h(float v) { s.size.height = Dimension::length(v); return *this; }
  S& wh(float a, float b) { return w(a).h(b); }
  S& wp(float p) { s.size.width = Dimension::percent(p); return *this; }
  S& hp(float p) { s.size.height = Dimension::percent(p); return *this; }
  S& min_w(float v) { s.min_size.width = Dimension::length(v); return *this; }
  S& max_w(float v) { s.max_size.width = Dimension::length(v); return *this; }
  S& min_h(float v) { s.min_size.height = Dimension::length(v); return *this; }
  S& max_h(float v) { s.max_size.height = Dimension::length(v); return *this; }
  S& block() { s.display = boxlayout::Display::Block; return *this; }
  S& column() { s.flex_direction = boxlayout::FlexDirection::Column; return *this; }
  S& row_reverse() { s.flex_direction = boxlayout::FlexDirection::RowReverse; return *this; }
  S& column_reverse() { s.flex_direction = boxlayout::FlexDirection::ColumnReverse; return *this; }
  S& wrap() { s.flex_wrap = boxlayout::FlexWrap::Wrap; return *this; }
  S& wrap_reverse() { s.flex_wrap = boxlayout::FlexWrap::WrapReverse; return *this; }
  S& grow(float g) { s.flex_grow = g; return *this; }
  S& shrink(float v) { s.flex_shrink = v; return *this; }
  S& basis(float v) { s.flex_basis = Dimension::length(v); return *this; }
  S& basis_p(float p) { s.flex_basis = Dimension::percent(p); return *this; }
  S& pad(float v) { s.padding = {LengthPercentage::length(v), LengthPercentage::length(v), LengthPercentage::length(v), LengthPercentage::length(v)}; return *this; }
  S& pad_x(float v) { s.padding.left = s.padding.right = LengthPercentage::length(v); return *this; }
  S& border(float v) { s.border = {LengthPercentage::length(v), LengthPercentage::length(v), LengthPercentage::length(v), LengthPercentage::length(v)}; return *this; }
  // The order is left, right, top, bottom, not that of the CSS shorthand: margin(0, 0, 10, 20)
  // sets 10 above and 20 below.
  S& margin(float l, float r, float t, float b) { s.margin = {Dimension::length(l), Dimension::length(r), Dimension::length(t), Dimension::length(b)}; return *this; }
  S& margin_left_auto() { s.margin.left = Dimension::automatic(); return *this; }
  S& margin_all_auto() { s.margin = {Dimension::automatic(), Dimension::automatic(), Dimension::automatic(), Dimension::automatic()}; return *this; }
  S& margin_left_p(float p) { s.margin.left = Dimension::percent(p); return *this; }
  // Column gap first, the reverse of the CSS shorthand: gap(0, 4) puts 4 between rows.
  S& gap(float col, float row) { s.gap = {LengthPercentage::length(col), LengthPercentage::length(row)}; return *this; }
  S& items(AlignItems a) { s.align_items = a; return *this; }
  S& self(AlignItems a) { s.align_self = a; return *this; }
  S& justify(AlignContent j) { s.justify_content = j; return *this; }
  S& content(AlignContent a) { s.align_content = a; return *this; }
  // Covers both axes: align_items works across the main axis, justify_content along it.
  S& centred() { return items(AlignItems::Center).justify(AlignContent::Center); }
  S& absolute() { s.position = boxlayout::Position::Absolute; return *this; }
  S& left(float v) { s.inset.left = Dimension::length(v); return *this; }
  S& right(float v) { s.inset.right = Dimension::length(v); return *this; }
  S& top(float v) { s.inset.top = Dimension::length(v); return *this; }
  S& bottom(float v) { s.inset.bottom = Dimension::length(v); return *this; }
  S& left_p(float p) { s.inset.left = Dimension::percent(p); return *this; }
  S& top_p(float p) { s.inset.top = Dimension::percent(p); return *this; }
  S& aspect(float r) { s.aspect_ratio = r; return *this; }
  S& scroll(float bar) { s.overflow = {boxlayout::Overflow::Scroll, boxlayout::Overflow::Scroll}; s.scrollbar_width = bar; return *this; }
  S& hidden_overflow() { s.overflow = {boxlayout::Overflow::Hidden, boxlayout::Overflow::Hidden}; return *this; }
  S& none() { s.display = boxlayout::Display::None; return *this; }
  S& content_box() { s.box_sizing = boxlayout::BoxSizing::ContentBox; return *this; }
};

// A leaf's fake text: it wraps between its min-content and max-content
// widths and keeps one height.
struct Text {
  float min_width;
  float max_width;
  float height;
};

// Equality is exact, without a tolerance, so an expected value has to be the very float the layout
// yields.
struct Rect {
  float x, y, w, h;
  bool operator==(const Rect&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints readable numbers when a
// comparison fails.
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

// Holds its children by value, so a description is a self-contained copy. A vector of the still
// incomplete Node is allowed since C++17.
struct Node {
  S style;
  std::vector<Node> children;
  std::optional<Text> text;
  std::optional<Rect> expect;  // absent: not checked
};

// Without a text the node measures as 0 by 0, so any size it gets comes from its style or its
// parent.
inline Node leaf(S s, Rect expect) { return Node{s, {}, std::nullopt, expect}; }
inline Node text(S s, Text t, Rect expect) { return Node{s, {}, t, expect}; }
inline Node box(S s, std::vector<Node> children, Rect expect) { return Node{s, std::move(children), std::nullopt, expect}; }
inline Node box(S s, std::vector<Node> children) { return Node{s, std::move(children), std::nullopt, std::nullopt}; }

// A known dimension is returned unchanged and overrides the text's own. The height does not grow
// when the width shrinks, and the available height is ignored.
inline boxlayout::Size<float> measure_text(const Text& t, boxlayout::KnownDimensions known,
                                           boxlayout::Size<boxlayout::AvailableSpace> available) {
  float w;
  if (known.width) {
    w = *known.width;
  } else {
    switch (available.width.kind) {
      case boxlayout::AvailableSpace::Kind::MinContent: w = t.min_width; break;
      case boxlayout::AvailableSpace::Kind::MaxContent: w = t.max_width; break;
      // For a text of 40 to 90, a space of 800 gives 90, 60 gives 60 and 20 gives 40. The minimum
      // is applied last, so the text overflows a narrower space.
      default: w = std::fmax(t.min_width, std::fmin(t.max_width, available.width.value)); break;
    }
  }
  return {w, known.height.value_or(t.height)};
}

// Builds the description into a tree, keeping the texts by node id.
struct Built {
  boxlayout::LayoutTree tree;
  boxlayout::NodeId root;
  std::unordered_map<boxlayout::NodeId, Text> texts;
  // Accumulates over calls of compute(); take the difference to count one run.
  int measures = 0;

  // Children are created first because the parent is built from their ids.
  boxlayout::NodeId add(const Node& n) {
    std::vector<boxlayout::NodeId> kids;
    for (const auto& c : n.children) kids.push_back(add(c));
    const auto id = kids.empty() ? *tree.new_leaf(n.style.s) : *tree.new_with_children(n.style.s, kids);
    if (n.text) texts[id] = *n.text;
    return id;
  }
  // add() fills texts, which is declared after root; calling it from root's initializer would use
  // the map before its construction.
  explicit Built(const Node& root_node) { root = add(root_node); }

  void compute(float w, float h) {
    auto measure = [this](boxlayout::NodeId id, boxlayout::KnownDimensions known,
                          boxlayout::Size<boxlayout::AvailableSpace> avail) {
      // Counted before the lookup, so nodes without a text count too.
      ++measures;
      auto it = texts.find(id);
      if (it == texts.end()) return boxlayout::Size<float>{0, 0};
      return measure_text(it->second, known, avail);
    };
    auto ok = tree.compute(root, {boxlayout::AvailableSpace::definite(w), boxlayout::AvailableSpace::definite(h)},
                           measure);
    (void)ok;
  }

  // Absolute rectangles in pre-order, as the compositor flattens them.
  void flatten(boxlayout::NodeId id, float px, float py, std::vector<Rect>& out) const {
    const auto l = *tree.layout(id);
    // A layout's position is relative to its parent: a child at 3 in a parent whose absolute x is
    // 10 lands at 13.
    const float x = px + l.x;
    const float y = py + l.y;
    out.push_back({x, y, l.width, l.height});
    const auto kids = tree.children(id);
    for (auto c : *kids) flatten(c, x, y, out);
  }
  std::vector<Rect> rects() const {
    std::vector<Rect> out;
    flatten(root, 0, 0, out);
    return out;
  }
};

// Appends an entry even for an unchecked node. Skipping it would shift the later entries against
// those of rects().
inline void expected(const Node& n, std::vector<std::optional<Rect>>& out) {
  out.push_back(n.expect);
  for (const auto& c : n.children) expected(c, out);
}

}  // namespace fixture
