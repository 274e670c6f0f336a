#pragma once
// The byte strings that the tree and key-lifecycle records sign. Built in
// memory, signed or hashed, never stored; integers are fixed-width
// little-endian, so every field sits at a fixed offset.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/hex.hpp"
#include "format/codec.hpp"

namespace format::grafo {

// The prefix unchanged, `numero` (8 bytes), `resumen` (32): prefix + 40
// bytes. No tag of its own: whatever leads the message is the caller's
// prefix, which is how its callers already sign.
Bytes mensaje_a_firmar(std::span<const std::uint8_t> prefijo, std::uint64_t numero,
                       const base::Bytes32& resumen);

// `resumen` (32) then `capacidades` (4): 36 bytes, no tag. Every tagged
// message of the system is longer, so this one can never equal one of them.
std::array<std::uint8_t, 36> mensaje_capacidad(const base::Bytes32& resumen,
                                               std::uint32_t capacidades);

// 91 bytes: the key-rotation tag @0 (18), 01 @18, the old key @19, the new
// key @51, `momento` @83.
Bytes mensaje_rotacion_clave(const base::Bytes32& anterior, const base::Bytes32& nueva,
                             std::uint64_t momento);

// 59 or 67 bytes: the key-revocation tag @0 (16), 01 @16, the key @17,
// `motivo` @49, `momento` @50, then 00, or 01 and `hasta` @59 (an end of 0
// is still present).
Bytes mensaje_revocacion_clave(const base::Bytes32& clave, std::uint8_t motivo,
                               std::uint64_t momento, std::optional<std::uint64_t> hasta);

}  // namespace format::grafo
