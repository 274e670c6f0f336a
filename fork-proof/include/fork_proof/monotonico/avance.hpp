#pragma once
// One spend of a sovereign account: the payload of one entry of its log.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/hex.hpp"

namespace fork_proof::monotonico {

struct Avance {
  std::uint64_t epoca = 0;     // the account's epoch when spending
  std::uint64_t monto = 0;     // the amount spent
  base::Bytes32 referencia{};  // what the spend refers to; zeros when nothing

  static constexpr std::size_t kLongitudCarga = 48;

  // `epoca` @0 and `monto` @8, each 8 bytes little-endian, `referencia` @16.
  std::array<std::uint8_t, kLongitudCarga> a_carga() const;
  // None unless the input is exactly 48 bytes.
  static std::optional<Avance> de_carga(std::span<const std::uint8_t> carga);

  bool operator==(const Avance&) const = default;
};

}  // namespace fork_proof::monotonico
