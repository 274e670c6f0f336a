// Random and mutated inputs to a record's decoder: nothing crashes, nothing
// trips the sanitizers, and whatever decodes re-encodes to a value that
// decodes to itself.

#include <gtest/gtest.h>

#include <random>

#include "format/codec.hpp"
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
    format::Bytes input;
    switch (round % 4) {
      case 0: {  // pure noise of random length
        input.resize(rng() % 96);
        for (auto& b : input) b = static_cast<std::uint8_t>(rng());
        break;
      }
      case 1: {  // a few flipped bytes
        input = valid;
        for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
          input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
        }
        break;
      }
      case 2: {  // cut and extended
        input.assign(valid.begin(), valid.begin() + static_cast<long>(rng() % valid.size()));
        for (int k = 0, n = static_cast<int>(rng() % 8); k < n; ++k) input.push_back(static_cast<std::uint8_t>(rng()));
        break;
      }
      default: {  // bytes inserted or removed in the middle
        input = valid;
        auto at = input.begin() + static_cast<long>(rng() % input.size());
        if (rng() & 1) {
          input.insert(at, static_cast<std::uint8_t>(rng()));
        } else {
          input.erase(at);
        }
        break;
      }
    }
    check_decoder(input);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
