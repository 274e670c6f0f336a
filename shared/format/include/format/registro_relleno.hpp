#pragma once
// The 512-byte padded record: a 32-bit little-endian length N, the N bytes,
// and zeros up to the next multiple of 512 that is at least N + 4.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "format/error_longitud.hpp"

namespace format::cable {

inline constexpr std::size_t kBloqueRegistro = 512;

// Data of 2^32 bytes or more is refused (its length would be cut); the
// length is judged before any byte is read.
base::Result<std::vector<std::uint8_t>, ErrorLongitud> componer_registro(
    std::span<const std::uint8_t> datos);

}  // namespace format::cable
