// The escrow counter: the counter's arithmetic, the refusals that keep its
// join a least upper bound, its exact bytes, and the budget and identity
// reads.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "crdt/escrow.hpp"
#include "format/codec.hpp"

namespace {

using namespace crdt::escrow;
using format::Bytes;
using format::DecodeError;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// What a replica holds is its initial amount plus grants received, less grants made and spendings.
// After the grant of 30 that is 100 - 30 = 70 and 50 + 30 = 80, with the total still 150. Only a
// spend lowers the total.
TEST(Escrow, GrantsAndSpendsMoveWhatEachReplicaHolds) {
  EscrowState s = EscrowState::make({100, 50});
  EXPECT_EQ(s.avail(0), 100);
  EXPECT_EQ(s.avail(1), 50);
  EXPECT_EQ(s.total_avail(), 150);

  EXPECT_TRUE(s.grant(0, 1, 30));
  EXPECT_EQ(s.avail(0), 70);
  EXPECT_EQ(s.avail(1), 80);
  EXPECT_EQ(s.total_avail(), 150);
  const EscrowState antes = s;
  // 71 is one more than the 70 replica 0 still holds.
  EXPECT_FALSE(s.grant(0, 1, 71));
  EXPECT_EQ(s, antes);

  EXPECT_TRUE(s.spend(1, 80));
  EXPECT_EQ(s.avail(1), 0);
  EXPECT_EQ(s.total_avail(), 70);
  EXPECT_EQ(s.sum_avail(), 70);
  EXPECT_FALSE(s.spend(1, 1));

  EXPECT_TRUE(s.grant(0, 0, 70)) << "a grant to oneself leaves what one holds";
  EXPECT_EQ(s.avail(0), 70);
}

// Each cell only grows, so the larger value is the later one and join takes the maximum, not the
// sum. Replica 0's spendings of 10 and 20 join to 20; adding them to 30 would count shared history
// twice.
TEST(Escrow, JoinTakesTheLargerOfEachCell) {
  EscrowState a = EscrowState::make({100, 50});
  EscrowState b = a;
  ASSERT_TRUE(a.spend(0, 10));
  ASSERT_TRUE(b.spend(0, 20));
  ASSERT_TRUE(b.grant(1, 0, 5));
  const EscrowState a0 = a;
  const EscrowState b0 = b;
  EscrowState j = a.join(b);
  EXPECT_EQ(j.spent, (std::vector<std::int64_t>{20, 0}));
  EXPECT_EQ(j.transfers[1][0], 5);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(b, b0);
  EXPECT_EQ(a.join(a), a);

  EscrowState otro_inicio = b;
  otro_inicio.initial = {1, 1};
  EXPECT_EQ(a.join(otro_inicio).initial, a.initial) << "the other's initial is not read";
}

// Builds states that grant and spend would not reach, by writing the cells directly. An empty
// argument keeps the zeros from make, so a state that really lacks its cells has to be written as
// an EscrowState aggregate instead.
EscrowState estado(std::vector<std::int64_t> inicial,
                   std::vector<std::vector<std::int64_t>> transfers = {},
                   std::vector<std::int64_t> spent = {}) {
  EscrowState s = EscrowState::make(std::move(inicial));
  if (!transfers.empty()) s.transfers = std::move(transfers);
  if (!spent.empty()) s.spent = std::move(spent);
  return s;
}

TEST(Escrow, RefusalsLeaveTheStateUnchanged) {
  struct Caso {
    const char* nombre;
    EscrowState s;
    std::function<bool(EscrowState&)> op;
    bool hecho;
  };
  // In the overflow rows the balance is sufficient and only the stored cell is the obstacle.
  // Replica 0 first holds kMax + kMax - 1 = 2^64 - 3, yet its spent cell would become 1 + kMax. In
  // the transfer row it holds kMax + kMax - kMax, but the cell from 0 to 1 is already at kMax. The
  // out-of-range rows use amount 0, so the index alone must cause the refusal.
  const Caso casos[] = {
      {"negative spend", estado({100, 50}), [](EscrowState& s) { return s.spend(0, -1); }, false},
      {"negative grant", estado({100, 50}), [](EscrowState& s) { return s.grant(0, 1, -1); }, false},
      {"zero spend", estado({0, 0}), [](EscrowState& s) { return s.spend(0, 0); }, true},
      {"zero grant", estado({0, 0}), [](EscrowState& s) { return s.grant(0, 1, 0); }, true},
      {"spend by a replica out of range", estado({100, 50}),
       [](EscrowState& s) { return s.spend(2, 0); }, false},
      {"grant from a replica out of range", estado({100, 50}),
       [](EscrowState& s) { return s.grant(5, 0, 0); }, false},
      {"grant to a replica out of range", estado({100, 50}),
       [](EscrowState& s) { return s.grant(0, 2, 0); }, false},
      {"the whole maximum can be spent", estado({kMax}),
       [](EscrowState& s) { return s.spend(0, kMax); }, true},
      {"spent would pass the maximum (replica 0 holds about 2^64)",
       estado({kMax, 0}, {{0, 0}, {kMax, 0}}, {1, 0}),
       [](EscrowState& s) { return s.spend(0, kMax); }, false},
      {"a transfer would pass the maximum (replica 0 holds kMax)",
       estado({kMax, kMax}, {{0, kMax}, {kMax, 0}}),
       [](EscrowState& s) { return s.grant(0, 1, 1); }, false},
      {"spend on a state without its spendings", EscrowState{{5}, {{0}}, {}},
       [](EscrowState& s) { return s.spend(0, 1); }, false},
      {"grant into a missing cell", EscrowState{{5, 5}, {{0}, {0, 0}}, {0, 0}},
       [](EscrowState& s) { return s.grant(0, 1, 1); }, false},
  };
  for (const auto& c : casos) {
    // The operation runs on a copy, so the table's own state remains to compare with after a
    // refusal.
    EscrowState s = c.s;
    EXPECT_EQ(c.op(s), c.hecho) << c.nombre;
    if (!c.hecho) {
      EXPECT_EQ(s, c.s) << c.nombre;
    }
  }
}

TEST(Escrow, SumsAreExactAndResultsSaturate) {
  struct Caso {
    const char* nombre;
    EscrowState s;
    std::int64_t total, suma, avail0;
  };
  // Clamping has to wait for the final result. In the first row kMax + kMax + kMin is kMax - 1,
  // while clamping after each addition would give kMax and then -1. In the row with a negative
  // spending, 0 - kMin is 2^63, one above the range, so it reads kMax.
  const Caso casos[] = {
      {"exact: kMax + kMax + kMin", estado({kMax, kMax, kMin}), kMax - 1, kMax - 1, kMax},
      {"above the range", estado({kMax, kMax}), kMax, kMax, kMax},
      {"below the range", estado({kMin, kMin}), kMin, kMin, kMin},
      {"received twice the maximum", estado({kMax, kMax}, {{0, 0}, {kMax, 0}}), kMax, kMax, kMax},
      {"spent a negative amount from a file", estado({0}, {{0}}, {kMin}), kMax, kMax, kMax},
      {"missing cells of a mis-shaped state read 0", EscrowState{{5, 5}, {{1}}, {}}, 10, 10, 5},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(c.s.total_avail(), c.total) << c.nombre;
    EXPECT_EQ(c.s.sum_avail(), c.suma) << c.nombre;
    EXPECT_EQ(c.s.avail(0), c.avail0) << c.nombre;
  }
  EXPECT_EQ(estado({1, 2}).avail(2), 0) << "a replica out of range holds nothing";
  // The largest index would wrap to 0 if a bounds check added 1 to it.
  EXPECT_EQ(estado({1, 2}).avail(std::numeric_limits<std::size_t>::max()), 0);
}

// The left state fixes the shape, so join is symmetric only between states of equal size. With
// three replicas on the left, the cells that the smaller state lacks keep their values; with two
// on the left, the third row, column and spending are dropped.
TEST(Escrow, JoinRunsOverThisStatesReplicas) {
  const EscrowState tres = estado({1, 2, 3}, {{0, 1, 2}, {3, 0, 4}, {5, 6, 0}}, {7, 8, 9});
  const EscrowState dos = estado({1, 2}, {{9, 0}, {0, 9}}, {0, 10});
  EscrowState j = tres.join(dos);
  EXPECT_EQ(j.initial, tres.initial);
  EXPECT_EQ(j.transfers, (std::vector<std::vector<std::int64_t>>{{9, 1, 2}, {3, 9, 4}, {5, 6, 0}}));
  EXPECT_EQ(j.spent, (std::vector<std::int64_t>{7, 10, 9}));
  EXPECT_TRUE(j.valid());

  EscrowState k = dos.join(tres);
  EXPECT_EQ(k.transfers, (std::vector<std::vector<std::int64_t>>{{9, 1}, {3, 9}}));
  EXPECT_EQ(k.spent, (std::vector<std::int64_t>{7, 10}));
}

// Three sequences follow each other: initial, transfers, spent, each led by its count. Signed
// values are zigzag varints, so 100 becomes 200, written c8 01, and 50 becomes 100, written 64.
// Then come 02 for two rows, 02 00 00 for each row, and 02 00 00 for the spendings.
TEST(Escrow, EncodesAsCountsAndZigzagRows) {
  const EscrowState s = EscrowState::make({100, 50});
  EXPECT_EQ(base::to_hex(format::encode(s)), "02c8016402020000020000020000");
  EXPECT_EQ(base::to_hex(format::encode(EscrowState{})), "000000");

  EscrowState usado = s;
  ASSERT_TRUE(usado.grant(0, 1, 30));
  ASSERT_TRUE(usado.spend(1, 80));
  auto back = format::decode<EscrowState>(format::encode(usado));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, usado);
  auto vacio = format::decode<EscrowState>(Bytes{0, 0, 0});
  ASSERT_TRUE(vacio.ok());
  EXPECT_EQ(*vacio, EscrowState{});
}

