#pragma once
// The assistant messages, in the compact encoding. Unlike the shared
// records' codecs these report the encoding's own decode error, with its
// kind.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "format/codec.hpp"
#include "format/decode_error.hpp"

namespace format::cable {

// Encoded in place.
struct Contexto {
  std::vector<std::string> textos;
  std::optional<base::Bytes32> resumen_a;
  std::optional<base::Bytes32> resumen_b;

  static auto fields(auto& r) { return std::tie(r.textos, r.resumen_a, r.resumen_b); }
  bool operator==(const Contexto&) const = default;
};

// The alternatives of the two tagged values below. They live outside their
// tagged value so that they are complete, with their defaults, where the
// variant needs them.
namespace asistente {

struct LanzarApp {
  std::uint32_t numero = 0;
  static auto fields(auto& r) { return std::tie(r.numero); }
  bool operator==(const LanzarApp&) const = default;
};
struct CambiarConfiguracion {
  base::Bytes32 resumen{};
  static auto fields(auto& r) { return std::tie(r.resumen); }
  bool operator==(const CambiarConfiguracion&) const = default;
};
struct InstalarApp {
  base::Bytes32 resumen{};
  static auto fields(auto& r) { return std::tie(r.resumen); }
  bool operator==(const InstalarApp&) const = default;
};
struct Notar {
  std::string texto;
  static auto fields(auto& r) { return std::tie(r.texto); }
  bool operator==(const Notar&) const = default;
};

}  // namespace asistente

// A tagged value encoded in place; the index is the position in `accion`.
struct AccionPropuesta {
  using LanzarApp = asistente::LanzarApp;
  using CambiarConfiguracion = asistente::CambiarConfiguracion;
  using InstalarApp = asistente::InstalarApp;
  using Notar = asistente::Notar;

  std::variant<LanzarApp, CambiarConfiguracion, InstalarApp, Notar> accion;

  static auto fields(auto& r) { return std::tie(r.accion); }
  bool operator==(const AccionPropuesta&) const = default;
};

namespace asistente {

struct Consulta {
  std::uint64_t numero = 0;
  std::string texto;
  Contexto contexto;
  static auto fields(auto& r) { return std::tie(r.numero, r.texto, r.contexto); }
  bool operator==(const Consulta&) const = default;
};
struct Propuesta {
  std::uint64_t numero = 0;
  AccionPropuesta accion;
  std::string texto;
  float valor = 0;  // any bits, NaN included
  static auto fields(auto& r) { return std::tie(r.numero, r.accion, r.texto, r.valor); }
  bool operator==(const Propuesta&) const = default;
};
struct Error {
  std::uint64_t numero = 0;
  std::string texto;
  static auto fields(auto& r) { return std::tie(r.numero, r.texto); }
  bool operator==(const Error&) const = default;
};

}  // namespace asistente

struct MensajeAsistente {
  using Consulta = asistente::Consulta;
  using Propuesta = asistente::Propuesta;
  using Error = asistente::Error;

  std::variant<Consulta, Propuesta, Error> mensaje;

  static auto fields(auto& r) { return std::tie(r.mensaje); }
  bool operator==(const MensajeAsistente&) const = default;

  // Encoding into memory cannot fail, so there is no error to report.
  Bytes serializar() const;
  // Bytes after the message are ignored.
  static base::Result<MensajeAsistente, DecodeError> deserializar(std::span<const std::uint8_t> b);
};

}  // namespace format::cable
