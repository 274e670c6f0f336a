#include <gtest/gtest.h>

#include <random>

#include "format/codec.hpp"
#include "mutation.hpp"
#include "ormel_actas/actas.hpp"

namespace {

using ormel_actas::Actas;

Actas muestra() {
  hestra_core::tipos::Cabeza c;
  c.texto = "acta de marzo";
  c.numero_a = 3;
  c.resumen_a.fill(0xa1);
  c.resumen_b.fill(0xb2);
  c.numero_b = 300;
  c.clave.fill(0x0c);
  c.firma.fill(0xf1);
  return {{{}, {1, 2, 3}}, {c, c}};
}

TEST(Actas, EncodingAndRoundTrip) {
  EXPECT_EQ(format::encode(Actas{}), (format::Bytes{0, 0}));
  const Actas a = muestra();
  const format::Bytes bytes = format::encode(a);
  // Count 2, an empty content, a 3-byte one, then the heads' count.
  EXPECT_EQ((format::Bytes(bytes.begin(), bytes.begin() + 7)), (format::Bytes{2, 0, 3, 1, 2, 3, 2}));
  auto back = format::decode<Actas>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, a);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(format::decode<Actas>(std::span(bytes).first(cut))) << cut;
  }
}

// Hostile inputs under the sanitizers: decoding fails or gives a value that
// survives its own round trip.
TEST(Actas, RandomInputsNeverBreakTheDecoder) {
  std::mt19937_64 rng(28);
  const format::Bytes valid = format::encode(muestra());
  for (int round = 0; round < 4000; ++round) {
    const auto input = mutation::mutated(rng, valid, round);
    auto r = format::decode<Actas>(input);
    if (!r) continue;
    auto again = format::decode<Actas>(format::encode(*r));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *r);
  }
}

}  // namespace