TEST(Escrow, MisShapedStatesDoNotDecode) {
  auto desde_hex = [](std::string_view h) {
    // The parse result is dereferenced without a test, so each table entry must be valid hex once
    // its spaces are gone.
    auto b = base::hex_bytes(h);
    return Bytes(b->begin(), b->end());
  };
  struct Caso {
    const char* nombre;
    const char* hex;
    DecodeError error;
  };
  // Shape errors are told apart from truncation. In the last row the spendings announce two values
  // and only one follows, so the reader runs out of input before there is a shape to check.
  const Caso casos[] = {
      {"one row of two for two replicas", "02020401020000020000", DecodeError::InvalidValue},
      {"a short row", "020204020200000100020000", DecodeError::InvalidValue},
      {"a long row", "02020402030000000200000200 00", DecodeError::InvalidValue},
      {"spendings too short", "020204020200000200000100", DecodeError::InvalidValue},
      {"spendings without replicas", "00000100", DecodeError::InvalidValue},
      {"rows without replicas", "000100 00", DecodeError::InvalidValue},
      {"cut inside the spendings", "0202040202000002000002 00", DecodeError::EndOfInput},
  };
  for (const auto& c : casos) {
    std::string h = c.hex;
    std::erase(h, ' ');
    auto r = format::decode<EscrowState>(desde_hex(h));
    ASSERT_FALSE(r.ok()) << c.nombre;
    EXPECT_EQ(r.error(), c.error) << c.nombre;
  }
}

