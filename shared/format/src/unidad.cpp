/*
 * Gives ConcesionUnidad its codec and builds the tagged byte message of its terms. The member
 * mensaje() passes four fields to the free function, so a caller without a record gets the same
 * bytes; resumen and firma stay out of the message.
 */
#include "format/unidad.hpp"

#include "format/etiquetas.hpp"
#include "format/message_builder.hpp"
#include "registro.hpp"

namespace format::registro {

template <>
struct Reglas<unidad::ConcesionUnidad>
    : Textos<ErrorCodec::ConcesionUnidadSerializacion, ErrorCodec::ConcesionUnidadDeserializacion> {
};

}  // namespace format::registro

namespace format::unidad {

base::Result<Bytes, ErrorLongitud> mensaje_concesion_unidad(std::string_view texto,
                                                            std::uint32_t numero,
                                                            std::uint64_t desde,
                                                            std::optional<std::uint64_t> hasta) {
  // The length goes out as a u32 below; without this check the cast would silently cut a longer
  // size and the prefix would disagree with the text.
  if (!cabe_en_32_bits(texto.size())) return base::Err{ErrorLongitud::Excede32Bits};
  return MessageBuilder(45 + texto.size())
      .tag(etiquetas::kConcesionUnidad)
      .u8(1)
      .u32(static_cast<std::uint32_t>(texto.size()))
      .raw(texto)
      .u32(numero)
      .u64(desde)
      .optional_u64(hasta)
      .take();
}

base::Result<Bytes, ErrorLongitud> ConcesionUnidad::mensaje() const {
  return mensaje_concesion_unidad(texto, numero, desde, hasta);
}

FORMAT_CODEC_MIEMBROS(ConcesionUnidad)

}  // namespace format::unidad
