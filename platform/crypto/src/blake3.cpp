#include "crypto/blake3.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "blake3_many.hpp"

namespace crypto {
namespace {

using namespace blake3_detail;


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

// One compression by `one`, a kernel's form for lone blocks.
Words8 compress(CompressOne one, const Words8& cv, const Words16& m, std::uint64_t counter,
                std::uint32_t block_len, std::uint32_t flags) {
  Words8 out;
  one(cv.data(), m.data(), counter, block_len, flags, out.data());
  return out;
}

// The first N little-endian words at `bytes`, reading no further.
template <std::size_t N = 16>
std::array<std::uint32_t, N> words_le(const std::uint8_t* bytes) {
  std::array<std::uint32_t, N> w;
  for (std::size_t i = 0; i < N; ++i) {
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

  Words8 chaining_value(CompressOne one) const {
    return compress(one, cv, block, counter, block_len, flags);
  }
  Digest32 root_digest(CompressOne one) const {
    const Words8 s = compress(one, cv, block, 0, block_len, flags | kRoot);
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

// Chunks hashed in one call at most, with the parents of their subtrees.
// The levels of parents under ten or so wide each cost a whole group of
// the widest kernel, so the larger the subtree the less they weigh; 512
// keeps the buffers of a call within 28 KiB of stack.
constexpr std::size_t kBatch = 512;

void store_le(const Words8& w, std::uint8_t* out) {
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(w[i] >> (8 * j));
}

Blake3Kernel detect() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return Blake3Kernel::Avx512;
  if (__builtin_cpu_supports("avx2")) return Blake3Kernel::Avx2;
  if (__builtin_cpu_supports("sse4.1")) return Blake3Kernel::Sse41;
  return Blake3Kernel::Portable;
}

Blake3Kernel best_kernel() {
  static const Blake3Kernel k = detect();
  return k;
}

// The lone compressions run in the row form wherever a kernel runs: every
// CPU with one has SSE4.1.
CompressOne compress_one(Blake3Kernel kernel) {
  return kernel == Blake3Kernel::Portable ? compress_portable : compress_sse41;
}

// Inputs one after another, each block by `block(cv, m, counter, flags)`.
template <class Block>
std::size_t one_by_one(const Many& job, Block block) {
  Words8 key;
  std::copy_n(job.key, 8, key.begin());
  for (std::size_t i = 0; i < job.count; ++i) {
    Words8 cv = key;
    const std::uint64_t counter = job.counter + (job.increment ? i : 0);
    for (std::size_t b = 0; b < job.blocks; ++b) {
      std::uint32_t flags = job.flags;
      if (b == 0) flags |= job.flags_start;
      if (b + 1 == job.blocks) flags |= job.flags_end;
      cv = block(cv, words_le(job.inputs[i] + b * kBlockLen), counter, flags);
    }
    store_le(cv, job.out + 32 * i);
  }
  return job.count;
}

struct KernelFn {
  std::size_t (*fn)(const Many&);
  std::size_t width;
};

KernelFn kernel_fn(Blake3Kernel kernel) {
  switch (kernel) {
    case Blake3Kernel::Avx512: return {many_avx512, 16};
    case Blake3Kernel::Avx2: return {many_avx2, 8};
    case Blake3Kernel::Sse41: return {many_sse41, 4};
    case Blake3Kernel::Portable: break;
  }
  return {many_portable, 1};
}

constexpr std::size_t kWidest = 16;

// Whole groups go to the kernel; what is left over (fewer inputs than its
// width) goes to it as well, one group filled up with copies of the last
// input whose chaining values are dropped: a group costs about what a
// narrower kernel's group does, so one padded group beats a cascade of
// narrower ones. A single input left over is cheaper alone, in the lone
// blocks' form.
void hash_many(Blake3Kernel kernel, const Many& job) {
  const KernelFn k = kernel_fn(kernel);
  const std::size_t done = k.fn(job);
  if (done == job.count) return;
  Many rest = job;
  rest.inputs += done;
  rest.count -= done;
  if (rest.increment) rest.counter += done;
  rest.out += 32 * done;
  if (rest.count == 1) {
    one_by_one(rest, [one = compress_one(kernel)](const Words8& cv, const Words16& m, std::uint64_t counter,
                                                  std::uint32_t flags) {
      return compress(one, cv, m, counter, kBlockLen, flags);
    });
    return;
  }
  const std::uint8_t* inputs[kWidest];
  alignas(64) std::uint8_t out[kWidest * 32];
  for (std::size_t i = 0; i < k.width; ++i) inputs[i] = rest.inputs[std::min(i, rest.count - 1)];
  Many padded = rest;
  padded.inputs = inputs;
  padded.count = k.width;
  padded.out = out;
  k.fn(padded);
  std::memcpy(rest.out, out, 32 * rest.count);
}

// The chaining values of `n` whole chunks (none of them the root), the
// first with chunk counter `counter`, to out[32 i, 32 i + 32).
void chunk_cvs(Blake3Kernel kernel, const std::uint8_t* data, std::size_t n, std::uint64_t counter,
               std::uint8_t* out) {
  const std::uint8_t* inputs[kBatch];
  for (std::size_t i = 0; i < n; ++i) inputs[i] = data + i * kChunkLen;
  hash_many(kernel, {inputs, n, kChunkLen / kBlockLen, kIv, counter, true, 0, kChunkStart, kChunkEnd, out});
}

// The chaining value of the subtree above the `n` chaining values at `cvs`
// (n a power of two), each level's parents side by side: a parent's block
// is two adjacent chaining values. The levels alternate between `cvs`,
// each of whose values is read before it is overwritten, and `half`, room
// for n / 2 of them.
Words8 reduce(Blake3Kernel kernel, std::uint8_t* cvs, std::size_t n, std::uint8_t* half) {
  const std::uint8_t* inputs[kBatch / 2];
  std::uint8_t* from = cvs;
  std::uint8_t* to = half;
  for (; n > 1; n /= 2, std::swap(from, to)) {
    for (std::size_t i = 0; i < n / 2; ++i) inputs[i] = from + 64 * i;
    hash_many(kernel, {inputs, n / 2, 1, kIv, 0, false, kParent, 0, 0, to});
  }
  return words_le<8>(from);
}

}  // namespace

namespace blake3_detail {

void compress_portable(const std::uint32_t* cv, const std::uint32_t* m, std::uint64_t counter,
                       std::uint32_t block_len, std::uint32_t flags, std::uint32_t* out) {
  Words8 c;
  Words16 w;
  std::copy_n(cv, 8, c.begin());
  std::copy_n(m, 16, w.begin());
  const Words16 s = compress(c, w, counter, block_len, flags);
  std::copy_n(s.begin(), 8, out);
}

std::size_t many_portable(const Many& job) {
  return one_by_one(job, [](const Words8& cv, const Words16& m, std::uint64_t counter, std::uint32_t flags) {
    return first8(compress(cv, m, counter, kBlockLen, flags));
  });
}

}  // namespace blake3_detail

std::span<const Blake3Kernel> blake3_kernels() {
  static constexpr Blake3Kernel all[] = {Blake3Kernel::Portable, Blake3Kernel::Sse41, Blake3Kernel::Avx2,
                                         Blake3Kernel::Avx512};
  return std::span<const Blake3Kernel>(all, static_cast<std::size_t>(best_kernel()) + 1);
}

void Blake3::Chunk::update(std::span<const std::uint8_t> input, Blake3Kernel kernel) {
  while (!input.empty()) {
    // A full block is compressed only once more input arrives: the last
    // block of a chunk must carry the end flag, known only at output time.
    if (block_len == kBlockLen) {
      std::uint32_t flags = blocks_compressed == 0 ? kChunkStart : 0;
      cv = compress(compress_one(kernel), cv, words_le(block.data()), counter, kBlockLen, flags);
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

Blake3::Blake3() : Blake3(best_kernel()) {}

Blake3::Blake3(Blake3Kernel kernel) : kernel_(std::min(kernel, best_kernel())) { chunk_.cv = iv_words(); }

void Blake3::push_cv(Words8 cv, unsigned level, std::uint64_t total_chunks) {
  // The cv covers 2^level chunks ending at `total_chunks`; each further
  // trailing zero bit of the count is a completed subtree to merge.
  total_chunks >>= level;
  while ((total_chunks & 1) == 0) {
    cv = parent_output(stack_[--stack_len_], cv).chaining_value(compress_one(kernel_));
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
      push_cv(o.chaining_value(compress_one(kernel_)), 0, total);
      chunk_ = Chunk{};
      chunk_.cv = iv_words();
      chunk_.counter = total;
    }
    if (chunk_.len() == 0 && input.size() > kChunkLen) {
      // Whole chunks with more input after them (so none is the root) are
      // hashed side by side in one call, however many there are; their
      // chaining values then merge as the subtrees the chunk count allows,
      // each a power of two of chunks that the count before it is a
      // multiple of. Hashing each such subtree's chunks on their own would
      // leave a short group, or a chunk on its own, to every one of them.
      const std::size_t whole = std::min((input.size() - 1) / kChunkLen, kBatch);
      alignas(64) std::uint8_t cvs[kBatch * 32];
      alignas(64) std::uint8_t half[kBatch * 16];
      chunk_cvs(kernel_, input.data(), whole, chunk_.counter, cvs);
      for (std::size_t done = 0; done < whole;) {
        std::size_t n = 1;
        while (n * 2 <= whole - done && chunk_.counter % (n * 2) == 0) n *= 2;
        const Words8 cv = reduce(kernel_, cvs + 32 * done, n, half);
        chunk_.counter += n;
        push_cv(cv, static_cast<unsigned>(std::countr_zero(n)), chunk_.counter);
        done += n;
      }
      input = input.subspan(whole * kChunkLen);
      continue;
    }
    std::size_t take = std::min(kChunkLen - chunk_.len(), input.size());
    chunk_.update(input.first(take), kernel_);
    input = input.subspan(take);
  }
}

Digest32 Blake3::finalize() const {
  Output o{chunk_.cv, words_le(chunk_.block.data()), chunk_.counter, chunk_.block_len,
           (chunk_.blocks_compressed == 0 ? kChunkStart : 0) | kChunkEnd};
  const CompressOne one = compress_one(kernel_);
  for (std::size_t i = stack_len_; i > 0; --i) o = parent_output(stack_[i - 1], o.chaining_value(one));
  return o.root_digest(one);
}

Digest32 blake3(std::span<const std::uint8_t> input) { return blake3(input, best_kernel()); }

Digest32 blake3(std::span<const std::uint8_t> input, Blake3Kernel kernel) {
  Blake3 h(kernel);
  h.update(input);
  return h.finalize();
}

}  // namespace crypto
