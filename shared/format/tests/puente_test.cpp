// The wire and bridge framing: header bytes, splitting, and the reassembler
// driven through scenarios of datagrams, with its state after each one.

#include <gtest/gtest.h>

#include <numeric>

#include "base/hex.hpp"
#include "format/puente.hpp"

namespace {

using format::cable::Absorcion;
using format::cable::ArmadorPuente;
using format::cable::Completo;
using format::cable::Desborde;
using format::cable::Descartado;
using format::cable::Pendiente;
using Bytes = std::vector<std::uint8_t>;

// Both headers are big-endian, unlike the signed messages: two letters, a 16-bit kind and a 64-bit
// id, and for PR also a 16-bit index and total. The 0xEE filling shows which bytes were written.
TEST(Cabeceras, AsAndPrBytesAndNothingWrittenWhenShort) {
  Bytes b(12, 0xEE);
  auto r = format::cable::escribir_cabecera_cable(b, 7, 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 12u);
  EXPECT_EQ(base::to_hex(b), "415300070000000000000001");

  // One byte longer than the header, so the trailing ee shows that the writer stops after 16 bytes
  // even when there is more room.
  Bytes p(17, 0xEE);
  ASSERT_EQ(*format::cable::escribir_cabecera_puente(p, 0xFF, 0x0102030405060708, 0x0A0B, 64), 16u);
  EXPECT_EQ(base::to_hex(p), "505200ff0102030405060708" "0a0b0040" "ee");

  Bytes corto(11, 0xEE);
  auto c = format::cable::escribir_cabecera_cable(corto, 7, 1);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().necesarios, 12u);
  Bytes corto_p(15, 0xEE);
  EXPECT_EQ(format::cable::escribir_cabecera_puente(corto_p, 1, 1, 0, 1).error().necesarios, 16u);
  // A short buffer must be refused before the first write, not after a partial header, so all the
  // filling is still there.
  EXPECT_EQ(corto, Bytes(11, 0xEE));
  EXPECT_EQ(corto_p, Bytes(15, 0xEE));
}

// The i / 251 term breaks the 256-byte period that i * 7 alone would have: byte 0 is 0 but byte
// 256 is 1792 + 1, stored as 1. Pieces put back in the wrong place are then more likely to show as
// a difference.
Bytes patron(std::size_t n) {
  Bytes d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return d;
}

// A datagram holds up to 1400 payload bytes after a 16-byte header, so 1401 bytes make one of 1416
// and one of 17. An empty message still gives one datagram, the header alone. The limit is 64
// datagrams: 64 * 1400 = 89600 bytes fit, and one byte more gives no result.
TEST(TrocearPuente, DatagramSizesAndHeaders) {
  struct Caso {
    std::size_t longitud;
    std::optional<std::vector<std::size_t>> tamanos;  // none: no result
  };
  std::vector<std::size_t> sesenta_y_cuatro(64, 1416);
  const Caso casos[] = {
      {0, std::vector<std::size_t>{16}},
      {1400, std::vector<std::size_t>{1416}},
      {1401, std::vector<std::size_t>{1416, 17}},
      {89600, sesenta_y_cuatro},
      {89601, std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.longitud);
    const Bytes datos = patron(c.longitud);
    auto ds = format::cable::trocear_puente(2, 0xABCD, datos);
    ASSERT_EQ(ds.has_value(), c.tamanos.has_value());
    if (!ds) continue;
    ASSERT_EQ(ds->size(), c.tamanos->size());
    Bytes juntos;
    for (std::size_t i = 0; i < ds->size(); ++i) {
      const Bytes& d = (*ds)[i];
      EXPECT_EQ(d.size(), (*c.tamanos)[i]);
      Bytes cabecera(16);
      (void)format::cable::escribir_cabecera_puente(cabecera, 2, 0xABCD,
                                                    static_cast<std::uint16_t>(i),
                                                    static_cast<std::uint16_t>(ds->size()));
      EXPECT_TRUE(std::equal(cabecera.begin(), cabecera.end(), d.begin())) << "datagram " << i;
      // Strips the 16 header bytes and joins the payloads in order; the join must equal the input,
      // so nothing is lost or repeated at the cuts.
      juntos.insert(juntos.end(), d.begin() + 16, d.end());
    }
    EXPECT_EQ(juntos, datos);
  }
}

// One datagram: a header and `carga` payload bytes of value `relleno`.
Bytes dg(std::uint8_t tipo, std::uint64_t id, std::uint16_t indice, std::uint16_t total,
         std::size_t carga, std::uint8_t relleno = 0x5A) {
  // The filling goes in first and the header then overwrites the first 16 bytes, leaving `relleno`
  // in the payload only.
  Bytes d(16 + carga, relleno);
  (void)format::cable::escribir_cabecera_puente(d, tipo, id, indice, total);
  return d;
}

