#pragma once
// Mounting: a view tree becomes the frame's flat node list, and every view
// gets a node in the layout tree. Every field of a view is moved, never
// copied, into its mounted node; only the text of a leaf is copied, into the
// text-measure map the layout's measure callback reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_layout/layout_tree.hpp"

namespace sorvane_compositor::render::montaje {

using sorvane_layout::LayoutTree;

// One view of a mount, by pre-order position: its layout node, a hash of
// what its subtree gives the layout to measure (its shape and texts), by
// which a later mount finds the subtree again, and one past its subtree.
struct KeptNode {
  LayoutNodeId id;
  std::uint64_t match = 0;
  std::uint32_t end = 0;
};

// A view that takes no kept node.
inline constexpr std::uint32_t kNotKept = 0xffff'ffffu;

// What an incremental mount may take from the previous frame's. A view
// whose parent took a kept node takes one of that node's kept children:
// first one whose subtree matches, wherever it was among its siblings (a
// scrolled list's rows move up or down), then, in order, the children no
// view matched. Whatever is taken is checked node by node (style, children,
// measured text), so a match only decides what is kept, never what is laid
// out.
struct Reuse {
  std::span<const KeptNode> kept;      // the previous frame's views
  TextMeasures* kept_measures;         // their texts, taken as kept; null: every text is new
  std::span<const KeptNode> views;     // this frame's (ids not yet known)
  std::vector<std::uint32_t>& assign;  // by this frame's position: the kept position taken, or kNotKept
  std::vector<std::uint8_t>& taken;    // by kept position
  std::vector<std::pair<std::uint64_t, std::uint32_t>>& scratch;
};

// The message-free state of one mounting walk.
struct MountWalk {
  LayoutTree& tree;
  std::vector<MountedNode>& nodes;
  TextMeasures& text_measures;
  LeafSizes& leaf_sizes;
  // What the walk reuses; null for a fresh mount.
  Reuse* reuse;
  // Layout ids of mounted children, shared by the whole walk.
  std::vector<LayoutNodeId>& child_stack;
};

namespace detail {
// Before the children of the view at `index` are mounted, when it took a
// kept node: which kept child each of them takes (Reuse).
void pair_children(Reuse& reuse, std::size_t index);
// After the children of node `index` were mounted (their ids on the child
// stack from `stack_mark`): gives the node its layout node, reusing or
// creating it, pops the children, and records the leaf's measure entries.
LayoutNodeId finish_node(MountWalk& walk, std::size_t index, std::size_t stack_mark, const LayoutStyle& style);
}  // namespace detail

// The recursive step: mounts `view` and its subtree at the end of the list.
template <class Msg>
LayoutNodeId mount_recursive(MountWalk& walk, std::vector<MountedHandlers<Msg>>& handlers, View<Msg>&& view) {
  const std::size_t index = walk.nodes.size();
  bool memo = false;
  {
    // References die here: mounting the children grows both vectors.
    MountedNode& node = walk.nodes.emplace_back();
    MountedHandlers<Msg>& h = handlers.emplace_back();
    static_cast<ViewProps&>(node) = std::move(static_cast<ViewProps&>(view));
    h.on_click = std::move(view.click_msg);
    if (view.rare) {
      ViewRare<Msg>& rare = *view.rare;
      static_cast<RareProps&>(node) = std::move(static_cast<RareProps&>(rare));
      static_cast<RareHandlers<Msg>&>(h) = std::move(static_cast<RareHandlers<Msg>&>(rare));
      node.has_layout_builder = static_cast<bool>(rare.layout_builder);
      if (rare.memo) {
        node.memo_key = rare.memo->key;
        memo = true;  // the memo's content is spliced in after layout
      }
      view.rare.reset();
    }
    node.handlers = h.mask();
  }
  const std::size_t mark = walk.child_stack.size();
  if (!memo && walk.reuse && walk.reuse->assign[index] != kNotKept) detail::pair_children(*walk.reuse, index);
  if (!memo) {
    for (View<Msg>& child : view.child_views) {
      LayoutNodeId id = mount_recursive(walk, handlers, std::move(child));
      walk.child_stack.push_back(id);
    }
  }
  return detail::finish_node(walk, index, mark, view.style);
}

// The number of nodes mounting the tree gives (a memo view's children are
// not mounted). Mounted nodes are large, so the list is sized once up front
// rather than grown by copies.
template <class Msg>
std::size_t mounted_count(const View<Msg>& view) {
  std::size_t n = 1;
  if (view.rare && view.rare->memo) return n;
  for (const View<Msg>& c : view.child_views) n += mounted_count(c);
  return n;
}

// Mounts the whole tree afresh, adding a layout node per view (the caller
// clears a tree it used before).
template <class Msg>
Mounted<Msg> mount(LayoutTree& tree, View<Msg> view) {
  Mounted<Msg> m;
  const std::size_t count = mounted_count(view);
  m.nodes.reserve(count);
  m.handlers.reserve(count);
  std::vector<LayoutNodeId> stack;
  MountWalk walk{tree, m.nodes, m.text_measures, m.leaf_sizes, nullptr, stack};
  m.root = mount_recursive(walk, m.handlers, std::move(view));
  return m;
}

}  // namespace sorvane_compositor::render::montaje
