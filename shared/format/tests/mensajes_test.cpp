// The signing-domain tags and the signed messages built from them: exact
// lengths, every field at its fixed offset, and a changed field touching only
// its own bytes.

#include <gtest/gtest.h>

#include <string>

#include "casos.hpp"
#include "format/etiquetas.hpp"
#include "format/mensajes_firmados.hpp"
#include "format/message_builder.hpp"
#include "offsets.hpp"

namespace {

using format::Bytes;
using offsets::Campo;
using offsets::de;
using offsets::le;

// The literals are written out here on purpose: comparing the constants with themselves would let
// an edited tag pass.
TEST(Etiquetas, TheFrozenBytes) {
  // Signatures already made depend on these exact bytes.
  const std::pair<std::string_view, std::string_view> tabla[] = {
      {format::etiquetas::kClaim, "vemla.claim-sig"},
      {format::etiquetas::kRevocacionClave, "vemla.key-revoke"},
      {format::etiquetas::kReposicion, "ormel.reposicion"},
      {format::etiquetas::kSelloEpoca, "fork.account.seal"},
      {format::etiquetas::kRotacionClave, "vemla.key-rotation"},
      {format::etiquetas::kRetractacion, "vemla.retractacion"},
      {format::etiquetas::kConcesionUnidad, "format.unit.concede"},
      {format::etiquetas::kConcesionAgente, "format.agent.concede"},
      {format::etiquetas::kGenesisCuenta, "fork.sovereign-account.genesis.root"},
  };
  for (auto [tag, bytes] : tabla) EXPECT_EQ(tag, bytes);
}

// Tags and raw bytes go in with no length or terminator, and integers low byte first, so 0x0102
// becomes 02 01. An absent optional is the single byte 00, while a present 0 is 01 followed by
// eight zero bytes, which keeps the two apart. The total is 30 bytes.
TEST(MessageBuilder, FixedWidthLittleEndianFields) {
  const std::uint8_t crudo[] = {0xAA, 0xBB};
  const Bytes m = format::MessageBuilder()
                      .tag("ab")
                      .u8(0x7F)
                      .u16(0x0102)
                      .u32(0x01020304)
                      .u64(0x0102030405060708)
                      .raw(crudo)
                      .raw(std::string_view("z"))
                      .optional_u64(std::nullopt)
                      .optional_u64(0)
                      .take();
  const Bytes esperado = {'a',  'b',  0x7F, 0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07,
                          0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xAA, 0xBB, 'z',  0x00, 0x01,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(m, esperado);
}

// Gathers the arguments of mensaje_a_firmar so that comprobar can copy a base value and change one
// field at a time.
struct Firmar {
  Bytes prefijo;
  std::uint64_t numero;
  base::Bytes32 resumen;
};

// The prefix carries no length, so the fields after it move with its size: 0 + 8 + 32 gives 40
// bytes, and a three-byte prefix gives 43, with the number at 3 and the digest at 11.
TEST(MensajeAFirmar, PrefixThenNumberThenDigestWithNoTag) {
  const auto construir = [](const Firmar& f) {
    return format::grafo::mensaje_a_firmar(f.prefijo, f.numero, f.resumen);
  };
  EXPECT_EQ(construir({{}, 7, casos::b32(1)}).size(), 40u);

  const Firmar base{{'p', 'r', 'e'}, 0x1122334455667788, casos::b32(0x33)};
  EXPECT_EQ(construir(base).size(), 43u);
  // Each change keeps the message length, because comprobar asserts equal sizes before comparing
  // bytes. The prefix therefore has a letter replaced, not added.
  offsets::comprobar<Firmar>(
      base, construir,
      {
          {"prefijo", 0, {'p', 'r', 'e'}, [](Firmar& f) { f.prefijo[1] = 'X'; }},
          {"numero", 3, le(0x1122334455667788, 8), [](Firmar& f) { f.numero = 1; }},
          {"resumen", 11, de(casos::b32(0x33)), [](Firmar& f) { f.resumen[31] = 0; }},
      });
}

struct Capacidad {
  base::Bytes32 resumen;
  std::uint32_t capacidades;
};

// The digest fills bytes 0 to 31 and the capabilities 32 to 35, low byte first: 0xA1B2C3D4 is
// stored as D4 C3 B2 A1. The builder returns a fixed-size array, which de turns into the vector
// comprobar works on.
TEST(MensajeCapacidad, DigestThenCapabilitiesIn36BytesWithNoTag) {
  const auto construir = [](const Capacidad& c) {
    return de(format::grafo::mensaje_capacidad(c.resumen, c.capacidades));
  };
  // No tag leads it, and its 36 bytes are fewer than any tagged message of
  // the system has (the shortest, a unit grant, has 37), so it cannot equal
  // one.
  const Capacidad base{casos::b32(0x44), 0xA1B2C3D4};
  EXPECT_EQ(construir(base).size(), 36u);
  offsets::comprobar<Capacidad>(
      base, construir,
      {
          {"resumen", 0, de(casos::b32(0x44)), [](Capacidad& c) { c.resumen[0] = 0; }},
          {"capacidades", 32, le(0xA1B2C3D4, 4), [](Capacidad& c) { c.capacidades = 300; }},
      });
}

struct Rotacion {
  base::Bytes32 anterior, nueva;
  std::uint64_t momento;
};

// The sizes add up to 18 for the tag, 1 for the version, 32 for each of the two keys and 8 for the
// time, 91 in all. Tag and version are not inputs, so they have no change function and only their
// place and bytes are checked. The time's eight bytes all differ, so a wrong byte order shows.
TEST(MensajeRotacionClave, NinetyOneBytesAtFixedOffsets) {
  const auto construir = [](const Rotacion& r) {
    return format::grafo::mensaje_rotacion_clave(r.anterior, r.nueva, r.momento);
  };
  const Rotacion base{casos::b32(0xA0), casos::b32(0xB0), 0x0807060504030201};
  EXPECT_EQ(construir(base).size(), 91u);
  offsets::comprobar<Rotacion>(
      base, construir,
      {
          {"tag", 0, offsets::ascii("vemla.key-rotation"), nullptr},
          {"version", 18, {0x01}, nullptr},
          {"anterior", 19, de(casos::b32(0xA0)), [](Rotacion& r) { r.anterior[5] = 1; }},
          {"nueva", 51, de(casos::b32(0xB0)), [](Rotacion& r) { r.nueva[31] = 1; }},
          {"momento", 83, le(0x0807060504030201, 8), [](Rotacion& r) { r.momento = 0; }},
      });
}

struct Revocacion {
  base::Bytes32 clave;
  std::uint8_t motivo;
  std::uint64_t momento;
  std::optional<std::uint64_t> hasta;
};

// Tag 16, version 1, key 32, reason 1 and time 8 put the presence byte at 58. Without an end the
// message stops there at 59 bytes; with one, eight more bytes make 67.
TEST(MensajeRevocacionClave, FiftyNineOrSixtySevenBytesAtFixedOffsets) {
  const auto construir = [](const Revocacion& r) {
    return format::grafo::mensaje_revocacion_clave(r.clave, r.motivo, r.momento, r.hasta);
  };
  const std::vector<Campo<Revocacion>> comunes = {
      {"tag", 0, offsets::ascii("vemla.key-revoke"), nullptr},
      {"version", 16, {0x01}, nullptr},
      {"clave", 17, de(casos::b32(0xC0)), [](Revocacion& r) { r.clave[0] = 0; }},
      {"motivo", 49, {0xFF}, [](Revocacion& r) { r.motivo = 3; }},
      {"momento", 50, le(1234567, 8), [](Revocacion& r) { r.momento = 1; }},
  };

  const Revocacion sin_fin{casos::b32(0xC0), 0xFF, 1234567, std::nullopt};
  EXPECT_EQ(construir(sin_fin).size(), 59u);
  auto campos = comunes;
  // No change function here: setting an end would lengthen the message, and comprobar requires the
  // same size.
  campos.push_back({"sin hasta", 58, {0x00}, nullptr});
  offsets::comprobar<Revocacion>(sin_fin, construir, campos);

  // An end of 0 is an end: present, eight zero bytes.
  Revocacion fin_cero = sin_fin;
  fin_cero.hasta = 0;
  EXPECT_EQ(construir(fin_cero).size(), 67u);
  campos = comunes;
  campos.push_back({"con hasta", 58, {0x01}, nullptr});
  // The change goes from one present end to another, so the presence byte at 58 must stay as it is
  // while the eight bytes from 59 change.
  campos.push_back({"hasta", 59, le(0, 8), [](Revocacion& r) { r.hasta = 0xFFFFFFFFFFFFFFFF; }});
  offsets::comprobar<Revocacion>(fin_cero, construir, campos);
}

}  // namespace
