#pragma once
// An immutable, indexed copy of one pushed tree: what the bridge answers from.

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "a11y/adapter.hpp"
#include "a11y/atspi.hpp"

namespace a11y {

struct Snapshot {
  TreeUpdate tree;
  std::unordered_map<NodeId, std::size_t> index;
  std::vector<std::optional<std::size_t>> parent;
  std::vector<int> index_in_parent;
  bool window_active = false;
  WindowFrame frame;

  // Children that name no node, or a node already placed elsewhere (or the
  // root), are dropped, so every node has at most one parent and the tree
  // the readers walk has no cycle through the root.
  static std::shared_ptr<const Snapshot> make(TreeUpdate tree, bool window_active, WindowFrame frame);

  const Node* find(NodeId id) const;
  const Node* root() const { return find(tree.root); }
  const Node* parent_of(const Node& n) const;
  atspi::StateSet states(const Node& n) const;
  // The deepest node under `from` whose bounds hold the point (window
  // pixels); later siblings are on top.
  const Node* at_point(const Node& from, double x, double y) const;
};

}  // namespace a11y
