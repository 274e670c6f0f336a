#pragma once
// Memoised subtrees. A view carrying a memo stands for a subtree that is
// built, mounted and laid out only when its key is new, its version changed
// or the space its placeholder got changed; otherwise the mounted nodes and
// rectangles cached from an earlier frame are copied into the frame. Each
// memo lays out in a layout tree of its own, so a change inside one never
// dirties the frame's tree.
//
// Per frame: take_memo_builders on the view tree; mount and lay out the frame
// (the memo views are empty placeholders); splice_memos.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sorvane_compositor/invariant.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_layout/computed_layout.hpp"
#include "sorvane_layout/id_map.hpp"
#include "sorvane_layout/layout_tree.hpp"

namespace sorvane_compositor::render::memo {

using sorvane_layout::ComputedLayout;
using sorvane_layout::LayoutTree;
using sorvane_layout::Rect;

// One memo taken out of the view tree.
template <class Msg>
struct MemoRequest {
  std::uint64_t key = 0;
  std::uint64_t version = 0;
  MemoBuilder<Msg> builder;
  LayoutStyle style;  // a copy of the placeholder view's style
};

template <class Msg>
struct MemoEntry {
  LayoutTree tree;
  Mounted<Msg> nodes;       // the wrapper root first, in pre-order
  std::vector<Rect> rects;  // per node, relative to the wrapper root's origin
  std::uint64_t version = 0;
  std::pair<float, float> size{0, 0};  // what the entry was laid out for
};

// Keyed by memo key.
template <class Msg>
struct MemoRegistry {
  sorvane_layout::IdMap<MemoEntry<Msg>> entries;
  sorvane_layout::IdMap<char> seen;  // keys requested in the current frame
};

// Moves every memo builder of the tree, in pre-order, into `requests`; the
// memo stays on its view, without builder.
template <class Msg>
void take_memo_builders(View<Msg>& view, std::vector<MemoRequest<Msg>>& requests) {
  if (view.rare && view.rare->memo && view.rare->memo->builder) {
    MemoNode<Msg>& m = *view.rare->memo;
    requests.push_back(MemoRequest<Msg>{m.key, m.version, std::move(m.builder), view.style});
    m.builder = nullptr;
  }
  for (View<Msg>& c : view.child_views) take_memo_builders(c, requests);
}

namespace detail {
// The first node carrying the memo key.
std::optional<std::size_t> find_placeholder(std::span<const MountedNode> nodes, std::uint64_t key);
// Each node's rectangle minus the root's origin (a node without one counts
// as an empty rectangle at 0, 0).
void relative_rects(std::span<const MountedNode> nodes, const ComputedLayout& layout, LayoutNodeId root,
                    std::vector<Rect>& out);
// Copies entry nodes 1..m in after the placeholder q with spliced ids and
// their rectangles moved to the placeholder's origin, and grows the
// subtree ends that enclose or follow q.
void splice_nodes(std::vector<MountedNode>& frame, ComputedLayout& layout, std::size_t q, Rect placeholder,
                  std::span<const MountedNode> entry, std::span<const Rect> rects, std::uint64_t& next_id);
}  // namespace detail

// Brings each of the first `count` requests' entries up to date and splices
// its nodes into the frame's list and rectangles into its layout.
// `measure_text(entry, known, available) -> Size` measures the memo's text
// leaves (TypesetterMeasure for the window's typesetter).
template <class Msg, class MeasureText>
void splice_memos(Mounted<Msg>& frame, ComputedLayout& layout, std::span<MemoRequest<Msg>> requests,
                  std::size_t count, MemoRegistry<Msg>& registry, MeasureText& measure_text) {
  registry.seen.clear();
  std::uint64_t next_id = sorvane_layout::kFirstSplicedId.bits();
  for (std::size_t r = 0; r < count && r < requests.size(); ++r) {
    MemoRequest<Msg>& req = requests[r];
    registry.seen.insert_or_assign(req.key, 1);
    std::optional<std::size_t> q = detail::find_placeholder(frame.nodes, req.key);
    if (!q) continue;
    std::optional<Rect> place = layout.get(frame.nodes[*q].layout_node);
    if (!place) continue;
    const std::pair<float, float> size{place->w, place->h};

    MemoEntry<Msg>* entry = registry.entries.find(req.key);
    const bool current = entry && entry->version == req.version && entry->size == size;
    if (!current) {
      View<Msg> wrapper;
      wrapper.style = req.style;
      if (req.builder) wrapper.child_views.push_back(req.builder());
      std::optional<MemoEntry<Msg>> old = registry.entries.take(req.key);
      LayoutTree tree = old ? std::move(old->tree) : LayoutTree{};
      old.reset();
      tree.clear();
      Mounted<Msg> mounted = montaje::mount(tree, std::move(wrapper));
      auto callback = medicion::text_measure_callback(mounted.text_measures, measure_text);
      auto laid = tree.compute_with_measure_reciclando(mounted.root, size.first, size.second, callback, std::nullopt);
      if (!laid) invariant_violation("layout memo " + laid.error().display());
      std::vector<Rect> rects;
      detail::relative_rects(mounted.nodes, *laid, mounted.root, rects);
      registry.entries.insert_or_assign(
          req.key, MemoEntry<Msg>{std::move(tree), std::move(mounted), std::move(rects), req.version, size});
      entry = registry.entries.find(req.key);
    }
    if (!entry) invariant_violation("insertado o reusado");

    const std::size_t m = entry->nodes.nodes.size();
    if (m <= 1) continue;
    detail::splice_nodes(frame.nodes, layout, *q, *place, entry->nodes.nodes, entry->rects, next_id);
    // Messages are copied with the message type's own copy; handlers shared.
    frame.handlers.insert(frame.handlers.begin() + static_cast<std::ptrdiff_t>(*q + 1),
                          entry->nodes.handlers.begin() + 1, entry->nodes.handlers.end());
  }
  registry.entries.retain([&](std::uint64_t key, const MemoEntry<Msg>&) { return registry.seen.contains(key); });
}

// splice_memos measuring with the window's typesetter.
template <class Msg>
void splice_memos(Mounted<Msg>& frame, ComputedLayout& layout, std::span<MemoRequest<Msg>> requests,
                  std::size_t count, MemoRegistry<Msg>& registry, sorvane_text::Typesetter& typesetter) {
  medicion::TypesetterMeasure measure{typesetter};
  splice_memos(frame, layout, requests, count, registry, measure);
}

}  // namespace sorvane_compositor::render::memo
