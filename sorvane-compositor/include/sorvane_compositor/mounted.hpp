#pragma once
// Mounted<Msg>: the flat pre-order node list of one frame. Each node knows
// its layout node and the index one past its last descendant, so every
// subtree is the index range [i, subtree_end). Painting, hit walks, the
// repaint cache, the over-layers and the animation registries walk it.
//
// The list is two parallel vectors: `nodes` holds the message-free part of
// every node (MountedNode), `handlers` the messages and handlers
// (MountedHandlers<Msg>) at the same index. Code that needs no message
// takes std::span<const MountedNode> and is ordinary, compiled-once code.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sorvane_compositor/handlers.hpp"
#include "sorvane_compositor/node_props.hpp"
#include "sorvane_compositor/text_spec.hpp"
#include "sorvane_layout/id_map.hpp"
#include "sorvane_layout/layout_node_id.hpp"

namespace sorvane_compositor {

using sorvane_layout::LayoutNodeId;

struct MountedNode : ViewProps, RareProps {
  LayoutNodeId layout_node;
  std::size_t subtree_end = 0;
  HandlerMask handlers;               // which messages and handlers the node has
  std::optional<std::uint64_t> memo_key;  // the view stood for a memoised subtree
  bool has_layout_builder = false;
  // A recorded scene painted under the node, set by the animation registry.
  std::shared_ptr<scene::Scene> underlay;

  // Whether the node has mounted children.
  bool is_leaf(std::size_t index) const { return subtree_end == index + 1; }
};

// Keyed by layout node id. Measures of leaf texts without colour runs.
using TextMeasures = sorvane_layout::IdMap<TextMeasure>;
// Keyed by layout node id. Sizes recorded for leaves with a leaf_size.
using LeafSizes = sorvane_layout::IdMap<std::pair<float, float>>;

template <class Msg>
struct Mounted {
  std::vector<MountedNode> nodes;
  std::vector<MountedHandlers<Msg>> handlers;  // parallel to nodes
  TextMeasures text_measures;
  LeafSizes leaf_sizes;
  LayoutNodeId root;

  std::size_t size() const { return nodes.size(); }
  std::span<const MountedNode> view() const { return nodes; }
};

}  // namespace sorvane_compositor
