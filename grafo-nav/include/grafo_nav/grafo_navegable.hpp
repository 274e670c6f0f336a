#pragma once
// The navigable-graph interface: what a graph offers a navigator. The
// navigator is instantiated for the concrete graph type, so the interface
// is a concept, with no run-time dispatch.

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace grafo_nav {

struct Nodo {
  std::string etiqueta;
  std::uint64_t id = 0;  // used by edges, the selection and stored positions
  std::uint8_t marca = 0;

  bool operator==(const Nodo&) const = default;
};

// An edge: (from node id, to node id).
using Arista = std::pair<std::uint64_t, std::uint64_t>;

template <class G>
concept GrafoNavegable = requires(const G& g, const Nodo& n) {
  { g.nodos() } -> std::convertible_to<std::vector<Nodo>>;
  { g.aristas() } -> std::convertible_to<std::vector<Arista>>;
  { g.acciones(n) } -> std::convertible_to<std::vector<std::uint8_t>>;
};

}  // namespace grafo_nav
