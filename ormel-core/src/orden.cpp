// The head, the canonical order and the merge of chain copies. None of them
// checks signatures or links: judging the result is verification's job.

#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <set>

#include "ormel_core/cadena.hpp"

namespace ormel_core {

Hash CadenaCustodia::cabeza() const {
  if (movimientos.empty()) return nacimiento.id().bytes;
  return movimientos.back().hash();
}

void CadenaCustodia::ordenar_canonico() {
  if (movimientos.size() < 2) return;
  const std::size_t n = movimientos.size();
  // Each hash once, not once per comparison.
  struct Orden {
    std::uint64_t momento;
    Hash hash;
    std::size_t posicion;
    bool operator>(const Orden& o) const {
      return std::tie(momento, hash, posicion) > std::tie(o.momento, o.hash, o.posicion);
    }
  };
  std::vector<Orden> claves;
  claves.reserve(n);
  std::map<Hash, std::vector<std::size_t>> con_hash;
  for (std::size_t i = 0; i < n; ++i) {
    claves.push_back({movimientos[i].core.momento, movimientos[i].hash(), i});
    con_hash[claves[i].hash].push_back(i);
  }
  // A movement waits for every stored movement its `previo` names (equal
  // cores share a hash, so it may name several); the others are ready.
  std::vector<std::size_t> esperando(n, 0);
  std::map<Hash, std::vector<std::size_t>> nombrado_por;
  for (std::size_t i = 0; i < n; ++i) {
    const Hash& previo = movimientos[i].core.previo;
    const auto nombrados = con_hash.find(previo);
    if (nombrados == con_hash.end() || previo == claves[i].hash) continue;
    esperando[i] = nombrados->second.size();
    nombrado_por[previo].push_back(i);
  }
  // Of the ready movements the smallest key goes first: when the links
  // already follow the key order this is exactly the sort by key.
  std::priority_queue<Orden, std::vector<Orden>, std::greater<>> listos;
  for (std::size_t i = 0; i < n; ++i)
    if (esperando[i] == 0) listos.push(claves[i]);
  std::vector<Movimiento> ordenados;
  ordenados.reserve(n);
  std::vector<bool> puesto(n, false);
  while (!listos.empty()) {
    const Orden o = listos.top();
    listos.pop();
    ordenados.push_back(std::move(movimientos[o.posicion]));
    puesto[o.posicion] = true;
    if (const auto hijos = nombrado_por.find(o.hash); hijos != nombrado_por.end()) {
      for (const std::size_t h : hijos->second)
        if (--esperando[h] == 0) listos.push(claves[h]);
    }
  }
  // Links cannot form a cycle (a hash covers its `previo`); should a
  // damaged chain hold one anyway, its movements follow by key.
  if (ordenados.size() < n) {
    std::vector<Orden> resto;
    for (std::size_t i = 0; i < n; ++i)
      if (!puesto[i]) resto.push_back(claves[i]);
    std::sort(resto.begin(), resto.end(), [](const Orden& a, const Orden& b) { return b > a; });
    for (const auto& o : resto) ordenados.push_back(std::move(movimientos[o.posicion]));
  }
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
