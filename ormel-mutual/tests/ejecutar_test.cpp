// Executing repayments: the loss on record, the board's approvals, the
// paying replica, and the refusals that never read as a payment.

#include <gtest/gtest.h>

#include <functional>

#include "muestras.hpp"

namespace {

using namespace ormel_mutual;
using muestras::aprobar;
using muestras::par;

struct Mundo {
  vemla_core::Keypair creador = par(1), ana = par(2), beto = par(3), carla = par(4), ajeno = par(9);
  ormel_core::CadenaCustodia cadena = muestras::nacer(creador, "taladro");
  std::vector<ormel_core::Clave> junta{ana.public_key(), beto.public_key(), carla.public_key()};
  Mundo() { muestras::falta(cadena, ajeno); }  // a loss counts whoever signed it
};

TEST(HaySiniestro, WhatCountsAsALossOnRecord) {
  const auto quien = par(5);
  auto base = muestras::nacer(quien, "bici");
  const auto id = base.nacimiento.id();
  const auto otra = muestras::nacer(quien, "otra").nacimiento.id();
  struct Case {
    const char* name;
    std::function<void(ormel_core::CadenaCustodia&)> build;
    ormel_core::IdObjeto objeto;
    bool loss;
  } cases[] = {
      {"no movements", [](auto&) {}, id, false},
      {"a valid loss", [&](auto& c) { muestras::falta(c, quien); }, id, true},
      {"a loss of another object", [&](auto& c) { muestras::falta(c, quien, otra); }, id, false},
      {"a loss with a bad signature",
       [&](auto& c) {
         muestras::falta(c, quien);
         c.movimientos.back().firma[0] ^= 1;
       },
       id, false},
      {"asked for another object than the chain's",
       [&](auto& c) { muestras::falta(c, quien, otra); }, otra, false},
  };
  for (const auto& c : cases) {
    auto cadena = base;
    c.build(cadena);
    EXPECT_EQ(hay_siniestro(cadena, c.objeto), c.loss) << c.name;
  }
}

TEST(Ejecutar, ScenariosOfTheProcedure) {
  Mundo m;
  const Reposicion r = muestras::reposicion(m.cadena, 40);
  const auto de = [&](const vemla_core::Keypair& k) { return aprobar(k, r); };
  FirmaDirectiva mala = de(m.ana);
  mala.firma[5] ^= 1;
  struct Case {
    const char* name;
    std::vector<FirmaDirectiva> firmas;
    std::uint64_t requeridas;
    ResultadoReposicion esperado;
  } cases[] = {
      {"two distinct members", {de(m.ana), de(m.beto)}, 2, Pagada{2, 60}},
      {"one key three times counts once", {de(m.ana), de(m.ana), de(m.ana)}, 2, FirmasInsuficientes{1, 2}},
      {"a key outside the board does not count", {de(m.ana), de(m.ajeno)}, 2, FirmasInsuficientes{1, 2}},
      {"a bad signature does not count", {mala, de(m.beto)}, 2, FirmasInsuficientes{1, 2}},
      {"a bad one then a good one of the same key", {mala, de(m.ana), de(m.beto)}, 2, Pagada{2, 60}},
      {"requeridas 0 pays without approvals", {}, 0, Pagada{0, 60}},
  };
  for (const auto& c : cases) {
    auto escrow = Fondo::nuevo(100, 0).escrow;
    const auto antes = escrow;
    const auto got = ejecutar_reposicion(r, m.cadena, m.junta, c.requeridas, c.firmas, escrow, 0);
    EXPECT_EQ(got, c.esperado) << c.name;
    if (!std::holds_alternative<Pagada>(got)) {
      EXPECT_EQ(escrow, antes) << c.name;
    }
  }
}

TEST(Ejecutar, RefusalsLeaveTheFundUnchanged) {
  Mundo m;
  const auto otra = muestras::nacer(m.creador, "otra");
  Reposicion negativa = muestras::reposicion(m.cadena, -10);
  Reposicion ajena = muestras::reposicion(m.cadena, 10);
  ajena.objeto = otra.nacimiento.id();  // the chain is not that object's
  struct Case {
    const char* name;
    Reposicion r;
    Fondo fondo;
    ResultadoReposicion esperado;
  } cases[] = {
      {"a negative amount", negativa, Fondo::nuevo(100, 0), MontoNegativo{-10}},
      {"the chain is another object's", ajena, Fondo::nuevo(100, 0), SinSiniestro{}},
      {"more than the replica holds", muestras::reposicion(m.cadena, 101), Fondo::nuevo(100, 0),
       SaldoInsuficiente{101, 100}},
      // A decoded fund may hold no replica at all: nothing can pay, not
      // even an amount of 0 that the balance check lets through.
      {"no replica 0, amount 0", muestras::reposicion(m.cadena, 0), Fondo{{}, 0}, SaldoInsuficiente{0, 0}},
      {"no replica 0", muestras::reposicion(m.cadena, 5), Fondo{{}, 0}, SaldoInsuficiente{5, 0}},
  };
  for (auto& c : cases) {
    const Fondo antes = c.fondo;
    const Propuesta p{c.r, {}};
    EXPECT_EQ(ejecutar_propuesta(p, m.cadena, m.junta, c.fondo), c.esperado) << c.name;
    EXPECT_EQ(c.fondo, antes) << c.name;
  }
}

TEST(Ejecutar, ASpendTheEscrowRefusesIsNoPayment) {
  Mundo m;
  // Replica 0 received from replica 1 so much that its spent total would
  // pass the 64-bit range: the balance check passes, the spend does not.
  auto escrow = crdt::escrow::EscrowState::make({INT64_MAX, INT64_MAX});
  escrow.transfers[1][0] = INT64_MAX;
  escrow.spent[0] = INT64_MAX - 5;
  const Reposicion r = muestras::reposicion(m.cadena, 10);
  ASSERT_GE(escrow.avail(0), 10);
  const auto antes = escrow;
  const auto got = ejecutar_reposicion(r, m.cadena, m.junta, 0, {}, escrow, 0);
  ASSERT_TRUE(std::holds_alternative<SaldoInsuficiente>(got));
  EXPECT_EQ(std::get<SaldoInsuficiente>(got).disponible, antes.avail(0));
  EXPECT_EQ(escrow, antes);
  // A replica outside the state reads as holding nothing.
  EXPECT_EQ(ejecutar_reposicion(muestras::reposicion(m.cadena, 0), m.cadena, m.junta, 0, {}, escrow, 7),
            (ResultadoReposicion{SaldoInsuficiente{0, 0}}));
}

TEST(Ejecutar, KeptRules) {
  Mundo m;
  Fondo fondo = Fondo::nuevo(100, 1);
  // A fund holding 100 pays 100, then refuses 1.
  Propuesta todo{muestras::reposicion(m.cadena, 100), {}};
  todo.firmar(aprobar(m.ana, todo.reposicion));
  EXPECT_EQ(ejecutar_propuesta(todo, m.cadena, m.junta, fondo), (ResultadoReposicion{Pagada{1, 0}}));
  Propuesta uno{muestras::reposicion(m.cadena, 1), {}};
  uno.firmar(aprobar(m.ana, uno.reposicion));
  EXPECT_EQ(ejecutar_propuesta(uno, m.cadena, m.junta, fondo),
            (ResultadoReposicion{SaldoInsuficiente{1, 0}}));

  // Nothing records a payment: the same proposal executed twice pays
  // twice, and one recorded loss backs any repayment of its object.
  Fondo otro = Fondo::nuevo(100, 1);
  Propuesta p{muestras::reposicion(m.cadena, 30), {}};
  p.firmar(aprobar(m.beto, p.reposicion));
  EXPECT_EQ(ejecutar_propuesta(p, m.cadena, m.junta, otro), (ResultadoReposicion{Pagada{1, 70}}));
  EXPECT_EQ(ejecutar_propuesta(p, m.cadena, m.junta, otro), (ResultadoReposicion{Pagada{1, 40}}));
  Propuesta q{muestras::reposicion(m.cadena, 15), {}};
  q.reposicion.motivo = "otra cosa";
  q.firmar(aprobar(m.carla, q.reposicion));
  EXPECT_EQ(ejecutar_propuesta(q, m.cadena, m.junta, otro), (ResultadoReposicion{Pagada{1, 25}}));

  // Two copies that each paid from replica 0 keep only the larger spend.
  Fondo a = Fondo::nuevo(100, 1), b = a;
  ASSERT_TRUE(std::holds_alternative<Pagada>(ejecutar_propuesta(p, m.cadena, m.junta, a)));
  ASSERT_TRUE(std::holds_alternative<Pagada>(ejecutar_propuesta(uno, m.cadena, m.junta, b)));
  EXPECT_EQ(a.escrow.join(b.escrow).total_avail(), 70);
}

}  // namespace
