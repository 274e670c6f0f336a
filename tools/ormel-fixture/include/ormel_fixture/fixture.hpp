#pragma once
// Writes a store directory from a small declarative description (JSON):
// identities, custody points signed by their hosts, objects with their
// births and movements. A development tool: the application itself creates
// none of these.
//
//   {
//     "identidades": ["ana", "beto"],            random seeds, through the store
//     "activa": "ana",                            optional; else the first created
//     "puntos": [{"nombre": "Plaza", "anfitrion": "beto", "miembros": ["ana", "beto"]}],
//     "objetos": [{
//       "nombre": "Taladro", "creador": "beto", "origen": "Plaza",
//       "titulo": "comun" | {"prestamo_permanente": "beto"},   optional, default "comun"
//       "hace": 86400,                            birth time: seconds before now (or "creado": unix)
//       "movimientos": [
//         {"accion": "tomo", "actor": "ana", "hace": 3600, "vence_en": -60},
//         {"accion": "devolvio", "actor": "ana", "momento": 1700000000},
//         {"accion": "falta", "actor": "ana", "nota": "sin pedal"},
//         {"accion": "retiro", "actor": "beto"},
//         {"accion": "tomo", "actor": {"tercero": "ana"}, "firmante": "beto"},
//         {"accion": "tomo", "actor": {"testimonio": "beto", "texto": "visto"}}
//       ]}]
//   }
//
// A movement's point is the object's current point (its origin, then where
// it was last returned) unless "punto" names another; "firmante" defaults to
// the actor. Movements link to the chain head as the application's do.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "ormel_store/almacen.hpp"

namespace ormel_fixture {

struct Objeto {
  std::string nombre;
  ormel_core::IdObjeto id;
  std::size_t movimientos = 0;
};

struct Resumen {
  std::vector<std::string> identidades;
  std::vector<ormel_core::IdPunto> puntos;
  std::vector<Objeto> objetos;
};

// `ahora` is the Unix time that relative times ("hace", "vence_en") count from.
base::Result<Resumen, std::string> escribir(std::string_view descripcion_json,
                                            const ormel_store::Almacen& almacen,
                                            std::uint64_t ahora);

}  // namespace ormel_fixture
