#pragma once
// Forks: an author who signed two different entries for one position of a
// log. The two entries prove it by themselves; anyone holding them and the
// author key can check the proof.

#include <cstdint>
#include <optional>

#include "base/hex.hpp"
#include "fork_proof/log_firmado.hpp"

namespace fork_proof {

struct ForkProof {
  EntradaFirmada entrada_a;
  EntradaFirmada entrada_b;
  PublicKey autor{};
  std::uint64_t numero = 0;  // the position both entries claim
  base::Bytes32 previo{};    // the digest both entries follow

  // In this order: both entries have the proof's `numero`, both have its
  // `previo`, their digests differ, `entrada_a`'s signature verifies under
  // `autor`, then `entrada_b`'s.
  bool verificar() const;

  bool operator==(const ForkProof&) const = default;
};

// The first position below the shorter length where the two logs' entries
// have different digests, as a proof (A's entry as `entrada_a`, `numero` and
// `previo` from A's entry), when both entries there follow the same
// `previo`. None for logs by different authors, when one is a prefix of the
// other, and when the first differing entries have different `previo`s.
// Signatures are not checked here: `ForkProof::verificar` does.
std::optional<ForkProof> detectar_fork(const LogFirmado& a, const LogFirmado& b);

}  // namespace fork_proof
