#pragma once
// The many-input compression written once over a vector of 32-bit lanes,
// one input per lane. Only the kernel sources include this, each compiled
// for its own instruction set; everything here has internal linkage, so the
// copies made for different instruction sets never stand in for each other.

#include <cstring>

#include "blake3_many.hpp"

namespace crypto::blake3_detail {
namespace {

// V provides: type T, width L, set1, add, xor_, ror16/12/8/7, and
// load_message(inputs, byte offset, T m[16]) that transposes one block of
// each of L inputs into sixteen vectors of message words.
template <class V>
inline void g(typename V::T* s, int a, int b, int c, int d, typename V::T mx, typename V::T my) {
  s[a] = V::add(V::add(s[a], s[b]), mx);
  s[d] = V::ror16(V::xor_(s[d], s[a]));
  s[c] = V::add(s[c], s[d]);
  s[b] = V::ror12(V::xor_(s[b], s[c]));
  s[a] = V::add(V::add(s[a], s[b]), my);
  s[d] = V::ror8(V::xor_(s[d], s[a]));
  s[c] = V::add(s[c], s[d]);
  s[b] = V::ror7(V::xor_(s[b], s[c]));
}

template <class V>
inline void rounds(typename V::T* s, const typename V::T* m) {
  for (const auto& r : kSchedule) {
    g<V>(s, 0, 4, 8, 12, m[r[0]], m[r[1]]);
    g<V>(s, 1, 5, 9, 13, m[r[2]], m[r[3]]);
    g<V>(s, 2, 6, 10, 14, m[r[4]], m[r[5]]);
    g<V>(s, 3, 7, 11, 15, m[r[6]], m[r[7]]);
    g<V>(s, 0, 5, 10, 15, m[r[8]], m[r[9]]);
    g<V>(s, 1, 6, 11, 12, m[r[10]], m[r[11]]);
    g<V>(s, 2, 7, 8, 13, m[r[12]], m[r[13]]);
    g<V>(s, 3, 4, 9, 14, m[r[14]], m[r[15]]);
  }
}

// Blocks ahead of the one being compressed that are asked from memory.
constexpr std::size_t kAhead = 2;

// Hashes one group of V::L inputs starting at `first`.
template <class V>
void group(const Many& job, std::size_t first) {
  using T = typename V::T;
  constexpr std::size_t L = V::L;
  alignas(64) std::uint32_t lo[L], hi[L];
  for (std::size_t i = 0; i < L; ++i) {
    const std::uint64_t c = job.counter + (job.increment ? first + i : 0);
    lo[i] = static_cast<std::uint32_t>(c);
    hi[i] = static_cast<std::uint32_t>(c >> 32);
  }
  const T counter_lo = V::load(lo), counter_hi = V::load(hi);
  T h[8];
  for (int i = 0; i < 8; ++i) h[i] = V::set1(job.key[i]);
  const std::uint8_t* const* in = job.inputs + first;
  for (std::size_t b = 0; b < job.blocks; ++b) {
    std::uint32_t flags = job.flags;
    if (b == 0) flags |= job.flags_start;
    if (b + 1 == job.blocks) flags |= job.flags_end;
    // The L inputs are read side by side, a chunk apart: too many streams
    // for the hardware to prefetch from memory on its own.
    for (std::size_t i = 0; i < L; ++i) __builtin_prefetch(in[i] + (b + kAhead) * kBlockLen);
    T m[16];
    V::load_message(in, b * kBlockLen, m);
    T s[16] = {h[0],          h[1],          h[2],          h[3],          h[4],       h[5],       h[6],
               h[7],          V::set1(kIv[0]), V::set1(kIv[1]), V::set1(kIv[2]), V::set1(kIv[3]), counter_lo,
               counter_hi,    V::set1(static_cast<std::uint32_t>(kBlockLen)), V::set1(flags)};
    rounds<V>(s, m);
    for (int i = 0; i < 8; ++i) h[i] = V::xor_(s[i], s[i + 8]);
  }
  // Once per input, not per block: plain stores are cheap enough.
  alignas(64) std::uint32_t words[8][L];
  for (int i = 0; i < 8; ++i) V::store(words[i], h[i]);
  for (std::size_t lane = 0; lane < L; ++lane) {
    std::uint8_t* o = job.out + (first + lane) * 32;
    for (int i = 0; i < 8; ++i) std::memcpy(o + 4 * i, &words[i][lane], 4);
  }
}

template <class V>
std::size_t many(const Many& job) {
  const std::size_t whole = job.count / V::L * V::L;
  for (std::size_t first = 0; first < whole; first += V::L) group<V>(job, first);
  return whole;
}

}  // namespace
}  // namespace crypto::blake3_detail
