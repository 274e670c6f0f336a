#pragma once
// SHA-512 over libsodium.

#include <array>
#include <cstdint>
#include <span>

namespace crypto {

using Digest64 = std::array<std::uint8_t, 64>;

Digest64 sha512(std::span<const std::uint8_t> input);

}  // namespace crypto
