/*
 * Keeps grants and spendings as growing totals and works out each balance from them on demand, so
 * no stored balance can drift. Reads go through bounds-checked cell access into 128-bit sums and
 * saturate only on return, while grants and spends test the exact balance before they change one
 * cell. Budgets and identities use the same exact arithmetic.
 */
#include "crdt/escrow.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace crdt::escrow {

namespace {

// Exact sums: n amounts of 64 bits never overflow 128.
__extension__ using Exacto = __int128;
__extension__ using ExactoSinSigno = unsigned __int128;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t saturar(Exacto v) {
  if (v > kMax) return kMax;
  if (v < kMin) return kMin;
  return static_cast<std::int64_t>(v);
}

std::int64_t en(const std::vector<std::int64_t>& v, std::size_t i) {
  return i < v.size() ? v[i] : 0;
}

std::int64_t celda(const EscrowState& s, std::size_t a, std::size_t b) {
  return a < s.transfers.size() ? en(s.transfers[a], b) : 0;
}

Exacto suma(const std::vector<std::int64_t>& v) {
  Exacto total = 0;
  for (std::int64_t x : v) total += x;
  return total;
}

// Column i is what i received and row i what it granted: starting with 10, receiving 3, granting 4
// and spending 2 leaves 7. A grant to itself is added and subtracted, so it cancels out.
Exacto avail_exacto(const EscrowState& s, std::size_t i) {
  const std::size_t n = s.replicas();
  if (i >= n) return 0;
  Exacto v = s.initial[i];
  for (std::size_t j = 0; j < n; ++j) v += celda(s, j, i);
  for (std::size_t j = 0; j < n; ++j) v -= celda(s, i, j);
  return v - en(s.spent, i);
}

// Adds a non-negative `amount` to `cell` when `avail` covers it and the sum
// stays in range.
bool sumar_si_alcanza(std::int64_t& cell, Exacto avail, std::int64_t amount) {
  // A negative balance refuses even an amount of 0.
  if (amount < 0 || avail < amount) return false;
  // The amount is known to be non-negative here, so the subtraction cannot overflow, as adding
  // first could.
  if (cell > kMax - amount) return false;
  cell += amount;
  return true;
}

}  // namespace

bool EscrowState::valid() const {
  const std::size_t n = initial.size();
  if (transfers.size() != n || spent.size() != n) return false;
  return std::all_of(transfers.begin(), transfers.end(),
                     [n](const auto& fila) { return fila.size() == n; });
}

EscrowState EscrowState::make(std::vector<std::int64_t> initial) {
  const std::size_t n = initial.size();
  EscrowState s;
  s.initial = std::move(initial);
  s.transfers.assign(n, std::vector<std::int64_t>(n, 0));
  s.spent.assign(n, 0);
  return s;
}

std::int64_t EscrowState::avail(std::size_t i) const { return saturar(avail_exacto(*this, i)); }

std::int64_t EscrowState::total_avail() const {
  Exacto gastado = 0;
  for (std::size_t i = 0; i < replicas(); ++i) gastado += en(spent, i);
  return saturar(suma(initial) - gastado);
}

// Each transfer is added for its receiver and subtracted for its granter, so transfers cancel and
// the result equals `total_avail`.
std::int64_t EscrowState::sum_avail() const {
  Exacto total = 0;
  for (std::size_t i = 0; i < replicas(); ++i) total += avail_exacto(*this, i);
  return saturar(total);
}

bool EscrowState::grant(std::size_t a, std::size_t b, std::int64_t amount) {
  const std::size_t n = replicas();
  // Reads treat a missing cell as 0, but a write needs a real one, so a short row refuses the
  // grant.
  if (a >= n || b >= n || a >= transfers.size() || b >= transfers[a].size()) return false;
  return sumar_si_alcanza(transfers[a][b], avail_exacto(*this, a), amount);
}

bool EscrowState::spend(std::size_t i, std::int64_t amount) {
  if (i >= replicas() || i >= spent.size()) return false;
  return sumar_si_alcanza(spent[i], avail_exacto(*this, i), amount);
}

// Maxima make a repeated join harmless, but spendings made for one replica in two separate copies
// do not add up: 3 and 5 merge to 5, not 8. Each replica's row and spending should therefore
// advance in one copy only.
EscrowState EscrowState::join(const EscrowState& other) const {
  const std::size_t n = replicas();
  // The full n by n shape keeps the writes below in range even when an input is mis-shaped.
  EscrowState r = make(initial);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      r.transfers[i][j] = std::max(celda(*this, i, j), celda(other, i, j));
    }
    r.spent[i] = std::max(en(spent, i), en(other.spent, i));
  }
  return r;
}

std::int64_t Budget::value_after(std::span<const std::int64_t> spendings) const {
  Exacto v = total;
  for (std::int64_t x : spendings) v -= x;
  return saturar(v);
}

bool Budget::is_valid_split(std::span<const std::int64_t> parts, const Budget& budget) {
  Exacto suma_partes = 0;
  for (std::int64_t p : parts) {
    if (p < 0) return false;
    suma_partes += p;
  }
  // With a reserve above the total the limit is negative, so even all-zero parts fail.
  return suma_partes <= Exacto{budget.total} - budget.reserve;
}

std::vector<std::int64_t> Budget::split(std::span<const std::uint64_t> weights) const {
  // Step 1: what there is to split, never negative and at most the 64-bit
  // maximum, so that available * weight fits in 128 bits.
  const Exacto diferencia = Exacto{total} - reserve;
  const std::int64_t available = diferencia > 0 ? saturar(diferencia) : 0;
  // Step 2: the weights' sum; 2^64 weights below 2^64 stay below 2^128.
  ExactoSinSigno W = 0;
  for (std::uint64_t w : weights) W += w;
  // Step 3: one zero per weight when they sum to 0 (also none for none).
  std::vector<std::int64_t> partes(weights.size(), 0);
  if (W == 0) return partes;
  // Step 4: each part rounded down; it never exceeds `available`.
  for (std::size_t k = 0; k < weights.size(); ++k) {
    // Multiplying before dividing keeps the precision: 90 available over weights 1, 1 and 2 gives
    // 22, 22 and 45, leaving 1 over.
    ExactoSinSigno parte = ExactoSinSigno(static_cast<std::uint64_t>(available)) * weights[k] / W;
    partes[k] = static_cast<std::int64_t>(parte);
  }
  return partes;
}

namespace {

Exacto valor_exacto(const Identity& id, const EscrowState& state) {
  Exacto v = id.base;
  for (std::size_t r : id.replicas) v -= r < state.replicas() ? en(state.spent, r) : 0;
  return v;
}

}  // namespace

std::int64_t Identity::value(const EscrowState& state) const {
  return saturar(valor_exacto(*this, state));
}

bool Identity::invariant_holds(const EscrowState& state) const {
  // Compares the unsaturated value, since one below the 64-bit range would otherwise be raised to
  // the lowest minimum and pass.
  return valor_exacto(*this, state) >= minimum;
}

std::int64_t Identity::total_avail(const EscrowState& state) const {
  Exacto total = 0;
  for (std::size_t r : replicas) total += avail_exacto(state, r);
  return saturar(total);
}

}  // namespace crdt::escrow
