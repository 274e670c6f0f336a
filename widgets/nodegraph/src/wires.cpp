#include "sorvane_widget_nodegraph/wires.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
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
  std::uint32_t index_of(std::uint32_t id) const {
    const NodeSpec* n = first_with_id(id);
    return n == nullptr ? kNoNode : static_cast<std::uint32_t>(n - nodes_.data());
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

// The rectangle spanning the given coordinates; not finite when one of
// them is not, so that the grid answers for it always (std::min would drop
// a NaN, and a NaN end or width keeps a curve or a box in view).
Area spanning(std::initializer_list<double> xs, std::initializer_list<double> ys) {
  const auto bad = [](double v) { return !std::isfinite(v); };
  if (std::any_of(xs.begin(), xs.end(), bad) || std::any_of(ys.begin(), ys.end(), bad)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan, nan};
  }
  return {std::min(xs), std::min(ys), std::max(xs), std::max(ys)};
}

// A node's box at zoom 1, without what the view adds in pixels (the 6 of
// its height), which the queries' pads carry instead.
Area box_area(const NodeSpec& n, const NodegraphMetrics& m) {
  const double x = n.pos[0], y = n.pos[1];
  const double h = static_cast<double>(m.header_height) +
                   static_cast<double>(m.row_height) * static_cast<double>(std::max<std::size_t>(
                                                           {n.inputs.size(), n.outputs.size(), std::size_t{1}}));
  const double w = m.node_width;
  return spanning({x, x + w}, {y, y + h});
}

Area hull(const Area& a, const Area& b) { return spanning({a.x0, a.x1, b.x0, b.x1}, {a.y0, a.y1, b.y0, b.y1}); }

// A curve's control points lie along its axis at most half the distance
// of its ends beyond them, and 20 pixels (which the pad carries).
Area along(Area a, bool vertical) {
  if (vertical) {
    const double k = (a.y1 - a.y0) * 0.5;
    a.y0 -= k, a.y1 += k;
  } else {
    const double k = (a.x1 - a.x0) * 0.5;
    a.x0 -= k, a.x1 += k;
  }
  return a;
}

// What a curve adds around the rectangle of its ends and control points,
// in pixels: its stroke and the pixel of coverage, the 20 of its shortest
// tangent, the 6 of a node's height and the 3 of the pin rows' offset.
double curve_pad(const NodegraphMetrics& scaled) {
  return static_cast<double>(base::max_f(scaled.wire_width, 0.0f)) + 1.0 + 20.0 + 6.0 + 3.0 + 2.0;
}

template <class Item, class Geom, class ColorFn, class HighlightFn>
void append_indexed(std::vector<WireGeom>& out, std::span<const NodeSpec> nodes, const OnScreen& place,
                    const AreaGrid& grid, std::span<const std::pair<std::uint32_t, std::uint32_t>> ends,
                    std::span<const Item> items, const Geom& geom, const NodegraphMetrics& scaled,
                    std::optional<float> vw, std::optional<float> vh, scene::Color default_color,
                    const ColorFn& color_of, const HighlightFn& highlight_of, std::vector<std::uint32_t>& look) {
  look.clear();
  const auto area = detail::graph_area(place.camera, vw, vh, curve_pad(scaled), grid.largest_side());
  if (area) {
    grid.candidates(*area, look);
  } else {
    for (std::uint32_t i = 0; i < items.size(); ++i) look.push_back(i);
  }
  for (const std::uint32_t i : look) {
    const auto [s, t] = ends[i];
    if (s == kNoNode || t == kNoNode) continue;
    WireGeom g = geom(items[i], place(nodes[s]), place(nodes[t]), scaled);
    if (!detail::curve_in_view(g, vw, vh, scaled.wire_width)) continue;
    style(g, items[i], default_color, color_of, highlight_of);
    out.push_back(g);
  }
}

