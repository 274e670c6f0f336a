// Random and mutated bytes through every decoder of the shared records:
// nothing crashes or trips the sanitizers, and whatever decodes re-encodes
// to bytes that decode to an equal record.

#include <gtest/gtest.h>

#include <random>

#include "casos.hpp"

namespace {

using format::Bytes;

template <class C>
class RegistroAleatorio : public ::testing::Test {};

using Tipos = ::testing::Types<casos::Canal, casos::Objeto, casos::Manifiesto,
                               casos::ManifiestoFirmado, casos::SuperBloque, casos::Configuracion,
                               casos::Arbol, casos::Conflicto, casos::Celdas,
                               casos::CuadernoFirmado, casos::Overlay, casos::ConcesionCapacidad>;
TYPED_TEST_SUITE(RegistroAleatorio, Tipos);

Bytes mutar(std::mt19937_64& rng, const Bytes& valido, int ronda) {
  Bytes b;
  switch (ronda % 4) {
    case 0:  // noise
      b.resize(rng() % 160);
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
      break;
    case 1:  // a few bytes changed
      b = valido;
      for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
        b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
      }
      break;
    case 2:  // cut, then noise appended
      b.assign(valido.begin(), valido.begin() + static_cast<long>(rng() % valido.size()));
      for (int k = 0, n = static_cast<int>(rng() % 8); k < n; ++k) b.push_back(static_cast<std::uint8_t>(rng()));
      break;
    default: {  // a byte inserted or removed
      b = valido;
      auto en = b.begin() + static_cast<long>(rng() % b.size());
      if (rng() & 1) {
        b.insert(en, static_cast<std::uint8_t>(rng()));
      } else {
        b.erase(en);
      }
    }
  }
  return b;
}

TYPED_TEST(RegistroAleatorio, NeverCrashesAndWhatDecodesRoundTrips) {
  using C = TypeParam;
  std::mt19937_64 rng(0x5EED0001);
  const Bytes valido = *C::serializar(C::muestra());
  int leidos = 0;
  for (int ronda = 0; ronda < 4000; ++ronda) {
    const Bytes entrada = mutar(rng, valido, ronda);
    auto r = C::deserializar(entrada);
    if (!r.ok()) {
      EXPECT_FALSE(format::to_text(r.error()).empty());
      continue;
    }
    ++leidos;
    auto otra_vez = C::serializar(*r);
    ASSERT_TRUE(otra_vez.ok());
    auto de_nuevo = C::deserializar(*otra_vez);
    ASSERT_TRUE(de_nuevo.ok());
    EXPECT_EQ(*de_nuevo, *r);
    EXPECT_EQ(*C::serializar(*de_nuevo), *otra_vez);
  }
  // The mutations must reach the records' insides, not only fail at once.
  EXPECT_GT(leidos, 0);
}

}  // namespace
