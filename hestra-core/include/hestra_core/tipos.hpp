#pragma once
// A notebook head as the minutes keep it, and lists of heads. The fields are
// stored and returned unchanged; nothing here checks `firma` against `clave`.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "format/codec.hpp"

namespace hestra_core::tipos {

struct Cabeza {
  std::string texto;
  std::uint64_t numero_a = 0;
  base::Bytes32 resumen_a{};
  base::Bytes32 resumen_b{};
  std::uint64_t numero_b = 0;
  base::Bytes32 clave{};                  // an Ed25519 public key
  std::array<std::uint8_t, 64> firma{};  // an Ed25519 signature, no length on the wire

  static auto fields(auto& r) {
    return std::tie(r.texto, r.numero_a, r.resumen_a, r.resumen_b, r.numero_b, r.clave, r.firma);
  }
  bool operator==(const Cabeza&) const = default;
};

// Appends a count and each head to `out`.
void escribir_cabezas(format::Bytes& out, const std::vector<Cabeza>& cabezas);

// The heads of a list; the error of the first head that fails to decode.
base::Result<std::vector<Cabeza>, format::DecodeError> leer_cabezas(
    std::span<const std::uint8_t> bytes);

}  // namespace hestra_core::tipos
