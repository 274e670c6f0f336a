// Four inputs at a time in SSE4.1 registers.

#include <immintrin.h>

#include "blake3_lanes.hpp"

namespace crypto::blake3_detail {
namespace {

// The operations the shared lane templates need, on four 32-bit lanes. In the many-input path lane
// k belongs to input k; compress_sse41 reuses g, where a vector is instead a row of a single
// state.
struct Sse41 {
  using T = __m128i;
  static constexpr std::size_t L = 4;
  static T set1(std::uint32_t w) { return _mm_set1_epi32(static_cast<int>(w)); }
  // An aligned load: p must be on a 16-byte boundary, which the alignas(64) counter arrays in
  // group meet.
  static T load(const std::uint32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  static T add(T a, T b) { return _mm_add_epi32(a, b); }
  static T xor_(T a, T b) { return _mm_xor_si128(a, b); }
  // _mm_set_epi8 lists byte 15 first, so result bytes 0 to 3 take source bytes 2, 3, 0, 1:
  // 0x11223344 becomes 0x33441122. Whole-byte rotations need one shuffle; those by 12 and 7 take
  // two shifts and an or.
  static T ror16(T x) { return _mm_shuffle_epi8(x, _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2)); }
  static T ror8(T x) { return _mm_shuffle_epi8(x, _mm_set_epi8(12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1)); }
  static T ror12(T x) { return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20)); }
  static T ror7(T x) { return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25)); }

  static T unpacklo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
  static T unpackhi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
  static T unpacklo64(T a, T b) { return _mm_unpacklo_epi64(a, b); }
  static T unpackhi64(T a, T b) { return _mm_unpackhi_epi64(a, b); }
  static void load_message(const std::uint8_t* const* in, std::size_t at, T* m) {
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) m[4 * q + i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + at + 16 * q));
      // Transposing in place works because transpose4 reads all four rows into temporaries before
      // it writes. Afterwards m[4q + w] holds word 4q + w of all four inputs.
      transpose4<Sse41>(m + 4 * q, m + 4 * q);
    }
  }
  // Word vectors h[0..7] back to four runs of eight words, one per input.
  static void store_cvs(const T* h, std::uint8_t* out) {
    T a[4] = {h[0], h[1], h[2], h[3]}, b[4] = {h[4], h[5], h[6], h[7]};
    transpose4<Sse41>(a, a);
    transpose4<Sse41>(b, b);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      // a[k] is words 0–3 of input k and b[k] words 4–7, so input 1 fills bytes 32–47 and then
      // 48–63.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k), a[k]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k + 16), b[k]);
    }
  }
};

}  // namespace

// Rounds the count down to a multiple of four: with 7 inputs it hashes 4, returns 4 and leaves the
// other 3 to the caller.
std::size_t many_sse41(const Many& job) { return many<Sse41>(job); }

namespace {

// The row form of one compression: the state's four rows of four words in
// four vectors, so each G step runs on a whole row, the four columns at
// once; the diagonals are lined up as columns by rotating rows 1–3 by one,
// two and three words, and rotated back after.
template <std::size_t R>
[[gnu::always_inline]] inline void round_rows(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3,
                                              const std::uint32_t* m) {
  constexpr const std::uint8_t* s = kSchedule[R];
  auto words = [m](int a, int b, int c, int d) {
    // _mm_set_epi32 takes the highest lane first, so the reversed order puts a in lane 0.
    return _mm_set_epi32(static_cast<int>(m[d]), static_cast<int>(m[c]), static_cast<int>(m[b]),
                         static_cast<int>(m[a]));
  };

  g<Sse41>(r0, r1, r2, r3, words(s[0], s[2], s[4], s[6]), words(s[1], s[3], s[5], s[7]));
  // Row 1 goes from words 4,5,6,7 to 5,6,7,4, row 2 to 10,11,8,9 and row 3 to 15,12,13,14. Lane 0
  // then holds the diagonal 0,5,10,15.
  r1 = _mm_shuffle_epi32(r1, _MM_SHUFFLE(0, 3, 2, 1));
  r2 = _mm_shuffle_epi32(r2, _MM_SHUFFLE(1, 0, 3, 2));
  r3 = _mm_shuffle_epi32(r3, _MM_SHUFFLE(2, 1, 0, 3));
  g<Sse41>(r0, r1, r2, r3, words(s[8], s[10], s[12], s[14]), words(s[9], s[11], s[13], s[15]));
  // The next round's columns and the final xor both expect every word back in its home lane.
  r1 = _mm_shuffle_epi32(r1, _MM_SHUFFLE(2, 1, 0, 3));
  r2 = _mm_shuffle_epi32(r2, _MM_SHUFFLE(1, 0, 3, 2));
  r3 = _mm_shuffle_epi32(r3, _MM_SHUFFLE(0, 3, 2, 1));
}

template <std::size_t... R>
[[gnu::always_inline]] inline void rounds_rows(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3,
                                               const std::uint32_t* m, std::index_sequence<R...>) {
  (round_rows<R>(r0, r1, r2, r3, m), ...);
}

__m128i load4(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store4(std::uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

void compress_sse41(const std::uint32_t* cv, const std::uint32_t* m, std::uint64_t counter, std::uint32_t block_len,
                    std::uint32_t flags, std::uint32_t* out) {
  __m128i r0 = load4(cv), r1 = load4(cv + 4), r2 = load4(kIv);
  // State words 12 to 15, lowest lane first: counter low, counter high, block length, flags.
  __m128i r3 = _mm_set_epi32(static_cast<int>(flags), static_cast<int>(block_len),
                             static_cast<int>(counter >> 32), static_cast<int>(counter));
  rounds_rows(r0, r1, r2, r3, m, std::make_index_sequence<std::size(kSchedule)>{});
  // cv and m are no longer read by now, so out may overlap either.
  store4(out, Sse41::xor_(r0, r2));
  store4(out + 4, Sse41::xor_(r1, r3));
}

}  // namespace crypto::blake3_detail