// `d` with byte `i` set to `b`: headers no writer makes.
Bytes con_byte(Bytes d, std::size_t i, std::uint8_t b) {
  d[i] = b;
  return d;
}

// One datagram fed to the reassembler, the result it must give, and whether an assembly is still
// in progress afterwards.
struct Paso {
  Bytes datagrama;
  Absorcion esperado;
  bool activo;
};

// `capacidad` is the size of the output handed to the reassembler, without the guard bytes. The
// steps share one reassembler, so each depends on those before it.
struct Escenario {
  const char* nombre;
  std::size_t capacidad;
  std::vector<Paso> pasos;
};

// Completo carries kind, id and total length: 1400 + 1400 + 10 is 2810, which is why an output of
// 2809 takes two datagrams and overflows on the third. Indices must arrive as 0, 1, 2 and so on; a
// gap or repeat ends the assembly, while index 0 may start a new one at any time. Bad magic, short
// input and unknown kinds are refused earlier and leave the assembly alone, but a bad total ends
// it.
TEST(ArmadorPuente, Scenarios) {
  const Escenario escenarios[] = {
      {"in order",
       4000,
       {{dg(1, 9, 0, 3, 1400, 1), Pendiente{}, true},
        {dg(1, 9, 1, 3, 1400, 2), Pendiente{}, true},
        {dg(1, 9, 2, 3, 10, 3), Completo{1, 9, 2810}, false}}},
      {"a new index 0 restarts on the new message",
       4000,
       {{dg(1, 9, 0, 3, 1400), Pendiente{}, true},
        {dg(1, 9, 1, 3, 1400), Pendiente{}, true},
        {dg(3, 10, 0, 2, 5), Pendiente{}, true},
        {dg(3, 10, 1, 2, 5), Completo{3, 10, 10}, false}}},
      {"kinds outside 1 to 3 keep the assembly, a total of 65 ends it",
       4000,
       {{dg(1, 9, 0, 3, 100), Pendiente{}, true},
        {dg(4, 9, 1, 3, 100), Descartado{}, true},
        {dg(0, 9, 1, 3, 100), Descartado{}, true},
        {con_byte(dg(1, 9, 1, 3, 100), 2, 0x01), Descartado{}, true},  // kind 0x0101
        {dg(1, 9, 1, 3, 100), Pendiente{}, true},
        {dg(1, 9, 2, 65, 100), Descartado{}, false},
        {dg(1, 9, 2, 3, 100), Descartado{}, false}}},
      {"a total of 0 ends it",
       4000,
       {{dg(2, 9, 0, 2, 1), Pendiente{}, true}, {dg(2, 9, 1, 0, 1), Descartado{}, false}}},
      {"short, or not PR, leaves it be",
       4000,
       {{dg(1, 9, 0, 2, 1), Pendiente{}, true},
        {Bytes(15, 0), Descartado{}, true},
        {Bytes{'P', 'Q', 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 1, 0, 2}, Descartado{}, true},
        {con_byte(dg(1, 9, 1, 2, 1), 0, 'Q'), Descartado{}, true},
        {dg(1, 9, 1, 2, 1), Completo{1, 9, 2}, false}}},
      {"a skipped datagram, then the late one",
       4000,
       {{dg(1, 9, 0, 3, 10), Pendiente{}, true},
        {dg(1, 9, 2, 3, 10), Descartado{}, false},
        {dg(1, 9, 1, 3, 10), Descartado{}, false}}},
      {"a repeated datagram ends it",
       4000,
       {{dg(1, 9, 0, 3, 10), Pendiente{}, true},
        {dg(1, 9, 1, 3, 10), Pendiente{}, true},
        {dg(1, 9, 1, 3, 10), Descartado{}, false}}},
      {"another id or kind ends it",
       4000,
       {{dg(1, 9, 0, 3, 10), Pendiente{}, true},
        {dg(1, 8, 1, 3, 10), Descartado{}, false},
        {dg(1, 9, 0, 3, 10), Pendiente{}, true},
        {dg(2, 9, 1, 3, 10), Descartado{}, false}}},
      {"an output one byte short overflows at the last datagram",
       2809,
       {{dg(1, 9, 0, 3, 1400), Pendiente{}, true},
        {dg(1, 9, 1, 3, 1400), Pendiente{}, true},
        {dg(1, 9, 2, 3, 10), Desborde{}, false}}},
      {"payloads over 1400 bytes and of 0 bytes are taken",
       4000,
       {{dg(1, 9, 0, 3, 1500), Pendiente{}, true},
        {dg(1, 9, 1, 3, 0), Pendiente{}, true},
        {dg(1, 9, 2, 3, 2000), Completo{1, 9, 3500}, false}}},
      {"a datagram past index 0 with nothing in progress",
       4000,
       {{dg(1, 9, 1, 3, 10), Descartado{}, false}}},
  };
  for (const auto& e : escenarios) {
    SCOPED_TRACE(e.nombre);
    ArmadorPuente armador;
    // Guard bytes on both sides of the output.
    Bytes buffer(e.capacidad + 64, 0xEE);
    // The output starts 32 bytes into the buffer and leaves 32 after it, so a write just outside
    // the span lands on guard bytes that are counted at the end.
    std::span<std::uint8_t> salida(buffer.data() + 32, e.capacidad);
    for (std::size_t i = 0; i < e.pasos.size(); ++i) {
      SCOPED_TRACE("datagram " + std::to_string(i));
      // A copy taken before the call, needed to tell afterwards what a refused datagram changed.
      const ArmadorPuente antes = armador;
      EXPECT_EQ(armador.absorber(e.pasos[i].datagrama, salida), e.pasos[i].esperado);
      EXPECT_EQ(armador.activo, e.pasos[i].activo);
      if (std::holds_alternative<Descartado>(e.pasos[i].esperado)) {
        // A refused datagram changes nothing, except that it may end the
        // assembly in progress.
        ArmadorPuente esperado = antes;
        esperado.activo = e.pasos[i].activo;
        EXPECT_EQ(armador, esperado) << "the state changed";
      }
    }
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 32, 0xEE), 32);
    EXPECT_EQ(std::count(buffer.end() - 32, buffer.end(), 0xEE), 32);
  }
}

