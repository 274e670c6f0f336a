/*
 * Hashes bytes with BLAKE3; the text overload only recasts the pointer, so equal bytes hash alike.
 */
#include "format/hash.hpp"

#include "crypto/blake3.hpp"

namespace format::cable {

base::Bytes32 hash(std::span<const std::uint8_t> bytes) { return crypto::blake3(bytes); }

base::Bytes32 hash(std::string_view bytes) {
  return crypto::blake3({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace format::cable
