// Random and mutated bytes decoded as claims and attestations: nothing
// crashes or trips the sanitizers, and whatever decodes survives
// re-encoding.

#include <gtest/gtest.h>

#include <random>

#include "format/codec.hpp"
#include "support.hpp"
#include "vemla_core/attest.hpp"

namespace {

template <class T>
void check_decoder(const format::Bytes& input) {
  auto r = format::decode<T>(input);
  if (!r.ok()) return;
  const format::Bytes again = format::encode(*r);
  auto back = format::decode<T>(again);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, *r);
  EXPECT_EQ(format::encode(*back), again);
}

format::Bytes mutate(std::mt19937_64& rng, const format::Bytes& valid, int round) {
  format::Bytes input;
  switch (round % 4) {
    case 0:  // noise of random length
      input.resize(rng() % 256);
      for (auto& b : input) b = static_cast<std::uint8_t>(rng());
      break;
    case 1:  // a few bytes replaced
      input = valid;
      for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
        input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
      }
      break;
    case 2:  // cut, then extended with noise
      input.assign(valid.begin(), valid.begin() + static_cast<long>(rng() % valid.size()));
      for (int k = 0, n = static_cast<int>(rng() % 8); k < n; ++k)
        input.push_back(static_cast<std::uint8_t>(rng()));
      break;
    default: {  // one byte inserted or removed
      input = valid;
      auto at = input.begin() + static_cast<long>(rng() % input.size());
      if (rng() & 1) {
        input.insert(at, static_cast<std::uint8_t>(rng()));
      } else {
        input.erase(at);
      }
    }
  }
  return input;
}

TEST(RecordsRandom, ClaimsAndAttestationsFromHostileBytes) {
  std::mt19937_64 rng(20261215);
  const vemla_core::claim::Claim claim{vemla_core::IdentityId{}, "guardian", "sí, ñandú", 123456789};
  const format::Bytes valid_attestation =
      format::encode(vemla_core::attest::Attestation::create(support::par(1), claim));
  const format::Bytes valid_claim = format::encode(claim);
  for (int round = 0; round < 20000; ++round) {
    check_decoder<vemla_core::claim::Claim>(mutate(rng, valid_claim, round));
    check_decoder<vemla_core::attest::Attestation>(mutate(rng, valid_attestation, round));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
