// Random and mutated inputs to a record's decoder: nothing crashes, nothing
// trips the sanitizers, and whatever decodes re-encodes to a value that
// decodes to itself.

#include <gtest/gtest.h>

#include <random>

#include "format/codec.hpp"
#include "mutation.hpp"
#include "sample.hpp"

namespace {

void check_decoder(const format::Bytes& input) {
  auto r = format::decode<sample::Everything>(input);
  if (!r.ok()) return;
  format::Bytes again = format::encode(*r);
  auto back = format::decode<sample::Everything>(again);
  ASSERT_TRUE(back.ok());
  // Compare by bytes: a NaN float is not equal to itself as a value.
  EXPECT_EQ(format::encode(*back), again);
}

TEST(CodecRandom, RandomAndMutatedInputsNeverCrash) {
  std::mt19937_64 rng(20240611);
  const format::Bytes valid = format::encode(sample::rich());
  for (int round = 0; round < 20000; ++round) {
    const format::Bytes input = mutation::mutated(rng, valid, round);
    check_decoder(input);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
