/*
 * Gives the length error its text, also as fallback after the switch.
 */
#include "format/error_longitud.hpp"

namespace format {

std::string_view to_text(ErrorLongitud e) {
  switch (e) {
    case ErrorLongitud::Excede32Bits:
      return "longitud excede 32 bits";
  }
  return "longitud excede 32 bits";
}

}  // namespace format
