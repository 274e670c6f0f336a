#include "grafo_nav/cono.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace grafo_nav {

std::vector<std::uint64_t> cono(std::span<const Arista> aristas, std::uint64_t desde, bool descendente) {
  // Neighbours by node once, so the walk is linear in the edges rather than
  // a scan of every edge per reached node; the reached set is the same.
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> vecinos;
  for (const auto& [de, a] : aristas) {
    if (descendente) {
      vecinos[de].push_back(a);
    } else {
      vecinos[a].push_back(de);
    }
  }
  std::vector<std::uint64_t> lista = {desde};
  std::unordered_set<std::uint64_t> vistos = {desde};
  for (std::size_t i = 0; i < lista.size(); ++i) {
    auto it = vecinos.find(lista[i]);
    if (it == vecinos.end()) continue;
    for (std::uint64_t v : it->second) {
      if (vistos.insert(v).second) lista.push_back(v);
    }
  }
  std::sort(lista.begin(), lista.end());
  return lista;
}

}  // namespace grafo_nav
