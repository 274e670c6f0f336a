#pragma once
// An attestation: a claim signed by the identity that vouches for it.

#include <tuple>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "vemla_core/claim.hpp"
#include "vemla_core/error.hpp"
#include "vemla_core/keypair.hpp"
#include "vemla_core/sig_codec.hpp"

namespace vemla_core::attest {

struct Attestation {
  claim::Claim claim;
  IdentityId attester;  // valid only as the digest of attester_key
  PublicKey attester_key{};
  sig_codec::Firma signature;  // over claim.canonical_bytes()

  // Signs the claim's signed bytes; deterministic, cannot fail.
  static Attestation create(const Keypair& attester, claim::Claim claim);

  // AttesterMismatch when `attester` is not the digest of `attester_key`
  // (the signature is then not looked at); otherwise the signature check.
  base::Result<void, VemlaError> verify() const;

  // The digest of the claim's signed bytes, the key and the signature
  // (168 + predicate + object bytes). `attester` is left out: verify binds
  // it to the key, and retraction targets and the store's file names are
  // this hash, so it stays as it is.
  base::Bytes32 stable_hash() const;

  static auto fields(auto& r) { return std::tie(r.claim, r.attester, r.attester_key, r.signature); }
  bool operator==(const Attestation&) const = default;
};

}  // namespace vemla_core::attest
