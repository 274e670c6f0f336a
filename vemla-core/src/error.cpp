/*
 * Maps each error to a fixed Spanish text; a value outside the enumeration falls through the
 * switch and gets the invalid-signature text.
 */
#include "vemla_core/error.hpp"

namespace vemla_core {

std::string_view to_text(VemlaError e) {
  switch (e) {
    case VemlaError::InvalidPublicKey: return "clave pública ed25519 inválida";
    case VemlaError::InvalidSignature: return "firma inválida: no corresponde al mensaje y la clave";
    case VemlaError::AttesterMismatch:
      return "el atestador declarado no corresponde a su clave pública";
  }
  return "firma inválida: no corresponde al mensaje y la clave";
}

}  // namespace vemla_core
