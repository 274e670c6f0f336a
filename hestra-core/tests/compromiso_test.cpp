// Commitments: the digest of salt then content, checked against b3sum.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "b3sum.hpp"
#include "base/hex.hpp"
#include "hestra_core/compromiso.hpp"

namespace {

using namespace hestra_core::compromiso;

// Neighbouring bytes differ by 7 and no value repeats: seed 3 gives 3, 10, 17 and so on up to 220.
// A reordered salt would thus change the digest.
base::Bytes32 sal_de(std::uint8_t semilla) {
  base::Bytes32 s;
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(semilla + 7 * i);
  return s;
}

TEST(Compromiso, IsTheDigestOfSaltThenContent) {
  // The long content makes 3032 bytes with its salt, which is more than two of BLAKE3's 1024-byte
  // chunks.
  const std::vector<std::vector<std::uint8_t>> contenidos{
      {}, {0x00}, {'a', 'c', 't', 'a'}, std::vector<std::uint8_t>(3000, 0x5A)};
  const base::Bytes32 sal = sal_de(3);
  for (const auto& contenido : contenidos) {
    // The input is laid out by hand, without `comprometer`, so a wrong order there cannot hide
    // here.
    std::vector<std::uint8_t> esperado(32 + contenido.size());
    std::copy(sal.begin(), sal.end(), esperado.begin());                 // salt @0
    std::copy(contenido.begin(), contenido.end(), esperado.begin() + 32);  // content @32
    const std::string oraculo = b3sum::de(esperado);
    // A 32-byte digest is 64 hex digits; any other size stops the test before the comparison.
    ASSERT_EQ(oraculo.size(), 64u) << "b3sum did not run";
    EXPECT_EQ(base::to_hex(comprometer(contenido, sal)), oraculo) << contenido.size();
  }
}

TEST(Compromiso, OpensOnlyWithTheSameContentAndSalt) {
  const std::vector<std::uint8_t> contenido{'h', 'o', 'l', 'a'};
  const base::Bytes32 sal = sal_de(9);
  const base::Bytes32 c = comprometer(contenido, sal);
  EXPECT_TRUE(abrir(c, contenido, sal));

  // Each altered value differs from the good one in a single bit, and each check below changes one
  // argument only.
  base::Bytes32 otra_sal = sal;
  otra_sal[31] ^= 0x01;
  std::vector<std::uint8_t> otro = contenido;
  otro.back() ^= 0x80;
  base::Bytes32 otro_compromiso = c;
  otro_compromiso[31] ^= 0x01;  // only the last byte differs
  EXPECT_FALSE(abrir(c, contenido, otra_sal));
  EXPECT_FALSE(abrir(c, otro, sal));
  EXPECT_FALSE(abrir(otro_compromiso, contenido, sal));
  EXPECT_FALSE(abrir(c, {}, sal));
}

}  // namespace
