/*
 * Lets a stored subtree be reused at another place in a frame. relative_rects records rectangles
 * relative to the subtree's root, and splice_nodes copies the nodes in below a placeholder and
 * moves those rectangles to its position.
 */
#include "sorvane_compositor/render/memo.hpp"

namespace sorvane_compositor::render::memo::detail {

std::optional<std::size_t> find_placeholder(std::span<const MountedNode> nodes, std::uint64_t key) {
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].memo_key && *nodes[i].memo_key == key) return i;
  return std::nullopt;
}

// out runs parallel to nodes. A missing rectangle counts as all zeros, for the root as well.
void relative_rects(std::span<const MountedNode> nodes, const ComputedLayout& layout, LayoutNodeId root,
                    std::vector<Rect>& out) {
  Rect origin = layout.get(root).value_or(Rect{});
  out.clear();
  out.reserve(nodes.size());
  for (const MountedNode& n : nodes) {
    Rect r = layout.get(n.layout_node).value_or(Rect{});
    out.push_back(Rect{r.x - origin.x, r.y - origin.y, r.w, r.h});
  }
}

// entry must hold at least its root, and rects must match it index by index. With q = 3 and three
// entries, a placeholder ending at 4 ends at 6, and an entry end of 3 becomes 6.
void splice_nodes(std::vector<MountedNode>& frame, ComputedLayout& layout, std::size_t q, Rect placeholder,
                  std::span<const MountedNode> entry, std::span<const Rect> rects, std::uint64_t& next_id) {
  const std::size_t m = entry.size() - 1;
  // Ancestors of q and every later node end after q: they grow by m.
  for (MountedNode& n : frame)
    if (n.subtree_end > q) n.subtree_end += m;
  // The entry's root is left out because the placeholder stands in its place.
  frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(q + 1), entry.begin() + 1, entry.end());
  for (std::size_t k = 1; k <= m; ++k) {
    MountedNode& copy = frame[q + k];
    // Each copy takes a fresh id, counting down.
    copy.layout_node = LayoutNodeId(next_id--);
    copy.subtree_end = q + entry[k].subtree_end;
    const Rect& r = rects[k];
    layout.set(copy.layout_node, Rect{placeholder.x + r.x, placeholder.y + r.y, r.w, r.h});
  }
}

}  // namespace sorvane_compositor::render::memo::detail
