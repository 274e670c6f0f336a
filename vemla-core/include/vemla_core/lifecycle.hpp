#pragma once
// Key lifecycle records: a group revokes a key, a holder rotates to a new
// key, an attester withdraws one of its attestations. Each is checked
// against its signed bytes, built in memory and never stored; no file or
// message carries the records themselves, so they have no encoding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "format/codec.hpp"
#include "umbral/evaluar.hpp"
#include "vemla_core/error.hpp"
#include "vemla_core/keypair.hpp"
#include "vemla_core/multisig.hpp"

namespace vemla_core::lifecycle {

// Why a key was revoked, signed as one byte (the variant number).
enum class RevReason : std::uint8_t {
  // The key signed two conflicting entries of one log, which a fork proof
  // shows. The only reason that ends the walk along a key's rotations
  // wherever it lies on the chain.
  Compromised = 0,
  // The holder lost the key (or its seed) and can no longer sign with it.
  Lost = 1,
  // The holder moved to another key and stopped using this one.
  Superseded = 2,
  // The holder stopped using the key and names no successor.
  Retired = 3,
};

struct Revocation {
  PublicKey target_key{};
  RevReason reason = RevReason::Compromised;
  std::uint64_t effective_at = 0;               // revoked from this time on
  std::optional<std::uint64_t> valid_until;     // no longer from this time on
  std::vector<multisig::SingleSig> signatures;  // over canonical_bytes

  // The key-revocation message: 59 bytes, or 67 with an end time.
  static format::Bytes canonical_bytes(const PublicKey& target_key, RevReason reason, std::uint64_t effective_at,
                                       std::optional<std::uint64_t> valid_until);
  format::Bytes canonical_bytes() const;

  // One signature per key pair, in order, over the signed bytes.
  static Revocation create(const PublicKey& target_key, RevReason reason, std::uint64_t effective_at,
                           std::optional<std::uint64_t> valid_until, std::span<const Keypair> signers);

  // The verdict when at least `least` distinct listed signers passed; an
  // empty list never reaches a threshold above 0, and a threshold of 0
  // passes whatever the signatures.
  base::Result<umbral::Veredicto, multisig::MultiSigError> verify(std::size_t least,
                                                                  std::span<const IdentityId> allowed) const;

  // No failing signature and at least one passing signer; no list, no
  // threshold.
  bool signatures_valid() const;

  IdentityId target_id() const { return IdentityId::from_public_key(target_key); }

  bool operator==(const Revocation&) const = default;
};

struct KeyRotation {
  PublicKey old_key{};
  PublicKey new_key{};
  std::uint64_t rotated_at = 0;
  Signature old_signature{};  // by old_key over canonical_bytes
  Signature new_signature{};  // by new_key over the same bytes

  // The key-rotation message, 91 bytes.
  static format::Bytes canonical_bytes(const PublicKey& old_key, const PublicKey& new_key,
                                       std::uint64_t rotated_at);
  format::Bytes canonical_bytes() const;

  static KeyRotation create(const Keypair& old_pair, const Keypair& new_pair, std::uint64_t rotated_at);

  // The old signature, then the new; the first failure is returned.
  base::Result<void, VemlaError> verify() const;

  IdentityId old_id() const { return IdentityId::from_public_key(old_key); }
  IdentityId new_id() const { return IdentityId::from_public_key(new_key); }

  bool operator==(const KeyRotation&) const = default;
};

struct Retractacion {
  base::Bytes32 target{};  // the stable hash of the withdrawn attestation
  IdentityId retractor;    // valid only as the digest of retractor_key
  PublicKey retractor_key{};
  std::uint64_t retracted_at = 0;
  Signature signature{};  // by retractor_key over canonical_bytes

  // 59 bytes: the retraction tag, 0x01, the target, the time as 8 bytes
  // little-endian. They name neither the retractor nor its key: the
  // signature binds the key, the digest check the retractor.
  static format::Bytes canonical_bytes(const base::Bytes32& target, std::uint64_t retracted_at);
  format::Bytes canonical_bytes() const;

  static Retractacion create(const Keypair& retractor, const base::Bytes32& target, std::uint64_t retracted_at);

  // AttesterMismatch when `retractor` is not the digest of `retractor_key`,
  // then the signature check. Whether the retractor may withdraw the target
  // is for the trust graph to decide.
  base::Result<void, VemlaError> verify() const;

  bool operator==(const Retractacion&) const = default;
};

}  // namespace vemla_core::lifecycle
