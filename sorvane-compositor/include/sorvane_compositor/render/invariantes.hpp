#pragma once
// The invariant checker of a mounted list, for tests and debug runs:
// pre-order ranges that nest, and (given the layout tree) layout children
// that are exactly the layout nodes of the list children. Spliced memo nodes,
// whose ids the engine never hands out, may appear only under a memo
// placeholder, which itself has no layout children.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sorvane_compositor/mounted.hpp"
#include "sorvane_layout/computed_layout.hpp"
#include "sorvane_layout/layout_tree.hpp"

namespace sorvane_compositor::render {

// The first broken invariant, described; none when the list is sound.
std::optional<std::string> check_mounted(std::span<const MountedNode> nodes,
                                         const sorvane_layout::LayoutTree* tree = nullptr);

// As above, and the handler vector parallel to the nodes, with the masks the
// handlers give.
template <class Msg>
std::optional<std::string> check_mounted(const Mounted<Msg>& m, const sorvane_layout::LayoutTree* tree = nullptr) {
  if (m.handlers.size() != m.nodes.size()) return std::string("handlers not parallel to nodes");
  for (std::size_t i = 0; i < m.nodes.size(); ++i)
    if (!(m.handlers[i].mask() == m.nodes[i].handlers))
      return "handler mask of node " + std::to_string(i) + " does not match its handlers";
  if (!m.nodes.empty() && !(m.nodes[0].layout_node == m.root)) return std::string("root is not node 0's layout node");
  return check_mounted(std::span<const MountedNode>(m.nodes), tree);
}

// Every node's rectangle by list position as the bits of its floats, for
// comparing two layouts exactly (a NaN equals itself, -0 differs from 0);
// a node without one gives a pattern no rectangle has.
std::vector<std::array<std::uint32_t, 4>> rect_bits(std::span<const MountedNode> nodes,
                                                    const sorvane_layout::ComputedLayout& layout);

}  // namespace sorvane_compositor::render
