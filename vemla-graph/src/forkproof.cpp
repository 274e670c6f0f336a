/*
 * Checks a revocation against its fork proof, stopping at the first failure; the signer threshold
 * comes last, through the revocation's own verify.
 */
#include "vemla_graph/forkproof.hpp"

namespace vemla_graph::forkproof {

bool RevocacionPorBifurcacion::verificar(std::size_t least, std::span<const vemla_core::IdentityId> allowed) const {
  if (!prueba.verificar()) return false;
  if (revocacion.reason != vemla_core::lifecycle::RevReason::Compromised) return false;
  if (revocacion.target_key != prueba.autor) return false;
  return revocacion.verify(least, allowed).ok();
}

}  // namespace vemla_graph::forkproof
