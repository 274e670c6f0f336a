// Rounding to whole pixels, a pass of its own over the unrounded results.
// Edges are rounded in absolute coordinates and sizes derived from the rounded
// edges, so two boxes that touch before rounding still touch after it, and a
// box's rounded position plus its rounded size is its rounded far edge.

#include <cmath>

#include "compute.hpp"
#include "tree_impl.hpp"

namespace boxlayout::detail {

namespace {

void round_node(LayoutTree::Impl& tree, Slot slot, float parent_abs_x, float parent_abs_y) {
  auto& n = tree.nodes[slot];
  const Layout& u = n.unrounded;
  const float abs_x = parent_abs_x + u.x;
  const float abs_y = parent_abs_y + u.y;
  const float left = std::round(abs_x);
  const float top = std::round(abs_y);
  Layout r;
  r.x = left - std::round(parent_abs_x);
  r.y = top - std::round(parent_abs_y);
  r.width = std::round(abs_x + u.width) - left;
  r.height = std::round(abs_y + u.height) - top;
  r.content_width = std::round(abs_x + u.content_width) - left;
  r.content_height = std::round(abs_y + u.content_height) - top;
  n.rounded = r;
  for (NodeId c : n.children) round_node(tree, c.slot(), abs_x, abs_y);
}

}  // namespace

void round_layout(LayoutTree::Impl& tree, Slot root) { round_node(tree, root, 0.0f, 0.0f); }

}  // namespace boxlayout::detail
