/*
 * Gives each decoding error its fixed Spanish text; a value outside the enumeration gets the text
 * of `InvalidValue` from the return after the switch.
 */
#include "format/decode_error.hpp"

namespace format {

std::string_view to_text(DecodeError e) {
  switch (e) {
    case DecodeError::EndOfInput: return "fin de la entrada";
    case DecodeError::MalformedVarint: return "varint mal formado";
    case DecodeError::InvalidBool: return "booleano inválido";
    case DecodeError::InvalidText: return "texto inválido";
    case DecodeError::InvalidOptionalTag: return "etiqueta de opcional inválida";
    case DecodeError::InvalidValue: return "valor inválido";
  }
  return "valor inválido";
}

}  // namespace format
