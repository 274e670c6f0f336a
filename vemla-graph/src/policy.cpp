/*
 * Turns independent attesters into a capped fraction: with min_attesters 4, three give 0.75 and
 * six give 1.
 */
#include "vemla_graph/policy.hpp"

#include <algorithm>

namespace vemla_graph {

float TrustPolicy::grado(const Corroboration& c) const {
  if (min_attesters == 0) return 1.0f;
  const std::size_t counted = std::min(min_attesters, c.independientes());
  return static_cast<float>(counted) / static_cast<float>(min_attesters);
}

}  // namespace vemla_graph
