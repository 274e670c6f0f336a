// The join's laws on random states, and random or mutated bytes decoded as
// escrow states: nothing trips the sanitizers and every decoded state has
// the shape the operations index by.

#include <gtest/gtest.h>

#include <random>

#include "crdt/escrow.hpp"
#include "format/codec.hpp"

namespace {

using crdt::escrow::EscrowState;

// A state of `initial` that granted and spent random non-negative amounts,
// some of them refused.
EscrowState al_azar(std::mt19937_64& rng, const std::vector<std::int64_t>& initial) {
  // The vector must not be empty, since n is the divisor below. Every index drawn is in range, so
  // refusals come from amounts of up to 59 meeting a smaller balance.
  EscrowState s = EscrowState::make(initial);
  const std::size_t n = initial.size();
  for (int k = 0, pasos = static_cast<int>(rng() % 12); k < pasos; ++k) {
    const auto monto = static_cast<std::int64_t>(rng() % 60);
    if (rng() & 1) {
      (void)s.grant(rng() % n, rng() % n, monto);
    } else {
      (void)s.spend(rng() % n, monto);
    }
  }
  return s;
}

// Compares cell by cell. It walks the replicas of s and indexes j with them, so j needs at least
// as many.
bool no_menor(const EscrowState& j, const EscrowState& s) {
  for (std::size_t a = 0; a < s.replicas(); ++a) {
    if (j.spent[a] < s.spent[a]) return false;
    for (std::size_t b = 0; b < s.replicas(); ++b) {
      if (j.transfers[a][b] < s.transfers[a][b]) return false;
    }
  }
  return true;
}

TEST(EscrowRandom, JoinIsCommutativeAssociativeIdempotentAndNeverLowers) {
  std::mt19937_64 rng(130);
  for (int ronda = 0; ronda < 500; ++ronda) {
    std::vector<std::int64_t> initial(1 + rng() % 5);
    // The three states share one initial vector because join keeps the left side's; with different
    // ones a.join(b) and b.join(a) would not be equal.
    for (auto& x : initial) x = static_cast<std::int64_t>(rng() % 100);
    const EscrowState a = al_azar(rng, initial);
    const EscrowState b = al_azar(rng, initial);
    const EscrowState c = al_azar(rng, initial);
    ASSERT_EQ(a.join(b), b.join(a));
    ASSERT_EQ(a.join(b).join(c), a.join(b.join(c)));
    ASSERT_EQ(a.join(a), a);
    ASSERT_TRUE(no_menor(a.join(b), a));
    ASSERT_TRUE(no_menor(a.join(b), b));
    // A grant takes from one replica what it gives to another, so adding up the replicas must
    // equal initial amounts less spendings.
    ASSERT_EQ(a.sum_avail(), a.total_avail());
  }
}

TEST(EscrowRandom, RandomAndMutatedBytesDecodeOnlyToWellFormedStates) {
  std::mt19937_64 rng(1130);
  EscrowState base = EscrowState::make({100, 50, 7});
  ASSERT_TRUE(base.grant(0, 2, 40));
  ASSERT_TRUE(base.spend(2, 45));
  const format::Bytes valido = format::encode(base);
  int decodificados = 0;
  for (int ronda = 0; ronda < 20000; ++ronda) {
    format::Bytes entrada;
    if (ronda % 2 == 0) {
      entrada.resize(rng() % 40);
      // One round in four draws bytes from 0 to 3, which read as small counts and so have a better
      // chance of forming a whole state.
      for (auto& b : entrada) b = static_cast<std::uint8_t>(rng() % (ronda % 4 == 0 ? 4 : 256));
    } else {
      entrada = valido;
      for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
        entrada[rng() % entrada.size()] = static_cast<std::uint8_t>(rng() % 8);
      }
    }
    auto r = format::decode<EscrowState>(entrada);
    if (!r.ok()) continue;
    ++decodificados;
    ASSERT_TRUE(r->valid());
    // A state with no replicas can decode. For it replicas() - 1 wraps to the largest index, so
    // grant and spend have to refuse on range before they touch a cell.
    EscrowState s = *r;
    (void)s.sum_avail();
    (void)s.total_avail();
    (void)s.join(base);
    (void)base.join(s);
    (void)s.grant(0, s.replicas() - 1, 1);
    (void)s.spend(s.replicas() - 1, 1);
  }
  EXPECT_GT(decodificados, 100) << "the inputs should reach the shape check";
}

}  // namespace
