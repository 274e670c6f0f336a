#pragma once
// The custody graph of one chain, as a navigable graph: node 0 is the
// birth, node i + 1 the movement at stored index i; an edge runs from each
// movement's predecessor to it; marks show the head, forks and problems.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "grafo_nav/grafo_navegable.hpp"
#include "ormel_core/cadena.hpp"

namespace ormel_core::grafo {

inline constexpr std::uint8_t kMarcaNinguna = 0;
inline constexpr std::uint8_t kMarcaCabeza = 1;
inline constexpr std::uint8_t kMarcaBifurcacion = 2;
inline constexpr std::uint8_t kMarcaProblema = 3;

// Borrows its chain: it must not outlive it.
class GrafoCustodia {
 public:
  // Hashes every movement and verifies the chain (no authorisation).
  explicit GrafoCustodia(const CadenaCustodia& cadena);
  // With the chain's report without authorisation already made.
  GrafoCustodia(const CadenaCustodia& cadena, const Informe& informe);

  std::vector<grafo_nav::Nodo> nodos() const;
  std::vector<grafo_nav::Arista> aristas() const;
  // [0], or [0, 3] when the chain holds a fork, whatever the node.
  std::vector<std::uint8_t> acciones(const grafo_nav::Nodo& nodo) const;

  const CadenaCustodia& cadena() const { return cadena_; }
  // Node key by position: the object id, then each movement's hash.
  const std::vector<Hash>& ids() const { return ids_; }
  // Position of each key; the later position wins on repeated keys.
  const std::map<Hash, std::size_t>& indice() const { return indice_; }
  // Marks by node key (nodes sharing a key share a mark); no entry is 0.
  const std::map<Hash, std::uint8_t>& marcas() const { return marcas_; }
  bool hay_bifurcacion() const { return hay_bifurcacion_; }

 private:
  void marcar_problemas(const Informe& informe);
  std::uint8_t marca(const Hash& clave) const;

  const CadenaCustodia& cadena_;
  std::vector<Hash> ids_;
  std::map<Hash, std::size_t> indice_;
  std::map<Hash, std::uint8_t> marcas_;
  bool hay_bifurcacion_ = false;
};

static_assert(grafo_nav::GrafoNavegable<GrafoCustodia>);

}  // namespace ormel_core::grafo
