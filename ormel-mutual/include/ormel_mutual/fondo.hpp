#pragma once
// The commons' mutual fund: a balance kept as an escrow counter, and how
// many distinct board approvals a repayment from it needs.

#include <cstdint>
#include <tuple>

#include "crdt/escrow.hpp"

namespace ormel_mutual {

struct Fondo {
  crdt::escrow::EscrowState escrow;
  std::uint64_t firmas_requeridas = 0;

  // One replica (index 0) holding `monto`, or 0 when `monto` is negative.
  static Fondo nuevo(std::int64_t monto, std::uint64_t firmas_requeridas);
  // What the fund holds in total.
  std::int64_t disponible() const { return escrow.total_avail(); }

  static auto fields(auto& r) { return std::tie(r.escrow, r.firmas_requeridas); }
  bool operator==(const Fondo&) const = default;
};

}  // namespace ormel_mutual
