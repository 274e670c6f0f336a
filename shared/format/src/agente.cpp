/*
 * Builds the signed bytes of an agent grant, answers which capabilities it gives a name at a
 * moment, and ties the record to the codec steps of `registro`. `mensaje` passes the record's own
 * fields to the free function, so both yield the same bytes. `concede` only reads the fields: it
 * verifies no signature.
 */
#include "format/agente.hpp"

#include "format/etiquetas.hpp"
#include "format/message_builder.hpp"
#include "registro.hpp"

namespace format::registro {

template <>
struct Reglas<agente::ConcesionAgente>
    : Textos<ErrorCodec::ConcesionAgenteSerializacion, ErrorCodec::ConcesionAgenteDeserializacion> {
};

}  // namespace format::registro

namespace format::agente {

base::Result<Bytes, ErrorLongitud> mensaje_concesion_agente(std::string_view patron,
                                                            std::uint32_t capacidades,
                                                            std::string_view texto,
                                                            std::uint64_t desde,
                                                            std::optional<std::uint64_t> hasta) {
  // Checked before the casts below, which would otherwise cut a length to its low 32 bits.
  if (!cabe_en_32_bits(patron.size()) || !cabe_en_32_bits(texto.size())) {
    return base::Err{ErrorLongitud::Excede32Bits};
  }
  return MessageBuilder(50 + patron.size() + texto.size())
      .tag(etiquetas::kConcesionAgente)
      .u8(1)
      .u32(static_cast<std::uint32_t>(patron.size()))
      .raw(patron)
      .u32(capacidades)
      .u32(static_cast<std::uint32_t>(texto.size()))
      .raw(texto)
      .u64(desde)
      .optional_u64(hasta)
      .take();
}

std::uint32_t ConcesionAgente::concede(std::string_view nombre, std::uint64_t momento) const {
  // Half-open window: with `desde` 10 and `hasta` 20, moments 10 to 19 pass and 20 does not.
  // Without `hasta` it never ends.
  if (momento < desde || (hasta && momento >= *hasta)) return 0;
  if (patron == "*" || patron == nombre) return capacidades;
  return 0;
}

base::Result<Bytes, ErrorLongitud> ConcesionAgente::mensaje() const {
  return mensaje_concesion_agente(patron, capacidades, texto, desde, hasta);
}

FORMAT_CODEC_MIEMBROS(ConcesionAgente)

}  // namespace format::agente
