#pragma once
// The navigator's view: any navigable graph drawn through the node-graph
// view, with a glyph and a colour per node kind, stored positions over the
// rank layout, the downstream cone of the selected node highlighted, and
// the node-graph callbacks turned into the caller's messages by node id.
//
// The node-graph view numbers nodes by their index in the graph's node
// list; every callback maps an index back to the graph's id, and an index
// outside the list yields no message.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "grafo_nav/grafo_navegable.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_widget_navigator/navigator.hpp"
#include "sorvane_widget_navigator/palette.hpp"
#include "sorvane_widget_nodegraph/view.hpp"

namespace sorvane_widget_navigator {

namespace sc = sorvane_compositor;

// Where a frame's nodes and edges lie, built the second time the frame is
// shown: a frame shown once costs no index, a frame shown again (a pan, a
// zoom, a node dragged in the kept frame) finds what is in view through
// it. Derived from the frame: a copy starts afresh, and any two compare
// equal.
class LazyViewIndex {
 public:
  LazyViewIndex() = default;
  LazyViewIndex(const LazyViewIndex&) {}
  LazyViewIndex& operator=(const LazyViewIndex&) { return *this; }
  bool operator==(const LazyViewIndex&) const { return true; }

  // Null the first time; then the index of these nodes and edges.
  const ng::ViewIndex* shown(const Positioned& positioned, const ng::NodegraphMetrics& metrics) const;
  // Node `node` of the frame moved: the index built already follows it,
  // and one that many nodes moved in is built again at the next showing.
  void moved(std::uint32_t node);

 private:
  mutable std::mutex mutex_;
  mutable bool shown_ = false;
  mutable std::optional<ng::ViewIndex> index_;
};

// A frame's graph ids by node index, shared by the frame and the handlers
// of the views built from it: the handlers hold these, not the frame, so
// that the frame's keeper can move a node in it in place once no view
// holds it. Compared by their contents.
class NodeIds {
 public:
  NodeIds() = default;
  explicit NodeIds(std::vector<std::uint64_t> ids)
      : ids_(std::make_shared<const std::vector<std::uint64_t>>(std::move(ids))) {}
  std::optional<std::uint64_t> of(std::uint32_t index) const {
    if (!ids_ || index >= ids_->size()) return std::nullopt;
    return (*ids_)[index];
  }
  bool operator==(const NodeIds& o) const {
    return ids_ == o.ids_ || (ids_ && o.ids_ ? *ids_ == *o.ids_ : (ids_ ? ids_->empty() : o.ids_->empty()));
  }

 private:
  std::shared_ptr<const std::vector<std::uint64_t>> ids_;
};

// What one frame of the navigator shows, computed without the message type.
struct NavFrame {
  Positioned positioned;             // node i is flat node i; edges by index
  NodeIds ids;                       // flat-node id per index
  std::vector<std::uint8_t> kinds;   // display kind per index
  std::optional<std::uint32_t> selected;  // index of the selected node
  std::vector<std::uint32_t> highlight;   // the selected node and its descendants, ascending
  std::vector<scene::Color> header;       // header colour per index
  std::vector<scene::Color> kind_color;   // color_de_nodo of each index's kind, in `accent`
  scene::Color accent;                    // the palette accent the colours were made with
  ng::NodegraphMetrics metrics;
  ng::Bounds layout_bounds;  // of the rank layout, without the stored positions
  LazyViewIndex index;
  bool operator==(const NavFrame&) const = default;

  // grafo_fit_camera of the frame's graph, without laying it out again.
  ng::NodegraphCamera fit_camera(float width, float height) const { return ng::fit_bounds(layout_bounds, width, height); }

