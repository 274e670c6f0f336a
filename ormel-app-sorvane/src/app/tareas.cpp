/*
 * Runs the store work behind the list screen: a load opens the store, verifies the listed chains
 * on worker threads and turns their reports into sorted rows, and a gesture signs one movement
 * onto a chain under its lock. The take and return tasks run the gesture and then the load, so the
 * rows they send back are read after the gesture. Results travel as a Cargado message holding a
 * whole fresh model, with problems as its status text. The load's signature checks are stored
 * under each chain's fingerprint, where the open-chain task looks them up.
 */
#include "ormel_app_sorvane/app/tareas.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "base/workers.hpp"
#include "ormel_store/almacen.hpp"
#include "sorvane_hal/aviso.hpp"
#include "verificadas.hpp"

namespace ormel_app_sorvane::app {
namespace {

using ormel_store::Almacen;

constexpr const char* kSinIdentidad = "no hay identidad activa (crea una con «ormel identity new»)";
constexpr const char* kComunVacio = "el común está vacío — da de alta un objeto con «ormel object new»";

std::string puntos_ilegibles(const ormel_store::StoreError& e) {
  return fmt::format("no pude leer los puntos de custodia: {}", e.message());
}

// False both when there is no holder and when the holder is some other alternative than a Persona;
// otherwise the keys decide.
bool en_mi_mano(const ormel_core::Informe& informe, const ormel_core::Clave& mia) {
  const auto* persona = informe.tenedor ? std::get_if<ormel_core::Persona>(&*informe.tenedor) : nullptr;
  return persona != nullptr && persona->clave == mia;
}

// Step 6 of the load: the row's state from the report.
void situar(Fila& fila, const ormel_core::Informe& informe, const ormel_core::Clave& mia,
            std::optional<std::uint64_t> ahora) {
  // Withdrawal is tested first, so a withdrawn object still in the user's hands reads as withdrawn
  // and offers no return button.
  if (informe.retirado) {
    fila.detalle = "retirado del común";
    fila.situacion = kNoDisponible;
  } else if (en_mi_mano(informe, mia)) {
    fila.detalle = "en tu mano";
    // Needs both a due time and a clock reading, and the due second itself still counts as on
    // time: due at 1000, the mark is absent at 1000 and appears at 1001.
    if (informe.vence && ahora && *ahora > *informe.vence) fila.detalle += " · ⏰ vencido";
    fila.situacion = kEnTuMano;
  } else if (!informe.tenedor) {
    fila.detalle = "disponible";
    fila.situacion = kDisponible;
  } else {
    fila.detalle = "en mano de otro";
    fila.situacion = kNoDisponible;
  }
}

// Whether the load failed as a whole (no store, no identity): its status
// then wins over a failed gesture's.
struct Carga {
  Modelo modelo;
  bool fallo = false;
};

// One listed object as the load's workers leave it.
struct Verificada {
  std::string nombre;
  ormel_core::Informe informe;
  ormel_core::Hash huella;
  ormel_core::Firmas firmas;
};

// Loads and verifies the listed chains on `hilos` threads (0: one per
// core); slot i holds the listing's object i, empty when its chain does not
// load.
std::vector<std::optional<Verificada>> verificar_todas(const Almacen& almacen,
                                                       const std::vector<ormel_core::IdObjeto>& ids,
                                                       const ormel_core::MapaRosters& rosters, unsigned hilos) {
  // Sized before the threads start and never resized: a worker writes just the slots whose index
  // it claimed, so the vector needs no lock.
  std::vector<std::optional<Verificada>> hechas(ids.size());
  std::atomic<std::size_t> siguiente{0};
  auto trabajar = [&] {
    // fetch_add hands each index to one worker, and a worker stops at its first index past the
    // end. With 3 ids and 2 workers the indices 0, 1 and 2 are shared out, and the counter ends at
    // 5.
    for (std::size_t i; (i = siguiente.fetch_add(1)) < ids.size();) {
      auto cadena = almacen.cargar_cadena(ids[i]);
      // A chain whose birth is another object's is as unreadable as a missing one.
      if (!cadena || cadena->nacimiento.id() != ids[i]) continue;
      Verificada v;
      v.nombre = cadena->nacimiento.core.nombre;
      // The signature checks are made apart from the verification, so that one result serves the
      // report here and can be kept for the chain screen.
      v.firmas = cadena->comprobar_firmas();
      v.informe = cadena->verificar_con(ormel_core::Rosters{rosters}, v.firmas);
      v.huella = verificadas::huella(*cadena);
      hechas[i] = std::move(v);
    }
  };
  // No more workers than chains: 8 threads asked for 3 objects gives 3, and an empty listing gives
  // 0.
  const std::size_t n = std::min<std::size_t>(hilos ? hilos : base::hardware_threads(), ids.size());
  base::WorkerPool pool;
  pool.run(n, [&](std::size_t) { trabajar(); });
  return hechas;
}

Carga cargar_con(const Reloj& reloj, unsigned hilos = 0) {
  Carga out;
  Modelo& m = out.modelo;
  auto almacen = Almacen::abrir();
  if (!almacen) {
    m.estado = fmt::format("no pude abrir el almacén: {}", almacen.error().message());
    out.fallo = true;
    return out;
  }
  auto activo = almacen->keypair_activo();
  if (!activo) {
    // The screen's text is fixed; why the store refused the identity (a
    // seed others can change, say) goes to standard error.
    sorvane_hal::aviso::escribir("ormel: {}: {}", kSinIdentidad, activo.error().full());
    m.estado = kSinIdentidad;
    out.fallo = true;
    return out;
  }
  // Unreadable points are reported, not taken for "no points": an empty
  // map would authorise every signer.
  ormel_core::MapaRosters rosters;
  std::string aviso_puntos;
  if (auto r = almacen->rosters()) rosters = std::move(*r);
  else aviso_puntos = puntos_ilegibles(r.error());

  std::vector<ormel_core::IdObjeto> ids;
  if (auto l = almacen->listar_objetos()) ids = std::move(*l);

  // Read once, so that all rows are judged overdue or not against the same instant.
  const auto ahora = reloj();
  const ormel_core::Clave mia = activo->second.public_key();
  auto hechas = verificar_todas(*almacen, ids, rosters, hilos);
  std::vector<std::pair<ormel_core::Hash, ormel_core::Firmas>> firmas;
  firmas.reserve(hechas.size());
  // Walks the slots in listing order, whichever worker filled them; this keeps the rows
  // independent of the thread count. Chains that did not load get no row.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!hechas[i]) continue;
    Verificada& v = *hechas[i];
    Fila fila;
    fila.nombre = std::move(v.nombre);
    fila.id = ids[i];
    situar(fila, v.informe, mia, ahora);
    m.filas.push_back(std::move(fila));
    firmas.emplace_back(v.huella, std::move(v.firmas));
  }
  verificadas::guardar(std::move(firmas));
  // Names compare byte by byte, so "Taladro" comes before "sierra"; objects with equal names keep
  // their listing order.
  std::stable_sort(m.filas.begin(), m.filas.end(),
                   [](const Fila& a, const Fila& b) { return a.nombre < b.nombre; });
  m.identidad = activo->first;
  // The warning about unreadable points outranks the empty-commons hint; with neither, the status
  // stays empty and no status line is drawn.
  if (!aviso_puntos.empty()) m.estado = aviso_puntos;
  else if (m.filas.empty()) m.estado = kComunVacio;
  return out;
}

using Paso = ormel_store::Result<std::optional<ormel_core::CadenaCustodia>>;

Msg tarea_de_gesto(const ormel_core::IdObjeto& id, const ormel_core::Accion& accion,
                   const char* verbo, const Reloj& reloj) {
  // The gesture must come before the load, or the rows would show the object as it was before the
  // movement. The load runs after a failed gesture too, since the message replaces the whole list.
  auto hecho = gesto(id, accion, reloj);
  Carga carga = cargar_con(reloj);
  if (!hecho && !carga.fallo) carga.modelo.estado = fmt::format("no pude {}: {}", verbo, hecho.error());
  return msg::Cargado{std::move(carga.modelo)};
}

}  // namespace

