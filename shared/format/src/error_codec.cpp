/*
 * Maps each codec error to a fixed text through a table indexed by the enumerator's value. The
 * table and the enumeration must therefore change together: a new error needs its text at the same
 * position. The compiler refuses a text too many, but a missing one leaves an empty text at the
 * end and a swapped pair goes unnoticed.
 */
#include "format/error_codec.hpp"

#include <array>

namespace format {

namespace {

// In the order of the enumeration.
constexpr std::array<std::string_view, kNumErroresCodec> kTextos = {
    "canal :: serializacion fallida",
    "canal :: deserializacion fallida",
    "canal :: version de format desconocida",
    "canal :: nombre demasiado largo",
    "canal :: nombre excede el techo",
    "objeto :: serializacion fallida",
    "objeto :: deserializacion fallida",
    "manifiesto :: serializacion fallida",
    "manifiesto :: deserializacion fallida",
    "manifiesto :: version de format desconocida",
    "manifiesto_firmado :: serializacion fallida",
    "manifiesto_firmado :: deserializacion fallida",
    "superbloque :: serializacion fallida",
    "superbloque :: deserializacion fallida",
    "configuracion :: serializacion fallida",
    "configuracion :: deserializacion fallida",
    "configuracion :: version de format desconocida",
    "arbol :: serializacion fallida",
    "arbol :: deserializacion fallida",
    "arbol :: version de format desconocida",
    "conflicto :: serializacion fallida",
    "conflicto :: deserializacion fallida",
    "conflicto :: version de format desconocida",
    "conflicto :: invariante impar violado",
    "celdas :: serializacion fallida",
    "celdas :: deserializacion fallida",
    "cuaderno_firmado :: serializacion fallida",
    "cuaderno_firmado :: deserializacion fallida",
    "overlay_revocacion :: serializacion fallida",
    "overlay_revocacion :: deserializacion fallida",
    "overlay_revocacion :: version de format desconocida",
    "concesion_capacidad :: serializacion fallida",
    "concesion_capacidad :: deserializacion fallida",
    "concesion_agente :: serializacion fallida",
    "concesion_agente :: deserializacion fallida",
    "concesion_unidad :: serializacion fallida",
    "concesion_unidad :: deserializacion fallida",
};

}  // namespace

// No bounds check, so `e` must be a real enumerator. Value 3 gives "canal :: nombre demasiado
// largo". The view points at a literal and stays valid for the whole run.
std::string_view to_text(ErrorCodec e) { return kTextos[static_cast<std::size_t>(e)]; }

}  // namespace format
