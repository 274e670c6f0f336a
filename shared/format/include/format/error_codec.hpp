#pragma once
// The errors of the shared record codecs: each one fixed text, a constant
// returned unchanged, never formatted. The form is always
// "<label> :: <reason>"; the texts carry no accents.

#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace format {

enum class ErrorCodec : std::uint8_t {
  CanalSerializacion,
  CanalDeserializacion,
  CanalVersion,
  CanalNombreDemasiadoLargo,
  CanalNombreExcedeTecho,
  ObjetoSerializacion,
  ObjetoDeserializacion,
  ManifiestoSerializacion,
  ManifiestoDeserializacion,
  ManifiestoVersion,
  ManifiestoFirmadoSerializacion,
  ManifiestoFirmadoDeserializacion,
  SuperBloqueSerializacion,
  SuperBloqueDeserializacion,
  ConfiguracionSerializacion,
  ConfiguracionDeserializacion,
  ConfiguracionVersion,
  ArbolSerializacion,
  ArbolDeserializacion,
  ArbolVersion,
  ConflictoSerializacion,
  ConflictoDeserializacion,
  ConflictoVersion,
  ConflictoInvarianteImpar,
  CeldasSerializacion,
  CeldasDeserializacion,
  CuadernoFirmadoSerializacion,
  CuadernoFirmadoDeserializacion,
  OverlayRevocacionSerializacion,
  OverlayRevocacionDeserializacion,
  OverlayRevocacionVersion,
  ConcesionCapacidadSerializacion,
  ConcesionCapacidadDeserializacion,
  ConcesionAgenteSerializacion,
  ConcesionAgenteDeserializacion,
  ConcesionUnidadSerializacion,
  ConcesionUnidadDeserializacion,
};

inline constexpr std::size_t kNumErroresCodec =
    static_cast<std::size_t>(ErrorCodec::ConcesionUnidadDeserializacion) + 1;

// The error's fixed text.
std::string_view to_text(ErrorCodec e);

template <class T>
using ResultadoCodec = base::Result<T, ErrorCodec>;

}  // namespace format
