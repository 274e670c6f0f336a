#pragma once
// The escrow counter: an amount split among a fixed set of n replicas, each
// of which may spend, or grant to another, only what it holds now. Replicas
// merge copies with `join` (element-wise maxima), which is a least upper
// bound because granted and spent totals only grow: negative amounts are
// refused.
//
// Arithmetic: sums are exact and results saturate to the 64-bit range; a
// grant or spend that would push a total past it is refused. A replica index
// outside 0..n-1 reads as holding and having spent nothing, and cannot grant
// or spend. Every operation reads a missing cell of a mis-shaped state as 0;
// the decoder refuses such states.
//
// `Budget` splits an amount by weights; `Identity` reads a group of replicas
// of one state.

#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "crdt/join_semilattice.hpp"

namespace crdt::escrow {

struct EscrowState {
  std::vector<std::int64_t> initial;                 // n: what each replica started with
  std::vector<std::vector<std::int64_t>> transfers;  // [a][b]: granted by a to b, n x n
  std::vector<std::int64_t> spent;                   // n: spent by each replica

  // Wire order: counts and zigzag varints, rows as sequences, no version.
  static auto fields(auto& r) { return std::tie(r.initial, r.transfers, r.spent); }
  // The shape every operation indexes by: n rows of n transfers, n spendings.
  bool valid() const;

  // All transfers and spendings zero.
  static EscrowState make(std::vector<std::int64_t> initial);

  std::size_t replicas() const { return initial.size(); }
  // Started with, plus received, minus granted, minus spent.
  std::int64_t avail(std::size_t i) const;
  // Sum of `initial` minus sum of `spent`.
  std::int64_t total_avail() const;
  // Sum of `avail` over every replica.
  std::int64_t sum_avail() const;

  bool grant(std::size_t a, std::size_t b, std::int64_t amount);
  bool spend(std::size_t i, std::int64_t amount);

  // This state's `initial`; every cell the larger of both states' over this
  // state's n replicas (this state's cell where the other has none).
  EscrowState join(const EscrowState& other) const;

  bool operator==(const EscrowState&) const = default;
};
static_assert(JoinSemilattice<EscrowState>);

struct Budget {
  std::int64_t total = 0;
  std::int64_t reserve = 0;

  // `total` minus the spendings.
  std::int64_t value_after(std::span<const std::int64_t> spendings) const;
  // No negative part, and the parts sum to at most total - reserve.
  static bool is_valid_split(std::span<const std::int64_t> parts, const Budget& budget);
  // One part per weight: floor(available * weight / sum of weights), with
  // available = total - reserve (0 when not positive). The rounding remainder
  // is not handed out.
  std::vector<std::int64_t> split(std::span<const std::uint64_t> weights) const;
};

struct Identity {
  std::vector<std::size_t> replicas;  // a repeated replica counts each time
  std::int64_t base = 0;
  std::int64_t minimum = 0;

  // `base` minus what the replicas spent.
  std::int64_t value(const EscrowState& state) const;
  bool invariant_holds(const EscrowState& state) const;
  // What the replicas hold now.
  std::int64_t total_avail(const EscrowState& state) const;
};

}  // namespace crdt::escrow
