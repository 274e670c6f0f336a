#pragma once
// The ledger's identifiers and byte values: keys, hashes, signatures, and
// the ids of objects and custody points.

#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>

#include "base/hex.hpp"
#include "vemla_core/identity.hpp"

namespace ormel_core {

using Clave = vemla_core::PublicKey;  // an Ed25519 public key
using Hash = base::Bytes32;           // a format::cable::hash digest
using Firma = vemla_core::Signature;  // an Ed25519 signature

// An object's id: the digest of its birth's core. Ordered by its bytes.
struct IdObjeto {
  Hash bytes{};

  static auto fields(auto& r) { return std::tie(r.bytes); }
  auto operator<=>(const IdObjeto&) const = default;
};

// A custody point's id. Ordered by its bytes (the order of the rosters map).
struct IdPunto {
  Hash bytes{};

  // The digest of the name's bytes exactly: no trimming, no case folding.
  static IdPunto desde_nombre(std::string_view nombre);

  static auto fields(auto& r) { return std::tie(r.bytes); }
  auto operator<=>(const IdPunto&) const = default;
};

// The 32-byte identifier of an NFC card's UID: its digest.
Hash id_tarjeta_nfc(std::span<const std::uint8_t> uid);

}  // namespace ormel_core
