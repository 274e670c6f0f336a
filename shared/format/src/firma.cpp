/*
 * Ties three record types to the common steps of `registro`. Each `Reglas` must stand before the
 * macro that defines the type's members, since those bodies use it.
 */
#include "format/firma.hpp"

#include "registro.hpp"

namespace format::registro {

template <>
struct Reglas<firma::CuadernoFirmado>
    : Textos<ErrorCodec::CuadernoFirmadoSerializacion, ErrorCodec::CuadernoFirmadoDeserializacion> {
};

template <>
struct Reglas<firma::OverlayRevocacion> : Textos<ErrorCodec::OverlayRevocacionSerializacion,
                                                 ErrorCodec::OverlayRevocacionDeserializacion> {
  // Checked on reading only; the other two records here have no version to check.
  static constexpr Version version{1, ErrorCodec::OverlayRevocacionVersion};
};

template <>
struct Reglas<firma::ConcesionCapacidad> : Textos<ErrorCodec::ConcesionCapacidadSerializacion,
                                                  ErrorCodec::ConcesionCapacidadDeserializacion> {};

}  // namespace format::registro

namespace format::firma {

FORMAT_CODEC_MIEMBROS(CuadernoFirmado)
FORMAT_CODEC_MIEMBROS(OverlayRevocacion)
FORMAT_CODEC_MIEMBROS(ConcesionCapacidad)

}  // namespace format::firma
