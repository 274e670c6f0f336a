#include "format/firma.hpp"

#include "registro.hpp"

namespace format::registro {

template <>
struct Reglas<firma::CuadernoFirmado> {
  static constexpr ErrorCodec serializacion = ErrorCodec::CuadernoFirmadoSerializacion;
  static constexpr ErrorCodec deserializacion = ErrorCodec::CuadernoFirmadoDeserializacion;
};

template <>
struct Reglas<firma::OverlayRevocacion> {
  static constexpr ErrorCodec serializacion = ErrorCodec::OverlayRevocacionSerializacion;
  static constexpr ErrorCodec deserializacion = ErrorCodec::OverlayRevocacionDeserializacion;
  static constexpr Version version{1, ErrorCodec::OverlayRevocacionVersion};
};

template <>
struct Reglas<firma::ConcesionCapacidad> {
  static constexpr ErrorCodec serializacion = ErrorCodec::ConcesionCapacidadSerializacion;
  static constexpr ErrorCodec deserializacion = ErrorCodec::ConcesionCapacidadDeserializacion;
};

}  // namespace format::registro

namespace format::firma {

ResultadoCodec<Bytes> CuadernoFirmado::serializar() const { return registro::serializar(*this); }
ResultadoCodec<CuadernoFirmado> CuadernoFirmado::deserializar(std::span<const std::uint8_t> b) {
  return registro::deserializar<CuadernoFirmado>(b);
}

ResultadoCodec<Bytes> OverlayRevocacion::serializar() const { return registro::serializar(*this); }
ResultadoCodec<OverlayRevocacion> OverlayRevocacion::deserializar(std::span<const std::uint8_t> b) {
  return registro::deserializar<OverlayRevocacion>(b);
}

ResultadoCodec<Bytes> ConcesionCapacidad::serializar() const { return registro::serializar(*this); }
ResultadoCodec<ConcesionCapacidad> ConcesionCapacidad::deserializar(std::span<const std::uint8_t> b) {
  return registro::deserializar<ConcesionCapacidad>(b);
}

}  // namespace format::firma
