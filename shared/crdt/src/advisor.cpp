/*
 * Both functions rest on one test, so analyze gives no value exactly when is_coordination_free is
 * true, as it also is for empty input.
 */
#include "crdt/advisor.hpp"

#include <algorithm>

namespace crdt::advisor {

namespace {

bool es_nudo(const Restriccion& r) { return !r.exenta && r.alcance.size() >= 2; }

}  // namespace

std::optional<std::vector<Knot>> analyze(std::span<const Restriccion> restricciones) {
  std::vector<Knot> nudos;
  for (const Restriccion& r : restricciones) {
    // Duplicate constraints each give their own knot.
    if (es_nudo(r)) nudos.push_back({r.nombre, r.alcance});
  }
  if (nudos.empty()) return std::nullopt;
  return nudos;
}

bool is_coordination_free(std::span<const Restriccion> restricciones) {
  return std::none_of(restricciones.begin(), restricciones.end(), es_nudo);
}

}  // namespace crdt::advisor
