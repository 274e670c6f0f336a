// The codec errors' fixed texts, byte for byte: peers and logs compare them.

#include <gtest/gtest.h>

#include <set>

#include "format/error_codec.hpp"

namespace {

using format::ErrorCodec;

// Compares what `format::to_text` returns for each codec error with a table of literal texts. The
// table's size is tied to the library's error count at compile time, and a set filled during the
// loop rejects repeated rows, so the two checks together stop an error from being left out.
TEST(ErrorCodec, EveryTextByteForByte) {
  // Each text is the record's name, ` :: ` and the reason. All of them are plain ASCII:
  // `serializacion` is written without an accent, and adding one would change the bytes, since the
  // accented letter takes two in UTF-8. A new error needs a row here.
  const std::pair<ErrorCodec, std::string_view> tabla[] = {
      {ErrorCodec::CanalSerializacion, "canal :: serializacion fallida"},
      {ErrorCodec::CanalDeserializacion, "canal :: deserializacion fallida"},
      {ErrorCodec::CanalVersion, "canal :: version de format desconocida"},
      {ErrorCodec::CanalNombreDemasiadoLargo, "canal :: nombre demasiado largo"},
      {ErrorCodec::CanalNombreExcedeTecho, "canal :: nombre excede el techo"},
      {ErrorCodec::ObjetoSerializacion, "objeto :: serializacion fallida"},
      {ErrorCodec::ObjetoDeserializacion, "objeto :: deserializacion fallida"},
      {ErrorCodec::ManifiestoSerializacion, "manifiesto :: serializacion fallida"},
      {ErrorCodec::ManifiestoDeserializacion, "manifiesto :: deserializacion fallida"},
      {ErrorCodec::ManifiestoVersion, "manifiesto :: version de format desconocida"},
      {ErrorCodec::ManifiestoFirmadoSerializacion, "manifiesto_firmado :: serializacion fallida"},
      {ErrorCodec::ManifiestoFirmadoDeserializacion, "manifiesto_firmado :: deserializacion fallida"},
      {ErrorCodec::SuperBloqueSerializacion, "superbloque :: serializacion fallida"},
      {ErrorCodec::SuperBloqueDeserializacion, "superbloque :: deserializacion fallida"},
      {ErrorCodec::ConfiguracionSerializacion, "configuracion :: serializacion fallida"},
      {ErrorCodec::ConfiguracionDeserializacion, "configuracion :: deserializacion fallida"},
      {ErrorCodec::ConfiguracionVersion, "configuracion :: version de format desconocida"},
      {ErrorCodec::ArbolSerializacion, "arbol :: serializacion fallida"},
      {ErrorCodec::ArbolDeserializacion, "arbol :: deserializacion fallida"},
      {ErrorCodec::ArbolVersion, "arbol :: version de format desconocida"},
      {ErrorCodec::ConflictoSerializacion, "conflicto :: serializacion fallida"},
      {ErrorCodec::ConflictoDeserializacion, "conflicto :: deserializacion fallida"},
      {ErrorCodec::ConflictoVersion, "conflicto :: version de format desconocida"},
      {ErrorCodec::ConflictoInvarianteImpar, "conflicto :: invariante impar violado"},
      {ErrorCodec::CeldasSerializacion, "celdas :: serializacion fallida"},
      {ErrorCodec::CeldasDeserializacion, "celdas :: deserializacion fallida"},
      {ErrorCodec::CuadernoFirmadoSerializacion, "cuaderno_firmado :: serializacion fallida"},
      {ErrorCodec::CuadernoFirmadoDeserializacion, "cuaderno_firmado :: deserializacion fallida"},
      {ErrorCodec::OverlayRevocacionSerializacion, "overlay_revocacion :: serializacion fallida"},
      {ErrorCodec::OverlayRevocacionDeserializacion, "overlay_revocacion :: deserializacion fallida"},
      {ErrorCodec::OverlayRevocacionVersion, "overlay_revocacion :: version de format desconocida"},
      {ErrorCodec::ConcesionCapacidadSerializacion, "concesion_capacidad :: serializacion fallida"},
      {ErrorCodec::ConcesionCapacidadDeserializacion,
       "concesion_capacidad :: deserializacion fallida"},
      {ErrorCodec::ConcesionAgenteSerializacion, "concesion_agente :: serializacion fallida"},
      {ErrorCodec::ConcesionAgenteDeserializacion, "concesion_agente :: deserializacion fallida"},
      {ErrorCodec::ConcesionUnidadSerializacion, "concesion_unidad :: serializacion fallida"},
      {ErrorCodec::ConcesionUnidadDeserializacion, "concesion_unidad :: deserializacion fallida"},
  };
  // Fails the build, not the run, when the table and the error count drift apart. A matching count
  // alone proves little: one error listed twice could hide another that is missing.
  static_assert(std::size(tabla) == format::kNumErroresCodec, "every error has a row");
  // Collects the errors already met, to close that gap. With as many rows as errors and no row
  // repeated, each error has its own row.
  std::set<ErrorCodec> vistos;
  for (auto [error, texto] : tabla) {
    // The comparison is by content, since `texto` is a string_view, so a changed space or letter
    // fails.
    EXPECT_EQ(format::to_text(error), texto);
    // `insert` gives false in `second` when the error was already in the set; the row's text is
    // printed to show which one is repeated.
    EXPECT_TRUE(vistos.insert(error).second) << texto;
  }
}

}  // namespace
