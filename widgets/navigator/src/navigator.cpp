/*
 * Turns the navigator's nodes and edges into positioned, labelled boxes and derives their colours.
 * Ids become indices into the flat list, the rank layout places those indices, and stored
 * positions then replace the placed ones. Both public positioning functions share this path and
 * differ only in whether they also return the layout's bounds. Node colours come from one base
 * colour, taken through HSL and back with its alpha carried over.
 */
#include "sorvane_widget_navigator/navigator.hpp"

#include <cmath>
#include <optional>
#include <unordered_map>

#include "base/num.hpp"

namespace sorvane_widget_navigator {
namespace {

using base::max_f;
using base::min_f;

struct Hsl {
  float h, s, l;
};

Hsl to_hsl(scene::Color c) {
  const float mx = max_f(max_f(c.r, c.g), c.b);
  const float mn = min_f(min_f(c.r, c.g), c.b);
  const float l = (mx + mn) / 2.0f;
  const float d = mx - mn;
  // Greys leave here with hue and saturation 0, since the divisions below need a nonzero spread.
  if (std::fabs(d) < 1e-6f) return {0.0f, 0.0f, l};
  const float s = l > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
  float h;
  // Adding 6 keeps the hue out of the negatives when blue exceeds green: (1, 0, 0.5) gives -0.5 +
  // 6 = 5.5, so 330 degrees.
  if (mx == c.r) h = 60.0f * (c.g < c.b ? (c.g - c.b) / d + 6.0f : (c.g - c.b) / d);
  else if (mx == c.g) h = 60.0f * ((c.b - c.r) / d + 2.0f);
  else h = 60.0f * ((c.r - c.g) / d + 4.0f);
  return {h, s, l};
}

float channel(float p, float q, float t) {
  // One turn of correction is enough for hues within 0 to 360, because hsl_to_rgb shifts t by only
  // a third either way.
  if (t < 0.0f) t += 1.0f;
  else if (t > 1.0f) t -= 1.0f;
  if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
  return p;
}

}  // namespace

ng::NodegraphMetrics nav_metrics(bool vertical) {
  ng::NodegraphMetrics m;  // the defaults are the navigator's sizes
  m.vertical = vertical;
  return m;
}

ng::LayoutConfig nav_layout(bool vertical) { return {24.0f, 36.0f, 12.0f, vertical}; }

std::uint8_t kind_de_marca(std::uint8_t marca) {
  switch (marca) {
    case 0: return 1;
    case 1: return 0;
    default: return 4;
  }
}

const char* glifo(std::uint8_t kind) {
  switch (kind) {
    case 0: return "◈";
    case 1: return "▣";
    case 2: return "▸";
    default: return "·";
  }
}

std::vector<NavFlatNode> flat_from_nodos(std::span<const grafo_nav::Nodo> nodos) {
  std::vector<NavFlatNode> out;
  out.reserve(nodos.size());
  for (const auto& n : nodos) out.push_back({n.etiqueta, n.id, kind_de_marca(n.marca)});
  return out;
}

namespace {

// The bounds of the rank layout are taken only when asked for.
Positioned positioned_nodes(std::span<const NavFlatNode> flat, std::span<const grafo_nav::Arista> edges,
                            const ng::NodegraphMetrics& metrics, bool vertical, std::span<const Stored> stored,
                            std::optional<ng::Bounds>& layout_bounds) {
  // Step 1: a repeated id resolves to its last index.
  std::unordered_map<std::uint64_t, std::uint32_t> index_of;
  for (std::size_t i = 0; i < flat.size(); ++i)
    index_of.insert_or_assign(flat[i].id, static_cast<std::uint32_t>(i));
  // Step 2: edges by index, dropping those with an unknown end.
  Positioned out;
  for (const auto& [from, to] : edges) {
    const auto f = index_of.find(from);
    const auto t = index_of.find(to);
    if (f != index_of.end() && t != index_of.end()) out.edges.emplace_back(f->second, t->second);
  }
  // Step 3: rank layout over the indices.
  std::vector<std::uint32_t> ids(flat.size());
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::uint32_t>(i);
  const auto placed = ng::layout_por_rango(ids, out.edges, metrics, nav_layout(vertical));
  // Step 4: one box per flat node.
  out.nodes.reserve(flat.size());
  for (std::size_t i = 0; i < flat.size(); ++i) {
    ng::NodeSpec n;
    n.title = std::string(glifo(flat[i].kind)) + " " + flat[i].label;
    // The box id is the flat index, not the node's own id, so it matches the index pairs in the
    // edges.
    n.id = static_cast<std::uint32_t>(i);
    n.pos = placed[i].second;
    out.nodes.push_back(std::move(n));
  }
  // Must run before the stored positions are applied, so that dragging a node leaves these bounds
  // unchanged.
  if (layout_bounds) layout_bounds = ng::bounds_of(out.nodes, metrics);
  // Step 5: stored positions win where they name a node.
  for (const auto& [id, pos] : stored) {
    // With a repeated id only its last box moves, and the last stored entry for an id wins.
    // Entries for unknown ids are skipped.
    const auto it = index_of.find(id);
    if (it != index_of.end()) out.nodes[it->second].pos = pos;
  }
  return out;
}

}  // namespace

Positioned dag_positioned_nodes(std::span<const NavFlatNode> flat, std::span<const grafo_nav::Arista> edges,
                                const ng::NodegraphMetrics& metrics, bool vertical, std::span<const Stored> stored) {
  std::optional<ng::Bounds> none;
  return positioned_nodes(flat, edges, metrics, vertical, stored, none);
}

std::pair<Positioned, ng::Bounds> dag_positioned_and_bounds(std::span<const NavFlatNode> flat,
                                                            std::span<const grafo_nav::Arista> edges,
                                                            const ng::NodegraphMetrics& metrics, bool vertical,
                                                            std::span<const Stored> stored) {
  // Holding a value is what requests the bounds; the empty optional in dag_positioned_nodes skips
  // that work.
  std::optional<ng::Bounds> bounds = ng::Bounds{};
  Positioned p = positioned_nodes(flat, edges, metrics, vertical, stored, bounds);
  return {std::move(p), *bounds};
}

Rgb hsl_to_rgb(float h, float s, float l) {
  if (std::fabs(s) < 1e-6f) return {l, l, l};
  const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float p = 2.0f * l - q;
  const float t = h / 360.0f;
  return {channel(p, q, t + 1.0f / 3.0f), channel(p, q, t), channel(p, q, t - 1.0f / 3.0f)};
}

scene::Color color_de_nodo(std::uint8_t kind, std::uint32_t index, scene::Color base) {
  // Returned as is, so kind 0 keeps the exact base colour without rounding from the HSL round
  // trip.
  if (kind == 0) return base;
  const Hsl c = to_hsl(base);
  Rgb rgb;
  if (kind == 4) {
    rgb = hsl_to_rgb(c.h, c.s / 2.0f, c.l);
  } else {
    // Steps the hue 43 degrees per index so neighbours differ: base hue 200 at index 5 gives 215 +
    // 200 = 415, which wraps to 55.
    float h = std::fmod(static_cast<float>(index) * 43.0f + c.h, 360.0f);
    if (h < 0.0f) h += 360.0f;
    rgb = hsl_to_rgb(h, c.s, c.l);
  }
  return {rgb.r, rgb.g, rgb.b, base.a};
}

scene::Color aclarar(scene::Color c, float amount) {
  const Hsl x = to_hsl(c);
  // Clamped so that a large amount ends at white, or a negative one at black, instead of leaving
  // the lightness range.
  const Rgb rgb = hsl_to_rgb(x.h, x.s, base::clamp_f(x.l + amount, 0.0f, 1.0f));
  return {rgb.r, rgb.g, rgb.b, c.a};
}

}  // namespace sorvane_widget_navigator
