/*
 * Checks that a mounted node list is well formed and agrees with the layout tree, and turns
 * computed rectangles into values that can be compared exactly. check_mounted makes one pass over
 * the ranges and then one walk with a stack of enclosing nodes, and returns a message for the
 * first broken rule.
 */
#include "sorvane_compositor/render/invariantes.hpp"

#include <algorithm>
#include <bit>
#include <vector>

namespace sorvane_compositor::render {

namespace {
std::string at(std::size_t i, const char* what) { return "node " + std::to_string(i) + ": " + what; }
}  // namespace

// Returns nullopt for a sound or empty list; with a null tree just the list's own rules are
// checked. Ranges must nest: ends of 4, 3, 3, 4 make node 1 the parent of node 2, and node 3 a
// second child of the root.
std::optional<std::string> check_mounted(std::span<const MountedNode> nodes, const sorvane_layout::LayoutTree* tree) {
  const std::size_t n = nodes.size();
  if (n == 0) return std::nullopt;
  if (nodes[0].subtree_end != n) return std::string("node 0 does not span the list");
  // Every range first: the walk below jumps from child to child by them.
  for (std::size_t i = 0; i < n; ++i)
    if (nodes[i].subtree_end <= i || nodes[i].subtree_end > n) return at(i, "subtree_end out of range");
  std::vector<std::size_t> open;  // enclosing nodes, outermost first
  std::size_t open_memos = 0;     // how many of them are memo placeholders
  std::vector<LayoutNodeId> kids;
  for (std::size_t i = 0; i < n; ++i) {
    const MountedNode& node = nodes[i];
    // Closes the nodes whose range ended before i, which leaves the parent of i on top. open_memos
    // has to drop along with them, or later nodes would seem to lie inside a placeholder.
    while (!open.empty() && nodes[open.back()].subtree_end <= i) {
      if (nodes[open.back()].memo_key) --open_memos;
      open.pop_back();
    }
    if (i > 0 && open.empty()) return at(i, "outside the root's range");
    if (!open.empty() && node.subtree_end > nodes[open.back()].subtree_end) return at(i, "overruns its parent's range");

    const bool foreign = sorvane_layout::is_foreign(node.layout_node);
    // Foreign ids and memo placeholders go together: below a placeholder each id must be foreign,
    // and elsewhere none may be.
    if (foreign && open_memos == 0) return at(i, "spliced layout id outside a memo placeholder");
    if (!foreign && open_memos > 0) return at(i, "mounted child under a memo placeholder");
    if (tree && !foreign) {
      if (!tree->contains(node.layout_node)) return at(i, "layout node not in the layout tree");
      // Stays empty for the root, whose layout node must therefore have no parent.
      std::optional<LayoutNodeId> expected;
      if (!open.empty()) expected = nodes[open.back()].layout_node;
      if (tree->parent(node.layout_node) != expected) return at(i, "layout parent is not the enclosing node's");
      kids.clear();
      // A placeholder is compared with an empty child list, since the nodes below it carry foreign
      // ids that are not looked up in the tree.
      if (!node.memo_key) {
        for (std::size_t j = i + 1; j < node.subtree_end; j = nodes[j].subtree_end) {
          if (sorvane_layout::is_foreign(nodes[j].layout_node))
            return at(j, "spliced layout id outside a memo placeholder");
          kids.push_back(nodes[j].layout_node);
        }
      }
      std::span<const LayoutNodeId> have = tree->children(node.layout_node);
      if (!std::equal(kids.begin(), kids.end(), have.begin(), have.end()))
        return at(i, "layout children differ from the list children");
    }
    // Pushed after its own checks, so that a node is judged against its ancestors and not against
    // itself.
    open.push_back(i);
    if (node.memo_key) ++open_memos;
  }
  return std::nullopt;
}

// One entry per node, in list order. Comparing bits lets a NaN equal itself and tells 0.0 from
// -0.0, which comparing floats would not do.
std::vector<std::array<std::uint32_t, 4>> rect_bits(std::span<const MountedNode> nodes,
                                                    const sorvane_layout::ComputedLayout& layout) {
  std::vector<std::array<std::uint32_t, 4>> out;
  out.reserve(nodes.size());
  for (const MountedNode& n : nodes) {
    const std::optional<sorvane_layout::Rect> r = layout.get(n.layout_node);
    if (!r) {
      // A NaN's bits with a payload no float arithmetic makes.
      out.push_back({0x7fc0'0001u, 0x7fc0'0001u, 0x7fc0'0001u, 0x7fc0'0001u});
      continue;
    }
    out.push_back({std::bit_cast<std::uint32_t>(r->x), std::bit_cast<std::uint32_t>(r->y),
                   std::bit_cast<std::uint32_t>(r->w), std::bit_cast<std::uint32_t>(r->h)});
  }
  return out;
}

}  // namespace sorvane_compositor::render
