/*
 * Appends the laid-out size of each node that has a layout builder to `out`, in node order and
 * without clearing it; a node without a rectangle counts as 0 by 0.
 */
#include "sorvane_compositor/layout_builder.hpp"

namespace sorvane_compositor::layout_builder {

void builder_sizes(std::span<const MountedNode> nodes, const sorvane_layout::ComputedLayout& layout,
                   std::vector<std::pair<float, float>>& out) {
  for (const MountedNode& n : nodes) {
    if (!n.has_layout_builder) continue;
    auto r = layout.get(n.layout_node);
    out.emplace_back(r ? r->w : 0.0f, r ? r->h : 0.0f);
  }
}

}  // namespace sorvane_compositor::layout_builder
