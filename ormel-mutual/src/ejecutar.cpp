// Executing a repayment, one function per step of the procedure.

#include "ormel_mutual/ejecutar.hpp"

#include <algorithm>
#include <set>
#include <variant>

namespace ormel_mutual {
namespace {

// Before step 1: only payments leave the fund.
bool monto_negativo(const Reposicion& r) { return r.monto < 0; }

// Step 3: the distinct keys of `junta` whose approval verifies.
std::uint64_t aprobaciones_validas(std::span<const std::uint8_t> canonico,
                                   std::span<const ormel_core::Clave> junta,
                                   std::span<const FirmaDirectiva> firmas) {
  std::set<ormel_core::Clave> validas;
  for (const auto& f : firmas) {
    if (validas.contains(f.clave)) continue;  // the signature need not be checked again
    if (std::find(junta.begin(), junta.end(), f.clave) == junta.end()) continue;
    if (f.valida(canonico)) validas.insert(f.clave);
  }
  return validas.size();
}

}  // namespace

bool hay_siniestro(const ormel_core::CadenaCustodia& cadena, const ormel_core::IdObjeto& objeto) {
  if (cadena.nacimiento.id() != objeto) return false;
  return std::any_of(cadena.movimientos.begin(), cadena.movimientos.end(),
                     [&](const ormel_core::Movimiento& m) {
                       return std::holds_alternative<ormel_core::FaltaObservada>(m.core.accion) &&
                              m.core.objeto == objeto && m.verificar_firma();
                     });
}

ResultadoReposicion ejecutar_reposicion(const Reposicion& r, const ormel_core::CadenaCustodia& cadena,
                                        std::span<const ormel_core::Clave> junta,
                                        std::uint64_t requeridas,
                                        std::span<const FirmaDirectiva> firmas,
                                        crdt::escrow::EscrowState& escrow, std::size_t replica) {
  if (monto_negativo(r)) return MontoNegativo{r.monto};
  // 1. The loss is on record.
  if (!hay_siniestro(cadena, r.objeto)) return SinSiniestro{};
  // 2. and 3. The approvals of the canonical bytes.
  const std::uint64_t validas = aprobaciones_validas(r.canonico(), junta, firmas);
  // 4. Enough of them.
  if (validas < requeridas) return FirmasInsuficientes{validas, requeridas};
  // 5. The paying replica holds enough.
  const std::int64_t d = escrow.avail(replica);
  if (d < r.monto) return SaldoInsuficiente{r.monto, d};
  // 6. Pay; a spend the escrow refuses is no payment.
  if (!escrow.spend(replica, r.monto)) return SaldoInsuficiente{r.monto, d};
  return Pagada{validas, escrow.total_avail()};
}

ResultadoReposicion ejecutar_propuesta(const Propuesta& p, const ormel_core::CadenaCustodia& cadena,
                                       std::span<const ormel_core::Clave> junta, Fondo& fondo) {
  return ejecutar_reposicion(p.reposicion, cadena, junta, fondo.firmas_requeridas, p.firmas,
                             fondo.escrow, 0);
}

}  // namespace ormel_mutual
