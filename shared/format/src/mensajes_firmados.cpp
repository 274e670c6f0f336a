/*
 * Lays out the byte messages that signatures cover, without signing anything. Field order and
 * widths are part of what is signed, so changing either makes existing signatures fail.
 */
#include "format/mensajes_firmados.hpp"

#include "format/etiquetas.hpp"
#include "format/message_builder.hpp"

namespace format::grafo {

Bytes mensaje_a_firmar(std::span<const std::uint8_t> prefijo, std::uint64_t numero,
                       const base::Bytes32& resumen) {
  // The prefix carries no length; the 40 bytes after it are the number (8) and the hash (32).
  return MessageBuilder(prefijo.size() + 40).raw(prefijo).u64(numero).raw(resumen).take();
}

std::array<std::uint8_t, 36> mensaje_capacidad(const base::Bytes32& resumen,
                                               std::uint32_t capacidades) {
  // 32 bytes of hash and 4 of capabilities, which must match the fixed size.
  return MessageBuilder(36).raw(resumen).u32(capacidades).take_fixed<36>();
}

Bytes mensaje_rotacion_clave(const base::Bytes32& anterior, const base::Bytes32& nueva,
                             std::uint64_t momento) {
  return MessageBuilder(91)
      .tag(etiquetas::kRotacionClave)
      .u8(1)
      .raw(anterior)
      .raw(nueva)
      .u64(momento)
      .take();
}

Bytes mensaje_revocacion_clave(const base::Bytes32& clave, std::uint8_t motivo,
                               std::uint64_t momento, std::optional<std::uint64_t> hasta) {
  return MessageBuilder(67)
      .tag(etiquetas::kRevocacionClave)
      .u8(1)
      .raw(clave)
      .u8(motivo)
      .u64(momento)
      .optional_u64(hasta)
      .take();
}

}  // namespace format::grafo
