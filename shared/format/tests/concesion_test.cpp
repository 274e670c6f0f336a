// Agent and unit grants: what `concede` grants, and the signed bytes at
// fixed offsets, which leave out `resumen` and `firma`.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "format/agente.hpp"
#include "format/unidad.hpp"
#include "offsets.hpp"

namespace {

using format::agente::ConcesionAgente;
using format::unidad::ConcesionUnidad;
using offsets::le;
using Bytes = std::vector<std::uint8_t>;

// Exercises agent and unit grants without any real signature. One table of requests asks `concede`
// for the capabilities granted at a given moment. Two field tests build a base grant, unwrap its
// message with a small lambda and hand both to `offsets::comprobar`, with a table of offsets,
// expected bytes and, for some fields, a change to that field. The last test checks that texts too
// long for the message's length fields are refused.
TEST(ConcesionAgente, Concede) {
  struct Caso {
    const char* nombre;
    std::string patron;
    std::uint32_t capacidades;
    std::optional<std::uint64_t> hasta;
    std::string_view pedido;
    std::uint64_t momento;
    std::uint32_t concedido;
  };
  // The window is half-open, from `desde` up to but not including `hasta`: with 10 and 20, moment
  // 19 still grants 6 and moment 20 grants 0. A lone `*` matches whatever name is asked, even the
  // empty one, while `svc.*` is compared literally.
  const Caso casos[] = {
      {"at desde", "svc.leer", 6, 20, "svc.leer", 10, 6},
      {"just before hasta", "svc.leer", 6, 20, "svc.leer", 19, 6},
      {"at hasta", "svc.leer", 6, 20, "svc.leer", 20, 0},
      {"before desde", "svc.leer", 6, 20, "svc.leer", 9, 0},
      {"no end", "svc.leer", 6, std::nullopt, "svc.leer", UINT64_MAX, 6},
      {"star, any name", "*", 6, std::nullopt, "otra.cosa", 10, 6},
      {"star, the empty name", "*", 6, std::nullopt, "", 10, 6},
      {"no prefix matching", "svc.*", 6, std::nullopt, "svc.leer", 10, 0},
      {"a literal prefix pattern", "svc.*", 6, std::nullopt, "svc.*", 10, 6},
      {"another name", "svc.leer", 6, std::nullopt, "svc.escribir", 10, 0},
      {"capabilities 0", "*", 0, std::nullopt, "svc.leer", 10, 0},
  };
  for (const auto& c : casos) {
    // `desde` is 10 in every row, so a row's `momento` has to be read against that number.
    const ConcesionAgente g{.patron = c.patron, .capacidades = c.capacidades, .desde = 10,
                            .hasta = c.hasta};
    EXPECT_EQ(g.concede(c.pedido, c.momento), c.concedido) << c.nombre;
  }
}

TEST(MensajeConcesionAgente, FieldsAtFixedOffsets) {
  // `hasta` is present but 0, so the message must still carry the presence byte 01 and eight zero
  // bytes; treating 0 as "no end" would shorten it.
  const ConcesionAgente base{.patron = "ab",
                             .capacidades = 0xA1B2C3D4,
                             .texto = "xyz",
                             .desde = 0x0102030405060708,
                             .hasta = 0,
                             .resumen = {},
                             .firma = {}};
  // The result is unwrapped unchecked, so only grants with texts short enough to encode may be
  // passed in.
  const auto construir = [](const ConcesionAgente& g) { return *g.mensaje(); };
  // The fixed part is 20 tag + 1 version + 4 L1 + 4 capabilities + 4 L2 + 8 `desde` + 1 presence +
  // 8 `hasta` = 50 bytes.
  EXPECT_EQ(construir(base).size(), 50u + 2 + 3);
  // L1 = 2, L2 = 3
  offsets::comprobar<ConcesionAgente>(
      base, construir,
      {
          {"tag", 0, offsets::ascii("format.agent.concede"), nullptr},
          {"version", 20, {0x01}, nullptr},
          {"L1", 21, le(2, 4), nullptr},
          {"patron", 25, offsets::ascii("ab"), [](ConcesionAgente& g) { g.patron = "aX"; }},
          {"capacidades", 27, le(0xA1B2C3D4, 4), [](ConcesionAgente& g) { g.capacidades = 1; }},
          {"L2", 31, le(3, 4), nullptr},
          {"texto", 35, offsets::ascii("xyz"), [](ConcesionAgente& g) { g.texto = "xyZ"; }},
          {"desde", 38, le(0x0102030405060708, 8), [](ConcesionAgente& g) { g.desde = 0; }},
          {"con hasta", 46, {0x01}, nullptr},
          {"hasta", 47, le(0, 8), [](ConcesionAgente& g) { g.hasta = 5; }},
      });
  // The signed bytes leave out `resumen` and `firma`.
  ConcesionAgente otro = base;
  otro.resumen.fill(0xFF);
  otro.firma.fill(0xFF);
  EXPECT_EQ(construir(otro), construir(base));

  // Without an end the presence byte stays and the eight bytes of `hasta` go: 50 - 8 = 42.
  EXPECT_EQ(format::agente::mensaje_concesion_agente("", 0, "", 0, std::nullopt)->size(), 42u);
  EXPECT_EQ(format::agente::mensaje_concesion_agente("", 0, "", 0, 9)->size(), 50u);
  auto sin_fin = *format::agente::mensaje_concesion_agente("ab", 1, "xyz", 2, std::nullopt);
  EXPECT_EQ(sin_fin.size(), 47u);
  // With no end, the zero presence byte closes the message.
  EXPECT_EQ(sin_fin.back(), 0x00);
}

TEST(MensajeConcesionUnidad, FieldsAtFixedOffsets) {
  // The bytes inside `numero` and `desde` all differ, so a wrong byte order shows.
  const ConcesionUnidad base{.texto = "uno",
                             .numero = 0x11223344,
                             .desde = 0x0807060504030201,
                             .hasta = 0x7F,
                             .resumen = {},
                             .firma = {}};
  const auto construir = [](const ConcesionUnidad& u) { return *u.mensaje(); };
  // Here the fixed part is 19 + 1 + 4 + 4 + 8 + 1 + 8 = 45 bytes, and 37 without an end.
  EXPECT_EQ(construir(base).size(), 45u + 3);
  offsets::comprobar<ConcesionUnidad>(
      base, construir,
      {
          {"tag", 0, offsets::ascii("format.unit.concede"), nullptr},
          {"version", 19, {0x01}, nullptr},
          {"L", 20, le(3, 4), nullptr},
          {"texto", 24, offsets::ascii("uno"), [](ConcesionUnidad& u) { u.texto = "dos"; }},
          {"numero", 27, le(0x11223344, 4), [](ConcesionUnidad& u) { u.numero = 0; }},
          {"desde", 31, le(0x0807060504030201, 8), [](ConcesionUnidad& u) { u.desde = 1; }},
          {"con hasta", 39, {0x01}, nullptr},
          {"hasta", 40, le(0x7F, 8), [](ConcesionUnidad& u) { u.hasta = 0; }},
      });
  ConcesionUnidad otro = base;
  otro.resumen.fill(0xFF);
  otro.firma.fill(0xFF);
  EXPECT_EQ(construir(otro), construir(base));
  EXPECT_EQ(format::unidad::mensaje_concesion_unidad("", 0, 0, std::nullopt)->size(), 37u);
}

// Lengths take four bytes, so 2^32 is the first that does not fit; cut to 32 bits it would be
// written as 0.
TEST(MensajesDeConcesion, TextsOf4GibibytesAreRefusedNotCut) {
  // Views over a mapping no byte of which may be read.
  const std::size_t n = std::size_t{1} << 32;
  // Reading a PROT_NONE page faults, so the length has to be refused before any text is copied.
  // MAP_NORESERVE avoids reserving swap for the 4 GiB.
  void* p = ::mmap(nullptr, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  const std::string_view enorme(static_cast<const char*>(p), n);
  using format::ErrorLongitud;
  EXPECT_EQ(format::agente::mensaje_concesion_agente(enorme, 1, "", 0, std::nullopt).error(),
            ErrorLongitud::Excede32Bits);
  EXPECT_EQ(format::agente::mensaje_concesion_agente("*", 1, enorme, 0, std::nullopt).error(),
            ErrorLongitud::Excede32Bits);
  EXPECT_EQ(format::unidad::mensaje_concesion_unidad(enorme, 1, 0, 2).error(),
            ErrorLongitud::Excede32Bits);
  ::munmap(p, n);
}

}  // namespace
