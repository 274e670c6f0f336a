// The laws every shared-format codec keeps, run over each top-level type:
// round trip, trailing bytes ignored, every cut reported as the type's one
// decoding failure (before any version check), and a long-form version
// accepted and written back canonically.

#include <gtest/gtest.h>

#include "casos.hpp"

namespace {

using format::Bytes;

template <class C>
class Registro : public ::testing::Test {};

TYPED_TEST_SUITE(Registro, casos::Todos);

template <class C>
Bytes bytes_de(const typename C::Valor& v) {
  auto r = C::serializar(v);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : Bytes{};
}

TYPED_TEST(Registro, RoundTripsToAnEqualRecordAndTheSameBytes) {
  using C = TypeParam;
  const auto valor = C::muestra();
  const Bytes b = bytes_de<C>(valor);
  auto leido = C::deserializar(b);
  ASSERT_TRUE(leido.ok()) << format::to_text(leido.error());
  EXPECT_EQ(*leido, valor);
  EXPECT_EQ(bytes_de<C>(*leido), b);
}

TYPED_TEST(Registro, BytesAfterTheRecordAreIgnored) {
  using C = TypeParam;
  Bytes b = bytes_de<C>(C::muestra());
  b.insert(b.end(), {0xFF, 0x00, 0x80, 0x07});
  auto leido = C::deserializar(b);
  ASSERT_TRUE(leido.ok());
  EXPECT_EQ(*leido, C::muestra());
}

TYPED_TEST(Registro, EveryStrictPrefixIsTheTypesDecodingFailure) {
  using C = TypeParam;
  std::vector<typename C::Valor> valores = {C::muestra()};
  if constexpr (C::kVersion.has_value()) {
    // A cut that leaves a wrong version readable is still a decoding
    // failure: decoding is judged before the version.
    auto otra = C::muestra();
    otra.version = *C::kVersion + 1;
    valores.push_back(otra);
  }
  for (const auto& v : valores) {
    const Bytes b = bytes_de<C>(v);
    for (std::size_t n = 0; n < b.size(); ++n) {
      auto r = C::deserializar(std::span(b).first(n));
      ASSERT_FALSE(r.ok()) << "prefix of " << n << " bytes decoded";
      EXPECT_EQ(r.error(), C::kFallida) << format::to_text(r.error()) << " at " << n;
    }
  }
}

// The types with a version field.
template <class C>
class RegistroVersionado : public ::testing::Test {};

TYPED_TEST_SUITE(RegistroVersionado, casos::Versionados);

TYPED_TEST(RegistroVersionado, ALongFormVersionIsAcceptedAndWrittenBackCanonically) {
  using C = TypeParam;
  const Bytes canonico = bytes_de<C>(C::muestra());
  ASSERT_EQ(canonico[0], *C::kVersion);
  Bytes largo = canonico;
  largo[0] = static_cast<std::uint8_t>(0x80 | *C::kVersion);
  largo.insert(largo.begin() + 1, 0x00);
  auto leido = C::deserializar(largo);
  ASSERT_TRUE(leido.ok()) << format::to_text(leido.error());
  EXPECT_EQ(*leido, C::muestra());
  EXPECT_EQ(bytes_de<C>(*leido), canonico);
}

TYPED_TEST(RegistroVersionado, AnyOtherVersionIsWrittenButRefusedOnReading) {
  using C = TypeParam;
  for (std::uint32_t v : {0u, *C::kVersion - 1, *C::kVersion + 1, 0xFFFFFFFFu}) {
    if (v == *C::kVersion) continue;
    auto valor = C::muestra();
    valor.version = v;
    auto r = C::deserializar(bytes_de<C>(valor));
    ASSERT_FALSE(r.ok());
    const std::string_view fallida = format::to_text(C::kFallida);
    const std::string_view etiqueta = fallida.substr(0, fallida.find(" :: "));
    EXPECT_EQ(format::to_text(r.error()),
              std::string(etiqueta) + " :: version de format desconocida");
  }
}

}  // namespace
