// Random and mutated bytes decoded as claims and attestations: nothing
// crashes or trips the sanitizers, and whatever decodes survives
// re-encoding.

#include <gtest/gtest.h>

#include <random>

#include "format/codec.hpp"
#include "mutation.hpp"
#include "support.hpp"
#include "vemla_core/attest.hpp"

namespace {

// A refused input is a valid outcome. For an accepted one, the value must survive encoding and
// decoding, and a second encoding must give the same bytes as the first.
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

TEST(RecordsRandom, ClaimsAndAttestationsFromHostileBytes) {
  // The fixed seed makes the generator's sequence repeat from run to run.
  std::mt19937_64 rng(20261215);
  const vemla_core::claim::Claim claim{vemla_core::IdentityId{}, "guardian", "sí, ñandú", 123456789};
  const format::Bytes valid_attestation =
      format::encode(vemla_core::attest::Attestation::create(support::par(1), claim));
  const format::Bytes valid_claim = format::encode(claim);
  for (int round = 0; round < 20000; ++round) {
    check_decoder<vemla_core::claim::Claim>(mutation::mutated(rng, valid_claim, round));
    check_decoder<vemla_core::attest::Attestation>(mutation::mutated(rng, valid_attestation, round));
    // A fatal assertion in check_decoder leaves only that helper, so the loop has to stop itself;
    // otherwise one fault could be reported thousands of times.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
