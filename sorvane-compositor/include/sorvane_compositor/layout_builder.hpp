#pragma once
// Layout builders: a view whose content depends on the size the layout
// gives it. The runtime lays such a frame out twice: a first layout of the
// view as it stands measures the builder views (builder_sizes), then
// expand_rec replaces each builder in that same view by the view it builds
// for its measured size.

#include <cstddef>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include "sorvane_compositor/invariant.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_layout/computed_layout.hpp"
#include "sorvane_layout/layout_tree.hpp"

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

namespace detail {
// Adds the layout nodes mounting `view` would give it (a memo view is a
// leaf, a leaf's text is measured), without taking anything from the view;
// `builders` gets the node of every view with a builder, in list order.
template <class Msg>
LayoutNodeId add_layout_nodes(sorvane_layout::LayoutTree& tree, const View<Msg>& view, TextMeasures& texts,
                              std::vector<LayoutNodeId>& builders, std::vector<LayoutNodeId>& stack) {
  const std::size_t at = builders.size();
  const bool builder = view.rare && view.rare->layout_builder;
  if (builder) builders.emplace_back();
  const std::size_t mark = stack.size();
  if (!(view.rare && view.rare->memo)) {
    for (const View<Msg>& child : view.child_views) {
      const LayoutNodeId id = add_layout_nodes(tree, child, texts, builders, stack);
      stack.push_back(id);
    }
  }
  const bool leaf = stack.size() == mark;
  auto made = leaf ? tree.leaf(view.style)
                   : tree.node(view.style, std::span<const LayoutNodeId>(stack.data() + mark, stack.size() - mark));
  stack.resize(mark);
  if (!made) invariant_violation("layout node: " + made.error().display());
  if (leaf && view.text_spec() && !view.text_spec()->runs)
    texts.insert_or_assign(made->bits(), TextMeasure::of(*view.text_spec()));
  if (builder) builders[at] = *made;
  return *made;
}
}  // namespace detail

// The sizes builder_sizes reads off the view mounted and laid out in
// (width, height) with `measure` as the text measure, found without
// mounting it: the view stays whole for expand_rec.
template <class Msg, class Measure>
void measured_builder_sizes(const View<Msg>& view, float width, float height, Measure& measure,
                            std::vector<std::pair<float, float>>& out) {
  sorvane_layout::LayoutTree tree;
  TextMeasures texts;
  std::vector<LayoutNodeId> builders;
  std::vector<LayoutNodeId> stack;
  const LayoutNodeId root = detail::add_layout_nodes(tree, view, texts, builders, stack);
  auto cb = render::medicion::text_measure_callback(texts, measure);
  auto laid = tree.compute_with_measure_reciclando(root, width, height, cb, std::nullopt);
  if (!laid) invariant_violation("layout of the builders' sizes: " + laid.error().display());
  for (const LayoutNodeId id : builders) {
    const auto r = laid->get(id);
    out.emplace_back(r ? r->w : 0.0f, r ? r->h : 0.0f);
  }
}

}  // namespace sorvane_compositor::layout_builder
