#pragma once
// The many-input form of the BLAKE3 compression: the same number of blocks
// of several inputs compressed side by side, the form chunks and parents
// take when there are several of them at once. Each kernel hashes whole
// groups of its width; the dispatcher pads what is left to one more group.

#include <cstddef>
#include <cstdint>

namespace crypto::blake3_detail {

inline constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                         0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

inline constexpr std::uint32_t kChunkStart = 1;
inline constexpr std::uint32_t kChunkEnd = 2;
inline constexpr std::uint32_t kParent = 4;
inline constexpr std::uint32_t kRoot = 8;

inline constexpr std::size_t kChunkLen = 1024;
inline constexpr std::size_t kBlockLen = 64;

// The message word order of each of the seven rounds: the standard's
// permutation applied 0..6 times, precomputed so rounds index directly.
inline constexpr std::uint8_t kSchedule[7][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8},
    {3, 4, 10, 12, 13, 2, 7, 14, 6, 5, 9, 0, 11, 15, 8, 1},
    {10, 7, 12, 9, 14, 3, 13, 15, 4, 0, 11, 2, 5, 8, 1, 6},
    {12, 13, 9, 11, 15, 10, 14, 8, 7, 2, 5, 3, 0, 1, 6, 4},
    {9, 14, 11, 5, 8, 12, 15, 1, 13, 3, 0, 10, 2, 6, 4, 7},
    {11, 15, 5, 0, 1, 9, 8, 6, 14, 10, 2, 12, 3, 4, 7, 13},
};

// What one call hashes: `count` inputs of `blocks` 64-byte blocks each,
// all starting from `key`. Input i uses the counter `counter + i` when
// `increment` is set, `counter` otherwise; every block carries `flags`, the
// first also `flags_start`, the last also `flags_end`. The chaining value
// of input i goes to out[32 i, 32 i + 32), words little-endian.
struct Many {
  const std::uint8_t* const* inputs;
  std::size_t count;
  std::size_t blocks;
  const std::uint32_t* key;
  std::uint64_t counter;
  bool increment;
  std::uint32_t flags, flags_start, flags_end;
  std::uint8_t* out;
};

// One compression of the sixteen message words `m` from the chaining value
// `cv`: the first eight output words to `out`, the next chaining value or,
// for the root, the digest (the only output words a 32-byte digest reads). The form the lone blocks take: a chunk too short for a
// group, the last chunk, the parents on the merge stack, the root.
using CompressOne = void (*)(const std::uint32_t* cv, const std::uint32_t* m, std::uint64_t counter,
                             std::uint32_t block_len, std::uint32_t flags, std::uint32_t* out);
void compress_portable(const std::uint32_t* cv, const std::uint32_t* m, std::uint64_t counter,
                       std::uint32_t block_len, std::uint32_t flags, std::uint32_t* out);
void compress_sse41(const std::uint32_t* cv, const std::uint32_t* m, std::uint64_t counter, std::uint32_t block_len,
                    std::uint32_t flags, std::uint32_t* out);

// Each returns how many inputs it hashed (a multiple of its width).
std::size_t many_portable(const Many& m);
std::size_t many_sse41(const Many& m);
std::size_t many_avx2(const Many& m);
std::size_t many_avx512(const Many& m);

}  // namespace crypto::blake3_detail
