/*
 * Lays out the epoch seal as a fixed-length message and hashes exactly those bytes, so the field
 * order below decides the hash and must stay the same for existing seals to match.
 */
#include "format/sello_epoca.hpp"

#include "format/etiquetas.hpp"
#include "format/hash.hpp"
#include "format/message_builder.hpp"

namespace format::tipos {

std::array<std::uint8_t, SelloEpoca::kLongitudMensaje> SelloEpoca::mensaje() const {
  return MessageBuilder(kLongitudMensaje)
      .tag(etiquetas::kSelloEpoca)
      .u16(1)
      .u64(epoca)
      .u64(gastado)
      .raw(cabeza)
      .u64(entradas)
      .raw(sello_previo)
      .raw(clave)
      .take_fixed<kLongitudMensaje>();
}

base::Bytes32 SelloEpoca::hash() const { return cable::hash(mensaje()); }

}  // namespace format::tipos
