#pragma once
// A claim: the identity `subject` has the property `predicate` with the
// value `object`, stated at `issued_at` (a time in the caller's unit).

#include <cstdint>
#include <string>
#include <tuple>

#include "format/codec.hpp"
#include "vemla_core/identity.hpp"

namespace vemla_core::claim {

// Wire order puts the time last; the signed bytes put it right after the
// subject. Texts are compared and signed byte for byte.
struct Claim {
  IdentityId subject;
  std::string predicate;
  std::string object;
  std::uint64_t issued_at = 0;

  // The bytes an attester signs (72 + predicate + object bytes): the claim
  // tag, 0x01, the subject, the time as 8 bytes little-endian, then each
  // text after its length as 8 bytes little-endian. Never stored.
  format::Bytes canonical_bytes() const;

  static auto fields(auto& r) { return std::tie(r.subject, r.predicate, r.object, r.issued_at); }
  bool operator==(const Claim&) const = default;
};

}  // namespace vemla_core::claim
