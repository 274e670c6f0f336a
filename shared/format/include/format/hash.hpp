#pragma once
// The system's one cryptographic digest: BLAKE3, default mode, 32 bytes.
// It names objects, movements, points and blobs, and builds identity ids.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/hex.hpp"

namespace format::cable {

base::Bytes32 hash(std::span<const std::uint8_t> bytes);

// The digest of a text's bytes exactly as they stand.
base::Bytes32 hash(std::string_view bytes);

}  // namespace format::cable
