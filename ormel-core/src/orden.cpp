// The head, the canonical order and the merge of chain copies. None of them
// checks signatures or links: judging the result is verification's job.

#include <algorithm>
#include <numeric>
#include <set>

#include "ormel_core/cadena.hpp"

namespace ormel_core {

Hash CadenaCustodia::cabeza() const {
  if (movimientos.empty()) return nacimiento.id().bytes;
  return movimientos.back().hash();
}

void CadenaCustodia::ordenar_canonico() {
  if (movimientos.size() < 2) return;
  // Each hash once, not once per comparison.
  struct Orden {
    std::uint64_t momento;
    Hash hash;
    std::size_t posicion;
  };
  std::vector<Orden> claves;
  claves.reserve(movimientos.size());
  for (std::size_t i = 0; i < movimientos.size(); ++i) {
    claves.push_back({movimientos[i].core.momento, movimientos[i].hash(), i});
  }
  std::stable_sort(claves.begin(), claves.end(), [](const Orden& a, const Orden& b) {
    return std::tie(a.momento, a.hash) < std::tie(b.momento, b.hash);
  });
  std::vector<Movimiento> ordenados;
  ordenados.reserve(movimientos.size());
  for (const auto& c : claves) ordenados.push_back(std::move(movimientos[c.posicion]));
  movimientos = std::move(ordenados);
}

void CadenaCustodia::fusionar(const CadenaCustodia& otra) {
  if (nacimiento.id() != otra.nacimiento.id()) return;
  std::set<Hash> presentes;
  for (const auto& m : movimientos) presentes.insert(m.hash());
  for (const auto& m : otra.movimientos) {
    if (presentes.insert(m.hash()).second) movimientos.push_back(m);
  }
  ordenar_canonico();
}

}  // namespace ormel_core
