/*
 * Builds repeatable fixtures: par derives a key pair from one byte, nacer starts a chain with no
 * movements, and falta appends a signed loss. From that chain reposicion makes a repayment of its
 * object, whose canonical bytes aprobar signs.
 */
#pragma once
// Signed chains, repayments and approvals for the fund's tests.

#include <string>
#include <vector>

#include "ormel_core/cadena.hpp"
#include "ormel_mutual/ejecutar.hpp"

namespace muestras {

inline vemla_core::Keypair par(std::uint8_t n) {
  vemla_core::Seed seed{};
  seed.fill(n);
  return vemla_core::Keypair::from_seed(seed);
}

inline ormel_core::CadenaCustodia nacer(const vemla_core::Keypair& creador, std::string nombre) {
  ormel_core::NacimientoCore core;
  core.nombre = std::move(nombre);
  return {ormel_core::Nacimiento::firmar(creador, std::move(core)), {}};
}

// Appends a loss of `objeto` (the chain's own by default), signed by `quien`.
inline void falta(ormel_core::CadenaCustodia& c, const vemla_core::Keypair& quien,
                  std::optional<ormel_core::IdObjeto> objeto = std::nullopt) {
  ormel_core::MovimientoCore m;
  // Another object's id gives a properly signed loss that hay_siniestro does not count.
  m.objeto = objeto.value_or(c.nacimiento.id());
  // Taken before the push below, so it is the head without this movement.
  m.previo = c.cabeza();
  m.accion = ormel_core::FaltaObservada{"no volvió"};
  m.actor = ormel_core::Persona{quien.public_key()};
  // 1000 for the first movement, 1001 for the second.
  m.momento = 1000 + c.movimientos.size();
  c.movimientos.push_back(ormel_core::Movimiento::firmar(quien, std::move(m)));
}

inline ormel_mutual::FirmaDirectiva aprobar(const vemla_core::Keypair& quien,
                                            const ormel_mutual::Reposicion& r) {
  // Changing a field of r afterwards makes this approval fail its check.
  return {quien.public_key(), quien.sign(r.canonico())};
}

inline ormel_mutual::Reposicion reposicion(const ormel_core::CadenaCustodia& c, std::int64_t monto) {
  return {c.nacimiento.id(), monto, "taladro perdido", 1700000000};
}

}  // namespace muestras
