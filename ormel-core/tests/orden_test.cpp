// Head, canonical order and merge, including the asymmetries of merge: it
// keeps its own birth and its own movements, duplicates included.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "fixture.hpp"
#include "format/codec.hpp"

namespace {

using namespace ormel_core;
using fixture::Cadena;

const auto kAna = fixture::par(1);
const auto kBeto = fixture::par(2);

std::vector<Hash> hashes(const CadenaCustodia& c) {
  std::vector<Hash> out;
  for (const auto& m : c.movimientos) out.push_back(m.hash());
  return out;
}

bool por_clave(const CadenaCustodia& c) {
  return std::is_sorted(c.movimientos.begin(), c.movimientos.end(), [](const Movimiento& a, const Movimiento& b) {
    return std::pair(a.core.momento, a.hash()) < std::pair(b.core.momento, b.hash());
  });
}

// No movement stands before one its `previo` names.
bool enlazada(const CadenaCustodia& c) {
  std::set<Hash> vistos;
  std::set<Hash> todos;
  for (const auto& m : c.movimientos) todos.insert(m.hash());
  for (const auto& m : c.movimientos) {
    if (todos.count(m.core.previo) && !vistos.count(m.core.previo)) return false;
    vistos.insert(m.hash());
  }
  return true;
}

bool canonica(const CadenaCustodia& c) {
  CadenaCustodia copia = c;
  std::reverse(copia.movimientos.begin(), copia.movimientos.end());
  copia.ordenar_canonico();
  return enlazada(c) && copia == c;
}

Cadena base() { return Cadena(kAna, fixture::nacimiento_core()); }

TEST(Orden, HeadIsTheStoredLastMovementOrTheObject) {
  Cadena k = base();
  EXPECT_EQ(k.cadena.cabeza(), k.objeto().bytes);
  k.mover(kBeto, Tomo{}, {}, IdPunto{}, {}, 500).mover(kBeto, Devolvio{}, {}, IdPunto{}, {}, 100);
  EXPECT_EQ(k.cadena.cabeza(), k.hash(1));  // not the latest momento
}

TEST(Orden, UnlinkedMovementsSortByMomentThenHashStably) {
  Cadena k = base();
  // Each names the object: no links between them, so the key alone decides.
  const Hash obj = k.objeto().bytes;
  k.mover(kBeto, Tomo{}, {}, IdPunto{}, obj, std::uint64_t{1} << 63)
      .mover(kBeto, Tomo{1}, {}, IdPunto{}, obj, 7)
      .mover(kBeto, Tomo{2}, {}, IdPunto{}, obj, 7)
      .mover(kBeto, Devolvio{}, {}, IdPunto{}, obj, 1);
  // An equal core with another signature: same key, so it keeps its place.
  Movimiento twin = k.cadena.movimientos[1];
  twin.firma[0] ^= 1;
  k.cadena.movimientos.push_back(twin);
  const auto stored = k.cadena.movimientos;

  k.cadena.ordenar_canonico();
  ASSERT_EQ(k.cadena.movimientos.size(), 5u);
  EXPECT_EQ(k.cadena.movimientos[0], stored[3]);          // momento 1
  EXPECT_EQ(k.cadena.movimientos.back(), stored[0]);      // momento 2^63
  const bool first_smaller = stored[1].hash() < stored[2].hash();
  std::vector<Movimiento> sevens(k.cadena.movimientos.begin() + 1, k.cadena.movimientos.begin() + 4);
  if (first_smaller) {
    EXPECT_EQ(sevens, (std::vector<Movimiento>{stored[1], stored[4], stored[2]}));
  } else {
    EXPECT_EQ(sevens, (std::vector<Movimiento>{stored[2], stored[1], stored[4]}));
  }
  EXPECT_TRUE(por_clave(k.cadena));
}

// Takes and returns within one second: the key alone would put them in
// hash order, before the movements they name, and the head would fall back
// to an older movement.
TEST(Orden, SameSecondMovementsKeepTheirLinks) {
  Cadena k = base();
  for (int i = 0; i < 8; ++i) k.mover(i % 2 ? kAna : kBeto, i % 2 ? Accion{Devolvio{}} : Accion{Tomo{}}, {}, IdPunto{}, {}, 1000);
  const CadenaCustodia linea = k.cadena;
  ASSERT_FALSE(por_clave(linea));  // the fixture does show the fault

  struct Caso {
    const char* nombre;
    std::function<CadenaCustodia()> hacer;
  } casos[] = {
      {"sorted", [&] { CadenaCustodia c = linea; c.ordenar_canonico(); return c; }},
      {"reversed, sorted", [&] {
         CadenaCustodia c = linea;
         std::reverse(c.movimientos.begin(), c.movimientos.end());
         c.ordenar_canonico();
         return c;
       }},
      {"stale copy merged in", [&] {
         CadenaCustodia c = linea, vieja = linea;
         vieja.movimientos.resize(3);
         c.fusionar(vieja);
         return c;
       }},
      {"merged into a stale copy", [&] {
         CadenaCustodia vieja = linea;
         vieja.movimientos.resize(3);
         vieja.fusionar(linea);
         return vieja;
       }},
  };
  for (const auto& caso : casos) {
    const CadenaCustodia c = caso.hacer();
    EXPECT_EQ(c.movimientos, linea.movimientos) << caso.nombre;
    EXPECT_EQ(c.cabeza(), linea.cabeza()) << caso.nombre;
  }
}

// Where the links already follow the key, the order is the sort by key,
// byte for byte, also across a fork.
TEST(Orden, LinksThatFollowTheKeyGiveTheSortByKey) {
  Cadena k = base();
  k.mover(kBeto, Tomo{}, {}, IdPunto{}, {}, 10).mover(kBeto, Devolvio{}, {}, IdPunto{}, {}, 20);
  Cadena rama = k;
  k.mover(kAna, Tomo{}, {}, IdPunto{}, {}, 30).mover(kAna, Devolvio{}, {}, IdPunto{}, {}, 50);
  rama.mover(kBeto, Tomo{}, {}, IdPunto{}, {}, 40);
  CadenaCustodia union_ = k.cadena;
  union_.movimientos.push_back(rama.cadena.movimientos.back());
  CadenaCustodia esperada = union_;
  std::stable_sort(esperada.movimientos.begin(), esperada.movimientos.end(), [](const Movimiento& a, const Movimiento& b) {
    return std::pair(a.core.momento, a.hash()) < std::pair(b.core.momento, b.hash());
  });
  CadenaCustodia fusion = rama.cadena;
  fusion.fusionar(k.cadena);
  EXPECT_EQ(format::encode(fusion), format::encode(esperada));
  std::reverse(union_.movimientos.begin(), union_.movimientos.end());
  union_.ordenar_canonico();
  EXPECT_EQ(format::encode(union_), format::encode(esperada));
}

TEST(Orden, MergeWithAnotherObjectLeavesTheChainExactlyAsItWas) {
  Cadena k = base();
  k.mover(kBeto, Tomo{}, {}, IdPunto{}, {}, 9).mover(kBeto, Devolvio{}, {}, IdPunto{}, {}, 3);
  Cadena otro(kAna, fixture::nacimiento_core("Otro"));
  otro.mover(kBeto, Tomo{}, {}, IdPunto{}, {}, 1);
  const auto before = k.cadena;
  k.cadena.fusionar(otro.cadena);
  EXPECT_EQ(k.cadena, before);  // not even sorted
}

TEST(Orden, MergeWithItselfOrAnEmptyCopyOnlySorts) {
  Cadena k = base();
  k.mover(kBeto, Tomo{}, {}, IdPunto{}, {}, 9).mover(kBeto, Devolvio{}, {}, IdPunto{}, {}, 3);
  CadenaCustodia self = k.cadena;
  self.fusionar(k.cadena);
  EXPECT_EQ(self.movimientos.size(), 2u);
  EXPECT_TRUE(canonica(self));

  CadenaCustodia empty_copy{k.cadena.nacimiento, {}};
  CadenaCustodia merged = k.cadena;
  merged.fusionar(empty_copy);
  EXPECT_EQ(merged, self);
}

// Two copies that share a prefix and then grew apart.
std::pair<CadenaCustodia, CadenaCustodia> diverged() {
  Cadena k = base();
  k.mover(kBeto, Tomo{}, {}, IdPunto{}, {}, 10);
  Cadena a = k, b = k;
  a.mover(kBeto, Devolvio{}, {}, IdPunto{}, {}, 20).mover(kAna, Tomo{}, {}, IdPunto{}, {}, 40);
  b.mover(kBeto, FaltaObservada{"asa rota"}, {}, IdPunto{}, {}, 30).mover(kBeto, Devolvio{}, {}, IdPunto{}, {}, 20);
  return {a.cadena, b.cadena};
}

TEST(Orden, DivergedCopiesMergeToTheSameMovementsInEitherOrder) {
  auto [a, b] = diverged();
  CadenaCustodia ab = a, ba = b;
  ab.fusionar(b);
  ba.fusionar(a);
  EXPECT_EQ(ab.movimientos.size(), 5u);
  EXPECT_EQ(hashes(ab), hashes(ba));
  EXPECT_TRUE(canonica(ab));
  EXPECT_EQ(ab.cabeza(), ab.movimientos.back().hash());
}

TEST(Orden, MergingTwiceChangesNothing) {
  auto [a, b] = diverged();
  a.fusionar(b);
  const auto once = a;
  a.fusionar(b);
  EXPECT_EQ(a, once);
}

TEST(Orden, MergeKeepsItsOwnBirthAndItsOwnDuplicates) {
  auto [a, b] = diverged();
  // The same birth core with another signature: the identity test passes,
  // but the birth is not taken over.
  b.nacimiento.firma[0] ^= 1;
  CadenaCustodia ab = a;
  ab.fusionar(b);
  EXPECT_EQ(ab.nacimiento, a.nacimiento);
  CadenaCustodia ba = b;
  ba.fusionar(a);
  EXPECT_EQ(ba.nacimiento, b.nacimiento);

  // A copy holding a movement twice keeps both; the other copy takes it once.
  CadenaCustodia dup = a;
  dup.movimientos.push_back(dup.movimientos[0]);
  CadenaCustodia from_dup = b;
  from_dup.fusionar(dup);
  dup.fusionar(b);
  EXPECT_EQ(dup.movimientos.size(), 6u);
  EXPECT_EQ(from_dup.movimientos.size(), 5u);

  // A movement whose core is present is not taken, whatever its signature.
  CadenaCustodia resigned = a;
  resigned.movimientos[0].firma[1] ^= 1;
  CadenaCustodia kept = a;
  kept.fusionar(resigned);
  EXPECT_EQ(kept.movimientos.size(), a.movimientos.size());
  EXPECT_TRUE(std::find(kept.movimientos.begin(), kept.movimientos.end(), a.movimientos[0]) !=
              kept.movimientos.end());
}

}  // namespace
