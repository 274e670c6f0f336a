#pragma once
// Identities: the digest of an Ed25519 public key names a signer.

#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>

#include "base/hex.hpp"

namespace vemla_core {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// In a record it is its 32 bytes and nothing else.
struct IdentityId {
  base::Bytes32 bytes{};

  static IdentityId from_public_key(const PublicKey& key);

  static auto fields(auto& r) { return std::tie(r.bytes); }
  auto operator<=>(const IdentityId&) const = default;
};

// The short text form: the first 6 bytes as 12 lower-case hex digits, then
// "…". The full 64-digit form is base::to_hex of the bytes.
std::string to_text(const IdentityId& id);

// Four kinds the trust policy only compares for equality.
enum class IdentityKind : std::uint8_t { Person, Organization, Device, Service };
constexpr std::uint32_t codec_variants(IdentityKind) { return 4; }

struct Identity {
  std::string label;
  PublicKey public_key{};
  IdentityKind kind = IdentityKind::Person;

  IdentityId id() const { return IdentityId::from_public_key(public_key); }

  static auto fields(auto& r) { return std::tie(r.label, r.public_key, r.kind); }
  bool operator==(const Identity&) const = default;
};

}  // namespace vemla_core
