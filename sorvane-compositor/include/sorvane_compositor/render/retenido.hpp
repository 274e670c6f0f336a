#pragma once
// Incremental re-mounting. When the new view tree has exactly the shape of
// the previous one, every view takes the layout node of the view at the same
// pre-order position, so the engine keeps its cached results and recomputes
// only nodes whose style or text-measure inputs changed (and their
// ancestors). Any other frame clears the layout tree and mounts afresh.
//
// The shape is the child count of every view in pre-order, with memo
// presence folded in: a view that gains or loses a memo changes which of its
// children are mounted, so it must change the shape too, or the retained ids
// would no longer line up with the mounted list.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_layout/layout_tree.hpp"

namespace sorvane_compositor::render::retenido {

using sorvane_layout::LayoutTree;

// What one incremental mount hands to the next.
struct RetainedLayout {
  std::vector<LayoutNodeId> ids;               // layout node by pre-order position
  std::vector<std::uint64_t> shape;            // view_child_counts of the last tree
  std::vector<std::optional<std::uint64_t>> sigs;  // measure_sig_of by position
  std::vector<std::uint64_t> spare_shape;      // storage for the next shape
  std::vector<std::optional<std::uint64_t>> spare_sigs;
  std::vector<LayoutNodeId> child_stack;       // storage of the mount's child stack
  LayoutNodeId root;
};

template <class Msg>
struct IncrementalMount {
  Mounted<Msg> mounted;
  RetainedLayout retained;
  bool reused = false;  // the layout nodes of the previous frame were kept
};

// The shape element of a view that carries a memo: it mounts as a leaf, and
// its children, which mounting drops, are neither counted nor walked.
inline constexpr std::uint64_t kMemoShapeBit = std::uint64_t{1} << 63;

// Appends the shape element of every view in pre-order.
template <class Msg>
void view_child_counts(const View<Msg>& view, std::vector<std::uint64_t>& out) {
  if (view.rare && view.rare->memo) {
    out.push_back(kMemoShapeBit);
    return;
  }
  out.push_back(view.child_views.size());
  for (const View<Msg>& c : view.child_views) view_child_counts(c, out);
}

// The text-measure signature: 0 without text or with colour runs, absent
// with rich spans (always re-measured), else a hash of every TextSpec input
// that changes the measured size.
std::optional<std::uint64_t> measure_sig_of(const MountedNode& node);

// Puts the new sequences in place and keeps the replaced ones as spares.
void intercambiar_retenido(RetainedLayout& retained, std::vector<std::uint64_t>&& new_shape,
                           std::vector<std::optional<std::uint64_t>>&& new_sigs);

namespace detail {
// Same shape: marks dirty every node whose signature changed or is absent.
void mark_changed_measures(LayoutTree& tree, std::span<const MountedNode> nodes,
                           const std::vector<std::optional<std::uint64_t>>& old_sigs,
                           std::vector<std::optional<std::uint64_t>>& new_sigs);
// Fresh mount: records every node's layout id and signature.
void record_fresh(std::span<const MountedNode> nodes, std::vector<LayoutNodeId>& ids,
                  std::vector<std::optional<std::uint64_t>>& sigs);
}  // namespace detail

template <class Msg>
IncrementalMount<Msg> mount_incremental_reciclando(LayoutTree& tree, View<Msg> view,
                                                   std::optional<RetainedLayout> retained,
                                                   std::optional<Mounted<Msg>> previous) {
  const bool had_retained = retained.has_value();
  RetainedLayout r = had_retained ? std::move(*retained) : RetainedLayout{};
  std::vector<std::uint64_t> shape = std::move(r.spare_shape);
  shape.clear();
  view_child_counts(view, shape);
  const bool same = had_retained && r.shape == shape;

  Mounted<Msg> m = previous ? std::move(*previous) : Mounted<Msg>{};
  m.nodes.clear();
  m.handlers.clear();
  m.text_measures.clear();
  m.leaf_sizes.clear();
  // One shape element per mounted node: the list is sized once, and a steady
  // frame already has the room.
  m.nodes.reserve(shape.size());
  m.handlers.reserve(shape.size());

  std::vector<std::optional<std::uint64_t>> sigs = std::move(r.spare_sigs);
  sigs.clear();
  r.child_stack.clear();
  if (same) {
    montaje::MountWalk walk{tree, m.nodes, m.text_measures, m.leaf_sizes, &r.ids, r.child_stack};
    m.root = montaje::mount_recursive(walk, m.handlers, std::move(view));
    detail::mark_changed_measures(tree, m.nodes, r.sigs, sigs);
  } else {
    tree.clear();
    montaje::MountWalk walk{tree, m.nodes, m.text_measures, m.leaf_sizes, nullptr, r.child_stack};
    m.root = montaje::mount_recursive(walk, m.handlers, std::move(view));
    detail::record_fresh(m.nodes, r.ids, sigs);
  }
  r.root = m.root;
  intercambiar_retenido(r, std::move(shape), std::move(sigs));
  return {std::move(m), std::move(r), same};
}

}  // namespace sorvane_compositor::render::retenido
