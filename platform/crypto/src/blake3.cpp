#include "crypto/blake3.hpp"

#include <algorithm>
#include <cstring>

namespace crypto {
namespace {

constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr std::uint32_t kChunkStart = 1;
constexpr std::uint32_t kChunkEnd = 2;
constexpr std::uint32_t kParent = 4;
constexpr std::uint32_t kRoot = 8;

constexpr std::size_t kChunkLen = 1024;
constexpr std::size_t kBlockLen = 64;

// The message word order of each of the seven rounds: the standard's
// permutation applied 0..6 times, precomputed so rounds index directly.
constexpr std::uint8_t kSchedule[7][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8},
    {3, 4, 10, 12, 13, 2, 7, 14, 6, 5, 9, 0, 11, 15, 8, 1},
    {10, 7, 12, 9, 14, 3, 13, 15, 4, 0, 11, 2, 5, 8, 1, 6},
    {12, 13, 9, 11, 15, 10, 14, 8, 7, 2, 5, 3, 0, 1, 6, 4},
    {9, 14, 11, 5, 8, 12, 15, 1, 13, 3, 0, 10, 2, 6, 4, 7},
    {11, 15, 5, 0, 1, 9, 8, 6, 14, 10, 2, 12, 3, 4, 7, 13},
};

using Words8 = std::array<std::uint32_t, 8>;
using Words16 = std::array<std::uint32_t, 16>;

constexpr std::uint32_t rotr(std::uint32_t w, int c) { return (w >> c) | (w << (32 - c)); }

inline void g(Words16& s, int a, int b, int c, int d, std::uint32_t mx, std::uint32_t my) {
  s[a] = s[a] + s[b] + mx;
  s[d] = rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 7);
}

Words16 compress(const Words8& cv, const Words16& m, std::uint64_t counter,
                 std::uint32_t block_len, std::uint32_t flags) {
  Words16 s = {cv[0], cv[1], cv[2], cv[3], cv[4], cv[5], cv[6], cv[7],
               kIv[0], kIv[1], kIv[2], kIv[3],
               static_cast<std::uint32_t>(counter), static_cast<std::uint32_t>(counter >> 32),
               block_len, flags};
  for (const auto& r : kSchedule) {
    g(s, 0, 4, 8, 12, m[r[0]], m[r[1]]);
    g(s, 1, 5, 9, 13, m[r[2]], m[r[3]]);
    g(s, 2, 6, 10, 14, m[r[4]], m[r[5]]);
    g(s, 3, 7, 11, 15, m[r[6]], m[r[7]]);
    g(s, 0, 5, 10, 15, m[r[8]], m[r[9]]);
    g(s, 1, 6, 11, 12, m[r[10]], m[r[11]]);
    g(s, 2, 7, 8, 13, m[r[12]], m[r[13]]);
    g(s, 3, 4, 9, 14, m[r[14]], m[r[15]]);
  }
  for (int i = 0; i < 8; ++i) {
    s[i] ^= s[i + 8];
    s[i + 8] ^= cv[i];
  }
  return s;
}

Words8 first8(const Words16& s) {
  Words8 out;
  std::copy_n(s.begin(), 8, out.begin());
  return out;
}

Words16 words_le(const std::uint8_t* bytes) {
  Words16 w;
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t* b = bytes + 4 * i;
    w[i] = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
  }
  return w;
}

Words8 iv_words() {
  Words8 w;
  std::copy_n(kIv, 8, w.begin());
  return w;
}

// A node not yet compressed: either a chunk's last block or a parent.
struct Output {
  Words8 cv;
  Words16 block;
  std::uint64_t counter;
  std::uint32_t block_len;
  std::uint32_t flags;

  Words8 chaining_value() const { return first8(compress(cv, block, counter, block_len, flags)); }
  Digest32 root_digest() const {
    Words16 s = compress(cv, block, 0, block_len, flags | kRoot);
    Digest32 out;
    for (std::size_t i = 0; i < 8; ++i) {
      for (std::size_t j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(s[i] >> (8 * j));
    }
    return out;
  }
};

Output parent_output(const Words8& left, const Words8& right) {
  Output o{iv_words(), {}, 0, kBlockLen, kParent};
  std::copy(left.begin(), left.end(), o.block.begin());
  std::copy(right.begin(), right.end(), o.block.begin() + 8);
  return o;
}

}  // namespace

void Blake3::Chunk::update(std::span<const std::uint8_t> input) {
  while (!input.empty()) {
    // A full block is compressed only once more input arrives: the last
    // block of a chunk must carry the end flag, known only at output time.
    if (block_len == kBlockLen) {
      std::uint32_t flags = blocks_compressed == 0 ? kChunkStart : 0;
      cv = first8(compress(cv, words_le(block.data()), counter, kBlockLen, flags));
      ++blocks_compressed;
      block.fill(0);
      block_len = 0;
    }
    std::size_t take = std::min(kBlockLen - block_len, input.size());
    std::memcpy(block.data() + block_len, input.data(), take);
    block_len = static_cast<std::uint8_t>(block_len + take);
    input = input.subspan(take);
  }
}

Blake3::Blake3() { chunk_.cv = iv_words(); }

void Blake3::push_chunk_cv(Words8 cv, std::uint64_t total_chunks) {
  // Each trailing zero bit of the chunk count is a completed subtree to merge.
  while ((total_chunks & 1) == 0) {
    cv = parent_output(stack_[--stack_len_], cv).chaining_value();
    total_chunks >>= 1;
  }
  stack_[stack_len_++] = cv;
}

void Blake3::update(std::span<const std::uint8_t> input) {
  while (!input.empty()) {
    if (chunk_.len() == kChunkLen) {
      Output o{chunk_.cv, words_le(chunk_.block.data()), chunk_.counter, chunk_.block_len,
               (chunk_.blocks_compressed == 0 ? kChunkStart : 0) | kChunkEnd};
      std::uint64_t total = chunk_.counter + 1;
      push_chunk_cv(o.chaining_value(), total);
      chunk_ = Chunk{};
      chunk_.cv = iv_words();
      chunk_.counter = total;
    }
    std::size_t take = std::min(kChunkLen - chunk_.len(), input.size());
    chunk_.update(input.first(take));
    input = input.subspan(take);
  }
}

Digest32 Blake3::finalize() const {
  Output o{chunk_.cv, words_le(chunk_.block.data()), chunk_.counter, chunk_.block_len,
           (chunk_.blocks_compressed == 0 ? kChunkStart : 0) | kChunkEnd};
  for (std::size_t i = stack_len_; i > 0; --i) o = parent_output(stack_[i - 1], o.chaining_value());
  return o.root_digest();
}

Digest32 blake3(std::span<const std::uint8_t> input) {
  Blake3 h;
  h.update(input);
  return h.finalize();
}

}  // namespace crypto