std::optional<std::uint64_t> reloj_del_sistema() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // Without this test the unsigned cast would turn -1 into 2^64 - 1, a time past any due date.
  if (s < 0) return std::nullopt;
  return static_cast<std::uint64_t>(s);
}

Modelo arranque(const Lanzar& lanzar) {
  lanzar([] { return Msg{msg::Cargado{cargar()}}; });
  Modelo m;
  // Stays up until the first Cargado arrives, whose status replaces it even when empty.
  m.estado = "cargando el común…";
  return m;
}

Modelo cargar(const Reloj& reloj, unsigned hilos) { return cargar_con(reloj, hilos).modelo; }

base::Result<void, std::string> gesto(const ormel_core::IdObjeto& id, const ormel_core::Accion& accion,
                                      const Reloj& reloj) {
  auto almacen = Almacen::abrir();
  if (!almacen) return base::Err{almacen.error().message()};
  auto activo = almacen->keypair_activo();
  if (!activo) return base::Err{activo.error().message()};
  // Refers into `activo`, which therefore has to live until the movement is signed below.
  const vemla_core::Keypair& par = activo->second;
  // Anything but a Tomo follows the rules of a return, while the action is signed as given; the
  // callers here pass Tomo or Devolvio.
  const bool es_toma = std::holds_alternative<ormel_core::Tomo>(accion);

  // Load the chain, then the points it is verified against, verify, head,
  // sign and save under the object's lock, so a second gesture always sees
  // this one's movement.
  auto hecho = almacen->modificar_cadena(id, [&](ormel_core::CadenaCustodia cadena) -> Paso {
    auto rosters = almacen->rosters();
    // Unlike the load, which goes on with a warning, a gesture stops when the points cannot be
    // read, and nothing is signed.
    if (!rosters) return base::Err{ormel_store::StoreError::plain(puntos_ilegibles(rosters.error()))};
    const ormel_core::Informe informe = cadena.verificar_con_rosters(*rosters);
    const bool mia = en_mi_mano(informe, par.public_key());
    const auto no = [](const char* porque) { return base::Err{ormel_store::StoreError::plain(porque)}; };
    if (es_toma) {
      // An empty optional means success with no new chain to save. Tested before withdrawal, so
      // repeating a take of an object in hand succeeds even if it has been withdrawn.
      if (mia) return std::optional<ormel_core::CadenaCustodia>{};  // already in my hands
      if (informe.retirado) return no("está retirado del común");
      if (informe.tenedor) return no("está en mano de otro");
    } else if (!mia) {
      // Neither withdrawn nor held means the object is already back, so a repeated return
      // succeeds; one that is withdrawn or held by another is refused.
      if (!informe.retirado && !informe.tenedor) return std::optional<ormel_core::CadenaCustodia>{};
      return no("no está en tu mano");
    }
    ormel_core::MovimientoCore core;
    core.objeto = id;
    // Links the movement to the head of the chain just verified; the lock keeps that head current
    // until the save.
    core.previo = cadena.cabeza();
    core.accion = accion;
    core.actor = ormel_core::Persona{par.public_key()};
    // The report's point is used while the object is available, otherwise the origin point from
    // its birth record.
    core.punto = informe.disponible ? informe.punto : cadena.nacimiento.core.origen;
    // With no clock reading the movement is still signed, with moment 0.
    core.momento = reloj().value_or(0);
    cadena.movimientos.push_back(ormel_core::Movimiento::firmar(par, std::move(core)));
    return std::optional{std::move(cadena)};
  });
  if (!hecho) return base::Err{hecho.error().message()};
  return {};
}

Msg tarea_tomar(const ormel_core::IdObjeto& id, const Reloj& reloj) {
  return tarea_de_gesto(id, ormel_core::Tomo{}, "tomar", reloj);
}

Msg tarea_devolver(const ormel_core::IdObjeto& id, const Reloj& reloj) {
  return tarea_de_gesto(id, ormel_core::Devolvio{}, "devolver", reloj);
}

std::tuple<std::string, std::size_t, std::size_t> resumen(const Modelo& m) {
  // Rows marked kNoDisponible fall in neither count, so the two need not add up to the number of
  // rows: of 5 rows with 2 available and 1 in hand, the result is 2 and 1.
  const auto contar = [&](std::uint8_t s) {
    return static_cast<std::size_t>(
        std::count_if(m.filas.begin(), m.filas.end(), [&](const Fila& f) { return f.situacion == s; }));
  };
  return {m.identidad, contar(kDisponible), contar(kEnTuMano)};
}

}  // namespace ormel_app_sorvane::app
