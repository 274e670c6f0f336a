#pragma once
// Big-endian fields of the framing, byte by byte whatever the host's order.
// Callers have checked the bounds.

#include <cstdint>
#include <span>

namespace format::cable {

inline void poner_be(std::span<std::uint8_t> b, std::size_t en, std::uint64_t v, int ancho) {
  for (int i = 0; i < ancho; ++i) {
    b[en + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (ancho - 1 - i)));
  }
}

inline std::uint64_t leer_be(std::span<const std::uint8_t> b, std::size_t en, int ancho) {
  std::uint64_t v = 0;
  for (int i = 0; i < ancho; ++i) v = v << 8 | b[en + static_cast<std::size_t>(i)];
  return v;
}

}  // namespace format::cable
