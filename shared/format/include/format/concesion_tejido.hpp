#pragma once
// Fabric grants: a signed record allowing one key the operations whose
// names a pattern covers, during a window. The grant names no issuer and
// this library checks no signature: a caller verifies `firma` against the
// issuer it trusts before it believes `permite`.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "format/cuerpo_firmado.hpp"

namespace format::concesion_tejido {

// The tagged error; its index is its one-byte code.
using format::VersionDesconocida;
struct VentanaVacia {
  bool operator==(const VentanaVacia&) const = default;
};
struct PatronInvalido {
  bool operator==(const PatronInvalido&) const = default;
};
using format::Codificacion;
using ErrorConcesion = std::variant<VersionDesconocida, VentanaVacia, PatronInvalido, Codificacion>;

// "*" covers every name; "p.*" every name starting with p and a dot and at
// least one more byte; anything else only the name equal to it.
bool patron_cubre(std::string_view patron, std::string_view nombre);

// "*"; a prefix without dots or stars followed by ".*"; or an exact name
// without stars whose first dot is at neither end.
bool patron_bien_formado(std::string_view patron);

struct CuerpoConcesion {
  using Error = ErrorConcesion;

  std::uint8_t version = 1;  // one raw byte; accepted: 1
  base::Bytes32 beneficiario{};
  std::string patron;
  std::uint64_t desde = 0;  // inclusive
  std::uint64_t hasta = 0;  // exclusive
  base::Bytes32 resumen{};

  static auto fields(auto& r) {
    return std::tie(r.version, r.beneficiario, r.patron, r.desde, r.hasta, r.resumen);
  }
  bool operator==(const CuerpoConcesion&) const = default;

  // Content only: the key, the window and the pattern, applied literally;
  // neither the version nor the pattern's form is checked.
  bool permite(const base::Bytes32& clave, std::string_view nombre, std::uint64_t momento) const;

  // The version, then the window, then the pattern; the first failure.
  base::Result<void, ErrorConcesion> validar() const;

  // The digest of the body's encoding.
  base::Result<base::Bytes32, ErrorConcesion> id() const;
};

using ConcesionTejido = CuerpoFirmado<CuerpoConcesion>;

}  // namespace format::concesion_tejido
