#pragma once
// Ed25519 (RFC 8032, pure: no context, no pre-hash) over libsodium, in
// fixed-size values. Verification is the strict check: canonical encodings
// only, small-order keys and R refused, keys outside the prime-order
// subgroup refused.

#include <array>
#include <cstdint>
#include <span>

namespace crypto::ed25519 {

using Seed = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;
// The expanded form libsodium signs with: seed followed by public key.
using SecretKey = std::array<std::uint8_t, 64>;
using Signature = std::array<std::uint8_t, 64>;

// Key generation of RFC 8032 5.1.5 from a 32-byte seed.
void keypair_from_seed(const Seed& seed, PublicKey& pk, SecretKey& sk);

Signature sign(const SecretKey& sk, std::span<const std::uint8_t> message);

// The key is a canonical encoding of a point of the prime-order subgroup
// that is not of small order.
bool is_valid_key(const PublicKey& pk);

// The strict signature check: S < L, R canonical and not of small order,
// and [S]B = R + [k]A.
bool verify(const PublicKey& pk, std::span<const std::uint8_t> message, const Signature& sig);

}  // namespace crypto::ed25519
