#include "sorvane_compositor/render/montaje.hpp"

#include <string>

#include "sorvane_compositor/invariant.hpp"

namespace sorvane_compositor::render::montaje::detail {

LayoutNodeId finish_node(MountWalk& walk, std::size_t index, std::size_t stack_mark, const LayoutStyle& style) {
  const bool leaf = walk.child_stack.size() == stack_mark;
  LayoutNodeId id;
  if (walk.reuse) {
    if (index >= walk.reuse->size()) invariant_violation("reuse list shorter than the mounted list");
    id = (*walk.reuse)[index];
    // Equal styles keep the engine's cached results; a changed one is
    // replaced, which marks the node and its ancestors dirty.
    if (!(walk.tree.style(id) == style)) walk.tree.set_style(id, style);
  } else if (leaf) {
    auto made = walk.tree.leaf(style);
    if (!made) invariant_violation("layout leaf: " + made.error().display());
    id = *made;
  } else {
    std::span<const LayoutNodeId> kids(walk.child_stack.data() + stack_mark, walk.child_stack.size() - stack_mark);
    auto made = walk.tree.node(style, kids);
    if (!made) invariant_violation("layout node: " + made.error().display());
    id = *made;
  }
  walk.child_stack.resize(stack_mark);

  MountedNode& node = walk.nodes[index];
  node.layout_node = id;
  node.subtree_end = walk.nodes.size();
  if (leaf) {
    if (node.leaf_size) walk.leaf_sizes.insert_or_assign(id.bits(), *node.leaf_size);
    if (node.text && !node.text->runs) walk.text_measures.insert_or_assign(id.bits(), TextMeasure::of(*node.text));
  }
  return id;
}

}  // namespace sorvane_compositor::render::montaje::detail
