/*
 * Frames data as a little-endian 32-bit length, the bytes, and zeros up to a whole block.
 */
#include "format/registro_relleno.hpp"

#include <algorithm>

namespace format::cable {

base::Result<std::vector<std::uint8_t>, ErrorLongitud> componer_registro(
    std::span<const std::uint8_t> datos) {
  if (!cabe_en_32_bits(datos.size())) return base::Err{ErrorLongitud::Excede32Bits};
  const std::size_t n = datos.size();
  // Rounds up with the length included: `kBloqueRegistro` - 4 bytes fill one block, one more needs
  // two.
  const std::size_t tam = (n + 4 + kBloqueRegistro - 1) / kBloqueRegistro * kBloqueRegistro;
  std::vector<std::uint8_t> out(tam, 0);
  for (int i = 0; i < 4; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(datos.begin(), datos.end(), out.begin() + 4);
  return out;
}

}  // namespace format::cable
