#pragma once
// Hiding commitments: 32 bytes that bind a content without revealing it
// until the content and its 32-byte salt are shown. The commitment is the
// digest of the salt followed by the content.

#include <cstdint>
#include <span>

#include "base/hex.hpp"

namespace hestra_core::compromiso {

base::Bytes32 comprometer(std::span<const std::uint8_t> contenido, const base::Bytes32& sal);

// Whether `compromiso` is the commitment of `contenido` with `sal`.
bool abrir(const base::Bytes32& compromiso, std::span<const std::uint8_t> contenido,
           const base::Bytes32& sal);

}  // namespace hestra_core::compromiso
