#pragma once
// What the evidence for a claim adds up to: the distinct attesters, and
// the support found among a trusted list.

#include <cstddef>
#include <vector>

#include "vemla_core/identity.hpp"

namespace vemla_graph {

struct Corroboration {
  // Distinct, in order of first occurrence among the attestations counted.
  std::vector<vemla_core::IdentityId> attesters;
  // Some attestation counted was made by the claim's subject itself.
  bool self_attested = false;

  // The attesters other than the subject.
  std::size_t independientes() const { return attesters.size() - (self_attested ? 1 : 0); }

  bool operator==(const Corroboration&) const = default;
};

// The answer of TrustGraph::le_creo.
struct Creencia {
  std::size_t apoyos = 0;      // distinct trusted attesters found
  std::size_t requeridos = 0;  // the count asked for
  bool alcanza = false;        // apoyos >= requeridos

  bool operator==(const Creencia&) const = default;
};

}  // namespace vemla_graph
