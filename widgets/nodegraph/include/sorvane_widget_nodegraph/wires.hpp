#pragma once
// Drawing geometry of node-to-node edges and pin-to-pin wires, in whatever
// space the nodes and metrics are given in (the view passes screen boxes and
// metrics already scaled by the zoom).

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "sorvane_widget_nodegraph/index.hpp"
#include "sorvane_widget_nodegraph/model.hpp"

namespace sorvane_widget_nodegraph {

using EdgeColorFn = std::function<std::optional<scene::Color>(const Edge&)>;
using EdgeHighlightFn = std::function<bool(const Edge&)>;
using WireColorFn = std::function<std::optional<scene::Color>(const WireSpec&)>;
using WireHighlightFn = std::function<bool(const WireSpec&)>;

// Edges whose source or target is not a node yield nothing. Empty callbacks
// mean: the default colour, no highlight.
std::vector<WireGeom> precompute_edges(std::span<const NodeSpec> nodes, std::span<const Edge> edges,
                                       const NodegraphMetrics& metrics, scene::Color default_color,
                                       const EdgeColorFn& color_of = {},
                                       const EdgeHighlightFn& highlight_of = {});

std::vector<WireGeom> precompute_wires(std::span<const NodeSpec> nodes,
                                       std::span<const WireSpec> wires,
                                       const NodegraphMetrics& metrics, scene::Color default_color,
                                       const WireColorFn& color_of = {},
                                       const WireHighlightFn& highlight_of = {});

namespace detail {

// The view's frame: wires, then edges, over one index of the nodes.
std::vector<WireGeom> precompute_wires_and_edges(
    std::span<const NodeSpec> nodes, std::span<const WireSpec> wires, std::span<const Edge> edges,
    const NodegraphMetrics& metrics, scene::Color default_color, const WireColorFn& wire_color,
    const WireHighlightFn& wire_highlight, const EdgeColorFn& edge_color,
    const EdgeHighlightFn& edge_highlight);

// Where the camera shows a graph point (its own zoom, as the frame uses).
inline Vec2 screen_pos(const NodegraphCamera& camera, Vec2 p) {
  return {camera.pan[0] + camera.zoom * p[0], camera.pan[1] + camera.zoom * p[1]};
}

// Whether the hull of a curve's end and control points, widened by the
// stroke, reaches into the viewport (an absent side reaches along it).
bool curve_in_view(const WireGeom& g, std::optional<float> vw, std::optional<float> vh, float wire_width);

// The same frame for nodes given in graph units and shown through
// `camera`, keeping only the curves that reach into the viewport: the
// screen positions are computed for the ends of each curve alone, and the
// colour and highlight callbacks are asked only about the curves kept.
// With `index` (built from these nodes, wires and edges) only the curves
// it answers for the viewport are looked at.
std::vector<WireGeom> visible_wires_and_edges(
    std::span<const NodeSpec> nodes, const NodegraphCamera& camera, std::span<const WireSpec> wires,
    std::span<const Edge> edges, const NodegraphMetrics& scaled, scene::Color default_color,
    const WireColorFn& wire_color, const WireHighlightFn& wire_highlight, const EdgeColorFn& edge_color,
    const EdgeHighlightFn& edge_highlight, std::optional<float> vw, std::optional<float> vh,
    const ViewIndex* index = nullptr);

}  // namespace detail

}  // namespace sorvane_widget_nodegraph
