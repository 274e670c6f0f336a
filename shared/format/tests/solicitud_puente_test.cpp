// The bridge request and response: their bytes, the readers' refusals, and
// writers that never write past their buffer.

#include <gtest/gtest.h>

#include <string>

#include "base/hex.hpp"
#include "format/solicitud_puente.hpp"

namespace {

using format::cable::RespuestaPuente;
using format::cable::SolicitudPuente;
using Bytes = std::vector<std::uint8_t>;

// Bad hex is reported here and yields empty bytes, so a mistyped case fails the test even where
// the reader's refusal is the expected result.
Bytes unhex(std::string_view h) {
  auto s = base::hex_bytes(h);
  EXPECT_TRUE(s.has_value()) << h;
  return s ? Bytes(s->begin(), s->end()) : Bytes{};
}

TEST(SolicitudPuente, WrittenAndReadBack) {
  const Bytes cuerpo = {0x00, 0xFF};
  struct Caso {
    const char* nombre;
    SolicitudPuente s;
    std::string hex;
  };
  // Lengths are two bytes, high byte first, and count bytes, not characters: "ñ" is `0002` then
  // `c3b1`. The body has no length of its own and runs to the end, giving 1 + 4 + 4 + 2 = 11 bytes
  // in the second case.
  const Caso casos[] = {
      {"empty", {1, "", "", {}}, "0100000000"},
      {"texts and body", {5, "ab", "ñ", cuerpo}, "05" "00026162" "0002c3b1" "00ff"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Bytes b(64);
    auto n = format::cable::escribir_solicitud_puente(b, c.s);
    ASSERT_TRUE(n.ok());
    // The unused tail must go before reading, or its zeros would be taken as part of the body.
    b.resize(*n);
    EXPECT_EQ(base::to_hex(b), c.hex);
    auto leida = format::cable::leer_solicitud_puente(b);
    ASSERT_TRUE(leida);
    EXPECT_EQ(leida->metodo, c.s.metodo);
    EXPECT_EQ(leida->texto_a, c.s.texto_a);
    EXPECT_EQ(leida->texto_b, c.s.texto_b);
    EXPECT_TRUE(std::ranges::equal(leida->cuerpo, c.s.cuerpo));
    // The result borrows from the given bytes.
    EXPECT_EQ(leida->cuerpo.data(), b.data() + b.size() - c.s.cuerpo.size());
  }
}

TEST(SolicitudPuente, ReaderRefusals) {
  // Each input breaks one rule. In `01000561620000` the first length claims 5 bytes but only 4
  // follow; in `0100000001c3` the length fits, but `c3` opens a two-byte character that never
  // ends.
  const std::pair<const char*, std::string> casos[] = {
      {"metodo 0", "0000000000"},
      {"metodo 6", "0600000000"},
      {"four bytes", "01000000"},
      {"first length past the end", "01000561620000"},
      {"second length past the end", "010000000261"},
      {"first text not UTF-8", "010001ff0000"},
      {"second text not UTF-8", "0100000001c3"},
  };
  for (const auto& [nombre, hex] : casos) {
    EXPECT_FALSE(format::cable::leer_solicitud_puente(unhex(hex))) << nombre;
  }
}

TEST(SolicitudPuente, WriterFailures) {
  const std::string largo(65536, 'a');
  const std::string justo(65535, 'a');
  // Larger than any request built here, so the failures below come from the 16-bit length and not
  // from lack of room.
  Bytes grande(70000);
  // The writer copies any `metodo`; only the reader judges it.
  EXPECT_EQ(*format::cable::escribir_solicitud_puente(grande, {0, "", "", {}}), 5u);
  // Zero marks a text that no buffer could hold, as opposed to a short buffer, which reports the
  // size to retry with.
  EXPECT_EQ(format::cable::escribir_solicitud_puente(grande, {1, largo, "", {}}).error().necesarios,
            0u);
  EXPECT_EQ(format::cable::escribir_solicitud_puente(grande, {1, "", largo, {}}).error().necesarios,
            0u);
  // The longest text that fits: 1 + 2 + 65535 + 2 = 65540 bytes.
  EXPECT_EQ(*format::cable::escribir_solicitud_puente(grande, {1, justo, "", {}}), 65540u);

  // A short buffer: the size needed, and no byte written inside or around.
  const Bytes cuerpo(3, 0x11);
  // The 9 writable bytes sit between two 32-byte guards. The request needs 1 + 2 + 2 + 2 + 3 = 10,
  // one more than there is.
  Bytes lienzo(32 + 9 + 32, 0xEE);
  std::span<std::uint8_t> salida(lienzo.data() + 32, 9);
  auto r = format::cable::escribir_solicitud_puente(salida, {2, "ab", "", cuerpo});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().necesarios, 10u);
  EXPECT_EQ(lienzo, Bytes(lienzo.size(), 0xEE));
}

TEST(RespuestaPuente, WrittenReadAndRefused) {
  const Bytes cuerpo = {0x7F};
  Bytes b(16);
  auto n = format::cable::escribir_respuesta_puente(b, {0x0102, "ok", cuerpo});
  ASSERT_TRUE(n.ok());
  b.resize(*n);
  // The code is two bytes, high byte first, followed by one length-prefixed text and the
  // unprefixed body.
  EXPECT_EQ(base::to_hex(b), "0102" "00026f6b" "7f");
  auto leida = format::cable::leer_respuesta_puente(b);
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->codigo, 0x0102);
  EXPECT_EQ(leida->texto, "ok");
  EXPECT_TRUE(std::ranges::equal(leida->cuerpo, cuerpo));

  const std::pair<const char*, std::string> malas[] = {
      {"three bytes", "000000"},
      {"length past the end", "0000000361"},
      {"text not UTF-8", "00000001ff"},
  };
  for (const auto& [nombre, hex] : malas) {
    EXPECT_FALSE(format::cable::leer_respuesta_puente(unhex(hex))) << nombre;
  }
  // Four zero bytes are the shortest response; code 0 is accepted, unlike `metodo` 0 in a request.
  EXPECT_TRUE(format::cable::leer_respuesta_puente(unhex("00000000")));

  Bytes grande(70000);
  EXPECT_EQ(format::cable::escribir_respuesta_puente(grande, {0, std::string(65536, 'a'), {}})
                .error()
                .necesarios,
            0u);
  // One byte short again: 2 + 2 + 2 + 1 = 7 are needed and 6 given.
  Bytes lienzo(32 + 6 + 32, 0xEE);
  auto r = format::cable::escribir_respuesta_puente(std::span(lienzo.data() + 32, 6),
                                                    {1, "ok", cuerpo});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().necesarios, 7u);
  EXPECT_EQ(lienzo, Bytes(lienzo.size(), 0xEE));
}

}  // namespace
