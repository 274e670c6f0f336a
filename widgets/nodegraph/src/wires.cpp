#include "sorvane_widget_nodegraph/wires.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/num.hpp"

namespace sorvane_widget_nodegraph {
namespace {

// Nodes by id, the first node carrying an id winning. Ids that are the
// nodes' own indices (the navigator's) are looked up in place; others
// through an index built once per frame, so that its wires and edges cost
// linear time in a large graph either way.
class PorId {
 public:
  explicit PorId(std::span<const NodeSpec> nodes) : nodes_(nodes) {
    for (std::size_t i = 0; i < nodes.size() && en_orden_; ++i) en_orden_ = nodes[i].id == i;
    if (en_orden_) return;
    index_.reserve(nodes.size());
    for (const NodeSpec& n : nodes) index_.try_emplace(n.id, &n);
  }
  const NodeSpec* first_with_id(std::uint32_t id) const {
    if (en_orden_) return id < nodes_.size() ? &nodes_[id] : nullptr;
    const auto it = index_.find(id);
    return it == index_.end() ? nullptr : it->second;
  }

 private:
  std::span<const NodeSpec> nodes_;
  bool en_orden_ = true;
  std::unordered_map<std::uint32_t, const NodeSpec*> index_;
};

// What a curve needs of the node at one of its ends.
struct Ends {
  Vec2 pos;
  std::size_t inputs = 0, outputs = 0;
};

// A node's ends where it is drawn: as given, or on screen through a camera
// (the view's own screen position).
struct AsGiven {
  Ends operator()(const NodeSpec& n) const { return {n.pos, n.inputs.size(), n.outputs.size()}; }
};
struct OnScreen {
  const NodegraphCamera& camera;
  Ends operator()(const NodeSpec& n) const {
    return {detail::screen_pos(camera, n.pos), n.inputs.size(), n.outputs.size()};
  }
};

// Every curve is kept, or those a predicate keeps; the colour and highlight
// callbacks are asked only about the kept ones.
struct KeepAll {
  bool operator()(const WireGeom&) const { return true; }
};

template <class Item, class ColorFn, class HighlightFn>
void style(WireGeom& g, const Item& item, scene::Color default_color, const ColorFn& color_of,
           const HighlightFn& highlight_of) {
  std::optional<scene::Color> c;
  if (color_of) c = color_of(item);
  g.color = c.value_or(default_color);
  g.highlight = highlight_of ? highlight_of(item) : false;
}

WireGeom edge_geom(const Ends& s, const Ends& t, const NodegraphMetrics& m) {
  WireGeom g;
  const float hs = m.node_height(s.inputs, s.outputs);
  const float ht = m.node_height(t.inputs, t.outputs);
  const float w = m.node_width;
  if (m.vertical) {
    g.vertical = true;
    const float xs = s.pos[0] + w / 2.0f;
    const float xt = t.pos[0] + w / 2.0f;
    if (s.pos[1] + hs / 2.0f <= t.pos[1] + ht / 2.0f) {
      g.from = {xs, s.pos[1] + hs};
      g.to = {xt, t.pos[1]};
      g.dir_from = 1.0f, g.dir_to = -1.0f;
    } else {
      g.from = {xs, s.pos[1]};
      g.to = {xt, t.pos[1] + ht};
      g.dir_from = -1.0f, g.dir_to = 1.0f;
    }
  } else {
    g.vertical = false;
    const float ys = s.pos[1] + hs / 2.0f;
    const float yt = t.pos[1] + ht / 2.0f;
    if (!(s.pos[0] > t.pos[0])) {
      g.from = {s.pos[0] + w, ys};
      g.to = {t.pos[0], yt};
      g.dir_from = 1.0f, g.dir_to = -1.0f;
    } else {
      g.from = {s.pos[0], ys};
      g.to = {t.pos[0] + w, yt};
      g.dir_from = -1.0f, g.dir_to = 1.0f;
    }
  }
  return g;
}

WireGeom wire_geom(const WireSpec& wire, const Ends& s, const Ends& t, const NodegraphMetrics& m) {
  WireGeom g;
  // Pin rows start 3 units below the header; indices are not checked
  // against the pin lists.
  const float ys = s.pos[1] + m.header_height + 3.0f + (static_cast<float>(wire.from_pin) + 0.5f) * m.row_height;
  const float yt = t.pos[1] + m.header_height + 3.0f + (static_cast<float>(wire.to_pin) + 0.5f) * m.row_height;
  if (m.backward_wires && s.pos[0] > t.pos[0]) {
    g.from = {s.pos[0], ys};
    g.to = {t.pos[0] + m.node_width, yt};
    g.dir_from = -1.0f, g.dir_to = 1.0f;
  } else {
    g.from = {s.pos[0] + m.node_width, ys};
    g.to = {t.pos[0], yt};
    g.dir_from = 1.0f, g.dir_to = -1.0f;
  }
  g.vertical = false;
  return g;
}

template <class Place, class Keep>
void append_edges(std::vector<WireGeom>& out, const PorId& por_id, const Place& place, const Keep& keep,
                  std::span<const Edge> edges, const NodegraphMetrics& m, scene::Color default_color,
                  const EdgeColorFn& color_of, const EdgeHighlightFn& highlight_of) {
  for (const Edge& e : edges) {
    const NodeSpec* s = por_id.first_with_id(e.first);
    const NodeSpec* t = por_id.first_with_id(e.second);
    if (s == nullptr || t == nullptr) continue;
    WireGeom g = edge_geom(place(*s), place(*t), m);
    if (!keep(g)) continue;
    style(g, e, default_color, color_of, highlight_of);
    out.push_back(g);
  }
}

template <class Place, class Keep>
void append_wires(std::vector<WireGeom>& out, const PorId& por_id, const Place& place, const Keep& keep,
                  std::span<const WireSpec> wires, const NodegraphMetrics& m, scene::Color default_color,
                  const WireColorFn& color_of, const WireHighlightFn& highlight_of) {
  for (const WireSpec& wire : wires) {
    const NodeSpec* s = por_id.first_with_id(wire.from);
    const NodeSpec* t = por_id.first_with_id(wire.to);
    if (s == nullptr || t == nullptr) continue;
    WireGeom g = wire_geom(wire, place(*s), place(*t), m);
    if (!keep(g)) continue;
    style(g, wire, default_color, color_of, highlight_of);
    out.push_back(g);
  }
}

}  // namespace

std::vector<WireGeom> precompute_edges(std::span<const NodeSpec> nodes, std::span<const Edge> edges,
                                       const NodegraphMetrics& m, scene::Color default_color,
                                       const EdgeColorFn& color_of,
                                       const EdgeHighlightFn& highlight_of) {
  std::vector<WireGeom> out;
  if (edges.empty()) return out;
  out.reserve(edges.size());
  append_edges(out, PorId(nodes), AsGiven{}, KeepAll{}, edges, m, default_color, color_of, highlight_of);
  return out;
}

std::vector<WireGeom> precompute_wires(std::span<const NodeSpec> nodes,
                                       std::span<const WireSpec> wires, const NodegraphMetrics& m,
                                       scene::Color default_color, const WireColorFn& color_of,
                                       const WireHighlightFn& highlight_of) {
  std::vector<WireGeom> out;
  if (wires.empty()) return out;
  out.reserve(wires.size());
  append_wires(out, PorId(nodes), AsGiven{}, KeepAll{}, wires, m, default_color, color_of, highlight_of);
  return out;
}

namespace detail {

std::vector<WireGeom> precompute_wires_and_edges(
    std::span<const NodeSpec> nodes, std::span<const WireSpec> wires, std::span<const Edge> edges,
    const NodegraphMetrics& m, scene::Color default_color, const WireColorFn& wire_color,
    const WireHighlightFn& wire_highlight, const EdgeColorFn& edge_color,
    const EdgeHighlightFn& edge_highlight) {
  std::vector<WireGeom> out;
  if (wires.empty() && edges.empty()) return out;
  out.reserve(wires.size() + edges.size());
  const PorId por_id(nodes);
  append_wires(out, por_id, AsGiven{}, KeepAll{}, wires, m, default_color, wire_color, wire_highlight);
  append_edges(out, por_id, AsGiven{}, KeepAll{}, edges, m, default_color, edge_color, edge_highlight);
  return out;
}

bool curve_in_view(const WireGeom& g, std::optional<float> vw, std::optional<float> vh, float wire_width) {
  if (!vw && !vh) return true;
  const float pad = base::max_f(wire_width, 0.0f) + 1.0f;
  // The curve lies in the hull of its end and control points, as the
  // wires layer places them.
  const int axis = g.vertical ? 1 : 0;
  const float k = base::max_f(std::abs(g.to[axis] - g.from[axis]), 40.0f) * 0.5f;
  Vec2 c1 = g.from, c2 = g.to;
  c1[axis] += g.dir_from * k;
  c2[axis] += g.dir_to * k;
  const float x0 = std::min({g.from[0], g.to[0], c1[0], c2[0]}) - pad;
  const float x1 = std::max({g.from[0], g.to[0], c1[0], c2[0]}) + pad;
  const float y0 = std::min({g.from[1], g.to[1], c1[1], c2[1]}) - pad;
  const float y1 = std::max({g.from[1], g.to[1], c1[1], c2[1]}) + pad;
  return !((vw && (x1 < 0.0f || x0 > *vw)) || (vh && (y1 < 0.0f || y0 > *vh)));
}

std::vector<WireGeom> visible_wires_and_edges(
    std::span<const NodeSpec> nodes, const NodegraphCamera& camera, std::span<const WireSpec> wires,
    std::span<const Edge> edges, const NodegraphMetrics& scaled, scene::Color default_color,
    const WireColorFn& wire_color, const WireHighlightFn& wire_highlight, const EdgeColorFn& edge_color,
    const EdgeHighlightFn& edge_highlight, std::optional<float> vw, std::optional<float> vh) {
  std::vector<WireGeom> out;
  if (wires.empty() && edges.empty()) return out;
  const PorId por_id(nodes);
  const OnScreen place{camera};
  const auto keep = [&](const WireGeom& g) { return curve_in_view(g, vw, vh, scaled.wire_width); };
  append_wires(out, por_id, place, keep, wires, scaled, default_color, wire_color, wire_highlight);
  append_edges(out, por_id, place, keep, edges, scaled, default_color, edge_color, edge_highlight);
  return out;
}

}  // namespace detail

}  // namespace sorvane_widget_nodegraph
