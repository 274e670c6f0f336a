#pragma once
// The application's background store tasks. Each opens the store itself,
// does its work and returns one message.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "base/result.hpp"
#include "ormel_app_sorvane/app/actualizar.hpp"
#include "ormel_core/movimiento.hpp"

namespace ormel_app_sorvane::app {

// Unix seconds now; nullopt when the clock reads a time before 1970.
using Reloj = std::function<std::optional<std::uint64_t>()>;
std::optional<std::uint64_t> reloj_del_sistema();

// Hands the first load to `lanzar`, then returns the start model.
Modelo arranque(const Lanzar& lanzar);

// The commons as a fresh model (no chain screen, scroll 0); failures are
// its status text. The chains are verified on `hilos` worker threads (0:
// one per core), the rows the same whatever their number; the signature
// checks are kept for the chain screen.
Modelo cargar(const Reloj& reloj = reloj_del_sistema, unsigned hilos = 0);

// Appends one signed movement by the active member, under the store's lock
// of the object and only when the fresh report allows it: a take of an
// object held by someone or withdrawn, or a return of one not in the user's
// hands, signs nothing and answers why; a take of one already in the user's
// hands, or a return of one already available, is a success that signs
// nothing. The error is the failing step's plain text.
base::Result<void, std::string> gesto(const ormel_core::IdObjeto& id, const ormel_core::Accion& accion,
                                      const Reloj& reloj = reloj_del_sistema);

// The take and return tasks: the gesture, then the load. A failed gesture's
// reason ("no pude tomar: {}", "no pude devolver: {}") wins over the load's
// status, unless the load itself failed.
Msg tarea_tomar(const ormel_core::IdObjeto& id, const Reloj& reloj = reloj_del_sistema);
Msg tarea_devolver(const ormel_core::IdObjeto& id, const Reloj& reloj = reloj_del_sistema);

// The open-chain task: the chain with its graph, camera and positions, or
// nothing when it does not load. A chain whose bytes the last load verified
// has its signatures taken from that load.
Msg tarea_abrir_cadena(const ormel_core::IdObjeto& id);

// (identity, rows available, rows in the user's hands).
std::tuple<std::string, std::size_t, std::size_t> resumen(const Modelo& modelo);

}  // namespace ormel_app_sorvane::app
