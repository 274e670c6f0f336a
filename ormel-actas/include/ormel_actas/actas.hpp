#pragma once
// The minutes: their contents as opaque byte strings and the notebook heads
// they keep. Encoded with the compact record encoding (`format::encode`,
// `format::decode`); empty minutes are the two bytes 00 00.

#include <cstdint>
#include <tuple>
#include <vector>

#include "hestra_core/tipos.hpp"

namespace ormel_actas {

struct Actas {
  std::vector<std::vector<std::uint8_t>> contenidos;
  std::vector<hestra_core::tipos::Cabeza> cabezas;

  static auto fields(auto& r) { return std::tie(r.contenidos, r.cabezas); }
  bool operator==(const Actas&) const = default;
};

}  // namespace ormel_actas