TEST(Budget, SplitsInProportionRoundingDown) {
  struct Caso {
    const char* nombre;
    Budget b;
    std::vector<std::uint64_t> pesos;
    std::vector<std::int64_t> partes;
  };
  constexpr std::uint64_t kU = std::numeric_limits<std::uint64_t>::max();
  // Each part is (total - reserve) * weight / sum of weights, rounded down, and the remainder is
  // not handed out: 10 over three equal weights leaves 1. With weights kU and 1 the sum is 2^64,
  // so the first part is just under kMax and rounds to kMax - 1. Both the sum and the products
  // need more than 64 bits.
  const Caso casos[] = {
      {"three equal weights", {10, 0}, {1, 1, 1}, {3, 3, 3}},
      {"reserve above total", {10, 15}, {1, 1, 1}, {0, 0, 0}},
      {"all weights zero", {10, 0}, {0, 0}, {0, 0}},
      {"no weights", {10, 0}, {}, {}},
      {"unequal weights", {100, 10}, {1, 2, 6}, {10, 20, 60}},
      {"huge weights: the sum passes 64 bits", {kMax, 0}, {kU, kU}, {kMax / 2, kMax / 2}},
      {"huge and tiny weights", {kMax, 0}, {kU, 1}, {kMax - 1, 0}},
      {"available is capped at the maximum", {kMax, kMin}, {1}, {kMax}},
  };
  for (const auto& c : casos) {
    const auto partes = c.b.split(c.pesos);
    EXPECT_EQ(partes, c.partes) << c.nombre;
    // With the reserve above the total the difference is negative, and even parts that are all 0
    // add up to more than that, so the split is not a valid one.
    if (c.b.total >= c.b.reserve) {
      EXPECT_TRUE(Budget::is_valid_split(partes, c.b)) << c.nombre;
    }
  }
}

