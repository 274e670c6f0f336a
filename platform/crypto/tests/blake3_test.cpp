// BLAKE3 against the b3sum command over the lengths where the tree changes
// shape: block and chunk edges, and several levels of parents.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "b3sum.hpp"
#include "base/env.hpp"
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

// Seeded random inputs for every kernel the CPU runs, each forced for the
// whole hash, against the portable kernel and b3sum. Lengths sit on the
// edges where the work changes shape: blocks, chunks, the runs of chunks a
// kernel takes side by side (4, 8, 16 and the padded group left over), the
// subtrees hashed in one go (up to 512 chunks) and the stack of subtrees
// above them. The bytes start at every offset from an aligned address, so
// the kernels' unaligned loads meet every misalignment, and are random,
// all zero or all ones. The same input fed in random pieces must give the
// same digest, the pieces splitting blocks, chunks and subtrees anywhere.
struct SeededRun {
  std::uint64_t seed;
  std::size_t cases;
};

std::size_t draw_length(std::mt19937_64& rng) {
  static constexpr std::size_t kEdges[] = {0, 1, 63, 64, 65, 1023, 1024, 1025};
  static constexpr std::size_t kChunkRuns[] = {2,  3,  4,   5,   7,   8,   9,   12,  15,   16,  17,  31,  32,
                                               33, 63, 64,  65,  127, 128, 129, 255, 256,  257, 511, 512, 513,
                                               767, 1023, 1024, 1025, 1536, 2047, 2048, 2049};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  switch (pick(16)) {
    case 0: return kEdges[pick(std::size(kEdges))];
    case 1: return pick(4096);
    case 15: return std::size_t{1024} * (1024 + pick(3072)) + pick(2048);  // several whole subtrees
    default: {
      const std::size_t chunks = kChunkRuns[pick(std::size(kChunkRuns))];
      const std::size_t tails[] = {0, 1, 63, 64, 65, 1023, 1 + pick(1023)};
      const std::size_t tail = tails[pick(std::size(tails))];
      return pick(2) ? 1024 * chunks + tail : 1024 * chunks - std::min<std::size_t>(tail, 1024);
    }
  }
}

void every_kernel_on_seeded_inputs(const SeededRun& run) {
  std::mt19937_64 rng(run.seed);
  const auto kernels = crypto::blake3_kernels();
  for (std::size_t c = 0; c < run.cases; ++c) {
    const std::size_t n = draw_length(rng), offset = rng() % 64;
    std::vector<std::uint8_t> buffer(n + offset);
    const auto kind = rng() % 4;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i, bits >>= 8) {
      if (i % 8 == 0) bits = rng();
      buffer[i] = kind == 0 ? 0 : kind == 1 ? 0xFF : static_cast<std::uint8_t>(bits);
    }
    const std::span<const std::uint8_t> data = std::span(buffer).subspan(offset);
    const std::string where = "seed " + std::to_string(run.seed) + " case " + std::to_string(c) + " length " +
                              std::to_string(n) + " offset " + std::to_string(offset);
    const auto reference = crypto::blake3(data, crypto::Blake3Kernel::Portable);
    ASSERT_EQ(base::to_hex(reference), b3sum::de(data)) << where;
    for (auto k : kernels) {
      EXPECT_EQ(crypto::blake3(data, k), reference) << where << " kernel " << int(k);
      crypto::Blake3 h(k);
      for (std::size_t at = 0; at < n;) {
        const std::size_t piece_kinds[] = {1 + rng() % 64, 1 + rng() % 4096, 1 + rng() % (1 << 20), 1024, 65};
        const std::size_t piece = std::min(piece_kinds[rng() % std::size(piece_kinds)], n - at);
        h.update(data.subspan(at, piece));
        at += piece;
      }
      EXPECT_EQ(h.finalize(), reference) << where << " kernel " << int(k) << " in pieces";
    }
  }
}

TEST(Blake3, EveryKernelEqualsThePortableOneAndB3sumOnSeededInputs) {
  for (const SeededRun& run : {SeededRun{1, 8}, SeededRun{20251218, 8}, SeededRun{0xb3b3, 8}})
    every_kernel_on_seeded_inputs(run);
}

// The long run: ORMEL_BLAKE3_SEEDED_CASES cases (default 2000) from each of
// ten seeds.
TEST(Blake3, DISABLED_ManySeededInputsOnEveryKernel) {
  const auto count = base::env_raw("ORMEL_BLAKE3_SEEDED_CASES");
  const std::size_t cases = count && !count->empty() ? std::strtoull(count->c_str(), nullptr, 10) : 2000;
  for (std::uint64_t seed = 100; seed < 110; ++seed) every_kernel_on_seeded_inputs({seed, cases});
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
