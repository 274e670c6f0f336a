// Errands: the destination's bytes, the order of the checks on reading, and
// the identifier of the body alone.

#include <gtest/gtest.h>

#include <functional>

#include "b3sum.hpp"
#include "base/hex.hpp"
#include "casos.hpp"
#include "format/recado.hpp"

namespace {

namespace rc = format::recado;
using Bytes = std::vector<std::uint8_t>;

using casos::b32;

// A body that passes the reading checks, returned fresh on each call so a test can spoil one
// field. One optional digest is present and the other absent, so round trips cover both forms.
rc::CuerpoRecado cuerpo() {
  return {.version = 1,
          .resumen = b32(1),
          .destino = {rc::Destino::Nombre{"vecina"}},
          .operacion = "svc.leer",
          .carga = {1, 2, 3},
          .numero = 7,
          .resumen_a = b32(2),
          .resumen_b = std::nullopt};
}

// The first byte is the alternative's index: 00 for an identity, 01 for a name, 02 for free. A
// name has a length byte before its text, while an identity is 32 bare bytes.
TEST(Destino, Bytes) {
  const std::pair<rc::Destino, std::string> casos[] = {
      {{rc::Destino::Libre{}}, "02"},
      {{rc::Destino::Nombre{""}}, "0100"},
      {{rc::Destino::Nombre{"ab"}}, "01026162"},
      {{rc::Destino::Identidad{b32(0xAA)}}, "00" + base::to_hex(b32(0xAA))},
  };
  for (const auto& [d, hex] : casos) EXPECT_EQ(base::to_hex(format::encode(d)), hex);
}

// After the digest come 02 for the free destination, 03 and "a.b", the zero length of the payload,
// the number 07, and one zero for each absent digest.
TEST(Recado, AnEmptyPayloadIsOneZeroByte) {
  auto c = cuerpo();
  c.carga.clear();
  c.destino = {rc::Destino::Libre{}};
  c.operacion = "a.b";
  c.resumen_a.reset();
  EXPECT_EQ(base::to_hex(format::encode(c)),
            "01" + base::to_hex(b32(1)) + "02" "03612e62" "00" "07" "00" "00");
}

// Reading checks version, then number, then operation, and the cases with two faults pin that
// order. The accepted operations have text on both sides of their first dot: "a..b" leaves ".b"
// after it, while "svc." leaves nothing.
TEST(Recado, ChecksOnReadingInOrder) {
  struct Caso {
    const char* nombre;
    std::function<void(rc::CuerpoRecado&)> cambiar;
    std::optional<rc::ErrorRecado> error;
  };
  // The inner lambda captures the text by copy, since it is stored in the table and called after
  // op has returned.
  const auto op = [](std::string o) { return [o](rc::CuerpoRecado& c) { c.operacion = o; }; };
  const Caso casos[] = {
      {"svc.leer", op("svc.leer"), std::nullopt},
      {"a..b", op("a..b"), std::nullopt},
      {"a.b.", op("a.b."), std::nullopt},
      {"a.*", op("a.*"), std::nullopt},
      {"svc", op("svc"), rc::ErrorRecado{rc::OperacionInvalida{}}},
      {".leer", op(".leer"), rc::ErrorRecado{rc::OperacionInvalida{}}},
      {"svc.", op("svc."), rc::ErrorRecado{rc::OperacionInvalida{}}},
      {"empty", op(""), rc::ErrorRecado{rc::OperacionInvalida{}}},
      {"numero 0", [](rc::CuerpoRecado& c) { c.numero = 0; }, rc::ErrorRecado{rc::NumeroCero{}}},
      {"numero 0 and a bad operation: the number first",
       [](rc::CuerpoRecado& c) { c.numero = 0; c.operacion = "x"; },
       rc::ErrorRecado{rc::NumeroCero{}}},
      {"version 3 and numero 0: the version first",
       [](rc::CuerpoRecado& c) { c.version = 3; c.numero = 0; },
       rc::ErrorRecado{rc::VersionDesconocida{3}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    rc::Recado r{cuerpo(), {}};
    c.cambiar(r.cuerpo);
    auto b = r.serializar();  // written without checks
    ASSERT_TRUE(b.ok());
    auto leido = rc::Recado::deserializar(*b);
    if (c.error) {
      ASSERT_FALSE(leido.ok());
      EXPECT_EQ(leido.error(), *c.error);
    } else {
      ASSERT_TRUE(leido.ok());
      EXPECT_EQ(*leido, r);
    }
  }
}

TEST(Recado, AnUnknownDestinationIndexIsCodificacion) {
  rc::Recado r{cuerpo(), {}};
  r.cuerpo.destino = {rc::Destino::Libre{}};
  Bytes b = *r.serializar();
  // One version byte and 32 digest bytes put the destination index at 33. The assertion catches a
  // layout change before the wrong byte is altered.
  ASSERT_EQ(b[33], 0x02);
  b[33] = 0x03;
  EXPECT_EQ(rc::Recado::deserializar(b).error(), rc::ErrorRecado{rc::Codificacion{}});
}

// The id must equal the digest of the encoded body, and filling the signature with other bytes
// must not move it. The serialized errand is that body's length plus the 64 signature bytes, with
// no room for a length field between them.
TEST(Recado, IdIsTheDigestOfTheBodyAlone) {
  rc::Recado r{cuerpo(), {}};
  const auto id = *r.id();
  EXPECT_EQ(base::to_hex(id), b3sum::de(format::encode(r.cuerpo)));
  r.firma.fill(0x99);
  EXPECT_EQ(*r.id(), id);
  Bytes b = *r.serializar();
  EXPECT_EQ(b.size(), format::encode(r.cuerpo).size() + 64);
}

}  // namespace
