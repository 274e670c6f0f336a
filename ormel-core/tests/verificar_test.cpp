// Chain verification: one scenario per row, each with the whole expected
// report, and the ordering rules of the tests.

#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"

namespace {

using namespace ormel_core;
using fixture::bytes;
using fixture::Cadena;

const auto kAna = fixture::par(1);    // creator and owner of loans
const auto kBeto = fixture::par(2);   // member of the plaza
const auto kCris = fixture::par(3);   // member of no point
const auto kHost = fixture::par(4);   // a host
// Must equal the origin set by `fixture::nacimiento_core`, because `Esperado` takes it as the
// place of an object that has not been returned anywhere.
const IdPunto kOrigen = IdPunto::desde_nombre("biblioteca");
const IdPunto kPlaza = IdPunto::desde_nombre("plaza");
const IdPunto kTaller = IdPunto::desde_nombre("taller");  // no roster entry

Actor persona(const vemla_core::Keypair& k) { return Persona{k.public_key()}; }

// The defaults describe an object nobody has touched: available at its origin, with no holder.
// Rows list values in field order and leave off the tail, so changing the order or a default
// changes what they expect.
struct Esperado {
  std::vector<Problema> problemas;
  std::uint64_t aplicados = 0;
  std::optional<Actor> tenedor;
  std::optional<std::uint64_t> vence;
  bool disponible = true;
  IdPunto punto = kOrigen;
  bool retirado = false;
};

struct Escenario {
  const char* name;
  std::function<Cadena()> cadena;
  // The expected report, given the chain (for hashes and the object id).
  std::function<Esperado(const Cadena&)> esperado;
  // Rows that give no function here verify without authorisation; those that need rosters or hosts
  // pass their own.
  std::function<Informe(const CadenaCustodia&)> verificar = [](const CadenaCustodia& c) {
    return c.verificar();
  };
};

Cadena comun() { return Cadena(kAna, fixture::nacimiento_core()); }
// kAna is the owner, so her retirement of this object is accepted; for `comun` she is the creator
// and is still refused.
Cadena prestamo() { return Cadena(kAna, fixture::nacimiento_core("Sierra", PrestamoPermanente{kAna.public_key()})); }

// Only kPlaza has an entry, with kBeto as its single member. The map is a local static, so the
// returned reference stays valid between rows.
const MapaRosters& rosters() {
  static const MapaRosters r = {{kPlaza, {kBeto.public_key()}}};
  return r;
}

// Together the rows fix the order of the tests on a movement: object, signature, actor key,
// authorisation, fork, gap, retirement. The first that fails is reported alone and the movement is
// skipped, except for a gap, which is reported and lets the movement go on. In `mover`, an empty
// actor means the signer as Persona, an omitted point means kPlaza, and an omitted previo links to
// the last movement, or to the object id when there is none.
std::vector<Escenario> escenarios() {
  return {
      {"a chain without movements", [] { return comun(); }, [](const Cadena&) { return Esperado{}; }},
      {"take with a due time", [] { return comun().mover(kBeto, Tomo{100}, {}, kPlaza); },
       [](const Cadena&) { return Esperado{{}, 1, persona(kBeto), 100, false, kOrigen, false}; }},
      {"take, then return at another point",
       [] { return comun().mover(kBeto, Tomo{100}).mover(kBeto, Devolvio{}, {}, kTaller); },
       [](const Cadena&) { return Esperado{{}, 2, {}, {}, true, kTaller, false}; }},
      {"an overdue take keeps its due time",
       [] { return comun().mover(kBeto, Tomo{1}); },
       [](const Cadena&) { return Esperado{{}, 1, persona(kBeto), 1, false, kOrigen, false}; }},
      {"a missing-observed changes nothing",
       [] { return comun().mover(kBeto, Tomo{50}).mover(kCris, FaltaObservada{"rayado"}); },
       [](const Cadena&) { return Esperado{{}, 2, persona(kBeto), 50, false, kOrigen, false}; }},
      {"retirement by the owner of a permanent loan", [] { return prestamo().mover(kAna, Retiro{}); },
       [](const Cadena&) { return Esperado{{}, 1, {}, {}, false, kOrigen, true}; }},
      {"retirement of a common object", [] { return comun().mover(kAna, Retiro{}); },
       [](const Cadena&) { return Esperado{{RetiroNoPermitido{0}}, 0}; }},
      {"retirement of a loan by someone else", [] { return prestamo().mover(kBeto, Retiro{}); },
       [](const Cadena&) { return Esperado{{RetiroNoPermitido{0}}, 0}; }},
      {"a take after retirement leaves it withdrawn",
       [] { return prestamo().mover(kAna, Retiro{}).mover(kBeto, Tomo{}); },
       [](const Cadena&) { return Esperado{{}, 2, persona(kBeto), {}, false, kOrigen, true}; }},
      {"a previo that does not link is a gap, applied",
       [] { return comun().mover(kBeto, Tomo{}, {}, kPlaza, bytes(0x99)); },
       [](const Cadena& k) {
         // Hueco holds the index, the expected previo and the one found. For the first movement
         // the expected link is the object id. The take still applies, so `aplicados` is 1.
         return Esperado{{Hueco{0, k.objeto().bytes, bytes(0x99)}}, 1, persona(kBeto), {}, false};
       }},
      {"a gap goes on: the next follows the gapped movement",
       [] { return comun().mover(kBeto, Tomo{}, {}, kPlaza, bytes(0x99)).mover(kBeto, Devolvio{}, {}, kPlaza); },
       [](const Cadena& k) {
         // Movement 1 names the hash of movement 0, which was applied in spite of its gap, so only
         // one gap is reported and the return moves the object to kPlaza.
         return Esperado{{Hueco{0, k.objeto().bytes, bytes(0x99)}}, 2, {}, {}, true, kPlaza};
       }},
      {"a gap then a refused retirement, same index",
       [] { return comun().mover(kBeto, Retiro{}, {}, kPlaza, bytes(0x99)); },
       [](const Cadena& k) {
         // One movement can yield two problems: the gap does not stop it, then the retirement is
         // refused because the object is common. Nothing applies, so the other values keep their
         // defaults.
         return Esperado{{Hueco{0, k.objeto().bytes, bytes(0x99)}, RetiroNoPermitido{0}}, 0};
       }},
      {"a signer not on the point's roster",
       [] { return comun().mover(kCris, Tomo{}, Tercero{kBeto.public_key()}, kPlaza); },
       [](const Cadena&) { return Esperado{{NoAutorizado{0}}, 0}; },
       [](const CadenaCustodia& c) { return c.verificar_con_rosters(rosters()); }},
      {"a witness not on the point's roster",
       [] { return comun().mover(kCris, FaltaObservada{}, Testimonio{kCris.public_key(), "vi"}, kPlaza); },
       [](const Cadena&) { return Esperado{{NoAutorizado{0}}, 0}; },
       [](const CadenaCustodia& c) { return c.verificar_con_rosters(rosters()); }},
      {"a signer on the roster acts for a third party",
       [] { return comun().mover(kBeto, Tomo{}, Tercero{kCris.public_key()}, kPlaza); },
       [](const Cadena&) { return Esperado{{}, 1, Actor{Tercero{kCris.public_key()}}, {}, false}; },
       [](const CadenaCustodia& c) { return c.verificar_con_rosters(rosters()); }},
      {"a point without a roster entry authorises anyone",
       [] { return comun().mover(kCris, Tomo{}, Tercero{kBeto.public_key()}, kTaller); },
       [](const Cadena&) { return Esperado{{}, 1, Actor{Tercero{kBeto.public_key()}}, {}, false}; },
       [](const CadenaCustodia& c) { return c.verificar_con_rosters(rosters()); }},
      {"without authorisation a third party is always accepted",
       [] { return comun().mover(kCris, Tomo{}, Tercero{kBeto.public_key()}, kPlaza); },
       [](const Cadena&) { return Esperado{{}, 1, Actor{Tercero{kBeto.public_key()}}, {}, false}; }},
      {"a Persona is never subject to authorisation",
       [] { return comun().mover(kCris, Tomo{}, {}, kPlaza); },
       [](const Cadena&) { return Esperado{{}, 1, persona(kCris), {}, false}; },
       [](const CadenaCustodia& c) { return c.verificar_con_rosters(rosters()); }},
      {"hosts mode: a host signs, a stranger does not",
       [] {
         // The stranger's return is skipped at index 1, so the take signed by kHost stands and
         // kBeto remains the holder, as Tercero.
         return comun()
             .mover(kHost, Tomo{}, Tercero{kBeto.public_key()})
             .mover(kCris, Devolvio{}, Tercero{kBeto.public_key()});
       },
       [](const Cadena&) { return Esperado{{NoAutorizado{1}}, 1, Actor{Tercero{kBeto.public_key()}}, {}, false}; },
       [](const CadenaCustodia& c) { return c.verificar_con_anfitriones({kHost.public_key()}); }},
      {"a Persona key that is not the signer's",
       [] { return comun().mover(kBeto, Tomo{}, persona(kCris)); },
       [](const Cadena&) { return Esperado{{ActorNoFirmante{0}}, 0}; }},
      {"a witness key that is not the signer's",
       [] { return comun().mover(kBeto, Tomo{}, Testimonio{kCris.public_key(), ""}); },
       [](const Cadena&) { return Esperado{{ActorNoFirmante{0}}, 0}; }},
      {"a forked chain: the second follower of one previo is skipped",
       [] {
         // Movement 0 already follows the object id, so naming that id again as previo makes
         // movement 1 a fork, and kBeto's take stands.
         Cadena k = comun().mover(kBeto, Tomo{});
         return k.mover(kCris, Tomo{}, {}, kPlaza, k.objeto().bytes);
       },
       [](const Cadena&) { return Esperado{{Bifurcacion{1}}, 1, persona(kBeto), {}, false}; }},
      {"a fork is tested before a gap",
       [] {
         // Movement 2 names the object id, which already has a follower and is also not the last
         // hash. It meets both conditions, and only the fork is reported.
         Cadena k = comun().mover(kBeto, Tomo{}).mover(kBeto, Devolvio{});
         return k.mover(kCris, Tomo{}, {}, kPlaza, k.objeto().bytes);
       },
       [](const Cadena&) { return Esperado{{Bifurcacion{2}}, 2, {}, {}, true, kPlaza}; }},
      {"a skipped movement is never followed",
       [] {
         Cadena k = comun().mover(kBeto, Tomo{});
         k.cadena.movimientos[0].firma[0] ^= 1;
         Hash skipped = k.hash(0);
         // Names the same previo as the skipped one: no fork, no gap.
         k.mover(kCris, Tomo{7}, {}, kPlaza, k.objeto().bytes);
         // Names the skipped one: a gap, expecting the applied one.
         return k.mover(kCris, Devolvio{}, {}, kPlaza, skipped);
       },
       [](const Cadena& k) {
         // Movement 0 is skipped, so movement 1 may link to the object id. Movement 2 then names
         // hash 0 where hash 1 was due, which gives the gap. Both apply, hence 2.
         return Esperado{{FirmaInvalida{0}, Hueco{2, k.hash(1), k.hash(0)}}, 2, {}, {}, true, kPlaza};
       }},
      {"a movement of another object, also badly signed, is only that",
       [] {
         Cadena otro = Cadena(kAna, fixture::nacimiento_core("Otro"));
         Cadena k = comun();
         // The previo is the id of `k`'s object, so the link itself would fit; the mismatch lies
         // in the object the movement names, which is `otro`'s.
         otro.mover(kBeto, Tomo{}, {}, kPlaza, k.objeto().bytes);
         otro.cadena.movimientos[0].firma[5] ^= 1;
         k.cadena.movimientos.push_back(otro.cadena.movimientos[0]);
         return k;
       },
       [](const Cadena&) { return Esperado{{OtroObjeto{0}}, 0}; }},
      {"a bad signature is reported before a wrong actor",
       [] {
         // The actor is wrong from the start and the signature is broken afterwards, so the
         // movement fails two tests and only the earlier one may appear.
         Cadena k = comun().mover(kBeto, Tomo{}, persona(kCris));
         k.cadena.movimientos[0].firma[9] ^= 1;
         return k;
       },
       [](const Cadena&) { return Esperado{{FirmaInvalida{0}}, 0}; }},
      {"a wrong witness key is reported before authorisation",
       [] { return comun().mover(kCris, Tomo{}, Testimonio{kBeto.public_key(), ""}, kPlaza); },
       [](const Cadena&) { return Esperado{{ActorNoFirmante{0}}, 0}; },
       [](const CadenaCustodia& c) { return c.verificar_con_rosters(rosters()); }},
      {"authorisation is tested before a fork",
       [] {
         // Movement 0 passes because a Persona needs no authorisation. Movement 1 has a signer off
         // kPlaza's roster and also reuses a followed previo, yet only NoAutorizado is expected.
         Cadena k = comun().mover(kBeto, Tomo{}, {}, kPlaza);
         return k.mover(kCris, Devolvio{}, Tercero{kBeto.public_key()}, kPlaza, k.objeto().bytes);
       },
       [](const Cadena&) { return Esperado{{NoAutorizado{1}}, 1, persona(kBeto), {}, false}; },
       [](const CadenaCustodia& c) { return c.verificar_con_rosters(rosters()); }},
      {"a chain signed with a key that is not a curve point",
       [] {
         Cadena k = comun();
         // This changes the birth's core and with it the object id, so it must come before
         // anything below reads `k.objeto()`.
         k.cadena.nacimiento.core.creador = fixture::no_es_punto();
         // Movements name the (new) object id, so only signatures fail.
         MovimientoCore m;
         m.objeto = k.objeto();
         m.previo = k.objeto().bytes;
         m.accion = Tomo{};
         m.actor = Persona{fixture::no_es_punto()};
         m.punto = kPlaza;
         m.firmante = fixture::no_es_punto();
         // Assembled directly because `Movimiento::firmar` would replace `firmante` with the
         // signer's own key. The signature is kBeto's over an unrelated byte.
         k.cadena.movimientos.push_back(Movimiento{m, kBeto.sign(std::vector<std::uint8_t>{1})});
         // The skipped movement is not followed: the next names the object.
         return k.mover(kBeto, Tomo{3}, {}, kPlaza, k.objeto().bytes);
       },
       [](const Cadena&) {
         // The birth's problem carries no index and comes first. Only movement 1 applies, so the
         // due time is 3.
         return Esperado{{NacimientoInvalido{}, FirmaInvalida{0}}, 1, persona(kBeto), 3, false};
       }},
      {"a bad birth does not stop valid movements",
       [] {
         Cadena k = comun();
         // The object id does not cover the signature, so the movement still names the right
         // object and applies.
         k.cadena.nacimiento.firma[0] ^= 1;
         return k.mover(kBeto, Tomo{});
       },
       [](const Cadena&) { return Esperado{{NacimientoInvalido{}}, 1, persona(kBeto), {}, false}; }},
  };
}

TEST(Verificar, Scenarios) {
  for (const auto& e : escenarios()) {
    const Cadena k = e.cadena();
    const Informe got = e.verificar(k.cadena);
    const Esperado want = e.esperado(k);
    SCOPED_TRACE(e.name);
    EXPECT_EQ(got.objeto, k.objeto());
    // Order and contents of the problems must both match, but a failure here prints neither; the
    // size check below at least shows the counts.
    EXPECT_TRUE(got.problemas == want.problemas);
    EXPECT_EQ(got.problemas.size(), want.problemas.size());
    EXPECT_EQ(got.aplicados, want.aplicados);
    EXPECT_TRUE(got.tenedor == want.tenedor);
    EXPECT_EQ(got.vence, want.vence);
    EXPECT_EQ(got.disponible, want.disponible);
    EXPECT_TRUE(got.punto == want.punto);
    EXPECT_EQ(got.retirado, want.retirado);
  }
}

// Gaps and forks alone do not count as manipulation; each other kind of problem does. The queries
// look through the whole list, so one report can answer true to more than one of them.
TEST(Verificar, ReportQueries) {
  struct Case {
    std::vector<Problema> problemas;
    bool manipulada, huecos, bifurcaciones;
  };
  const Case cases[] = {
      {{}, false, false, false},
      {{Hueco{0, {}, {}}}, false, true, false},
      {{Bifurcacion{1}, Hueco{2, {}, {}}}, false, true, true},
      {{NacimientoInvalido{}}, true, false, false},
      {{Bifurcacion{1}, FirmaInvalida{2}}, true, false, true},
      {{ActorNoFirmante{0}}, true, false, false},
      {{OtroObjeto{0}}, true, false, false},
      {{NoAutorizado{0}}, true, false, false},
      {{RetiroNoPermitido{0}}, true, false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Informe r;
    r.problemas = cases[i].problemas;
    EXPECT_EQ(r.manipulada(), cases[i].manipulada) << i;
    EXPECT_EQ(r.tiene_huecos(), cases[i].huecos) << i;
    EXPECT_EQ(r.tiene_bifurcaciones(), cases[i].bifurcaciones) << i;
  }
}

// The index follows the order of the alternatives in `Problema`, so inserting one before
// Bifurcacion or moving these three breaks the numbers; adding one at the end does not.
TEST(Verificar, ProblemKindIsTheVariantIndex) {
  EXPECT_EQ(Problema{NacimientoInvalido{}}.index(), 0u);
  EXPECT_EQ(Problema{Hueco{}}.index(), 5u);
  EXPECT_EQ(Problema{Bifurcacion{}}.index(), 7u);
}

}  // namespace
