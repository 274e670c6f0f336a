// Four inputs at a time in SSE4.1 registers.

#include <immintrin.h>

#include "blake3_lanes.hpp"

namespace crypto::blake3_detail {
namespace {

struct Sse41 {
  using T = __m128i;
  static constexpr std::size_t L = 4;
  static T set1(std::uint32_t w) { return _mm_set1_epi32(static_cast<int>(w)); }
  static T load(const std::uint32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  static T add(T a, T b) { return _mm_add_epi32(a, b); }
  static T xor_(T a, T b) { return _mm_xor_si128(a, b); }
  static T ror16(T x) { return _mm_shuffle_epi8(x, _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2)); }
  static T ror8(T x) { return _mm_shuffle_epi8(x, _mm_set_epi8(12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1)); }
  static T ror12(T x) { return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20)); }
  static T ror7(T x) { return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25)); }

  // Rows r[0..3] (four words of four inputs) become columns.
  static void transpose(T* r) {
    const T t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
    const T t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm_unpacklo_epi64(t0, t1);
    r[1] = _mm_unpackhi_epi64(t0, t1);
    r[2] = _mm_unpacklo_epi64(t2, t3);
    r[3] = _mm_unpackhi_epi64(t2, t3);
  }
  static void load_message(const std::uint8_t* const* in, std::size_t at, T* m) {
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) m[4 * q + i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + at + 16 * q));
      transpose(m + 4 * q);
    }
  }
  // Word vectors h[0..7] back to four runs of eight words, one per input.
  static void store_cvs(const T* h, std::uint8_t* out) {
    T a[4] = {h[0], h[1], h[2], h[3]}, b[4] = {h[4], h[5], h[6], h[7]};
    transpose(a);
    transpose(b);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k), a[k]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k + 16), b[k]);
    }
  }
};

}  // namespace

std::size_t many_sse41(const Many& job) { return many<Sse41>(job); }

}  // namespace crypto::blake3_detail
