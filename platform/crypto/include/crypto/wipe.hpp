#pragma once
// Erasing secrets: a write the compiler may not drop as dead.

#include <cstdint>
#include <span>

namespace crypto {

void wipe(std::span<std::uint8_t> secret);

}  // namespace crypto
