// Random and mutated bytes through every decoder of the shared records:
// nothing crashes or trips the sanitizers, a refusal is one of the type's
// own reading errors, and whatever decodes re-encodes to bytes that decode
// to an equal record.

#include <gtest/gtest.h>

#include <random>

#include "casos.hpp"
#include "mutation.hpp"

namespace {

using format::Bytes;

template <class C>
class RegistroAleatorio : public ::testing::Test {};

TYPED_TEST_SUITE(RegistroAleatorio, casos::Todos);

TYPED_TEST(RegistroAleatorio, NeverCrashesAndWhatDecodesRoundTrips) {
  using C = TypeParam;
  std::mt19937_64 rng(0x5EED0001);
  const Bytes valido = *C::serializar(C::muestra());
  int leidos = 0;
  for (int ronda = 0; ronda < 4000; ++ronda) {
    const Bytes entrada = mutation::mutated(rng, valido, ronda);
    auto r = C::deserializar(entrada);
    if (!r.ok()) {
      // Only the type's own reading errors: its decoding failure, a version
      // it does not accept, or its invariant.
      const std::string_view texto = format::to_text(r.error());
      const std::string_view fallida = format::to_text(C::kFallida);
      const std::string etiqueta(fallida.substr(0, fallida.find(" :: ")));
      const bool suyo = r.error() == C::kFallida ||
                        (C::kVersion && texto == etiqueta + " :: version de format desconocida") ||
                        (C::kInvariante && r.error() == *C::kInvariante);
      EXPECT_TRUE(suyo) << texto;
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
