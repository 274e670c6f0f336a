/*
 * Uses the codec directly, without the steps of `registro`, so callers see the precise
 * `DecodeError`.
 */
#include "format/mensaje_asistente.hpp"

namespace format::cable {

Bytes MensajeAsistente::serializar() const { return encode(*this); }

base::Result<MensajeAsistente, DecodeError> MensajeAsistente::deserializar(
    std::span<const std::uint8_t> b) {
  return decode<MensajeAsistente>(b);
}

}  // namespace format::cable
