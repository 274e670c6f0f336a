// Trees and conflicted values packed into objects, and cell lists: the sort
// and links of a tree object, the odd-count invariant, and byte goldens.

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "casos.hpp"
#include "format/grafo.hpp"

namespace {

using format::Bytes;
using format::ErrorCodec;
using format::grafo::Arbol;
using format::grafo::EntradaArbol;
using format::grafo::ModoEntrada;
using format::grafo::TerminoConflicto;
using format::grafo::ValorConflictuado;

// Checks how trees and conflicted values become objects and how their bytes are read back. Entries
// go through `objeto_arbol`, and `nombres` decodes the resulting content into the list of entry
// names, recording a failure and returning an empty list if it does not decode. The conflict tests
// use `de_tres` and `objeto_conflicto`, and the cell tests compare whole byte strings.
std::vector<std::string> nombres(const Bytes& contenido) {
  auto arbol = Arbol::deserializar(contenido);
  EXPECT_TRUE(arbol.ok());
  std::vector<std::string> out;
  if (arbol.ok()) {
    for (const auto& e : arbol->entradas) out.push_back(e.nombre);
  }
  return out;
}

TEST(ObjetoArbol, SortsByUnsignedBytesAndLinksInThatOrder) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> dados;
    std::vector<std::string> ordenados;
  };
  // Names compare as unsigned bytes: `ñ` begins with c3 in UTF-8, above `z` at 7a, but as a signed
  // char it would be negative and sort first. `B` is 42 and `a` is 61.
  const Caso casos[] = {
      {"a prefix sorts first", {"b", "a", "ab"}, {"a", "ab", "b"}},
      {"a non-ASCII name sorts after z", {"ñ", "z", "a"}, {"a", "z", "ñ"}},
      {"upper case before lower", {"a", "B"}, {"B", "a"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::vector<EntradaArbol> entradas;
    for (std::size_t i = 0; i < c.dados.size(); ++i) {
      // The digest comes from the name's first byte, so the expected links can be computed from
      // the sorted names. `a` and `ab` share a digest; their order is settled by the name check.
      entradas.push_back({c.dados[i], ModoEntrada::Modo1,
                          casos::b32(static_cast<std::uint8_t>(c.dados[i][0]))});
    }
    auto objeto = format::grafo::objeto_arbol(entradas);
    ASSERT_TRUE(objeto.ok());
    EXPECT_EQ(nombres(objeto->contenido), c.ordenados);
    ASSERT_EQ(objeto->enlaces.size(), c.ordenados.size());
    for (std::size_t i = 0; i < c.ordenados.size(); ++i) {
      EXPECT_EQ(objeto->enlaces[i], casos::b32(static_cast<std::uint8_t>(c.ordenados[i][0])));
    }
    // Given in the other order, the same object.
    std::reverse(entradas.begin(), entradas.end());
    EXPECT_EQ(*format::grafo::objeto_arbol(entradas), *objeto);
  }
}

TEST(ObjetoArbol, DuplicatesAreKeptInInputOrderSoTheBytesDependOnIt) {
  const EntradaArbol x1{"x", ModoEntrada::Modo0, casos::b32(1)};
  const EntradaArbol x2{"x", ModoEntrada::Modo2, casos::b32(2)};
  const EntradaArbol a{"a", ModoEntrada::Modo0, casos::b32(3)};
  auto uno = format::grafo::objeto_arbol({x1, a, x2});
  auto otro = format::grafo::objeto_arbol({x2, a, x1});
  ASSERT_TRUE(uno.ok() && otro.ok());
  // The sort is stable: `a` comes first, then the two `x` entries as given, so the digests run 3,
  // 1, 2 here and 3, 2, 1 below.
  EXPECT_EQ(uno->enlaces, (std::vector{casos::b32(3), casos::b32(1), casos::b32(2)}));
  EXPECT_EQ(otro->enlaces, (std::vector{casos::b32(3), casos::b32(2), casos::b32(1)}));
  EXPECT_NE(uno->contenido, otro->contenido);
}

TEST(ObjetoArbol, TheEmptyTreeIsContent0100AndNoLinks) {
  auto objeto = format::grafo::objeto_arbol({});
  ASSERT_TRUE(objeto.ok());
  EXPECT_EQ(objeto->contenido, (Bytes{0x01, 0x00}));
  EXPECT_TRUE(objeto->enlaces.empty());
}

TEST(ModoEntrada, ReadAsAVarintIndexOfFive) {
  // entry: name "a", mode, 32 digest bytes
  const std::string cola = std::string(64, '0');
  struct Caso {
    const char* nombre;
    std::string modo_hex;
    std::optional<ModoEntrada> modo;
  };
  // 80 00 decodes to 0 and 85 00 to 5, so the range check must look at the decoded number and not
  // at the first byte.
  const Caso casos[] = {
      {"the last mode", "04", ModoEntrada::Modo4},
      {"mode 5 is refused", "05", std::nullopt},
      {"a long-form zero", "8000", ModoEntrada::Modo0},
      {"a long-form five", "8500", std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Version 01, one entry, name length 01, then `a`.
    auto bytes = base::hex_bytes("010101" "61" + c.modo_hex + cola);
    ASSERT_TRUE(bytes);
    auto arbol = Arbol::deserializar(Bytes(bytes->begin(), bytes->end()));
    if (c.modo) {
      ASSERT_TRUE(arbol.ok());
      EXPECT_EQ(arbol->entradas.at(0).modo, *c.modo);
    } else {
      EXPECT_EQ(arbol.error(), ErrorCodec::ArbolDeserializacion);
    }
  }
  // A conflict term's mode is refused the same way.
  auto termino = base::hex_bytes("01" "0101" "05" + cola + "00");
  // One positive term and no negative ones satisfy the count rule, so the refusal can only come
  // from mode 5.
  ASSERT_TRUE(termino);
  EXPECT_EQ(ValorConflictuado::deserializar(Bytes(termino->begin(), termino->end())).error(),
            ErrorCodec::ConflictoDeserializacion);
}

TEST(ValorConflictuado, DeTresPutsT2T3PositiveAndT1Negative) {
  const TerminoConflicto t1{ModoEntrada::Modo1, casos::b32(1)};
  const TerminoConflicto t3{ModoEntrada::Modo3, casos::b32(3)};
  // The absent second term stays in the list as an empty optional, keeping two positives against
  // one negative.
  const auto v = ValorConflictuado::de_tres(t1, std::nullopt, t3);
  EXPECT_EQ(v.version, 1u);
  EXPECT_EQ(v.positivos, (std::vector<std::optional<TerminoConflicto>>{std::nullopt, t3}));
  EXPECT_EQ(v.negativos, (std::vector<std::optional<TerminoConflicto>>{t1}));
  // Version 01, two positives (00 for the absent one, then 01 03 and its digest), one negative (01
  // 01 and its digest).
  EXPECT_EQ(base::to_hex(*v.serializar()),
            "01" "02" "00" "01" "03" + base::to_hex(t3.resumen) + "01" "01" "01" +
                base::to_hex(t1.resumen));

  // Two positives, one negative, one absent: two links, positives first.
  auto objeto = format::grafo::objeto_conflicto(v);
  ASSERT_TRUE(objeto.ok());
  EXPECT_EQ(objeto->enlaces, (std::vector{casos::b32(3), casos::b32(1)}));
  EXPECT_EQ(objeto->contenido, *v.serializar());
}

TEST(ValorConflictuado, EqualListLengthsAreWrittenButRefused) {
  const TerminoConflicto t{ModoEntrada::Modo0, casos::b32(9)};
  const ValorConflictuado par{.version = 1, .positivos = {t}, .negativos = {t}};
  // Writing does not check the counts; reading and building the object do.
  auto b = par.serializar();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(ValorConflictuado::deserializar(*b).error(), ErrorCodec::ConflictoInvarianteImpar);
  EXPECT_EQ(format::grafo::objeto_conflicto(par).error(), ErrorCodec::ConflictoInvarianteImpar);

  // The version is judged before the invariant on reading ...
  ValorConflictuado v2 = par;
  // This value now breaks both rules, so the error returned shows which is checked first.
  v2.version = 2;
  EXPECT_EQ(ValorConflictuado::deserializar(*v2.serializar()).error(), ErrorCodec::ConflictoVersion);
  // ... while the object builder does not look at it.
  ValorConflictuado impar_v2 = ValorConflictuado::de_tres(t, t, std::nullopt);
  impar_v2.version = 2;
  auto objeto = format::grafo::objeto_conflicto(impar_v2);
  ASSERT_TRUE(objeto.ok());
  EXPECT_EQ(objeto->contenido.at(0), 0x02);
}

TEST(Celdas, GoldenWithoutAVersion) {
  // After the absent `resumen_b` (00), `entero` is its tag 01 and the zigzagged 3, and the last 01
  // is the flag.
  const std::vector<format::grafo::CeldaVesk> celdas = {
      {.numero = 300, .resumen_a = casos::b32(0xAA), .resumen_b = std::nullopt, .entero = -2,
       .bandera = true},
  };
  EXPECT_EQ(base::to_hex(*format::grafo::serializar_celdas(celdas)),
            "01" "ac02" + base::to_hex(casos::b32(0xAA)) + "00" "0103" "01");
  EXPECT_EQ(base::to_hex(*format::grafo::serializar_celdas({})), "00");
  // A flag byte other than 0 and 1 does not decode.
  auto malo = base::hex_bytes("01" "00" + base::to_hex(casos::b32(0)) + "00" "00" "02");
  ASSERT_TRUE(malo);
  EXPECT_EQ(format::grafo::deserializar_celdas(Bytes(malo->begin(), malo->end())).error(),
            ErrorCodec::CeldasDeserializacion);
}

}  // namespace
