#include "format/tipos.hpp"

#include "registro.hpp"

namespace format::registro {

template <>
struct Reglas<tipos::Canal> {
  static constexpr ErrorCodec serializacion = ErrorCodec::CanalSerializacion;
  static constexpr ErrorCodec deserializacion = ErrorCodec::CanalDeserializacion;
  static constexpr Version version{1, ErrorCodec::CanalVersion};

  static std::optional<ErrorCodec> antes_de_escribir(const tipos::Canal& c) {
    if (c.nombre.size() > tipos::Canal::kTechoNombre) return ErrorCodec::CanalNombreDemasiadoLargo;
    return std::nullopt;
  }
  // Another writer may have written a longer name.
  static std::optional<ErrorCodec> invariantes(const tipos::Canal& c) {
    if (c.nombre.size() > tipos::Canal::kTechoNombre) return ErrorCodec::CanalNombreExcedeTecho;
    return std::nullopt;
  }
};

template <>
struct Reglas<tipos::Objeto> {
  static constexpr ErrorCodec serializacion = ErrorCodec::ObjetoSerializacion;
  static constexpr ErrorCodec deserializacion = ErrorCodec::ObjetoDeserializacion;
};

template <>
struct Reglas<tipos::Manifiesto> {
  static constexpr ErrorCodec serializacion = ErrorCodec::ManifiestoSerializacion;
  static constexpr ErrorCodec deserializacion = ErrorCodec::ManifiestoDeserializacion;
  static constexpr Version version{7, ErrorCodec::ManifiestoVersion};
};

template <>
struct Reglas<tipos::ManifiestoFirmado> {
  static constexpr ErrorCodec serializacion = ErrorCodec::ManifiestoFirmadoSerializacion;
  static constexpr ErrorCodec deserializacion = ErrorCodec::ManifiestoFirmadoDeserializacion;
};

template <>
struct Reglas<tipos::SuperBloque> {
  static constexpr ErrorCodec serializacion = ErrorCodec::SuperBloqueSerializacion;
  static constexpr ErrorCodec deserializacion = ErrorCodec::SuperBloqueDeserializacion;
};

template <>
struct Reglas<tipos::Configuracion> {
  static constexpr ErrorCodec serializacion = ErrorCodec::ConfiguracionSerializacion;
  static constexpr ErrorCodec deserializacion = ErrorCodec::ConfiguracionDeserializacion;
  static constexpr Version version{1, ErrorCodec::ConfiguracionVersion};
};

}  // namespace format::registro

namespace format::tipos {

ResultadoCodec<Bytes> Canal::serializar() const { return registro::serializar(*this); }
ResultadoCodec<Canal> Canal::deserializar(std::span<const std::uint8_t> b) {
  return registro::deserializar<Canal>(b);
}

ResultadoCodec<Bytes> Objeto::serializar() const { return registro::serializar(*this); }
ResultadoCodec<Objeto> Objeto::deserializar(std::span<const std::uint8_t> b) {
  return registro::deserializar<Objeto>(b);
}

ResultadoCodec<Bytes> Manifiesto::serializar() const { return registro::serializar(*this); }
ResultadoCodec<Manifiesto> Manifiesto::deserializar(std::span<const std::uint8_t> b) {
  return registro::deserializar<Manifiesto>(b);
}

ResultadoCodec<Bytes> ManifiestoFirmado::serializar() const { return registro::serializar(*this); }
ResultadoCodec<ManifiestoFirmado> ManifiestoFirmado::deserializar(std::span<const std::uint8_t> b) {
  return registro::deserializar<ManifiestoFirmado>(b);
}

ResultadoCodec<Bytes> SuperBloque::serializar() const { return registro::serializar(*this); }
ResultadoCodec<SuperBloque> SuperBloque::deserializar(std::span<const std::uint8_t> b) {
  return registro::deserializar<SuperBloque>(b);
}

ResultadoCodec<Bytes> Configuracion::serializar() const { return registro::serializar(*this); }
ResultadoCodec<Configuracion> Configuracion::deserializar(std::span<const std::uint8_t> b) {
  return registro::deserializar<Configuracion>(b);
}

}  // namespace format::tipos
