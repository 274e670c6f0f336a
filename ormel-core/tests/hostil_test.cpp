// Tampered and malformed chain files: each is a decode error or a chain
// whose problems verification reports; never a crash, never a read out of
// bounds (the sanitizers watch).

#include <gtest/gtest.h>

#include <random>

#include "fixture.hpp"
#include "format/codec.hpp"
#include "ormel_core/grafo.hpp"

namespace {

using namespace ormel_core;

// Everything a loaded chain goes through in the application.
void recorrer(const CadenaCustodia& c) {
  Informe r = c.verificar_con_rosters({{IdPunto::desde_nombre("plaza"), {fixture::bytes(1)}}});
  ASSERT_LE(r.aplicados, c.movimientos.size());
  grafo::GrafoCustodia g(c);
  ASSERT_EQ(g.nodos().size(), c.movimientos.size() + 1);
  for (const auto& [de, a] : g.aristas()) {
    ASSERT_LT(de, c.movimientos.size() + 1);
    ASSERT_LT(a, c.movimientos.size() + 1);
  }
  CadenaCustodia copia = c;
  copia.fusionar(c);
  (void)copia.cabeza();
  // Whatever decoded re-encodes to bytes that decode to the same chain.
  auto again = format::decode<CadenaCustodia>(format::encode(c));
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(*again, c);
}

TEST(Hostil, MutatedChainFilesNeverCrash) {
  fixture::Cadena k(fixture::par(1), fixture::nacimiento_core("Escalera", PrestamoPermanente{fixture::bytes(1)}));
  k.mover(fixture::par(2), Tomo{5})
      .mover(fixture::par(2), FaltaObservada{"peldaño"}, Testimonio{fixture::par(2).public_key(), "vi"})
      .mover(fixture::par(3), Devolvio{}, Tercero{fixture::bytes(9)})
      .mover(fixture::par(1), Retiro{});
  const format::Bytes valid = format::encode(k.cadena);
  std::mt19937_64 rng(77);
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    format::Bytes input = valid;
    switch (round % 3) {
      case 0:
        for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
          input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
        }
        break;
      case 1:
        input.resize(rng() % input.size());
        break;
      default: {
        auto at = input.begin() + static_cast<long>(rng() % input.size());
        if (rng() & 1) {
          input.insert(at, static_cast<std::uint8_t>(rng()));
        } else {
          input.erase(at);
        }
      }
    }
    auto c = format::decode<CadenaCustodia>(input);
    if (!c.ok()) continue;
    ++decoded;
    recorrer(*c);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(decoded, 0);  // the mutations reach verification, not only the decoder
}

}  // namespace
