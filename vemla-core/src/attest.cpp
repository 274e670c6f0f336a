/*
 * Signs a claim's canonical bytes with the attester's key, checks that signature against the key
 * the record carries, and hashes the same bytes with key and signature into one identifier.
 */
#include "vemla_core/attest.hpp"

#include "format/hash.hpp"

namespace vemla_core::attest {

Attestation Attestation::create(const Keypair& attester, claim::Claim claim) {
  Attestation a;
  // Signed before the claim is moved into the result below, since a move may leave its texts
  // empty.
  a.signature = sig_codec::Firma(attester.sign(claim.canonical_bytes()));
  a.attester_key = attester.public_key();
  a.attester = attester.identity_id();
  a.claim = std::move(claim);
  return a;
}

base::Result<void, VemlaError> Attestation::verify() const {
  if (attester != IdentityId::from_public_key(attester_key)) return base::Err{VemlaError::AttesterMismatch};
  return identity::verify_signature(attester_key, claim.canonical_bytes(), signature.value());
}

base::Bytes32 Attestation::stable_hash() const {
  format::Bytes bytes = claim.canonical_bytes();
  const Signature sig = signature.value();
  bytes.insert(bytes.end(), attester_key.begin(), attester_key.end());
  bytes.insert(bytes.end(), sig.begin(), sig.end());
  return format::cable::hash(bytes);
}

}  // namespace vemla_core::attest
