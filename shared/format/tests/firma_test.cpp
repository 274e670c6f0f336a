// The signature records: their fixed sizes, the overlay's bytes, and raw
// fields carried unchanged.

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "casos.hpp"
#include "format/firma.hpp"

namespace {

using format::Bytes;
using format::ErrorCodec;
using format::firma::ConcesionCapacidad;
using format::firma::CuadernoFirmado;
using format::firma::OverlayRevocacion;
using format::firma::RevocacionFirmada;

// Pins the serialized form of the signed notebook, the revocation overlay and the capability
// grant. The notebook is cut short and lengthened to show how its reader treats wrong sizes, the
// overlay is compared with hex built field by field, and the grant with a single golden.
TEST(CuadernoFirmado, AlwaysExactly128Bytes) {
  const Bytes b = *casos::CuadernoFirmado::muestra().serializar();
  // Two 32-byte digests and a 64-byte signature make 128.
  ASSERT_EQ(b.size(), 128u);
  EXPECT_EQ(CuadernoFirmado::deserializar(std::span(b).first(127)).error(),
            ErrorCodec::CuadernoFirmadoDeserializacion);
  // An extra byte at the end is accepted and dropped: 129 bytes are read, and writing the value
  // again gives the first 128.
  Bytes largo = b;
  largo.push_back(0xEE);
  auto leido = CuadernoFirmado::deserializar(largo);
  ASSERT_TRUE(leido.ok());
  EXPECT_EQ(*leido->serializar(), b);
}

TEST(OverlayRevocacion, EmptyIsTwoBytes) {
  // A default overlay has version 1 and no revocations: 01, then the count 00.
  const Bytes b = *OverlayRevocacion{}.serializar();
  EXPECT_EQ(b, (Bytes{0x01, 0x00}));
  EXPECT_EQ(*OverlayRevocacion::deserializar(b), OverlayRevocacion{});
}

TEST(OverlayRevocacion, ARevocationIsItsFieldsInPlace) {
  struct Caso {
    const char* nombre;
    RevocacionFirmada revocacion;
    std::string hex;  // after the overlay's 01 01
  };
  const std::string clave = base::to_hex(casos::b32(0xC0));
  // `motivo` is one raw byte, so 255 is ff, where a varint would need ff 01. An absent `hasta` is
  // 00, while an end of 0 is 01 00.
  const Caso casos[] = {
      {"no end and no signatures: 32 + 1 + varint + 1 + 1 bytes",
       {.clave = casos::b32(0xC0), .motivo = 255, .momento = 300, .hasta = std::nullopt, .firmas = {}},
       clave + "ff" "ac02" "00" "00"},
      {"an end of 0 is present",
       {.clave = casos::b32(0xC0), .motivo = 0, .momento = 0, .hasta = 0, .firmas = {}},
       clave + "00" "00" "0100" "00"},
      {"one signature",
       {.clave = casos::b32(0xC0), .motivo = 7, .momento = 1, .hasta = std::nullopt,
        .firmas = {{casos::b32(1), casos::b64(2)}}},
       clave + "07" "01" "00" "01" + base::to_hex(casos::b32(1)) + base::to_hex(casos::b64(2))},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const OverlayRevocacion o{.version = 1, .revocaciones = {c.revocacion}};
    const Bytes b = *o.serializar();
    EXPECT_EQ(base::to_hex(b), "0101" + c.hex);
    EXPECT_EQ(*OverlayRevocacion::deserializar(b), o);
  }
}

TEST(ConcesionCapacidad, CapabilitiesAreAVarint) {
  // The sample's capabilities read ac 02, the varint for 300, between the two digests.
  const Bytes b = *casos::ConcesionCapacidad::muestra().serializar();
  EXPECT_EQ(base::to_hex(b), base::to_hex(casos::b32(1)) + "ac02" + base::to_hex(casos::b32(2)) +
                                 base::to_hex(casos::b64(3)));
}

}  // namespace
