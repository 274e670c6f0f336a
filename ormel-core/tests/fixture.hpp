#pragma once
// Real key pairs and small chains built the way the application builds
// them: each movement names the current head unless told otherwise.

#include <optional>
#include <string>

#include "ormel_core/cadena.hpp"
#include "ormel_core/punto.hpp"
#include "vemla_core/keypair.hpp"

namespace fixture {

using namespace ormel_core;

inline vemla_core::Keypair par(std::uint8_t n) {
  vemla_core::Seed seed{};
  seed.fill(n);
  return vemla_core::Keypair::from_seed(seed);
}

inline Hash bytes(std::uint8_t b) {
  Hash h;
  h.fill(b);
  return h;
}

// 32 bytes that decode to no curve point (y = 2).
inline Clave no_es_punto() {
  Clave c{};
  c[0] = 2;
  return c;
}

inline NacimientoCore nacimiento_core(std::string nombre = "Taladro", Titulo titulo = Comun{}) {
  NacimientoCore c;
  c.titulo = titulo;
  c.nombre = std::move(nombre);
  c.origen = IdPunto::desde_nombre("biblioteca");
  c.creado = 1700000000;
  return c;
}

struct Cadena {
  CadenaCustodia cadena;

  Cadena(const vemla_core::Keypair& creador, NacimientoCore core)
      : cadena{Nacimiento::firmar(creador, std::move(core)), {}} {}

  IdObjeto objeto() const { return cadena.nacimiento.id(); }

  // Appends a movement signed by `quien` naming the head (or `previo`).
  Cadena& mover(const vemla_core::Keypair& quien, Accion accion, std::optional<Actor> actor = {},
                IdPunto punto = IdPunto::desde_nombre("plaza"), std::optional<Hash> previo = {},
                std::uint64_t momento = 0) {
    MovimientoCore m;
    m.objeto = objeto();
    m.previo = previo ? *previo : cadena.cabeza();
    m.accion = std::move(accion);
    m.actor = actor ? *actor : Actor{Persona{quien.public_key()}};
    m.punto = punto;
    m.momento = momento ? momento : 1700000100 + cadena.movimientos.size();
    cadena.movimientos.push_back(Movimiento::firmar(quien, std::move(m)));
    return *this;
  }

  Hash hash(std::size_t i) const { return cadena.movimientos.at(i).hash(); }
};

}  // namespace fixture