// The curves at each node, from their ends, as the index lists them: a
// curve from a node to itself once.
void curves_at(std::size_t node_count, std::span<const std::pair<std::uint32_t, std::uint32_t>> ends,
               std::vector<std::uint32_t>& start, std::vector<std::uint32_t>& at) {
  start.assign(node_count + 1, 0);
  const auto each_end = [&](const auto& visit) {
    for (std::uint32_t i = 0; i < ends.size(); ++i) {
      const auto [s, t] = ends[i];
      if (s == kNoNode || t == kNoNode) continue;
      visit(s, i);
      if (t != s) visit(t, i);
    }
  };
  each_end([&](std::uint32_t n, std::uint32_t) { ++start[n + 1]; });
  for (std::size_t n = 1; n < start.size(); ++n) start[n] += start[n - 1];
  at.resize(start.back());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  each_end([&](std::uint32_t n, std::uint32_t i) { at[fill[n]++] = i; });
}

}  // namespace

ViewIndex index_view(std::span<const NodeSpec> nodes, std::span<const WireSpec> wires, std::span<const Edge> edges,
                     const NodegraphMetrics& m) {
  ViewIndex index;
  index.node_count = nodes.size(), index.wire_count = wires.size(), index.edge_count = edges.size();
  index.metrics = m;
  std::vector<std::optional<Area>> areas;
  areas.reserve(nodes.size());
  for (const NodeSpec& n : nodes) areas.emplace_back(box_area(n, m));
  index.nodes = AreaGrid(areas);

  const PorId por_id(nodes);
  areas.clear();
  index.wire_ends.reserve(wires.size());
  for (const WireSpec& w : wires) {
    const auto& ends = index.wire_ends.emplace_back(por_id.index_of(w.from), por_id.index_of(w.to));
    if (ends.first == kNoNode || ends.second == kNoNode) {
      areas.emplace_back();
      continue;
    }
    // The ends at either side of each box, at the pin rows' heights.
    const NodeSpec& s = nodes[ends.first];
    const NodeSpec& t = nodes[ends.second];
    const auto pin_y = [&](const NodeSpec& n, std::uint16_t pin) {
      return static_cast<double>(n.pos[1]) + static_cast<double>(m.header_height) +
             (static_cast<double>(pin) + 0.5) * static_cast<double>(m.row_height);
    };
    const Area bs = box_area(s, m), bt = box_area(t, m);
    const double ys = pin_y(s, w.from_pin), yt = pin_y(t, w.to_pin);
    areas.emplace_back(along(spanning({bs.x0, bs.x1, bt.x0, bt.x1}, {ys, yt}), false));
  }
  index.wires = AreaGrid(areas);

  areas.clear();
  index.edge_ends.reserve(edges.size());
  for (const Edge& e : edges) {
    const auto& ends = index.edge_ends.emplace_back(por_id.index_of(e.first), por_id.index_of(e.second));
    if (ends.first == kNoNode || ends.second == kNoNode) {
      areas.emplace_back();
      continue;
    }
    areas.emplace_back(along(hull(box_area(nodes[ends.first], m), box_area(nodes[ends.second], m)), m.vertical));
  }
  index.edges = AreaGrid(areas);
  curves_at(nodes.size(), index.wire_ends, index.wires_at_start, index.wires_at);
  curves_at(nodes.size(), index.edge_ends, index.edges_at_start, index.edges_at);
  return index;
}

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
    const EdgeHighlightFn& edge_highlight, std::optional<float> vw, std::optional<float> vh,
    const ViewIndex* index) {
  std::vector<WireGeom> out;
  if (wires.empty() && edges.empty()) return out;
  const OnScreen place{camera};
  if (index != nullptr) {
    std::vector<std::uint32_t> look;
    append_indexed(out, nodes, place, index->wires, index->wire_ends, wires, wire_geom, scaled, vw, vh,
                   default_color, wire_color, wire_highlight, look);
    const auto edge = [](const Edge&, const Ends& s, const Ends& t, const NodegraphMetrics& m) {
      return edge_geom(s, t, m);
    };
    append_indexed(out, nodes, place, index->edges, index->edge_ends, edges, edge, scaled, vw, vh, default_color,
                   edge_color, edge_highlight, look);
    return out;
  }
  const PorId por_id(nodes);
  const auto keep = [&](const WireGeom& g) { return curve_in_view(g, vw, vh, scaled.wire_width); };
  append_wires(out, por_id, place, keep, wires, scaled, default_color, wire_color, wire_highlight);
  append_edges(out, por_id, place, keep, edges, scaled, default_color, edge_color, edge_highlight);
  return out;
}

}  // namespace detail

}  // namespace sorvane_widget_nodegraph
