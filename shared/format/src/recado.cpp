/*
 * Checks a message body and derives its id from its encoding; `id` does not validate first.
 */
#include "format/recado.hpp"

#include "format/hash.hpp"
#include "nombres.hpp"

namespace format::recado {

base::Result<void, ErrorRecado> CuerpoRecado::validar() const {
  if (version != 1) return base::Err{ErrorRecado{VersionDesconocida{version}}};
  if (numero == 0) return base::Err{ErrorRecado{NumeroCero{}}};
  // "a.b" passes; "ab", ".b" and "a." do not.
  if (!primer_punto_interior(operacion)) return base::Err{ErrorRecado{OperacionInvalida{}}};
  return {};
}

base::Result<base::Bytes32, ErrorRecado> CuerpoRecado::id() const {
  return cable::hash(encode(*this));
}

}  // namespace format::recado
