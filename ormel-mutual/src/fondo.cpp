/*
 * Opens a fund as a single escrow replica, counting a negative amount as 0.
 */
#include "ormel_mutual/fondo.hpp"

#include <algorithm>

namespace ormel_mutual {

Fondo Fondo::nuevo(std::int64_t monto, std::uint64_t firmas_requeridas) {
  return {crdt::escrow::EscrowState::make({std::max<std::int64_t>(monto, 0)}), firmas_requeridas};
}

}  // namespace ormel_mutual
