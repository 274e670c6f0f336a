// BLAKE3 against the b3sum command over the lengths where the tree changes
// shape: block and chunk edges, and several levels of parents.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "b3sum.hpp"
#include "base/hex.hpp"
#include "crypto/blake3.hpp"

namespace {

// The standard test-vector pattern: byte i is i mod 251.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}

TEST(Blake3, EqualsB3sumAtEveryTreeEdge) {
  const std::size_t lengths[] = {0,    1,    63,   64,   65,    1023,   1024,   1025,   2047, 2048,
                                 2049, 3072, 3073, 4096, 8191, 8192, 31744, 102400, 1 << 20};
  for (std::size_t n : lengths) {
    auto data = pattern(n);
    std::string expected = b3sum::de(data);
    ASSERT_EQ(expected.size(), 64u) << "b3sum failed for length " << n;
    EXPECT_EQ(base::to_hex(crypto::blake3(data)), expected) << "length " << n;
  }
}

// Every kernel the CPU runs equals the portable one, one-shot and fed in
// pieces that split chunks and batches at odd places, and b3sum on the
// lengths where the side-by-side batches change shape.
TEST(Blake3, EveryKernelEqualsThePortableOneAndB3sum) {
  const auto kernels = crypto::blake3_kernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels.front(), crypto::Blake3Kernel::Portable);
  const std::size_t lengths[] = {0,         1,         1024,      1025,      2049,          4097,
                                 5 * 1024 + 1, 16 * 1024, 16 * 1024 + 1, 17 * 1024 + 3, 31 * 1024 + 5,
                                 64 * 1024, 64 * 1024 + 1, 65 * 1024 + 7, 200 * 1024 + 9, 512 * 1024 + 1,
                                 (1 << 20) + 1, 1536 * 1024 + 3 * 1024 + 5};
  for (std::size_t n : lengths) {
    auto data = pattern(n);
    const auto reference = crypto::blake3(data, crypto::Blake3Kernel::Portable);
    for (auto k : kernels) {
      EXPECT_EQ(crypto::blake3(data, k), reference) << "kernel " << int(k) << " length " << n;
      crypto::Blake3 h(k);
      for (std::size_t at = 0, step = 3 * 1024 + 5; at < n; at += step, step = step * 3 % 70001 + 1)
        h.update(std::span(data).subspan(at, std::min(step, n - at)));
      EXPECT_EQ(h.finalize(), reference) << "kernel " << int(k) << " in pieces, length " << n;
    }
    if (n > 4096) {
      EXPECT_EQ(base::to_hex(reference), b3sum::de(data)) << "length " << n;
    }
  }
}

TEST(Blake3, EmptyInputIsThePublishedDigest) {
  EXPECT_EQ(base::to_hex(crypto::blake3({})),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3, SplittingTheInputNeverChangesTheDigest) {
  auto data = pattern(5000);
  const auto whole = crypto::blake3(data);
  const std::size_t steps[] = {1, 7, 63, 64, 65, 1000, 1024, 1025, 4999};
  for (std::size_t step : steps) {
    crypto::Blake3 h;
    for (std::size_t at = 0; at < data.size(); at += step) {
      h.update(std::span(data).subspan(at, std::min(step, data.size() - at)));
    }
    EXPECT_EQ(h.finalize(), whole) << "pieces of " << step;
  }
}

TEST(Blake3, OneChangedByteChangesTheDigest) {
  auto data = pattern(3000);
  const auto before = crypto::blake3(data);
  for (std::size_t at : {std::size_t{0}, std::size_t{1023}, std::size_t{1024}, std::size_t{2999}}) {
    auto changed = data;
    changed[at] ^= 1;
    EXPECT_NE(crypto::blake3(changed), before) << "byte " << at;
  }
}

}  // namespace
