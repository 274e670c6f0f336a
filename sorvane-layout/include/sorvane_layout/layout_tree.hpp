#pragma once
// LayoutTree: the compositor's layout tree over the box layout engine. It
// owns the engine's node store, turns engine errors into LayoutError, and
// after every computation flattens the engine's parent-relative results into
// one ComputedLayout of absolute rectangles, recycling the previous frame's.
//
// Ids the tree does not hold (stale after clear) are invariant violations of
// the caller: the program stops rather than touch another node.

#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "boxlayout/layout_tree.hpp"
#include "boxlayout/style.hpp"
#include "sorvane_layout/computed_layout.hpp"
#include "sorvane_layout/layout_error.hpp"
#include "sorvane_layout/layout_node_id.hpp"

namespace sorvane_layout {

using LayoutStyle = boxlayout::Style;
using AvailableSpace = boxlayout::AvailableSpace;
using KnownDimensions = boxlayout::KnownDimensions;
using Size = boxlayout::Size<float>;
using AvailableSize = boxlayout::Size<AvailableSpace>;

class LayoutTree {
 public:
  static constexpr std::size_t kInitialCapacity = 16;

  LayoutTree();

  base::Result<LayoutNodeId, LayoutError> leaf(const LayoutStyle& style);
  base::Result<LayoutNodeId, LayoutError> node(const LayoutStyle& style,
                                               std::span<const LayoutNodeId> children);
  // Removes every node; ids handed out before become invalid.
  void clear();

  bool contains(LayoutNodeId id) const { return engine_.contains(id); }
  std::size_t size() const { return engine_.size(); }
  const LayoutStyle& style(LayoutNodeId id) const;
  // Replaces the style and marks the node dirty.
  void set_style(LayoutNodeId id, const LayoutStyle& style);
  // The node and its ancestors are recomputed by the next computation.
  void mark_dirty(LayoutNodeId id);
  bool dirty(LayoutNodeId id) const;
  std::span<const LayoutNodeId> children(LayoutNodeId id) const;
  std::optional<LayoutNodeId> parent(LayoutNodeId id) const;
  // Replaces the children of `id`; each new child is parentless or already
  // one of its children. The node and its ancestors are recomputed.
  void set_children(LayoutNodeId id, std::span<const LayoutNodeId> children);
  // Drops the node (its children become parentless); its id becomes invalid.
  void remove(LayoutNodeId id);
  bool rounding() const { return engine_.rounding(); }

  // Lays out from `root` in (width, height), every leaf measured as empty,
  // into a new map.
  base::Result<ComputedLayout, LayoutError> compute(LayoutNodeId root, float width, float height);

  // Lays out from `root` in (width, height), measuring leaves with
  // `measure(id, known, available) -> Size`, and refills `previous` (or a new
  // map) with the absolute rectangles of every node reachable from root.
  template <class F>
    requires std::is_invocable_r_v<Size, F&, LayoutNodeId, KnownDimensions, AvailableSize>
  base::Result<ComputedLayout, LayoutError> compute_with_measure_reciclando(
      LayoutNodeId root, float width, float height, F&& measure,
      std::optional<ComputedLayout> previous) {
    return compute_recycled(root, width, height, boxlayout::MeasureFn(measure), previous ? &*previous : nullptr);
  }

  // map[node] = parent origin + the node's (rounded) location, then the same
  // for its descendants.
  base::Result<void, LayoutError> flatten(LayoutNodeId node, float parent_x, float parent_y,
                                          ComputedLayout& map) const;

  boxlayout::LayoutTree& engine() { return engine_; }
  const boxlayout::LayoutTree& engine() const { return engine_; }

 private:
  base::Result<ComputedLayout, LayoutError> compute_recycled(LayoutNodeId root, float width,
                                                            float height, boxlayout::MeasureFn measure,
                                                            ComputedLayout* previous);

  struct FlattenItem {
    LayoutNodeId node;
    float parent_x;
    float parent_y;
  };

  boxlayout::LayoutTree engine_;
  // Scratch of flatten, kept so that a steady frame allocates nothing.
  mutable std::vector<FlattenItem> flatten_stack_;
};

}  // namespace sorvane_layout
