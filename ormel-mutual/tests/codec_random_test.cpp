// Hostile inputs under the sanitizers: the fund's and the proposal's
// decoders fail or give values that survive their own round trip.

#include <gtest/gtest.h>

#include <random>

#include "format/codec.hpp"
#include "muestras.hpp"
#include "mutation.hpp"

namespace {

template <class T>
void hostil(const T& muestra, std::uint64_t seed) {
  // The fixed seed repeats the same random sequence on every run.
  std::mt19937_64 rng(seed);
  const format::Bytes valid = format::encode(muestra);
  int decoded = 0;
  for (int round = 0; round < 4000; ++round) {
    const auto input = mutation::mutated(rng, valid, round);
    auto r = format::decode<T>(input);
    if (!r) continue;
    ++decoded;
    // Values are compared, not bytes, so a mutated input need not equal its own re-encoding.
    auto again = format::decode<T>(format::encode(*r));
    ASSERT_TRUE(again);
    ASSERT_EQ(*again, *r);
  }
  // With no decoded input, the round-trip checks above would never have run.
  EXPECT_GT(decoded, 0);
}

TEST(CodecRandom, Fondo) {
  auto f = ormel_mutual::Fondo::nuevo(1000, 3);
  // The grant needs a second replica, which nuevo does not create.
  f.escrow = crdt::escrow::EscrowState::make({400, 600});
  ASSERT_TRUE(f.escrow.grant(1, 0, 50));
  ASSERT_TRUE(f.escrow.spend(0, 70));
  hostil(f, 1);
}

TEST(CodecRandom, Propuesta) {
  const auto ana = muestras::par(1), beto = muestras::par(2);
  // Fields are set before signing, because firmar drops approvals that do not verify over them.
  ormel_mutual::Propuesta p{{ormel_core::IdObjeto{}, 25, "cadena rota", 77}, {}};
  p.firmar(muestras::aprobar(ana, p.reposicion));
  p.firmar(muestras::aprobar(beto, p.reposicion));
  hostil(p, 2);
}

}  // namespace
