// The assistant messages: round trips compared as bytes (a NaN value is not
// equal to itself), and the decode errors with their kinds.

#include <gtest/gtest.h>

#include <limits>

#include "base/hex.hpp"
#include "casos.hpp"
#include "format/mensaje_asistente.hpp"

namespace {

using format::DecodeError;
using format::cable::AccionPropuesta;
using format::cable::MensajeAsistente;
using Bytes = std::vector<std::uint8_t>;

using casos::b32;

TEST(MensajeAsistente, RoundTripsAsBytes) {
  const MensajeAsistente mensajes[] = {
      {MensajeAsistente::Consulta{1, "¿dónde?", {{"a", ""}, b32(1), std::nullopt}}},
      {MensajeAsistente::Propuesta{2, {AccionPropuesta::LanzarApp{300}}, "lanzar",
                                   std::numeric_limits<float>::quiet_NaN()}},
      {MensajeAsistente::Propuesta{3, {AccionPropuesta::CambiarConfiguracion{b32(2)}}, "", -0.0f}},
      {MensajeAsistente::Propuesta{4, {AccionPropuesta::InstalarApp{b32(3)}}, "x", 1.5f}},
      {MensajeAsistente::Propuesta{5, {AccionPropuesta::Notar{"nota"}}, "y", 0}},
      {MensajeAsistente::Error{6, "fallo"}},
  };
  for (const auto& m : mensajes) {
    const Bytes b = m.serializar();
    auto leido = MensajeAsistente::deserializar(b);
    ASSERT_TRUE(leido.ok()) << base::to_hex(b);
    EXPECT_EQ(leido->serializar(), b);
    EXPECT_EQ(leido->mensaje.index(), m.mensaje.index());
  }
}

// Spells out the layout: message index 01, number 01, action index 03 with a one-byte text "n" (01
// 6e), the text "t" (01 74), then 1.0f, 0x3F800000, as little-endian bytes. The error shows that a
// zero number and an empty text take one zero byte each.
TEST(MensajeAsistente, Golden) {
  const MensajeAsistente m{MensajeAsistente::Propuesta{1, {AccionPropuesta::Notar{"n"}}, "t", 1.0f}};
  EXPECT_EQ(base::to_hex(m.serializar()), "01" "01" "03016e" "0174" "0000803f");
  const MensajeAsistente e{MensajeAsistente::Error{0, ""}};
  EXPECT_EQ(base::to_hex(e.serializar()), "020000");
}

TEST(MensajeAsistente, DecodeErrorsKeepTheirKind) {
  // LanzarApp{1} and an empty text put the float in the last four bytes, so dropping one byte
  // below cuts inside it.
  const Bytes propuesta =
      MensajeAsistente{MensajeAsistente::Propuesta{1, {AccionPropuesta::LanzarApp{1}}, "", 2.0f}}
          .serializar();
  struct Caso {
    const char* nombre;
    Bytes bytes;
    DecodeError error;
  };
  // Each input has one thing wrong. Zeros follow the unknown indices, so input running out is not
  // what stops the reader, and the last byte 0xFF is inside its announced length of 1 but is not
  // UTF-8.
  const Caso casos[] = {
      {"message index 3", {0x03, 0x00, 0x00}, DecodeError::InvalidValue},
      {"action index 4", {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       DecodeError::InvalidValue},
      {"cut inside valor", Bytes(propuesta.begin(), propuesta.end() - 1), DecodeError::EndOfInput},
      {"text not UTF-8", {0x02, 0x00, 0x01, 0xFF}, DecodeError::InvalidText},
      {"empty", {}, DecodeError::EndOfInput},
  };
  for (const auto& c : casos) {
    auto r = MensajeAsistente::deserializar(c.bytes);
    ASSERT_FALSE(r.ok()) << c.nombre;
    EXPECT_EQ(r.error(), c.error) << c.nombre;
  }
}

}  // namespace