TEST(Budget, ValidSplitsAndValueAfter) {
  struct Caso {
    const char* nombre;
    std::vector<std::int64_t> partes;
    Budget b;
    bool valido;
  };
  // Both sides of the comparison must be wide. kMax - kMin is 2^64 - 1 and two parts of kMax add
  // up to 2^64 - 2, which fits; a difference clamped to kMax would wrongly refuse the last two
  // rows.
  const Caso casos[] = {
      {"sum within", {3, 3, 4}, {10, 0}, true},
      {"sum above", {3, 3, 5}, {10, 0}, false},
      {"a negative part even when the sum fits", {-1, 2}, {10, 0}, false},
      {"empty, difference zero", {}, {5, 5}, true},
      {"empty, difference negative", {}, {5, 6}, false},
      {"parts summing past 64 bits", {kMax, kMax}, {kMax, kMin}, true},
      {"difference past 64 bits is exact", {kMax, 1}, {kMax, kMin}, true},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Budget::is_valid_split(c.partes, c.b), c.valido) << c.nombre;
  }
  const Budget b{100, 0};
  EXPECT_EQ(b.value_after(std::vector<std::int64_t>{30, 20}), 50);
  EXPECT_EQ(b.value_after({}), 100);
  EXPECT_EQ((Budget{kMin, 0}).value_after(std::vector<std::int64_t>{1}), kMin);
}

// After these steps the replicas hold 70, 60 and 5 and have spent 0, 20 and 5. For replicas 1 and
// 2 with a start of 100, the value is 100 - 25 = 75 and the available amount 60 + 5 = 65.
TEST(Identity, ReadsTheGroupsReplicas) {
  EscrowState s = EscrowState::make({100, 50, 10});
  ASSERT_TRUE(s.grant(0, 1, 30));
  ASSERT_TRUE(s.spend(1, 20));
  ASSERT_TRUE(s.spend(2, 5));
  struct Caso {
    const char* nombre;
    Identity id;
    std::int64_t valor, disponible;
    bool invariante;
  };
  // The floor is inclusive: 75 passes against 75 and fails against 76. In the last row the exact
  // value is kMin - 20, so the invariant fails although the clamped value equals the floor;
  // comparing the clamped value would let it pass.
  const Caso casos[] = {
      {"no replicas", {{}, 40, 0}, 40, 0, true},
      {"two replicas", {{1, 2}, 100, 75}, 75, 65, true},
      {"below the floor", {{1, 2}, 100, 76}, 75, 65, false},
      {"a repeated replica counts twice", {{1, 1}, 100, 0}, 60, 120, true},
      {"a replica out of range reads 0", {{7, 0}, 10, 10}, 10, 70, true},
      {"value saturates", {{1}, kMin, kMin}, kMin, 60, false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(c.id.value(s), c.valor) << c.nombre;
    EXPECT_EQ(c.id.total_avail(s), c.disponible) << c.nombre;
    EXPECT_EQ(c.id.invariant_holds(s), c.invariante) << c.nombre;
  }
}

}  // namespace
