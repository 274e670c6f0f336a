#pragma once
// The many-input compression written once over a vector of 32-bit lanes,
// one input per lane. Only the kernel sources include this, each compiled
// for its own instruction set; everything here has internal linkage, so the
// copies made for different instruction sets never stand in for each other.

#include <cstring>
#include <iterator>
#include <utility>

#include "blake3_many.hpp"

namespace crypto::blake3_detail {
namespace {

// V provides: type T, width L, set1, add, xor_, ror16/12/8/7, and
// load_message(inputs, byte offset, T m[16]) that transposes one block of
// each of L inputs into sixteen vectors of message words.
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

// The eight word vectors of L chaining values as L runs of 32 bytes. A
// parent is a single block, so for parents this runs once per compression:
// a kernel that can transpose the words back does so instead of storing
// them one at a time.
template <class V>
void store_cvs(const typename V::T* h, std::uint8_t* out) {
  if constexpr (requires { V::store_cvs(h, out); }) {
    V::store_cvs(h, out);
  } else {
    alignas(64) std::uint32_t words[8][V::L];
    for (int i = 0; i < 8; ++i) V::store(words[i], h[i]);
    for (std::size_t lane = 0; lane < V::L; ++lane)
      for (int i = 0; i < 8; ++i) std::memcpy(out + 32 * lane + 4 * i, &words[i][lane], 4);
  }
}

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
  store_cvs<V>(h, job.out + first * 32);
}

// Two groups of V's width as one of twice the width. Each group's rounds
// are a chain of dependent steps whose latency, not the issue rate, bounds
// one group; the two chains interleaved keep the vector units busy.
template <class V>
struct Pair {
  struct T {
    typename V::T x, y;
  };
  static constexpr std::size_t L = 2 * V::L;
  static T set1(std::uint32_t w) { return {V::set1(w), V::set1(w)}; }
  static T load(const std::uint32_t* p) { return {V::load(p), V::load(p + V::L)}; }
  static void store(std::uint32_t* p, T v) {
    V::store(p, v.x);
    V::store(p + V::L, v.y);
  }
  static T add(T a, T b) { return {V::add(a.x, b.x), V::add(a.y, b.y)}; }
  static T xor_(T a, T b) { return {V::xor_(a.x, b.x), V::xor_(a.y, b.y)}; }
  static T ror16(T v) { return {V::ror16(v.x), V::ror16(v.y)}; }
  static T ror12(T v) { return {V::ror12(v.x), V::ror12(v.y)}; }
  static T ror8(T v) { return {V::ror8(v.x), V::ror8(v.y)}; }
  static T ror7(T v) { return {V::ror7(v.x), V::ror7(v.y)}; }
  static void store_cvs(const T* h, std::uint8_t* out) {
    typename V::T x[8], y[8];
    for (int i = 0; i < 8; ++i) {
      x[i] = h[i].x;
      y[i] = h[i].y;
    }
    blake3_detail::store_cvs<V>(x, out);
    blake3_detail::store_cvs<V>(y, out + 32 * V::L);
  }
  static void load_message(const std::uint8_t* const* in, std::size_t at, T* m) {
    typename V::T x[16], y[16];
    V::load_message(in, at, x);
    V::load_message(in + V::L, at, y);
    for (int i = 0; i < 16; ++i) m[i] = {x[i], y[i]};
  }
};

// Whole groups of V's width, as pairs of them while there are two.
template <class V>
std::size_t many(const Many& job) {
  const std::size_t whole = job.count / V::L * V::L;
  std::size_t first = 0;
  for (; first + 2 * V::L <= whole; first += 2 * V::L) group<Pair<V>>(job, first);
  for (; first < whole; first += V::L) group<V>(job, first);
  return whole;
}
}  // namespace
}  // namespace crypto::blake3_detail
