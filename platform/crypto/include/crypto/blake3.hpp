#pragma once
// BLAKE3 in its default mode (unkeyed, not key derivation) with the standard
// 32-byte output, bit-exact with the reference: 1024-byte chunks of 64-byte
// blocks, a chunk counter per chunk and a binary tree of parent nodes above
// them. Runs of whole chunks, and the parents above them, are compressed
// side by side by the widest kernel the CPU runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace crypto {

using Digest32 = std::array<std::uint8_t, 32>;

// The compression kernels, narrowest first: portable code (the reference
// the others are checked against), then 4, 8 and 16 inputs at a time.
enum class Blake3Kernel : std::uint8_t { Portable, Sse41, Avx2, Avx512 };

// The kernels this CPU and its system run, portable first, the one the
// hasher uses by default last.
std::span<const Blake3Kernel> blake3_kernels();

// Incremental hasher: feed any number of pieces, then read the digest.
// Splitting the input differently never changes the digest.
class Blake3 {
 public:
  Blake3();
  // A kernel the CPU cannot run is replaced by the widest one it can.
  explicit Blake3(Blake3Kernel kernel);

  void update(std::span<const std::uint8_t> input);
  // The digest of everything fed so far; the hasher stays usable.
  Digest32 finalize() const;

 private:
  using Words8 = std::array<std::uint32_t, 8>;

  struct Chunk {
    Words8 cv;
    std::uint64_t counter = 0;
    std::array<std::uint8_t, 64> block{};
    std::uint8_t block_len = 0;
    std::uint8_t blocks_compressed = 0;

    std::size_t len() const { return std::size_t{64} * blocks_compressed + block_len; }
    void update(std::span<const std::uint8_t> input, Blake3Kernel kernel);
  };

  void push_cv(Words8 cv, unsigned level, std::uint64_t total_chunks);

  Blake3Kernel kernel_;
  Chunk chunk_;
  // 54 levels cover 2^64 chunks.
  std::array<Words8, 54> stack_{};
  std::size_t stack_len_ = 0;
};

// One-shot digest of a byte string (also the empty one).
Digest32 blake3(std::span<const std::uint8_t> input);
Digest32 blake3(std::span<const std::uint8_t> input, Blake3Kernel kernel);

}  // namespace crypto
