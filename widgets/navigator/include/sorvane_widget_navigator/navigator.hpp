#pragma once
// The graph navigator's pure part: any navigable graph flattened into
// node-graph boxes with a glyph and a colour per kind, laid out in ranks
// (stored positions win), and the camera and positions a screen starts with.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "grafo_nav/grafo_navegable.hpp"
#include "scene/color.hpp"
#include "sorvane_widget_nodegraph/camera.hpp"
#include "sorvane_widget_nodegraph/layout.hpp"
#include "sorvane_widget_nodegraph/model.hpp"

namespace sorvane_widget_navigator {

namespace ng = sorvane_widget_nodegraph;

struct NavFlatNode {
  std::string label;
  std::uint64_t id = 0;
  std::uint8_t kind = 1;  // 0 head, 1 ordinary, 2 and 3 unused, 4 fork or problem
  bool operator==(const NavFlatNode&) const = default;
};

using Stored = std::pair<std::uint64_t, ng::Vec2>;

// The revision of a value its owner keeps beside it (a graph's nodes and
// edges, its stored positions): a number taken from `next()` with every
// change of the value, so that one number always names one content.
// 0 is no revision: that content is compared in full. A revision is not
// part of the value: it compares equal to any other, and values that
// carry one compare by their contents.
struct Revision {
  std::uint64_t number = 0;
  // A number no other call in this process gave.
  static Revision next();
  bool operator==(const Revision&) const { return true; }
};

// The navigator's node-graph sizes and rank settings.
ng::NodegraphMetrics nav_metrics(bool vertical);
ng::LayoutConfig nav_layout(bool vertical);

// Display kind of a mark: 0 ordinary -> 1, 1 head -> 0, 2 fork and 3 problem -> 4.
std::uint8_t kind_de_marca(std::uint8_t marca);
// "◈" head, "▣" ordinary, "▸", "·".
const char* glifo(std::uint8_t kind);

std::vector<NavFlatNode> flat_from_nodos(std::span<const grafo_nav::Nodo> nodos);

template <grafo_nav::GrafoNavegable G>
std::vector<NavFlatNode> flat_from_grafo(const G& grafo) {
  return flat_from_nodos(grafo.nodos());
}

struct Positioned {
  std::vector<ng::NodeSpec> nodes;  // node i is flat node i, its title "glyph label"
  std::vector<ng::Edge> edges;      // by node index
  bool operator==(const Positioned&) const = default;
};

Positioned dag_positioned_nodes(std::span<const NavFlatNode> flat,
                                std::span<const grafo_nav::Arista> edges,
                                const ng::NodegraphMetrics& metrics, bool vertical,
                                std::span<const Stored> stored);

// The same, with the bounds of the rank layout the stored positions were
// put over: what fitting the graph into a view reads (grafo_fit_camera
// lays the graph out without them).
std::pair<Positioned, ng::Bounds> dag_positioned_and_bounds(std::span<const NavFlatNode> flat,
                                                            std::span<const grafo_nav::Arista> edges,
                                                            const ng::NodegraphMetrics& metrics, bool vertical,
                                                            std::span<const Stored> stored);

template <grafo_nav::GrafoNavegable G>
ng::NodegraphCamera grafo_fit_camera(const G& grafo, float width, float height, bool vertical) {
  const auto flat = flat_from_grafo(grafo);
  const auto edges = grafo.aristas();
  const auto metrics = nav_metrics(vertical);
  const auto p = dag_positioned_nodes(flat, edges, metrics, vertical, {});
  return ng::fit_to_view(p.nodes, metrics, width, height);
}

template <grafo_nav::GrafoNavegable G>
std::vector<Stored> grafo_posiciones(const G& grafo, bool vertical) {
  const auto flat = flat_from_grafo(grafo);
  const auto edges = grafo.aristas();
  const auto p = dag_positioned_nodes(flat, edges, nav_metrics(vertical), vertical, {});
  std::vector<Stored> out;
  out.reserve(flat.size());
  for (std::size_t i = 0; i < flat.size(); ++i) out.emplace_back(flat[i].id, p.nodes[i].pos);
  return out;
}

// Colours: kind 0 keeps the base; kind 4 halves its saturation; the others
// turn its hue by 43 degrees per node index. Alpha is the base's.
scene::Color color_de_nodo(std::uint8_t kind, std::uint32_t index, scene::Color base);
struct Rgb {
  float r, g, b;
  bool operator==(const Rgb&) const = default;
};
Rgb hsl_to_rgb(float h, float s, float l);
scene::Color aclarar(scene::Color c, float amount);

}  // namespace sorvane_widget_navigator
