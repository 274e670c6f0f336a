#pragma once
// Hex text of byte strings: 64 lower-case digits for 32-byte values. Readers
// trim Unicode white space and accept either case, exactly 64 digits.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

using Bytes32 = std::array<std::uint8_t, 32>;

std::string to_hex(std::span<const std::uint8_t> bytes);

// Parses exactly 2*N hex digits (either case) after trimming Unicode white
// space; anything else is nullopt.
std::optional<Bytes32> hex32(std::string_view text);

// Parses an even-length hex string of any length (no trimming).
std::optional<std::string> hex_bytes(std::string_view text);

}  // namespace base
