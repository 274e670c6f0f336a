#pragma once
// The walk along key rotations written out plainly from its rules, for the
// tests to hold the graph's indexed walk against. From the start key: a
// compromise revocation in force at t ends it with none; the rotations from
// the key to other keys name its successor, and two different new keys end
// it with none, as does the one new key when a rotation to it is dated
// inside a compromise window of the key (from effective_at on, before
// valid_until), whatever t; a rotation from a key to itself moves nothing;
// at most 1023 rotations are followed; the key it stops at must not be
// revoked at t for any reason.

#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "vemla_core/identity.hpp"
#include "vemla_core/lifecycle.hpp"

namespace key_walk_model {

using vemla_core::IdentityId;
using vemla_core::lifecycle::KeyRotation;
using vemla_core::lifecycle::Revocation;

inline bool applies(const Revocation& r, std::uint64_t t) {
  return r.effective_at <= t && (!r.valid_until || t < *r.valid_until);
}
// A rotation dated `at` was signed while the revocation was in force.
inline bool inside_window(const Revocation& r, std::uint64_t at) { return applies(r, at); }
inline bool compromise(const Revocation& r) { return r.reason == vemla_core::lifecycle::RevReason::Compromised; }

inline std::optional<IdentityId> walk(std::span<const KeyRotation> rotations, std::span<const Revocation> revocations,
                                      const IdentityId& start, std::uint64_t t) {
  IdentityId key = start;
  for (std::size_t hops = 1;; ++hops) {
    for (const Revocation& r : revocations) {
      if (r.target_id() == key && compromise(r) && applies(r, t)) return std::nullopt;
    }
    std::set<IdentityId> news;
    for (const KeyRotation& k : rotations) {
      if (k.old_id() == key && k.new_id() != key) news.insert(k.new_id());
    }
    if (news.empty()) break;
    if (news.size() > 1) return std::nullopt;
    const IdentityId next = *news.begin();
    for (const KeyRotation& k : rotations) {
      if (k.old_id() != key || k.new_id() != next) continue;
      for (const Revocation& r : revocations) {
        if (r.target_id() == key && compromise(r) && inside_window(r, k.rotated_at)) return std::nullopt;
      }
    }
    key = next;
    if (hops >= 1024) return std::nullopt;
  }
  for (const Revocation& r : revocations) {
    if (r.target_id() == key && applies(r, t)) return std::nullopt;
  }
  return key;
}

}  // namespace key_walk_model
