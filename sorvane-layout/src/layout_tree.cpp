/*
 * Wraps the box layout engine and turns its stored results into absolute rectangles. Adding nodes
 * and computing pass an engine error on as a LayoutError, while the calls that look up or change a
 * node by its id stop the program through stale_id. Both compute functions run the engine first
 * and flatten afterwards, because flatten only reads the locations and sizes the engine holds. The
 * flattening walk uses one scratch stack per tree even though it is const, so two threads must not
 * flatten the same tree at once.
 */
#include "sorvane_layout/layout_tree.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace sorvane_layout {

namespace {

// Since this never returns, callers may dereference their result right after the check.
[[noreturn]] void stale_id(const char* operation, const boxlayout::Error& e) {
  std::fprintf(stderr, "sorvane-layout: invariant violated: %s: %s\n", operation, e.text().c_str());
  std::abort();
}

LayoutError from_engine(const boxlayout::Error& e) { return LayoutError::engine(e.text()); }

}  // namespace

LayoutTree::LayoutTree() : engine_(kInitialCapacity) {}

base::Result<LayoutNodeId, LayoutError> LayoutTree::leaf(const LayoutStyle& style) {
  auto r = engine_.new_leaf(style);
  if (!r) return base::Err{from_engine(r.error())};
  return *r;
}

base::Result<LayoutNodeId, LayoutError> LayoutTree::node(const LayoutStyle& style,
                                                         std::span<const LayoutNodeId> children) {
  // A child that already has a parent is refused by the engine, and the caller gets that as an
  // error instead of an abort.
  auto r = engine_.new_with_children(style, children);
  if (!r) return base::Err{from_engine(r.error())};
  return *r;
}

void LayoutTree::clear() { engine_.clear(); }

const LayoutStyle& LayoutTree::style(LayoutNodeId id) const {
  auto r = engine_.style(id);
  if (!r) stale_id("style", r.error());
  return **r;
}

void LayoutTree::set_style(LayoutNodeId id, const LayoutStyle& style) {
  auto r = engine_.set_style(id, style);
  if (!r) stale_id("set_style", r.error());
}

void LayoutTree::mark_dirty(LayoutNodeId id) {
  auto r = engine_.mark_dirty(id);
  if (!r) stale_id("mark_dirty", r.error());
}

bool LayoutTree::dirty(LayoutNodeId id) const {
  auto r = engine_.dirty(id);
  if (!r) stale_id("dirty", r.error());
  return *r;
}

std::span<const LayoutNodeId> LayoutTree::children(LayoutNodeId id) const {
  auto r = engine_.children(id);
  if (!r) stale_id("children", r.error());
  return *r;
}

void LayoutTree::set_children(LayoutNodeId id, std::span<const LayoutNodeId> children) {
  // An engine error of whatever sort ends the program here, whereas node hands it back.
  auto r = engine_.set_children(id, children);
  if (!r) stale_id("set_children", r.error());
}

void LayoutTree::remove(LayoutNodeId id) {
  auto r = engine_.remove(id);
  if (!r) stale_id("remove", r.error());
}

std::optional<LayoutNodeId> LayoutTree::parent(LayoutNodeId id) const {
  auto r = engine_.parent(id);
  if (!r) stale_id("parent", r.error());
  return *r;
}

base::Result<ComputedLayout, LayoutError> LayoutTree::compute(LayoutNodeId root, float width,
                                                             float height) {
  auto done = engine_.compute(root, {AvailableSpace::definite(width), AvailableSpace::definite(height)});
  if (!done) return base::Err{from_engine(done.error())};
  ComputedLayout map;
  auto flat = flatten(root, 0, 0, map);
  if (!flat) return base::Err{std::move(flat).error()};
  return map;
}

base::Result<ComputedLayout, LayoutError> LayoutTree::compute_recycled(
    LayoutNodeId root, float width, float height, boxlayout::MeasureFn measure,
    ComputedLayout* previous) {
  // The engine rounds inside compute when its rounding switch is on, which
  // it always is here.
  auto done = engine_.compute(root, {AvailableSpace::definite(width), AvailableSpace::definite(height)},
                              measure);
  if (!done) return base::Err{from_engine(done.error())};
  ComputedLayout map;
  if (previous) map = std::move(*previous);
  // Has to run before flatten, which only adds or overwrites entries: rectangles of nodes no
  // longer reachable from root would otherwise survive into this frame.
  map.limpiar();
  auto flat = flatten(root, 0, 0, map);
  if (!flat) return base::Err{std::move(flat).error()};
  return map;
}

// Does not empty the map first, and on an engine error returns midway with the rectangles set so
// far still in it.
base::Result<void, LayoutError> LayoutTree::flatten(LayoutNodeId node, float parent_x, float parent_y,
                                                    ComputedLayout& map) const {
  // Iterative pre-order walk: view trees can nest deeper than a thread's
  // stack would like, and the scratch stack is reused from frame to frame.
  flatten_stack_.clear();
  flatten_stack_.push_back({node, parent_x, parent_y});
  while (!flatten_stack_.empty()) {
    FlattenItem item = flatten_stack_.back();
    flatten_stack_.pop_back();
    auto layout = engine_.rounding() ? engine_.layout(item.node) : engine_.unrounded_layout(item.node);
    if (!layout) return base::Err{from_engine(layout.error())};
    // The sum becomes the origin for the children: a parent at (15, 25) and a location of (1, 2)
    // give (16, 27).
    float x = item.parent_x + layout->x;
    float y = item.parent_y + layout->y;
    map.set(item.node, Rect{x, y, layout->width, layout->height});
    auto kids = engine_.children(item.node);
    if (!kids) return base::Err{from_engine(kids.error())};
    // Pushed last to first, so that the first child is popped next and its whole subtree is
    // finished before its siblings. A leaf pushes nothing.
    for (std::size_t i = kids->size(); i-- > 0;) flatten_stack_.push_back({(*kids)[i], x, y});
  }
  return {};
}

void ComputedLayout::limpiar() {
  // The entry count of the frame just past is the estimate for the next one, so it is read before
  // the clear. With 10 entries, a capacity above 40 is cut to room for about 20, and anything up
  // to 40 is kept, so that small changes in count do not resize the storage. An empty map counts
  // as 1.
  std::size_t n = map_.size() > 1 ? map_.size() : 1;
  if (map_.capacity() > 4 * n) map_.shrink_to(2 * n);
  map_.clear();
}

std::string debug(const Rect& r) {
  // Four floats printed with %g take at most 12 characters each, so the text fits with room to
  // spare.
  char buf[160];
  std::snprintf(buf, sizeof buf, "Rect { x: %g, y: %g, w: %g, h: %g }", static_cast<double>(r.x),
                static_cast<double>(r.y), static_cast<double>(r.w), static_cast<double>(r.h));
  return buf;
}

std::string LayoutError::display() const { return "layout: " + message; }

std::string LayoutError::debug() const {
  std::string out = "Engine(\"";
  for (char c : message) {
    // Quotes and backslashes get a backslash in front, so the quoted message ends only at the
    // closing quote; other characters pass unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

}  // namespace sorvane_layout
