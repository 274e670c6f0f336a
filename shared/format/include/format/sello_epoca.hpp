#pragma once
// The epoch seal of a sovereign account: the record, the bytes its owner
// signs, and the digest the next seal links to.

#include <array>
#include <cstdint>
#include <tuple>

#include "base/hex.hpp"

namespace format::tipos {

// Encoded in place (inside `SuperBloque` and by the witnesses); no codec of
// its own.
struct SelloEpoca {
  std::uint64_t epoca = 0;
  std::uint64_t gastado = 0;             // total spent at the seal
  base::Bytes32 cabeza{};                // head of the sealed log
  std::uint64_t entradas = 0;            // log entries covered
  base::Bytes32 sello_previo{};          // `hash()` of the previous seal
  base::Bytes32 clave{};                 // the sealing account's public key
  std::array<std::uint8_t, 64> firma{};  // by `clave`, over `mensaje()`

  static constexpr std::size_t kLongitudMensaje = 139;

  // The signed bytes, integers fixed-width little-endian: the epoch-seal tag
  // @0 (17), 01 00 @17, `epoca` @19, `gastado` @27, `cabeza` @35,
  // `entradas` @67, `sello_previo` @75, `clave` @107. `firma` is not part of
  // them.
  std::array<std::uint8_t, kLongitudMensaje> mensaje() const;

  // The digest of `mensaje()`; independent of `firma`.
  base::Bytes32 hash() const;

  static auto fields(auto& r) {
    return std::tie(r.epoca, r.gastado, r.cabeza, r.entradas, r.sello_previo, r.clave, r.firma);
  }
  bool operator==(const SelloEpoca&) const = default;
};

}  // namespace format::tipos
