#pragma once
// Layout builders: a view whose content depends on the size the layout
// gives it. The runtime lays such a frame out twice: a first mount measures
// the builder views (builder_sizes), then expand_rec replaces each builder in
// a freshly built tree by the view it builds for its measured size.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_layout/computed_layout.hpp"

namespace sorvane_compositor::layout_builder {

// Whether any view of the tree carries a layout builder.
template <class Msg>
bool has_layout_builders(const View<Msg>& view) {
  if (view.rare && view.rare->layout_builder) return true;
  for (const View<Msg>& c : view.child_views)
    if (has_layout_builders(c)) return true;
  return false;
}

// Returns the view with every builder replaced by exactly one child, the
// view it builds for the next size of `sizes` ((0, 0) once they run out).
// A built view is not searched again, and the replaced children are
// released unvisited.
template <class Msg>
View<Msg> expand_rec(View<Msg> view, std::span<const std::pair<float, float>> sizes, std::size_t& cursor) {
  if (view.rare && view.rare->layout_builder) {
    LayoutBuilder<Msg> builder = std::move(view.rare->layout_builder);
    view.rare->layout_builder = nullptr;
    std::pair<float, float> size = cursor < sizes.size() ? sizes[cursor] : std::pair<float, float>{0, 0};
    ++cursor;
    View<Msg> built = builder(size.first, size.second);
    view.child_views.clear();
    view.child_views.push_back(std::move(built));
    return view;
  }
  for (View<Msg>& child : view.child_views) child = expand_rec(std::move(child), sizes, cursor);
  return view;
}

// The (width, height) of every mounted node whose view had a builder, in
// list order; a node without a rectangle gives (0, 0).
void builder_sizes(std::span<const MountedNode> nodes, const sorvane_layout::ComputedLayout& layout,
                   std::vector<std::pair<float, float>>& out);

}  // namespace sorvane_compositor::layout_builder
