#pragma once
// An acceptance policy for a claim.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "vemla_core/identity.hpp"
#include "vemla_graph/corroboration.hpp"

namespace vemla_graph {

struct TrustPolicy {
  // When present, the newest current evidence may be at most this old.
  std::optional<std::uint64_t> max_age;
  // When present, attesters of this kind are counted apart; the subject
  // attesting itself counts among them.
  std::optional<vemla_core::IdentityKind> required_kind;
  std::size_t min_of_kind = 0;  // used only with required_kind
  // Least number of distinct attesters other than the subject.
  std::size_t min_attesters = 0;

  // Degree of support in [0, 1]: 1 when min_attesters is 0, otherwise the
  // independent attesters (at most min_attesters) over min_attesters. Both
  // counts become 32-bit floats before the division.
  float grado(const Corroboration& c) const;

  bool operator==(const TrustPolicy&) const = default;
};

}  // namespace vemla_graph
