#include "sorvane_widget_nodegraph/wires.hpp"

#include <unordered_map>

namespace sorvane_widget_nodegraph {
namespace {

// Nodes by id, indexed once per frame so that its wires and edges cost linear
// time in a large graph: the first node carrying an id wins.
class PorId {
 public:
  explicit PorId(std::span<const NodeSpec> nodes) {
    index_.reserve(nodes.size());
    for (const NodeSpec& n : nodes) index_.try_emplace(n.id, &n);
  }
  const NodeSpec* first_with_id(std::uint32_t id) const {
    const auto it = index_.find(id);
    return it == index_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::uint32_t, const NodeSpec*> index_;
};

template <class Item, class ColorFn, class HighlightFn>
void style(WireGeom& g, const Item& item, scene::Color default_color, const ColorFn& color_of,
           const HighlightFn& highlight_of) {
  std::optional<scene::Color> c;
  if (color_of) c = color_of(item);
  g.color = c.value_or(default_color);
  g.highlight = highlight_of ? highlight_of(item) : false;
}

void append_edges(std::vector<WireGeom>& out, const PorId& por_id, std::span<const Edge> edges,
                  const NodegraphMetrics& m, scene::Color default_color, const EdgeColorFn& color_of,
                  const EdgeHighlightFn& highlight_of) {
  for (const Edge& e : edges) {
    const NodeSpec* s = por_id.first_with_id(e.first);
    const NodeSpec* t = por_id.first_with_id(e.second);
    if (s == nullptr || t == nullptr) continue;
    WireGeom g;
    style(g, e, default_color, color_of, highlight_of);
    const float hs = m.node_height(s->inputs.size(), s->outputs.size());
    const float ht = m.node_height(t->inputs.size(), t->outputs.size());
    const float w = m.node_width;
    if (m.vertical) {
      g.vertical = true;
      const float xs = s->pos[0] + w / 2.0f;
      const float xt = t->pos[0] + w / 2.0f;
      if (s->pos[1] + hs / 2.0f <= t->pos[1] + ht / 2.0f) {
        g.from = {xs, s->pos[1] + hs};
        g.to = {xt, t->pos[1]};
        g.dir_from = 1.0f, g.dir_to = -1.0f;
      } else {
        g.from = {xs, s->pos[1]};
        g.to = {xt, t->pos[1] + ht};
        g.dir_from = -1.0f, g.dir_to = 1.0f;
      }
    } else {
      g.vertical = false;
      const float ys = s->pos[1] + hs / 2.0f;
      const float yt = t->pos[1] + ht / 2.0f;
      if (!(s->pos[0] > t->pos[0])) {
        g.from = {s->pos[0] + w, ys};
        g.to = {t->pos[0], yt};
        g.dir_from = 1.0f, g.dir_to = -1.0f;
      } else {
        g.from = {s->pos[0], ys};
        g.to = {t->pos[0] + w, yt};
        g.dir_from = -1.0f, g.dir_to = 1.0f;
      }
    }
    out.push_back(g);
  }
}

void append_wires(std::vector<WireGeom>& out, const PorId& por_id, std::span<const WireSpec> wires,
                  const NodegraphMetrics& m, scene::Color default_color, const WireColorFn& color_of,
                  const WireHighlightFn& highlight_of) {
  for (const WireSpec& wire : wires) {
    const NodeSpec* s = por_id.first_with_id(wire.from);
    const NodeSpec* t = por_id.first_with_id(wire.to);
    if (s == nullptr || t == nullptr) continue;
    WireGeom g;
    style(g, wire, default_color, color_of, highlight_of);
    // Pin rows start 3 units below the header; indices are not checked
    // against the pin lists.
    const float ys = s->pos[1] + m.header_height + 3.0f +
                     (static_cast<float>(wire.from_pin) + 0.5f) * m.row_height;
    const float yt = t->pos[1] + m.header_height + 3.0f +
                     (static_cast<float>(wire.to_pin) + 0.5f) * m.row_height;
    if (m.backward_wires && s->pos[0] > t->pos[0]) {
      g.from = {s->pos[0], ys};
      g.to = {t->pos[0] + m.node_width, yt};
      g.dir_from = -1.0f, g.dir_to = 1.0f;
    } else {
      g.from = {s->pos[0] + m.node_width, ys};
      g.to = {t->pos[0], yt};
      g.dir_from = 1.0f, g.dir_to = -1.0f;
    }
    g.vertical = false;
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
  append_edges(out, PorId(nodes), edges, m, default_color, color_of, highlight_of);
  return out;
}

std::vector<WireGeom> precompute_wires(std::span<const NodeSpec> nodes,
                                       std::span<const WireSpec> wires, const NodegraphMetrics& m,
                                       scene::Color default_color, const WireColorFn& color_of,
                                       const WireHighlightFn& highlight_of) {
  std::vector<WireGeom> out;
  if (wires.empty()) return out;
  out.reserve(wires.size());
  append_wires(out, PorId(nodes), wires, m, default_color, color_of, highlight_of);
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
  append_wires(out, por_id, wires, m, default_color, wire_color, wire_highlight);
  append_edges(out, por_id, edges, m, default_color, edge_color, edge_highlight);
  return out;
}

}  // namespace detail

}  // namespace sorvane_widget_nodegraph
