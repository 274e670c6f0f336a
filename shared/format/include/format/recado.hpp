#pragma once
// Errands: a signed request to a destination naming a dotted operation,
// with a payload. This library checks the content only; it neither makes
// nor checks `firma` and delivers nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "format/cuerpo_firmado.hpp"

namespace format::recado {

// The alternatives of `Destino`, outside it so that they are complete, with
// their defaults, where the variant needs them.
namespace destino {

struct Identidad {
  base::Bytes32 clave{};
  static auto fields(auto& r) { return std::tie(r.clave); }
  bool operator==(const Identidad&) const = default;
};
struct Nombre {
  std::string texto;
  static auto fields(auto& r) { return std::tie(r.texto); }
  bool operator==(const Nombre&) const = default;
};
struct Libre {
  bool operator==(const Libre&) const = default;
};

}  // namespace destino

// A tagged value encoded in place: 00 and 32 bytes, 01 and a text, or 02.
// Any other index does not decode.
struct Destino {
  using Identidad = destino::Identidad;
  using Nombre = destino::Nombre;
  using Libre = destino::Libre;

  std::variant<Identidad, Nombre, Libre> valor;

  static auto fields(auto& r) { return std::tie(r.valor); }
  bool operator==(const Destino&) const = default;
};

// The tagged error; its index is its one-byte code.
using format::VersionDesconocida;
struct NumeroCero {
  bool operator==(const NumeroCero&) const = default;
};
struct OperacionInvalida {
  bool operator==(const OperacionInvalida&) const = default;
};
using format::Codificacion;
using ErrorRecado = std::variant<VersionDesconocida, NumeroCero, OperacionInvalida, Codificacion>;

struct CuerpoRecado {
  using Error = ErrorRecado;

  std::uint8_t version = 1;  // one raw byte; accepted: 1
  base::Bytes32 resumen{};
  Destino destino;
  std::string operacion;     // a dotted name
  Bytes carga;               // not interpreted
  std::uint32_t numero = 0;  // never 0 on reading
  std::optional<base::Bytes32> resumen_a;
  std::optional<base::Bytes32> resumen_b;

  static auto fields(auto& r) {
    return std::tie(r.version, r.resumen, r.destino, r.operacion, r.carga, r.numero, r.resumen_a,
                    r.resumen_b);
  }
  bool operator==(const CuerpoRecado&) const = default;

  // The version, then `numero`, then the operation (only its first dot is
  // looked at: it must be at neither end); the first failure.
  base::Result<void, ErrorRecado> validar() const;

  // The digest of the body's encoding.
  base::Result<base::Bytes32, ErrorRecado> id() const;
};

using Recado = CuerpoFirmado<CuerpoRecado>;

// Declared for the programs that name them; no layout is fixed for either,
// so they have no fields and no codec, and nothing here builds them.
struct RecadoEnCola {};
struct Estado {};

}  // namespace format::recado
