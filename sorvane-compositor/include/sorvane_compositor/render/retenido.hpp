#pragma once
// Incremental re-mounting. Every view takes a layout node of the previous
// frame where one fits (montaje::Reuse): the root takes the root's, and the
// children of a view that took a node take that node's children, those of
// the same subtree first, wherever they stood. The engine then keeps the
// cached results of every kept node whose style, children and measured
// text stayed, and recomputes only the others and their ancestors; a
// scrolled list lays out only the rows that came into view. Views without
// a node get new ones, and kept nodes no view took are dropped.
//
// A memo view mounts as a leaf: its children, which mounting drops, are
// neither described nor walked, and its memo key is part of its match.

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

using montaje::KeptNode;
using sorvane_layout::LayoutTree;

// What one incremental mount hands to the next.
struct RetainedLayout {
  std::vector<KeptNode> kept;                  // the last tree's views by pre-order position
  LayoutNodeId root;
  // Storage of the next mount, kept so that a steady frame allocates nothing.
  std::vector<KeptNode> spare;
  std::vector<std::uint32_t> assign;
  std::vector<std::uint8_t> taken;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> scratch;
  std::vector<LayoutNodeId> child_stack;
  TextMeasures spare_measures;
};

template <class Msg>
struct IncrementalMount {
  Mounted<Msg> mounted;
  RetainedLayout retained;
  bool reused = false;  // layout nodes of the previous frame were offered for reuse
};

// The match of a view's text: 0 without text or with colour runs, else a
// hash of every TextSpec input that changes the measured size.
std::uint64_t text_match_of(const std::optional<TextSpec>& text);
// The match of a view from its text, its children's matches and its memo.
std::uint64_t view_match(std::uint64_t text_match, std::span<const KeptNode> views, std::size_t index,
                         const std::uint64_t* memo_key);

// Appends every view of the tree in pre-order with its match and its
// subtree's end (a memo view's children are not mounted, so not listed).
template <class Msg>
void describe_views(const View<Msg>& view, std::vector<KeptNode>& out) {
  const std::size_t at = out.size();
  out.emplace_back();
  const bool memo = view.rare && view.rare->memo;
  if (!memo)
    for (const View<Msg>& c : view.child_views) describe_views(c, out);
  out[at].end = static_cast<std::uint32_t>(out.size());
  out[at].match = view_match(text_match_of(view.text_spec()), out, at, memo ? &view.rare->memo->key : nullptr);
}

namespace detail {
// After the walk: the views' layout ids, and every kept node no view took
// dropped from the tree.
void settle(LayoutTree& tree, std::span<const KeptNode> kept, std::span<const std::uint8_t> taken,
            std::vector<KeptNode>& views, std::span<const MountedNode> nodes);
}  // namespace detail

template <class Msg>
IncrementalMount<Msg> mount_incremental_reciclando(LayoutTree& tree, View<Msg> view,
                                                   std::optional<RetainedLayout> retained,
                                                   std::optional<Mounted<Msg>> previous) {
  const bool had_retained = retained.has_value() && !retained->kept.empty();
  RetainedLayout r = retained ? std::move(*retained) : RetainedLayout{};
  std::vector<KeptNode> views = std::move(r.spare);
  views.clear();
  describe_views(view, views);

  Mounted<Msg> m = previous ? std::move(*previous) : Mounted<Msg>{};
  // The previous frame's texts, against which a kept leaf's are checked.
  TextMeasures kept_measures = std::move(m.text_measures);
  const bool measures_known = previous.has_value();
  m.text_measures = std::move(r.spare_measures);
  m.text_measures.clear();
  m.nodes.clear();
  m.handlers.clear();
  m.leaf_sizes.clear();
  // One described view per mounted node: the list is sized once, and a
  // steady frame already has the room.
  m.nodes.reserve(views.size());
  m.handlers.reserve(views.size());

  r.child_stack.clear();
  r.assign.assign(views.size(), montaje::kNotKept);
  if (!had_retained) {
    tree.clear();
    r.kept.clear();
  } else {
    r.assign[0] = 0;
  }
  r.taken.assign(r.kept.size(), 0);
  if (had_retained) r.taken[0] = 1;
  montaje::Reuse reuse{r.kept, measures_known ? &kept_measures : nullptr, views, r.assign, r.taken, r.scratch};
  montaje::MountWalk walk{tree, m.nodes, m.text_measures, m.leaf_sizes, had_retained ? &reuse : nullptr,
                          r.child_stack};
  m.root = montaje::mount_recursive(walk, m.handlers, std::move(view));
  detail::settle(tree, r.kept, r.taken, views, m.nodes);
  r.spare = std::move(r.kept);
  r.kept = std::move(views);
  r.root = m.root;
  r.spare_measures = std::move(kept_measures);
  return {std::move(m), std::move(r), had_retained};
}

}  // namespace sorvane_compositor::render::retenido
