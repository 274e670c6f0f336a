// Chain verification: one pass in stored order; each movement runs the
// tests in a fixed order, and the first that fails records its problem and
// skips the movement, except a broken link, which is recorded and applied.

#include <set>

#include "ormel_core/cadena.hpp"
#include "base/overloaded.hpp"

namespace ormel_core {
namespace {

using base::Overloaded;

// What the next movement is compared with: `esperado` is the hash of the last applied movement, or
// the object's id at the start, and `seguidos` holds each `previo` that an applied movement has
// named. Rejected movements change neither.
struct Estado {
  Hash esperado{};
  std::set<Hash> seguidos;
};

bool autorizado(const Autorizacion& autorizacion, const MovimientoCore& m) {
  return std::visit(Overloaded{
                        [](const Ninguna&) { return true; },
                        [&](const Anfitriones& a) { return a.anfitriones.contains(m.firmante); },
                        [&](const Rosters& r) {
                          auto it = r.rosters.find(m.punto);
                          // A point without a roster admits any signer, while a point with an
                          // empty roster admits none.
                          return it == r.rosters.end() || it->second.contains(m.firmante);
                        },
                    },
                    autorizacion);
}

// Test c: a Persona key or a Testimonio key that is not the signer's.
bool actor_no_firmante(const MovimientoCore& m) {
  // A Tercero actor reaches the final false: its key is expected to differ from the signer's, and
  // test d decides on it.
  if (const auto* p = std::get_if<Persona>(&m.actor)) return p->clave != m.firmante;
  if (const auto* t = std::get_if<Testimonio>(&m.actor)) return t->clave != m.firmante;
  return false;
}

// Test d: only Tercero and Testimonio actors need authorisation.
bool no_autorizado(const Autorizacion& autorizacion, const MovimientoCore& m) {
  // Test c has already shown that a Persona is the signer.
  if (std::holds_alternative<Persona>(m.actor)) return false;
  return !autorizado(autorizacion, m);
}

// Test g: only the owner of a permanent loan may withdraw the object.
bool retiro_no_permitido(const NacimientoCore& nacimiento, const MovimientoCore& m) {
  if (!std::holds_alternative<Retiro>(m.accion)) return false;
  const auto* prestamo = std::get_if<PrestamoPermanente>(&nacimiento.titulo);
  // With any other title `prestamo` is null, so the withdrawal is refused whoever signs it.
  return prestamo == nullptr || prestamo->propietario != m.firmante;
}

// Runs only for accepted movements. Link state and count advance for each action, but the holder,
// due date and availability depend on its kind; a FaltaObservada leaves them alone, and only a
// Devolvio moves the object to another point.
void aplicar(Informe& informe, Estado& estado, const Movimiento& mov) {
  estado.seguidos.insert(mov.core.previo);
  estado.esperado = mov.hash();
  ++informe.aplicados;
  std::visit(Overloaded{
                 [&](const Tomo& t) {
                   // The holder is the actor, who may be someone other than the signer.
                   informe.tenedor = mov.core.actor;
                   informe.vence = t.vence;
                   informe.disponible = false;
                 },
                 [&](const Devolvio&) {
                   informe.tenedor.reset();
                   informe.vence.reset();
                   informe.disponible = true;
                   informe.punto = mov.core.punto;
                 },
                 [](const FaltaObservada&) {},
                 [&](const Retiro&) {
                   informe.retirado = true;
                   informe.tenedor.reset();
                   informe.vence.reset();
                   informe.disponible = false;
                 },
             },
             mov.core.accion);
}

// `firma_valida(i)` answers whether movement i's signature holds.
template <class FirmaValida>
void juzgar(Informe& informe, Estado& estado, const CadenaCustodia& cadena,
            const Autorizacion& autorizacion, std::uint64_t i, const FirmaValida& firma_valida) {
  const Movimiento& mov = cadena.movimientos[i];
  const MovimientoCore& m = mov.core;
  auto problema = [&](Problema p) { informe.problemas.push_back(std::move(p)); };

  // Each return ends the judgement before aplicar, so a rejected movement leaves no trace in the
  // state and a later one may still follow the same `previo`.
  if (m.objeto != informe.objeto) return problema(OtroObjeto{i});
  if (!firma_valida(i)) return problema(FirmaInvalida{i});
  if (actor_no_firmante(m)) return problema(ActorNoFirmante{i});
  if (no_autorizado(autorizacion, m)) return problema(NoAutorizado{i});
  // Must come before the gap test. If B and C both name A and B was applied, `esperado` is B's
  // hash, so C would also look like a gap.
  if (estado.seguidos.contains(m.previo)) return problema(Bifurcacion{i});
  // No return here: the movement goes on, and once applied its hash becomes `esperado`. If
  // movement 1 is rejected and 2 names it, 2 records a gap, but 3 naming 2 records none. A refused
  // withdrawal can thus carry two problems.
  if (m.previo != estado.esperado) problema(Hueco{i, estado.esperado, m.previo});
  if (retiro_no_permitido(cadena.nacimiento.core, m)) return problema(RetiroNoPermitido{i});
  aplicar(informe, estado, mov);
}

// Signature checking comes in as a predicate, so fresh checks and stored results go through the
// same tests.
template <class FirmaValida>
Informe verificar_cadena(const CadenaCustodia& cadena, const Autorizacion& autorizacion, bool nacimiento_valido,
                         const FirmaValida& firma_valida) {
  Informe informe;
  informe.objeto = cadena.nacimiento.id();
  // A bad birth is recorded, yet the movements are still judged against its id.
  if (!nacimiento_valido) informe.problemas.push_back(NacimientoInvalido{});

  Estado estado;
  // The first movement has to name the object's id as its `previo`.
  estado.esperado = informe.objeto.bytes;
  informe.punto = cadena.nacimiento.core.origen;

  for (std::uint64_t i = 0; i < cadena.movimientos.size(); ++i) {
    juzgar(informe, estado, cadena, autorizacion, i, firma_valida);
  }
  return informe;
}

}  // namespace

Informe CadenaCustodia::verificar_con(const Autorizacion& autorizacion) const {
  // Signatures are checked on demand, so a movement of another object is rejected before its
  // signature is computed.
  return verificar_cadena(*this, autorizacion, nacimiento.verificar_firma(),
                          [this](std::uint64_t i) { return movimientos[i].verificar_firma(); });
}

// Lets several verifications under different authorisations share one round of signature checks.
// The results are by position, so they hold only while the chain keeps its content and order.
Firmas CadenaCustodia::comprobar_firmas() const {
  Firmas f;
  f.nacimiento = nacimiento.verificar_firma();
  f.movimientos.reserve(movimientos.size());
  for (const auto& m : movimientos) f.movimientos.push_back(m.verificar_firma() ? 1 : 0);
  return f;
}

Informe CadenaCustodia::verificar_con(const Autorizacion& autorizacion, const Firmas& firmas) const {
  // With a different count the signatures are checked afresh, which also keeps the index below
  // within bounds.
  if (firmas.movimientos.size() != movimientos.size()) return verificar_con(autorizacion);
  return verificar_cadena(*this, autorizacion, firmas.nacimiento,
                          [&](std::uint64_t i) { return firmas.movimientos[i] != 0; });
}

Informe CadenaCustodia::verificar() const { return verificar_con(Ninguna{}); }

Informe CadenaCustodia::verificar_con_anfitriones(const std::set<Clave>& anfitriones) const {
  return verificar_con(Anfitriones{anfitriones});
}

Informe CadenaCustodia::verificar_con_rosters(const MapaRosters& rosters) const {
  return verificar_con(Rosters{rosters});
}

bool Informe::manipulada() const {
  for (const auto& p : problemas) {
    // Gaps and forks alone do not count; any other problem does, a missing authorisation included.
    if (!std::holds_alternative<Hueco>(p) && !std::holds_alternative<Bifurcacion>(p)) return true;
  }
  return false;
}

bool Informe::tiene_huecos() const {
  for (const auto& p : problemas) {
    if (std::holds_alternative<Hueco>(p)) return true;
  }
  return false;
}

bool Informe::tiene_bifurcaciones() const {
  for (const auto& p : problemas) {
    if (std::holds_alternative<Bifurcacion>(p)) return true;
  }
  return false;
}

}  // namespace ormel_core
