#pragma once
// A length that a 32-bit length field cannot hold. Writing it cut would
// frame or sign other bytes than the record holds, so it is refused.

#include <cstdint>
#include <limits>
#include <string_view>

namespace format {

enum class ErrorLongitud : std::uint8_t {
  Excede32Bits,  // "longitud excede 32 bits"
};

std::string_view to_text(ErrorLongitud e);

constexpr bool cabe_en_32_bits(std::size_t n) {
  return n <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace format
