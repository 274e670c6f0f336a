#pragma once
// Executing a repayment against a fund: it pays only when the object's
// loss is on record with a valid signature, enough distinct board members
// approved, and the paying replica holds enough. Execution never fails:
// each refusal is an alternative of the result, and the escrow changes
// only when the result is `Pagada`.
//
// Nothing here records that a repayment was paid: executing one proposal
// twice pays twice (no field of the fund or of the proposal, which peers
// exchange, can hold a payment), so a caller that executes must keep the
// ids it paid. One recorded loss backs any repayment of its object, and a
// loss counts whoever signed it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "crdt/escrow.hpp"
#include "ormel_core/cadena.hpp"
#include "ormel_mutual/fondo.hpp"
#include "ormel_mutual/reposicion.hpp"

namespace ormel_mutual {

struct Pagada {
  std::uint64_t validas = 0;    // distinct valid approvals
  std::int64_t disponible = 0;  // the fund's total available after paying
  bool operator==(const Pagada&) const = default;
};
struct SinSiniestro {
  bool operator==(const SinSiniestro&) const = default;
};
struct FirmasInsuficientes {
  std::uint64_t validas = 0;
  std::uint64_t requeridas = 0;
  bool operator==(const FirmasInsuficientes&) const = default;
};
struct SaldoInsuficiente {
  std::int64_t monto = 0;       // the amount asked
  std::int64_t disponible = 0;  // what the paying replica holds
  bool operator==(const SaldoInsuficiente&) const = default;
};
// A negative amount would raise the fund instead of paying from it.
struct MontoNegativo {
  std::int64_t monto = 0;
  bool operator==(const MontoNegativo&) const = default;
};

using ResultadoReposicion =
    std::variant<Pagada, SinSiniestro, FirmasInsuficientes, SaldoInsuficiente, MontoNegativo>;

// The chain is `objeto`'s (its birth's id) and holds a `FaltaObservada` of
// `objeto` whose signature verifies.
bool hay_siniestro(const ormel_core::CadenaCustodia& cadena, const ormel_core::IdObjeto& objeto);

// Only approvals by keys in `junta` with a valid signature count, each key
// once; `requeridas` 0 pays without approvals. A spend the escrow refuses
// (a replica outside the state, a total past the 64-bit range) is
// `SaldoInsuficiente`, never `Pagada`.
ResultadoReposicion ejecutar_reposicion(const Reposicion& r, const ormel_core::CadenaCustodia& cadena,
                                        std::span<const ormel_core::Clave> junta,
                                        std::uint64_t requeridas,
                                        std::span<const FirmaDirectiva> firmas,
                                        crdt::escrow::EscrowState& escrow, std::size_t replica);

// The proposal against the fund, paying from replica 0. The caller saves
// the fund; two copies that each paid from replica 0 keep only the larger
// spend when joined.
ResultadoReposicion ejecutar_propuesta(const Propuesta& p, const ormel_core::CadenaCustodia& cadena,
                                       std::span<const ormel_core::Clave> junta, Fondo& fondo);

}  // namespace ormel_mutual