  bool highlighted(std::uint32_t index) const;
  // The graph's id of a node-graph index, absent outside the list.
  std::optional<std::uint64_t> id_of(std::uint32_t index) const;
  scene::Color edge_color(const ng::Edge& e, const NavPalette& palette) const;
};

NavFrame nav_frame(std::span<const NavFlatNode> flat, std::span<const grafo_nav::Arista> edges,
                   std::optional<std::uint64_t> selected, const NavPalette& palette, bool vertical,
                   std::span<const Stored> stored);

// nav_frame, kept with its inputs: while a call's inputs equal the last
// call's on the same thread (a pan or a zoom changes only the camera), the
// same frame is handed out again instead of laying the graph out anew.
std::shared_ptr<const NavFrame> nav_frame_memo(std::span<const NavFlatNode> flat,
                                               std::span<const grafo_nav::Arista> edges,
                                               std::optional<std::uint64_t> selected, const NavPalette& palette,
                                               bool vertical, std::span<const Stored> stored);
// The same memo fed with the graph's own nodes: they are compared with the
// kept flat nodes as they are, and flattened only when they differ, so a
// frame that moves only the camera copies no node.
std::shared_ptr<const NavFrame> nav_frame_memo(std::span<const grafo_nav::Nodo> nodos,
                                               std::span<const grafo_nav::Arista> edges,
                                               std::optional<std::uint64_t> selected, const NavPalette& palette,
                                               bool vertical, std::span<const Stored> stored);

// The frame of nav_frame_memo kept by revision: the inputs are keyed on
// the graph's revision (nodes and edges), the positions' revision, and
// the selection, the accent and the direction compared as they are; with
// both revisions the last call's, nothing of the graph or the positions is
// read. With only the positions' revision changed, the stored positions
// are compared with the kept ones (as bytes) and a few that moved are
// moved in the kept frame and its index, in place when no view holds the
// frame any more, in a copy otherwise. With the graph's revision changed,
// or none, the inputs are compared in full as above, and what they give is
// kept under the new revisions.
std::shared_ptr<const NavFrame> nav_frame_memo(Revision graph, Revision positions,
                                               std::span<const grafo_nav::Nodo> nodos,
                                               std::span<const grafo_nav::Arista> edges,
                                               std::optional<std::uint64_t> selected, const NavPalette& palette,
                                               bool vertical, std::span<const Stored> stored);

// The fast view, on by default: frames kept by revision and the view
// built through the frame's index. Off, every frame compares its inputs in
// full and the view tests every node and curve, which builds the same
// views; the switch is there to measure and to check that.
void set_fast_view(bool on);
bool fast_view();

// The caller's message constructors.
template <class Msg>
struct NavCallbacks {
  sc::SharedFn<Msg(std::uint64_t)> on_context;  // empty: no right-click message
  sc::SharedFn<Msg(std::uint64_t, ng::Vec2)> on_move;  // delta in graph units
  sc::SharedFn<Msg(std::uint64_t)> on_select;
  sc::DragHandler<Msg> on_pan;  // (phase, dx, dy), screen pixels
  sc::SharedFn<Msg(float)> on_zoom;
};

// The last step: the node-graph callbacks over one prepared frame. The
// viewport sides the caller knows let the node-graph view skip what cannot
// be seen.
template <class Msg>
sc::View<Msg> navigator_dag_view(std::shared_ptr<const NavFrame> frame, const ng::NodegraphCamera& camera,
                                 const NavPalette& palette, float flow_phase, const NavCallbacks<Msg>& cb,
                                 std::optional<float> viewport_width = {},
                                 std::optional<float> viewport_height = {}) {
  const NavFrame& f = *frame;
  const NodeIds& ids = f.ids;
  ng::NodegraphViewArgs<Msg> args;
  args.nodes = f.positioned.nodes;
  args.edges = f.positioned.edges;
  args.palette = palette.nodegraph;
  args.metrics = f.metrics;
  args.camera = camera;
  args.flow_phase = flow_phase;
  args.viewport_width = viewport_width;
  args.viewport_height = viewport_height;
  if (fast_view()) args.index = f.index.shown(f.positioned, f.metrics);

  // Releasing a dragged header, or one pressed without moving, selects it.
  args.on_node_drag = [ids, on_move = cb.on_move, on_select = cb.on_select](
                          std::uint32_t i, std::uint8_t phase, float dx, float dy) -> std::optional<Msg> {
    const auto id = ids.of(i);
    if (!id) return std::nullopt;
    if (phase == 0) return on_move(*id, ng::Vec2{dx, dy});
    return on_select(*id);
  };
  args.on_connect = [](std::uint32_t, std::uint16_t, std::uint32_t, std::uint16_t) -> std::optional<Msg> {
    return std::nullopt;  // navigator nodes have no pins
  };
  args.on_node_click = [ids, on_select = cb.on_select](std::uint32_t i) -> std::optional<Msg> {
    const auto id = ids.of(i);
    if (!id) return std::nullopt;
    return on_select(*id);
  };
  if (cb.on_context) {
    args.on_node_context = [ids, on_context = cb.on_context](std::uint32_t i) -> std::optional<Msg> {
      const auto id = ids.of(i);
      if (!id) return std::nullopt;
      return on_context(*id);
    };
  }
  args.is_selected = [&f](std::uint32_t i) { return f.selected == i; };
  args.node_colors = [&f](std::uint32_t i) {
    ng::NodeColors c;
    if (i < f.header.size()) c.header = f.header[i];
    return c;
  };
  args.edge_color = [&f, &palette](const ng::Edge& e) -> std::optional<scene::Color> {
    return f.edge_color(e, palette);
  };
  args.on_pan = cb.on_pan;
  if (cb.on_zoom) {
    args.on_zoom = [on_zoom = cb.on_zoom](float wheel) -> std::optional<Msg> { return on_zoom(wheel); };
  }
  return ng::nodegraph_view_spec(args);
}

template <class Msg, grafo_nav::GrafoNavegable G>
sc::View<Msg> cockpit_grafo_view(const G& graph, const ng::NodegraphCamera& camera,
                                 std::optional<std::uint64_t> selected, const NavPalette& palette, bool vertical,
                                 std::span<const Stored> stored, float flow_phase,
                                 sc::SharedFn<Msg(std::uint64_t)> on_context,
                                 sc::SharedFn<Msg(std::uint64_t, ng::Vec2)> on_move,
                                 sc::SharedFn<Msg(std::uint64_t)> on_select, sc::DragHandler<Msg> on_pan,
                                 sc::SharedFn<Msg(float)> on_zoom, std::optional<float> viewport_width = {},
                                 std::optional<float> viewport_height = {}) {
  const std::vector<grafo_nav::Nodo> nodos = graph.nodos();
  const std::vector<grafo_nav::Arista> edges = graph.aristas();
  auto frame = nav_frame_memo(std::span<const grafo_nav::Nodo>(nodos), edges, selected, palette, vertical, stored);
  const NavCallbacks<Msg> cb{std::move(on_context), std::move(on_move), std::move(on_select), std::move(on_pan),
                             std::move(on_zoom)};
  return navigator_dag_view<Msg>(std::move(frame), camera, palette, flow_phase, cb, viewport_width, viewport_height);
}

}  // namespace sorvane_widget_navigator
