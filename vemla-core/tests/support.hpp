#pragma once
// Shared by the record tests: seeded key pairs and libsodium as a second
// verifier. The b3sum oracle is the crypto tests' (b3sum.hpp); the
// fixed-offset checks and the mutator are the format tests' (offsets.hpp,
// mutation.hpp).

#include <gtest/gtest.h>
#include <sodium.h>

#include <span>
#include <string>
#include <vector>

#include "b3sum.hpp"
#include "base/hex.hpp"
#include "vemla_core/keypair.hpp"

namespace support {

inline vemla_core::Keypair par(std::uint8_t n) {
  vemla_core::Seed seed{};
  seed.fill(n);
  return vemla_core::Keypair::from_seed(seed);
}

// y = 2 has no x on the curve.
inline vemla_core::PublicKey not_a_point() {
  vemla_core::PublicKey k{};
  k[0] = 2;
  return k;
}

// libsodium's own check, independent of the verifier under test.
inline bool sodium_verifies(const vemla_core::PublicKey& key, std::span<const std::uint8_t> message,
                            const vemla_core::Signature& sig) {
  return crypto_sign_verify_detached(sig.data(), message.data(), message.size(), key.data()) == 0;
}

inline std::vector<std::uint8_t> slice(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t n) {
  return {bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n)};
}

}  // namespace support
