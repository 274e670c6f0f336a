#pragma once
// The node-graph view: a clipped canvas with a background, the wires layer,
// and one box per node (a draggable header with the title, a body with the
// pin rows, an optional custom area). It keeps no state: positions, camera
// and selection are the caller's, changed only through the messages its
// callbacks return.
//
// Everything that does not need the message type (zoomed sizes, screen
// boxes, curve geometry, styles, colours) is computed in view.cpp; the
// template only attaches messages and handlers.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/num.hpp"
#include "boxlayout/style.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_widget_nodegraph/model.hpp"
#include "sorvane_widget_nodegraph/palette.hpp"
#include "sorvane_widget_nodegraph/wires.hpp"
#include "sorvane_widget_nodegraph/wires_layer.hpp"

namespace sorvane_widget_nodegraph {

namespace sc = sorvane_compositor;

// Shared callbacks: kept by the view nodes and called when an event reaches
// them. An empty one is the absent callback.
template <class Msg>
using NodeDragFn = sc::SharedFn<std::optional<Msg>(std::uint32_t, std::uint8_t, float, float)>;
template <class Msg>
using ConnectFn =
    sc::SharedFn<std::optional<Msg>(std::uint32_t, std::uint16_t, std::uint32_t, std::uint16_t)>;
template <class Msg>
using NodeMsgFn = sc::SharedFn<std::optional<Msg>(std::uint32_t)>;
template <class Msg>
using PanFn = sc::DragHandler<Msg>;
template <class Msg>
using ZoomFn = sc::SharedFn<std::optional<Msg>(float)>;

// Borrowed callbacks: called only while the tree is built.
using NodeColorsFn = std::function<NodeColors(std::uint32_t)>;
using NodePredicate = std::function<bool(std::uint32_t)>;
// (node id, zoom) -> the custom area and its height in graph units.
template <class Msg>
using CustomBodyFn = std::function<std::optional<std::pair<sc::View<Msg>, float>>(std::uint32_t, float)>;

template <class Msg>
struct NodegraphViewArgs {
  std::optional<Msg> on_background_click;
  std::span<const NodeSpec> nodes;  // drawing order: later ones on top
  std::span<const WireSpec> wires;
  std::span<const Edge> edges;
  NodegraphPalette palette = NodegraphPalette::default_palette();
  NodegraphMetrics metrics;
  NodeDragFn<Msg> on_node_drag;  // (id, phase, dx, dy), deltas in graph units
  ConnectFn<Msg> on_connect;     // (from node, from pin, to node, to pin)
  NodeMsgFn<Msg> on_node_context;  // the header's right-click message
  NodeColorsFn node_colors;
  WireColorFn wire_color;
  WireHighlightFn wire_highlight;
  EdgeColorFn edge_color;
  EdgeHighlightFn edge_highlight;
  NodePredicate is_selected;  // a border and the checked state
  NodeMsgFn<Msg> on_node_click;  // the box's click message
  PanFn<Msg> on_pan;           // canvas drag, screen pixels
  ZoomFn<Msg> on_zoom;         // the wheel's vertical delta
  CustomBodyFn<Msg> custom_body;
  NodegraphCamera camera;
  float flow_phase = 0.0f;  // 0 or less: no moving dashes
  // The canvas's size in pixels, along the sides the caller knows: a node
  // box wholly outside it by more than its shadow's reach, and a curve
  // wholly outside it, is not built (the canvas clips them away anyway).
  // An absent side culls nothing along it.
  std::optional<float> viewport_width, viewport_height;
  // Where these very nodes, wires and edges lie (index_view of them with
  // these metrics), kept by the caller between frames: with both sides of
  // the viewport known only what it answers for them is looked at, so a
  // frame costs what is in view. It changes nothing that is built.
  const ViewIndex* index = nullptr;
};

// Accessibility role of a node box: a list item.
inline constexpr std::uint8_t kRoleNodeBox = 16;

// The drag payload of output pin `pin` of node `node`.
constexpr std::uint64_t pin_payload(std::uint32_t node, std::uint16_t pin) {
  return (std::uint64_t{node} << 32) | pin;
}

namespace detail {

// The full frame's geometry: every node on screen and every curve, the
// tree's steps as written out; the view builds the part of it in view.
struct Frame {
  float z = 1.0f;                // the zoom lengths are scaled by, never 0
  NodegraphMetrics scaled;       // every length times z
  std::vector<NodeSpec> screen;  // the nodes at pan + zoom * pos
  std::vector<WireGeom> geoms;   // the wires, then the edges
};

float length_zoom(float zoom);
NodegraphMetrics scaled_metrics(const NodegraphMetrics& m, float z);
Frame prepare(std::span<const NodeSpec> nodes, std::span<const WireSpec> wires, std::span<const Edge> edges,
              const NodegraphPalette& palette, const NodegraphMetrics& metrics, const NodegraphCamera& camera,
              const WireColorFn& wire_color, const WireHighlightFn& wire_highlight,
              const EdgeColorFn& edge_color, const EdgeHighlightFn& edge_highlight);

struct BoxColors {
  scene::Color body, header, title;
};
BoxColors box_colors(const NodegraphPalette& palette, const NodeColorsFn& node_colors, std::uint32_t id);
// Present when the zoomed blur is above 0.
std::optional<sc::Shadow> box_shadow(float scaled_blur);

// Whether a box at (x, y), `w` wide and `h` high (absent: unknown, as with
// a custom area), reaches into the viewport; `reach` is what its shadow and
// border add around it.
bool box_in_view(std::optional<float> vw, std::optional<float> vh, float x, float y, float w, std::optional<float> h,
                 float reach);
// How far a box's shadow and border reach beyond it.
float box_reach(const NodegraphMetrics& scaled);
// The nodes the index answers for the viewport, ascending, into `out`;
// false where it cannot answer (then every node is to be looked at).
bool nodes_in_view(const ViewIndex& index, const NodegraphCamera& camera, std::optional<float> vw,
                   std::optional<float> vh, float reach, std::vector<std::uint32_t>& out);

boxlayout::Style root_style();
boxlayout::Style canvas_style();
boxlayout::Style box_style(float x, float y, float width, float height);
boxlayout::Style header_style(float height);
boxlayout::Style body_style(float top, float bottom);
boxlayout::Style custom_style(float top, float height);
boxlayout::Style pin_row_style(std::uint16_t index, float row_height);
boxlayout::Style pin_label_style(float pin_radius, float row_height);
boxlayout::Style pin_dot_style(float pin_radius, float row_height, bool output);

}  // namespace detail

// One pin row of a node's body, with `scaled` the zoomed metrics.
template <class Msg>
sc::View<Msg> pin_view(std::uint32_t node, std::uint16_t pin, bool output, std::string label,
                       const NodegraphPalette& palette, const NodegraphMetrics& scaled,
                       const ConnectFn<Msg>& on_connect) {
  const float r = scaled.pin_radius;
  const float h = scaled.row_height;
  sc::View<Msg> text;
  text.style = detail::pin_label_style(r, h);
  text = std::move(text).text_aligned(std::move(label), scaled.pin_font_size, palette.pin_label,
                                      output ? sc::kAlignEnd : sc::kAlignStart);

  sc::View<Msg> dot;
  dot.style = detail::pin_dot_style(r, h, output);
  dot.corner_radius = r;
  dot.background = output ? palette.pin_out : palette.pin_in;
  if (output) {
    // The payload carries the pin; the drop handler of the input reports it.
    dot = std::move(dot)
              .draggable([](std::uint8_t, float, float) -> std::optional<Msg> { return std::nullopt; })
              .drag_payload(pin_payload(node, pin));
  } else {
    dot = std::move(dot)
              .on_drop([on_connect, node, pin](std::uint64_t p) -> std::optional<Msg> {
                if (!on_connect) return std::nullopt;
                return on_connect(static_cast<std::uint32_t>(p >> 32), static_cast<std::uint16_t>(p & 0xffffu),
                                  node, pin);
              })
              .drop_hover_fill(palette.drop_target);
  }

  sc::View<Msg> row;
  row.style = detail::pin_row_style(pin, h);
  std::vector<sc::View<Msg>> kids;
  kids.push_back(std::move(text));
  kids.push_back(std::move(dot));
  return std::move(row).children(std::move(kids));
}

namespace detail {

// The box of node `n` at screen position `pos`, with `m` the metrics zoomed
// by `z`.
template <class Msg>
sc::View<Msg> node_box(const NodeSpec& n, Vec2 pos, float z, const NodegraphMetrics& m,
                       const NodegraphViewArgs<Msg>& args) {
  const BoxColors colors = box_colors(args.palette, args.node_colors, n.id);

  std::optional<sc::View<Msg>> custom;
  float extra = 0.0f;
  if (args.custom_body) {
    if (auto c = args.custom_body(n.id, z)) {
      extra = base::max_f(c->second * z, 0.0f);
      custom = std::move(c->first);
    }
  }
  const float height = m.node_height(n.inputs.size(), n.outputs.size()) + extra;

  sc::View<Msg> header;
  header.style = header_style(m.header_height);
  header.background = colors.header;
  header = std::move(header).text_aligned(n.title, m.title_font_size, colors.title, sc::kAlignStart);
  if (args.on_node_drag) {
    header = std::move(header).draggable(
        [drag = args.on_node_drag, id = n.id, z](std::uint8_t phase, float dx, float dy) -> std::optional<Msg> {
          return drag(id, phase, dx / z, dy / z);
        });
  }
  if (args.on_node_context) {
    if (auto msg = args.on_node_context(n.id)) header = std::move(header).on_right_click(std::move(*msg));
  }

  std::vector<sc::View<Msg>> pins;
  pins.reserve(n.inputs.size() + n.outputs.size());
  for (std::size_t i = 0; i < n.inputs.size(); ++i)
    pins.push_back(pin_view<Msg>(n.id, static_cast<std::uint16_t>(i), false, n.inputs[i], args.palette, m,
                                 args.on_connect));
  for (std::size_t i = 0; i < n.outputs.size(); ++i)
    pins.push_back(pin_view<Msg>(n.id, static_cast<std::uint16_t>(i), true, n.outputs[i], args.palette, m,
                                 args.on_connect));
  sc::View<Msg> body;
  body.style = body_style(m.header_height, extra);

  std::vector<sc::View<Msg>> parts;
  parts.push_back(std::move(header));
  parts.push_back(std::move(body).children(std::move(pins)));
  if (custom) {
    sc::View<Msg> area;
    area.style = custom_style(height - extra, extra);
    std::vector<sc::View<Msg>> one;
    one.push_back(std::move(*custom));
    parts.push_back(std::move(area).children(std::move(one)));
  }

  const bool selected = args.is_selected ? args.is_selected(n.id) : false;
  sc::View<Msg> box;
  box.style = box_style(pos[0], pos[1], m.node_width, height);
  box.background = colors.body;
  box.corner_radius = m.corner_radius;
  box = std::move(box).role(kRoleNodeBox).aria_label(n.title).aria_checked(selected);
  if (auto s = box_shadow(m.shadow_blur)) box = std::move(box).shadow(*s);
  if (selected) box = std::move(box).border(2.0, args.palette.wire);
  if (args.on_node_click) {
    if (auto msg = args.on_node_click(n.id)) box = std::move(box).on_click(std::move(*msg));
  }
  return std::move(box).children(std::move(parts));
}

}  // namespace detail

// Only what reaches into the viewport is built: each node's screen box is
// tested before anything of it is made, and the curves whose hull is
// outside are dropped before their colours are asked for. With an index
// only the nodes and curves it answers for are tested. Without a viewport
// this is the full frame.
template <class Msg>
sc::View<Msg> nodegraph_view_spec(const NodegraphViewArgs<Msg>& args) {
  const float z = detail::length_zoom(args.camera.zoom);
  const NodegraphMetrics scaled = detail::scaled_metrics(args.metrics, z);
  const ViewIndex* index =
      args.index != nullptr && args.index->answers_for(args.nodes, args.wires, args.edges, args.metrics)
          ? args.index
          : nullptr;
  std::vector<WireGeom> geoms = detail::visible_wires_and_edges(
      args.nodes, args.camera, args.wires, args.edges, scaled, args.palette.wire, args.wire_color,
      args.wire_highlight, args.edge_color, args.edge_highlight, args.viewport_width, args.viewport_height, index);

  sc::View<Msg> canvas;
  canvas.style = detail::canvas_style();
  if (!geoms.empty())
    canvas = std::move(canvas).paint_with(wires_layer(std::move(geoms), scaled.wire_width, args.flow_phase));
  if (args.on_background_click) canvas = std::move(canvas).on_click(*args.on_background_click);

  std::vector<sc::View<Msg>> kids;
  kids.push_back(std::move(canvas));
  const float reach = detail::box_reach(scaled);
  const auto add = [&](const NodeSpec& n) {
    const Vec2 pos = detail::screen_pos(args.camera, n.pos);
    std::optional<float> h;
    if (!args.custom_body) h = scaled.node_height(n.inputs.size(), n.outputs.size());
    if (!detail::box_in_view(args.viewport_width, args.viewport_height, pos[0], pos[1], scaled.node_width, h, reach))
      return;
    kids.push_back(detail::node_box(n, pos, z, scaled, args));
  };
  // A custom area's height is known only once it is built: the index
  // cannot tell whether such a box reaches into view from above.
  std::vector<std::uint32_t> look;
  if (index != nullptr && !args.custom_body &&
      detail::nodes_in_view(*index, args.camera, args.viewport_width, args.viewport_height, reach, look)) {
    for (const std::uint32_t i : look) add(args.nodes[i]);
  } else {
    for (const NodeSpec& n : args.nodes) add(n);
  }

  sc::View<Msg> root;
  root.style = detail::root_style();
  root.clip = true;
  root.background = args.palette.background;
  if (args.on_pan) root = std::move(root).draggable(args.on_pan);
  if (args.on_zoom) {
    root = std::move(root).on_scroll(
        [zoom = args.on_zoom](float, float dy) -> std::optional<Msg> { return zoom(dy); });
  }
  return std::move(root).children(std::move(kids));
}

}  // namespace sorvane_widget_nodegraph
