#pragma once
// The many-input compression written once over a vector of 32-bit lanes,
// one input per lane. Only the kernel sources include this, each compiled
// for its own instruction set; everything here has internal linkage, so the
// copies made for different instruction sets never stand in for each other.

#include <iterator>
#include <utility>

#include "blake3_many.hpp"

namespace crypto::blake3_detail {
namespace {

// V provides: type T, width L, set1, load, add, xor_, ror16/12/8/7, the
// unpacks of words and of word pairs unpacklo32/unpackhi32/unpacklo64/
// unpackhi64,
// load_message(inputs, byte offset, T m[16]) that transposes one block of
// each of L inputs into sixteen vectors of message words, and
// store_cvs(T h[8], out) that transposes the eight word vectors of L
// chaining values back into L runs of 32 bytes (for parents, a single
// block each, this runs once per compression).
// The state is sixteen named values and every message word is picked by a
// compile-time index: with the seven rounds unrolled, the compiler keeps the
// state in registers and reads message words from fixed places, where a
// schedule looked up at run time would send every word through memory.
template <class V>
[[gnu::always_inline]] inline void g(typename V::T& a, typename V::T& b, typename V::T& c, typename V::T& d,
                                     typename V::T mx, typename V::T my) {
  a = V::add(V::add(a, b), mx);
  d = V::ror16(V::xor_(d, a));
  c = V::add(c, d);
  b = V::ror12(V::xor_(b, c));
  a = V::add(V::add(a, b), my);
  d = V::ror8(V::xor_(d, a));
  c = V::add(c, d);
  b = V::ror7(V::xor_(b, c));
}

// A 4×4 transpose of 32-bit words inside each 128-bit lane of x[0..3]
// (out may be x).
template <class V>
[[gnu::always_inline]] inline void transpose4(const typename V::T* x, typename V::T* out) {
  using T = typename V::T;
  const T t0 = V::unpacklo32(x[0], x[1]), t1 = V::unpacklo32(x[2], x[3]);
  const T t2 = V::unpackhi32(x[0], x[1]), t3 = V::unpackhi32(x[2], x[3]);
  out[0] = V::unpacklo64(t0, t1);
  out[1] = V::unpackhi64(t0, t1);
  out[2] = V::unpacklo64(t2, t3);
  out[3] = V::unpackhi64(t2, t3);
}

template <class V, std::size_t R>
[[gnu::always_inline]] inline void round(typename V::T* s, const typename V::T* m) {
  constexpr const std::uint8_t* r = kSchedule[R];
  g<V>(s[0], s[4], s[8], s[12], m[r[0]], m[r[1]]);
  g<V>(s[1], s[5], s[9], s[13], m[r[2]], m[r[3]]);
  g<V>(s[2], s[6], s[10], s[14], m[r[4]], m[r[5]]);
  g<V>(s[3], s[7], s[11], s[15], m[r[6]], m[r[7]]);
  g<V>(s[0], s[5], s[10], s[15], m[r[8]], m[r[9]]);
  g<V>(s[1], s[6], s[11], s[12], m[r[10]], m[r[11]]);
  g<V>(s[2], s[7], s[8], s[13], m[r[12]], m[r[13]]);
  g<V>(s[3], s[4], s[9], s[14], m[r[14]], m[r[15]]);
}

template <class V, std::size_t... R>
[[gnu::always_inline]] inline void rounds(typename V::T* s, const typename V::T* m, std::index_sequence<R...>) {
  (round<V, R>(s, m), ...);
}

template <class V>
[[gnu::always_inline]] inline void rounds(typename V::T* s, const typename V::T* m) {
  rounds<V>(s, m, std::make_index_sequence<std::size(kSchedule)>{});
}

// Blocks ahead of the one being compressed that are asked from memory.
constexpr std::size_t kAhead = 2;

// Hashes one group of V::L inputs starting at `first`. The fixed-count
// loops are unrolled by hand-set pragmas: left as loops, the compiler keeps
// their arrays on the stack and the block loop stores and reloads them.
template <class V>
void group(const Many& job, std::size_t first) {
  using T = typename V::T;
  constexpr std::size_t L = V::L;
  alignas(64) std::uint32_t lo[L], hi[L];
#pragma GCC unroll 16
  for (std::size_t i = 0; i < L; ++i) {
    const std::uint64_t c = job.counter + (job.increment ? first + i : 0);
    lo[i] = static_cast<std::uint32_t>(c);
    hi[i] = static_cast<std::uint32_t>(c >> 32);
  }
  const T counter_lo = V::load(lo), counter_hi = V::load(hi);
  const T block_len = V::set1(static_cast<std::uint32_t>(kBlockLen));
  T h[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) h[i] = V::set1(job.key[i]);
  const std::uint8_t* in[L];
#pragma GCC unroll 16
  for (std::size_t i = 0; i < L; ++i) in[i] = job.inputs[first + i];
  for (std::size_t b = 0; b < job.blocks; ++b) {
    std::uint32_t flags = job.flags;
    if (b == 0) flags |= job.flags_start;
    if (b + 1 == job.blocks) flags |= job.flags_end;
    const std::size_t at = b * kBlockLen;
    // The L inputs are read side by side, a chunk apart: too many streams
    // for the hardware to prefetch from memory on its own.
#pragma GCC unroll 16
    for (std::size_t i = 0; i < L; ++i) __builtin_prefetch(in[i] + at + kAhead * kBlockLen);
    T m[16];
    V::load_message(in, at, m);
    T s[16] = {h[0],       h[1],       h[2],           h[3],           h[4],      h[5],
               h[6],       h[7],       V::set1(kIv[0]), V::set1(kIv[1]), V::set1(kIv[2]), V::set1(kIv[3]),
               counter_lo, counter_hi, block_len,       V::set1(flags)};
    rounds<V>(s, m);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) h[i] = V::xor_(s[i], s[i + 8]);
  }
  V::store_cvs(h, job.out + first * 32);
}

// Whole groups of V's width, one at a time. Two groups interleaved would
// not run faster: the four G steps of a half round are already independent
// chains enough for the vector units, and the second group's state, with
// no registers left beside the first's, would spill on every step.
template <class V>
std::size_t many(const Many& job) {
  const std::size_t whole = job.count / V::L * V::L;
  for (std::size_t first = 0; first < whole; first += V::L) group<V>(job, first);
  return whole;
}
}  // namespace
}  // namespace crypto::blake3_detail
