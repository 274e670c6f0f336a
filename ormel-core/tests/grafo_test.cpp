// The custody graph: labels, marks, edges, actions and cones.

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "grafo_nav/cono.hpp"
#include "ormel_core/grafo.hpp"

namespace {

using namespace ormel_core;
using fixture::Cadena;
using grafo_nav::Arista;
using grafo_nav::Nodo;
using ormel_core::grafo::GrafoCustodia;

const auto kAna = fixture::par(1);
const auto kBeto = fixture::par(2);

Cadena base(std::string nombre = "Taladro") { return Cadena(kAna, fixture::nacimiento_core(std::move(nombre))); }

// One chain with its expected graph; `acciones` is expected of each node alike.
struct Case {
  const char* name;
  std::function<Cadena()> cadena;
  std::vector<Nodo> nodos;
  std::vector<Arista> aristas;
  std::vector<std::uint8_t> acciones;
};

// The numbers in each node are its position and its mark: 0 none, 1 head, 2 fork, 3 problem.
std::vector<Case> cases() {
  return {
      {"no movements: the birth is the head", [] { return base(); }, {{"★ Taladro", 0, 1}}, {}, {0}},
      {"no movements, bad birth: problem beats head",
       [] {
         Cadena k = base();
         // The id covers only the core, so a flipped signature bit keeps the key and fails only
         // the signature check.
         k.cadena.nacimiento.firma[0] ^= 1;
         return k;
       },
       {{"★ Taladro", 0, 3}}, {}, {0}},
      {"a linear chain",
       [] { return base().mover(kBeto, Tomo{}).mover(kBeto, FaltaObservada{"  "}).mover(kBeto, Devolvio{}); },
       {{"★ Taladro", 0, 0}, {"Tomó", 1, 0}, {"Falta", 2, 0}, {"Devolvió", 3, 1}},
       {{0, 1}, {1, 2}, {2, 3}}, {0}},
      {"a fork: both followers get an edge, the later one is marked",
       [] {
         Cadena k = base().mover(kBeto, Tomo{});
         // Taken before the next movement is added, so that the withdrawal below can name the same
         // `previo` as the return. The fork test runs before the withdrawal test, hence mark 2 and
         // not 3.
         Hash first = k.hash(0);
         return k.mover(kBeto, Devolvio{}).mover(kAna, Retiro{}, {}, IdPunto{}, first);
       },
       // The stored-last movement is the head, but its fork mark wins.
       {{"★ Taladro", 0, 0}, {"Tomó", 1, 0}, {"Devolvió", 2, 0}, {"Retiró", 3, 2}},
       {{0, 1}, {1, 2}, {1, 3}}, {0, 3}},
      {"a previo that is no node: no edge, a problem mark",
       [] { return base().mover(kBeto, Tomo{}).mover(kBeto, Devolvio{}, {}, IdPunto{}, fixture::bytes(7)); },
       {{"★ Taladro", 0, 0}, {"Tomó", 1, 0}, {"Devolvió", 2, 3}}, {{0, 1}}, {0}},
      {"a bad signature in the middle",
       [] {
         Cadena k = base().mover(kBeto, Tomo{});
         k.cadena.movimientos[0].firma[3] ^= 1;
         // Names the object explicitly, because the default would name the rejected movement and
         // record a gap. The rejected one never entered `seguidos`, so this is no fork either, and
         // both edges leave node 0.
         return k.mover(kBeto, Devolvio{}, {}, IdPunto{}, k.objeto().bytes);
       },
       {{"★ Taladro", 0, 0}, {"Tomó", 1, 3}, {"Devolvió", 2, 1}}, {{0, 1}, {0, 2}}, {0}},
  };
}

TEST(Grafo, NodesEdgesAndActions) {
  for (const auto& c : cases()) {
    const Cadena k = c.cadena();
    const GrafoCustodia g(k.cadena);
    EXPECT_EQ(g.nodos(), c.nodos) << c.name;
    EXPECT_EQ(g.aristas(), c.aristas) << c.name;
    for (const auto& n : g.nodos()) EXPECT_EQ(g.acciones(n), c.acciones) << c.name;
  }
}

TEST(Grafo, ConesOfAForkedChain) {
  Cadena k = base().mover(kBeto, Tomo{});
  Hash first = k.hash(0);
  // The last movement sits at position 4 but names position 1, which gives the branches 1-2-3 and
  // 1-4.
  k.mover(kBeto, Devolvio{}).mover(kBeto, Tomo{}).mover(kAna, Retiro{}, {}, IdPunto{}, first);
  const GrafoCustodia g(k.cadena);
  const auto aristas = g.aristas();
  ASSERT_EQ(aristas, (std::vector<Arista>{{0, 1}, {1, 2}, {2, 3}, {1, 4}}));
  struct Cone {
    std::uint64_t desde;
    bool descendente;
    std::vector<std::uint64_t> nodos;
  };
  // Descending cones follow edges from source to target, the others go back. From 4 upwards the
  // path is 4, 1, 0, without the other branch.
  const Cone cones[] = {
      {0, true, {0, 1, 2, 3, 4}}, {1, true, {1, 2, 3, 4}}, {2, true, {2, 3}},
      {4, true, {4}},             {3, false, {0, 1, 2, 3}}, {4, false, {0, 1, 4}},
  };
  for (const auto& c : cones) {
    EXPECT_EQ(grafo_nav::cono(aristas, c.desde, c.descendente), c.nodos) << c.desde << " " << c.descendente;
  }
}

TEST(Grafo, LabelsAreTrimmedAndCutByCharacters) {
  struct Label {
    const char* name;
    std::string nombre;
    std::string nota;
    std::string birth;
    std::string falta;
  };
  // Names are cut at 24 characters and notes at 18. In the emoji note 17 accented letters come
  // first, so the first emoji is the 18th and stays whole. In the last case 23 letters and a space
  // make 24, which leaves the space at the end.
  const Label cases[] = {
      {"empty", "", "", "★ nacimiento", "Falta"},
      {"only white space, Unicode too", " \t\u3000 ", "\u00a0 \n", "★ nacimiento", "Falta"},
      {"30 ASCII characters, 40 in the note", "abcdefghijklmnopqrstuvwxyz0123",
       "0123456789012345678901234567890123456789", "★ abcdefghijklmnopqrstuvwx", "Falta: 012345678901234567"},
      {"accents and emoji are cut whole", "ñññññññññññññññññññññññ😀😀😀", "áéíóúáéíóúáéíóúáé🧰🧰",
       "★ ñññññññññññññññññññññññ😀", "Falta: áéíóúáéíóúáéíóúáé🧰"},
      {"the cut is not trimmed again", "  abcdefghijklmnopqrstuvw xyz ", "  abcdefghijklmnopq rst",
       "★ abcdefghijklmnopqrstuvw ", "Falta: abcdefghijklmnopq "},
  };
  for (const auto& c : cases) {
    Cadena k = base(c.nombre).mover(kBeto, FaltaObservada{c.nota});
    auto nodos = GrafoCustodia(k.cadena).nodos();
    EXPECT_EQ(nodos[0].etiqueta, c.birth) << c.name;
    EXPECT_EQ(nodos[1].etiqueta, c.falta) << c.name;
  }
}

// The copy names a `previo` already followed, so it is a fork at position 2. Its mark is stored
// under the shared hash and therefore shows on node 1 too, although that movement was accepted.
TEST(Grafo, RepeatedKeysShareAMarkAndTheLaterPosition) {
  Cadena k = base().mover(kBeto, Tomo{});
  k.cadena.movimientos.push_back(k.cadena.movimientos[0]);  // same hash twice: a fork
  const GrafoCustodia g(k.cadena);
  EXPECT_EQ(g.indice().at(k.hash(0)), 2u);
  auto nodos = g.nodos();
  EXPECT_EQ(nodos[1].marca, 2);
  EXPECT_EQ(nodos[2].marca, 2);
  EXPECT_TRUE(g.hay_bifurcacion());
}

}  // namespace
