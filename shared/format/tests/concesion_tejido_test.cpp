// Fabric grants: the pattern language, the window, the order of the checks
// on reading, and the identifier of the body alone.

#include <gtest/gtest.h>

#include <functional>

#include "b3sum.hpp"
#include "base/hex.hpp"
#include "casos.hpp"
#include "format/concesion_tejido.hpp"

namespace {

namespace ct = format::concesion_tejido;

using casos::b32;

// The star stands for at least one character after the dot: "svc.*" covers "svc.x" but not "svc.",
// and it crosses further dots, as in "svc.a.b". A lone "*" covers even the empty name. Matching
// doesn't judge the pattern, so ".*" and "a.b.*" work here although the next table calls them
// badly formed.
TEST(PatronCubre, Table) {
  struct Caso {
    std::string_view patron, nombre;
    bool cubre;
  };
  const Caso casos[] = {
      {"svc.*", "svc.leer", true},  {"svc.*", "svc.a.b", true},   {"svc.*", "svc.", false},
      {"svc.*", "svc", false},      {"svc.*", "svcx.leer", false}, {"svc.*", "svc.x", true},
      {"*", "", true},              {"*", "cualquier.cosa", true}, {"svc.leer", "svc.leer", true},
      {"svc.leer", "svc.leerx", false}, {"svc.leer", "svc", false}, {"", "", true},
      {"", "a", false},             {".*", ".x", true},            {".*", ".", false},
      {"a.b.*", "a.b.c", true},     {"a.b.*", "a.bc", false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(ct::patron_cubre(c.patron, c.nombre), c.cubre) << c.patron << " / " << c.nombre;
  }
}

// Accepted are a lone star, one segment followed by ".*", and an exact name with a dot inside it.
// "svc" fails for want of a dot, while "a..b" passes, so empty middle segments are allowed.
TEST(PatronBienFormado, Table) {
  const std::pair<std::string_view, bool> casos[] = {
      {"*", true},      {"svc.*", true},   {"svc.leer", true}, {"a..b", true},
      {"a.b.c", true},  {"", false},       {".*", false},      {"a.b.*", false},
      {"*.leer", false}, {"svc", false},   {".leer", false},   {"svc.", false},
      {"s*c.leer", false}, {"**", false},
  };
  for (auto [patron, bien] : casos) EXPECT_EQ(ct::patron_bien_formado(patron), bien) << patron;
}

// A body that passes each check; the tests below change single fields of it to reach one outcome
// at a time.
ct::CuerpoConcesion cuerpo() {
  return {.version = 1,
          .beneficiario = b32(0xBE),
          .patron = "svc.*",
          .desde = 100,
          .hasta = 200,
          .resumen = b32(0x5E)};
}

// The window is half open: with desde 100 and hasta 200, the moments 100 and 199 are allowed, 99
// and 200 are not.
TEST(CuerpoConcesion, PermiteJudgesKeyWindowAndPattern) {
  const auto c = cuerpo();
  EXPECT_TRUE(c.permite(b32(0xBE), "svc.leer", 100));
  EXPECT_TRUE(c.permite(b32(0xBE), "svc.leer", 199));
  EXPECT_FALSE(c.permite(b32(0xBE), "svc.leer", 200));
  EXPECT_FALSE(c.permite(b32(0xBE), "svc.leer", 99));
  EXPECT_FALSE(c.permite(b32(0xBF), "svc.leer", 150));
  EXPECT_FALSE(c.permite(b32(0xBE), "otro.leer", 150));
  // Content only: a version the reader would refuse is not looked at.
  auto v9 = c;
  v9.version = 9;
  EXPECT_TRUE(v9.permite(b32(0xBE), "svc.leer", 150));
}

TEST(ConcesionTejido, ChecksOnReadingInOrder) {
  struct Caso {
    const char* nombre;
    std::function<void(ct::CuerpoConcesion&)> cambiar;
    std::optional<ct::ErrorConcesion> error;
  };
  // Rows with two faults fix the order: version, then window, then pattern. Swapping two checks
  // would change the error reported for them.
  const Caso casos[] = {
      {"valid", [](ct::CuerpoConcesion&) {}, std::nullopt},
      {"version 2 with an empty window: the version first",
       [](ct::CuerpoConcesion& c) { c.version = 2; c.hasta = c.desde; },
       ct::ErrorConcesion{ct::VersionDesconocida{2}}},
      {"empty window", [](ct::CuerpoConcesion& c) { c.hasta = c.desde; },
       ct::ErrorConcesion{ct::VentanaVacia{}}},
      {"reversed window with a bad pattern: the window first",
       [](ct::CuerpoConcesion& c) { c.hasta = 0; c.patron = ""; },
       ct::ErrorConcesion{ct::VentanaVacia{}}},
      {"bad pattern", [](ct::CuerpoConcesion& c) { c.patron = "a.b.*"; },
       ct::ErrorConcesion{ct::PatronInvalido{}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ct::ConcesionTejido g{cuerpo(), {}};
    c.cambiar(g.cuerpo);
    // An arbitrary filling, not a real signature, and the valid row still reads: deserializar
    // doesn't verify firma, so a caller has to do that itself.
    g.firma.fill(0x51);
    // Written without checks ...
    auto b = g.serializar();
    ASSERT_TRUE(b.ok());
    // ... judged on reading, as `validar` judges.
    auto leido = ct::ConcesionTejido::deserializar(*b);
    if (c.error) {
      ASSERT_FALSE(leido.ok());
      EXPECT_EQ(leido.error(), *c.error);
      // The body alone gives the same error, so the result doesn't depend on having gone through
      // bytes.
      EXPECT_EQ(g.cuerpo.validar().error(), *c.error);
    } else {
      ASSERT_TRUE(leido.ok());
      EXPECT_EQ(*leido, g);
    }
  }
}

TEST(ConcesionTejido, UndecodableBytesAreCodificacion) {
  ct::ConcesionTejido g{cuerpo(), {}};
  const auto b = *g.serializar();
  // The empty input, one byte, and one byte short of complete. All give the same error, so the
  // underlying decode error isn't passed on.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, b.size() - 1}) {
    auto r = ct::ConcesionTejido::deserializar(std::span(b).first(n));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ct::ErrorConcesion{ct::Codificacion{}});
  }
}

TEST(ConcesionTejido, IdIsTheDigestOfTheBodyAlone) {
  ct::ConcesionTejido g{cuerpo(), {}};
  const auto id = *g.id();
  // b3sum::de gives the expected digest of the encoded body, so the id isn't merely compared with
  // itself.
  EXPECT_EQ(base::to_hex(id), b3sum::de(format::encode(g.cuerpo)));
  EXPECT_EQ(id, *g.cuerpo.id());
  g.firma.fill(0xFF);
  // Grants with the same body share an id whatever their signatures, so the id can't tell two
  // signatures apart. Below, one flipped bit in the body does change it.
  EXPECT_EQ(*g.id(), id);
  g.cuerpo.resumen[0] ^= 1;
  EXPECT_NE(*g.id(), id);
}

}  // namespace
