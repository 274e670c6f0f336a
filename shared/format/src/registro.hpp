#pragma once
// The steps every top-level record of this library runs to become bytes and
// back, on the compact encoding of codec.hpp. A type takes part by
// specialising `Reglas<T>`:
//
//   template <>
//   struct Reglas<Canal> : Textos<ErrorCodec::CanalSerializacion,
//                                 ErrorCodec::CanalDeserializacion> {
//     static constexpr Version version{1, ErrorCodec::CanalVersion};      // if versioned
//     static std::optional<ErrorCodec> antes_de_escribir(const Canal&);   // if checked
//     static std::optional<ErrorCodec> invariantes(const Canal&);         // if any
//   };
//
// and defining its member pair with FORMAT_CODEC_MIEMBROS(Canal).
//
// The version and the invariants are checked here, after decoding, and never
// through the encoding's own `valid()` hook: that hook turns a refusal into a
// decode error, which would report "deserializacion fallida" instead of the
// type's own text, and would run before the version is looked at.

#include <concepts>
#include <optional>
#include <span>

#include "format/codec.hpp"
#include "format/error_codec.hpp"

namespace format::registro {

template <class T>
struct Reglas;

// The type's label, as its two texts.
template <ErrorCodec Serializacion, ErrorCodec Deserializacion>
struct Textos {
  static constexpr ErrorCodec serializacion = Serializacion;
  static constexpr ErrorCodec deserializacion = Deserializacion;
};

// The version field opens the record; readers accept only `aceptada`.
struct Version {
  std::uint32_t aceptada;
  ErrorCodec desconocida;
};

template <class T>
concept Versionado = requires(const T& v) {
  { Reglas<T>::version } -> std::convertible_to<Version>;
  { v.version } -> std::convertible_to<std::uint32_t>;
};

template <class T>
concept ComprobadoAlEscribir = requires(const T& v) {
  { Reglas<T>::antes_de_escribir(v) } -> std::same_as<std::optional<ErrorCodec>>;
};

template <class T>
concept ConInvariantes = requires(const T& v) {
  { Reglas<T>::invariantes(v) } -> std::same_as<std::optional<ErrorCodec>>;
};

// Writers write the record as it stands, its version included: a value that
// readers would refuse is still written. Encoding into a growing buffer
// cannot fail, so `Reglas<T>::serializacion` names what a failing encoder
// would report and is never produced by this encoder.
template <class T>
ResultadoCodec<Bytes> serializar(const T& valor) {
  if constexpr (ComprobadoAlEscribir<T>) {
    if (auto e = Reglas<T>::antes_de_escribir(valor)) return base::Err{*e};
  }
  return encode(valor);
}

template <class T>
std::optional<ErrorCodec> comprobar_version(const T& valor) {
  if constexpr (Versionado<T>) {
    if (valor.version != Reglas<T>::version.aceptada) return Reglas<T>::version.desconocida;
  }
  return std::nullopt;
}

template <class T>
std::optional<ErrorCodec> comprobar_invariantes(const T& valor) {
  if constexpr (ConInvariantes<T>) return Reglas<T>::invariantes(valor);
  return std::nullopt;
}

// Decode (any failure, whatever its kind, is the type's one
// "deserializacion fallida"), then the version, then the invariants in
// order. Bytes after the record are ignored.
template <class T>
ResultadoCodec<T> deserializar(std::span<const std::uint8_t> bytes) {
  auto leido = decode<T>(bytes);
  if (!leido) return base::Err{Reglas<T>::deserializacion};
  if (auto e = comprobar_version(*leido)) return base::Err{*e};
  if (auto e = comprobar_invariantes(*leido)) return base::Err{*e};
  return std::move(leido).value();
}

}  // namespace format::registro

// Defines `T::serializar() const` and `T::deserializar(bytes)` through the
// steps above; used in the namespace of `T`.
#define FORMAT_CODEC_MIEMBROS(T)                                                     \
  ::format::ResultadoCodec<::format::Bytes> T::serializar() const {                  \
    return ::format::registro::serializar(*this);                                    \
  }                                                                                  \
  ::format::ResultadoCodec<T> T::deserializar(std::span<const std::uint8_t> bytes) { \
    return ::format::registro::deserializar<T>(bytes);                               \
  }
