/*
 * Hashes one buffer holding the salt and then the content; opening a commitment repeats that
 * computation and compares digests.
 */
#include "hestra_core/compromiso.hpp"

#include <vector>

#include "format/hash.hpp"

namespace hestra_core::compromiso {

base::Bytes32 comprometer(std::span<const std::uint8_t> contenido, const base::Bytes32& sal) {
  std::vector<std::uint8_t> buffer;
  buffer.reserve(sal.size() + contenido.size());
  // The salt always takes 32 bytes, so no length is needed to mark where the content starts.
  buffer.insert(buffer.end(), sal.begin(), sal.end());
  buffer.insert(buffer.end(), contenido.begin(), contenido.end());
  return format::cable::hash(buffer);
}

bool abrir(const base::Bytes32& compromiso, std::span<const std::uint8_t> contenido,
           const base::Bytes32& sal) {
  return comprometer(contenido, sal) == compromiso;
}

}  // namespace hestra_core::compromiso
