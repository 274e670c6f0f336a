/*
 * Matches dotted names against grant patterns, and checks and identifies the grant body that
 * carries them. `permite` does not call `validar`, so a caller that needs a well-formed body runs
 * both.
 */
#include "format/concesion_tejido.hpp"

#include "format/hash.hpp"
#include "nombres.hpp"

namespace format::concesion_tejido {

bool patron_cubre(std::string_view patron, std::string_view nombre) {
  if (patron == "*") return true;
  if (patron.size() >= 2 && patron.ends_with(".*")) {
    const std::string_view prefijo = patron.substr(0, patron.size() - 2);
    // The size test comes first and keeps the index in range. "a.*" covers "a.b" and "a.b.c", but
    // not "a." or "ab.c".
    return nombre.size() >= patron.size() && nombre[prefijo.size()] == '.' &&
           nombre.starts_with(prefijo);
  }
  return nombre == patron;
}

bool patron_bien_formado(std::string_view patron) {
  if (patron.empty()) return false;
  if (patron == "*") return true;
  if (patron.ends_with(".*")) {
    const std::string_view prefijo = patron.substr(0, patron.size() - 2);
    // One segment only before ".*": "a.*" passes, ".*" and "a.b.*" do not.
    return !prefijo.empty() && prefijo.find_first_of(".*") == std::string_view::npos;
  }
  return patron.find('*') == std::string_view::npos && primer_punto_interior(patron);
}

bool CuerpoConcesion::permite(const base::Bytes32& clave, std::string_view nombre,
                              std::uint64_t momento) const {
  // `hasta` itself is already outside the window.
  return beneficiario == clave && desde <= momento && momento < hasta &&
         patron_cubre(patron, nombre);
}

base::Result<void, ErrorConcesion> CuerpoConcesion::validar() const {
  if (version != 1) return base::Err{ErrorConcesion{VersionDesconocida{version}}};
  if (!(desde < hasta)) return base::Err{ErrorConcesion{VentanaVacia{}}};
  if (!patron_bien_formado(patron)) return base::Err{ErrorConcesion{PatronInvalido{}}};
  return {};
}

base::Result<base::Bytes32, ErrorConcesion> CuerpoConcesion::id() const {
  return cable::hash(encode(*this));
}

}  // namespace format::concesion_tejido
