#pragma once
// A key revocation backed by a fork proof: the proof shows that the key
// signed two conflicting entries of one log, so the revocation needs no
// other argument than the proof and its own signers.

#include <cstddef>
#include <span>

#include "fork_proof/fork_proof.hpp"
#include "vemla_core/identity.hpp"
#include "vemla_core/lifecycle.hpp"

namespace vemla_graph::forkproof {

struct RevocacionPorBifurcacion {
  vemla_core::lifecycle::Revocation revocacion;
  fork_proof::ForkProof prueba;

  // The revoked identity.
  vemla_core::IdentityId objetivo() const { return revocacion.target_id(); }

  // In this order: the proof verifies, the revocation's reason is the
  // compromise (0), it revokes the proof's author, and at least `least`
  // distinct signers of `allowed` signed it.
  bool verificar(std::size_t least, std::span<const vemla_core::IdentityId> allowed) const;

  bool operator==(const RevocacionPorBifurcacion&) const = default;
};

}  // namespace vemla_graph::forkproof
