#pragma once
// A member's signing key pair, made only from a 32-byte seed. It never
// exposes the seed, offers no way to print itself, and erases its secret
// when dropped.

#include <array>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "vemla_core/error.hpp"
#include "vemla_core/identity.hpp"

namespace vemla_core {

using Seed = std::array<std::uint8_t, 32>;

class Keypair {
 public:
  // RFC 8032 key generation; every seed is valid, the same seed gives the
  // same pair.
  static Keypair from_seed(const Seed& seed);

  Keypair(const Keypair& other);
  Keypair& operator=(const Keypair& other);
  // A moved-from pair is erased, not left holding a copy of the secret.
  Keypair(Keypair&& other) noexcept;
  Keypair& operator=(Keypair&& other) noexcept;
  ~Keypair();

  const PublicKey& public_key() const { return public_; }
  IdentityId identity_id() const { return IdentityId::from_public_key(public_); }

  // Pure Ed25519, deterministic; cannot fail.
  Signature sign(std::span<const std::uint8_t> message) const;

 private:
  Keypair() = default;
  void erase();

  // libsodium's expanded form: the seed followed by the public key.
  std::array<std::uint8_t, 64> secret_{};
  PublicKey public_{};
};

namespace identity {

// The strict Ed25519 check. A key that is not a canonical point of the
// prime-order subgroup (not of small order) gives InvalidPublicKey; any
// other failure (S not below L, R of small order or not canonical, the
// equation) gives InvalidSignature.
base::Result<void, VemlaError> verify_signature(const PublicKey& key,
                                                std::span<const std::uint8_t> message,
                                                const Signature& signature);

}  // namespace identity
}  // namespace vemla_core