// 5000 bytes make four datagrams, three of 1400 and one of 800, so three calls stay pending and
// the fourth completes. For 0 and 1 bytes the loop body never runs, and the only datagram is both
// first and last.
TEST(ArmadorPuente, ASplitMessageComesBackWhole) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1400}, std::size_t{5000},
                        format::cable::kMensajeMaximo}) {
    SCOPED_TRACE(n);
    const Bytes datos = patron(n);
    auto ds = format::cable::trocear_puente(3, 77, datos);
    ASSERT_TRUE(ds);
    ArmadorPuente armador;
    Bytes salida(format::cable::kMensajeMaximo);
    for (std::size_t i = 0; i + 1 < ds->size(); ++i) {
      EXPECT_EQ(armador.absorber((*ds)[i], salida), Absorcion{Pendiente{}});
    }
    EXPECT_EQ(armador.absorber(ds->back(), salida), Absorcion(Completo{3, 77, n}));
    EXPECT_TRUE(std::equal(datos.begin(), datos.end(), salida.begin()));
  }
}

// The output is passed on each call, so it can shrink between calls. With 1400 bytes already
// counted and room for 100, even an empty payload must overflow; a check computing 100 - 1400 in
// unsigned arithmetic would wrap to a huge value and pass.
TEST(ArmadorPuente, AnOutputSmallerThanWhatIsAlreadyCopiedOverflows) {
  ArmadorPuente armador;
  Bytes grande(2000);
  EXPECT_EQ(armador.absorber(dg(1, 9, 0, 2, 1400), grande), Absorcion{Pendiente{}});
  Bytes pequena(100, 0xEE);
  EXPECT_EQ(armador.absorber(dg(1, 9, 1, 2, 0), pequena), Absorcion{Desborde{}});
  EXPECT_FALSE(armador.activo);
  EXPECT_EQ(pequena, Bytes(100, 0xEE));
}

// The splitter writes whatever kind it is given, and the reassembler is what refuses it. Byte 3 is
// the low byte of the big-endian kind. The datagram is index 0 of 1, so the kind is the only
// reason left to discard it.
TEST(ArmadorPuente, AKindOutsideOneToThreeIsFramedButNeverReassembled) {
  for (std::uint8_t tipo : {0, 4, 255}) {
    auto ds = format::cable::trocear_puente(tipo, 5, patron(10));
    ASSERT_TRUE(ds);
    ASSERT_EQ(ds->size(), 1u);
    EXPECT_EQ((*ds)[0][3], tipo);
    ArmadorPuente armador;
    Bytes salida(100);
    EXPECT_EQ(armador.absorber((*ds)[0], salida), Absorcion{Descartado{}});
    EXPECT_FALSE(armador.activo);
  }
}

}  // namespace
