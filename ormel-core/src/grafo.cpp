/*
 * Builds the graph view of a custody chain: node 0 is the birth and node i + 1 is stored movement
 * i. The constructor first fixes the key of each position, then marks the head, then lets the
 * problems of a verification report overwrite marks. Marks are kept by hash, not by position, so
 * movements with equal cores share one. nodos() and aristas() read these tables next to the chain,
 * and an edge is drawn from `previo` even when verification rejected the movement.
 */
#include "ormel_core/grafo.hpp"

#include <string_view>

#include "base/text.hpp"
#include "base/overloaded.hpp"

namespace ormel_core::grafo {
namespace {

using base::Overloaded;

// The first `n` Unicode scalar values. A stray byte of a malformed sequence
// counts as one, so the cut never reads past the text nor splits a
// well-formed character.
std::string_view primeros(std::string_view s, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < n && at < s.size(); ++k) {
    auto lead = static_cast<unsigned char>(s[at]);
    // The high bits of the lead byte give the expected length: "ñ" is C3 B1, and C3 >> 5 is 6, so
    // 2 bytes.
    std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // Starting past the lead makes each round advance by at least one byte. A truncated E2 98
    // before an "a" counts as one unit of two bytes.
    std::size_t end = at + 1;
    while (end < at + len && end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
    at = end;
  }
  return s.substr(0, at);
}

// Trimmed, then cut; the cut is not trimmed again.
std::string recortado(std::string_view s, std::size_t n) {
  return std::string(primeros(base::trim_unicode(s), n));
}

std::string etiqueta_nacimiento(const NacimientoCore& core) {
  std::string nombre = recortado(core.nombre, 24);
  return nombre.empty() ? "★ nacimiento" : "★ " + nombre;
}

std::string etiqueta_movimiento(const MovimientoCore& core) {
  return std::visit(Overloaded{
                        [](const Tomo&) -> std::string { return "Tomó"; },
                        [](const Devolvio&) -> std::string { return "Devolvió"; },
                        [](const Retiro&) -> std::string { return "Retiró"; },
                        [](const FaltaObservada& f) -> std::string {
                          std::string nota = recortado(f.nota, 18);
                          return nota.empty() ? "Falta" : "Falta: " + nota;
                        },
                    },
                    core.accion);
}

}  // namespace

// This path verifies without authorisation rules, so no movement is marked for an unauthorised
// signer.
GrafoCustodia::GrafoCustodia(const CadenaCustodia& cadena) : GrafoCustodia(cadena, cadena.verificar()) {}

// The report must come from this chain in this stored order, since its problems refer to movements
// by position.
GrafoCustodia::GrafoCustodia(const CadenaCustodia& cadena, const Informe& informe) : cadena_(cadena) {
  ids_.reserve(cadena.movimientos.size() + 1);
  ids_.push_back(cadena.nacimiento.id().bytes);
  for (const auto& m : cadena.movimientos) ids_.push_back(m.hash());
  // For equal hashes the later position overwrites the earlier one.
  for (std::size_t j = 0; j < ids_.size(); ++j) indice_[ids_[j]] = j;

  // The head is the stored-last node's key, as the chain's head says.
  marcas_[ids_.back()] = kMarcaCabeza;
  // Must follow the head mark, so that a problem or fork on the last node replaces it.
  marcar_problemas(informe);
}

void GrafoCustodia::marcar_problemas(const Informe& informe) {
  auto movimiento = [&](std::uint64_t indice, std::uint8_t marca) {
    // ids_[0] is the birth, hence the shift by one; an index beyond the movements is ignored.
    if (indice < cadena_.movimientos.size()) marcas_[ids_[indice + 1]] = marca;
  };
  for (const auto& p : informe.problemas) {
    std::visit(Overloaded{
                   [&](const NacimientoInvalido&) { marcas_[ids_[0]] = kMarcaProblema; },
                   [&](const Bifurcacion& b) {
                     hay_bifurcacion_ = true;
                     movimiento(b.indice, kMarcaBifurcacion);
                   },
                   [&](const auto& otro) { movimiento(otro.indice, kMarcaProblema); },
               },
               p);
  }
}

std::uint8_t GrafoCustodia::marca(const Hash& clave) const {
  auto it = marcas_.find(clave);
  return it == marcas_.end() ? kMarcaNinguna : it->second;
}

std::vector<grafo_nav::Nodo> GrafoCustodia::nodos() const {
  std::vector<grafo_nav::Nodo> out;
  out.reserve(ids_.size());
  out.push_back({etiqueta_nacimiento(cadena_.nacimiento.core), 0, marca(ids_[0])});
  for (std::size_t i = 0; i < cadena_.movimientos.size(); ++i) {
    out.push_back({etiqueta_movimiento(cadena_.movimientos[i].core), i + 1, marca(ids_[i + 1])});
  }
  return out;
}

std::vector<grafo_nav::Arista> GrafoCustodia::aristas() const {
  std::vector<grafo_nav::Arista> out;
  out.reserve(cadena_.movimientos.size());
  for (std::size_t i = 0; i < cadena_.movimientos.size(); ++i) {
    auto it = indice_.find(cadena_.movimientos[i].core.previo);
    // A `previo` that matches no node gives no edge, so there may be fewer edges than movements.
    if (it != indice_.end()) out.emplace_back(it->second, i + 1);
  }
  return out;
}

// The answer depends on the whole chain, so it is the same for each node.
std::vector<std::uint8_t> GrafoCustodia::acciones(const grafo_nav::Nodo&) const {
  if (hay_bifurcacion_) return {0, 3};
  return {0};
}

}  // namespace ormel_core::grafo
