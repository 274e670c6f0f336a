/*
 * Both functions hand the whole list to the codec, and a decoding error reaches the caller
 * unchanged.
 */
#include "hestra_core/tipos.hpp"

namespace hestra_core::tipos {

void escribir_cabezas(format::Bytes& out, const std::vector<Cabeza>& cabezas) {
  format::encode_to(out, cabezas);
}

base::Result<std::vector<Cabeza>, format::DecodeError> leer_cabezas(
    std::span<const std::uint8_t> bytes) {
  return format::decode<std::vector<Cabeza>>(bytes);
}

}  // namespace hestra_core::tipos
