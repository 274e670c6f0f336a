// Eight inputs at a time in AVX2 registers.

#include <immintrin.h>

#include "blake3_lanes.hpp"

namespace crypto::blake3_detail {
namespace {

struct Avx2 {
  using T = __m256i;
  static constexpr std::size_t L = 8;
  static T set1(std::uint32_t w) { return _mm256_set1_epi32(static_cast<int>(w)); }
  static T load(const std::uint32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static T add(T a, T b) { return _mm256_add_epi32(a, b); }
  static T xor_(T a, T b) { return _mm256_xor_si256(a, b); }
  static T ror16(T x) {
    return _mm256_shuffle_epi8(x, _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15,
                                                  14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
  }
  static T ror8(T x) {
    return _mm256_shuffle_epi8(x, _mm256_set_epi8(12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1, 12, 15, 14,
                                                  13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1));
  }
  static T ror12(T x) { return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20)); }
  static T ror7(T x) { return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25)); }

  static T unpacklo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
  static T unpackhi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
  static T unpacklo64(T a, T b) { return _mm256_unpacklo_epi64(a, b); }
  static T unpackhi64(T a, T b) { return _mm256_unpackhi_epi64(a, b); }
  static __m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

  // One block of each of eight inputs as sixteen vectors of message words.
  // Quarter q of inputs k and 4 + k is loaded into the two halves of one
  // vector, so the halves never cross in a shuffle: a 4×4 transpose inside
  // the halves of the four vectors of a quarter finishes the job. A whole
  // 8×8 transpose of the loaded rows costs half as many shuffles again,
  // all of them on the one port that also serves the rounds' rotations.
  static void load_message(const std::uint8_t* const* in, std::size_t at, T* m) {
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
      T v[4];
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k)
        v[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(in[k] + at + 16 * q)),
                                       load16(in[4 + k] + at + 16 * q), 1);
      transpose4<Avx2>(v, m + 4 * q);
    }
  }

  // Word vectors h[0..7] back to eight runs of eight words, one per input:
  // the halves of words 0–3 and 4–7 transposed, then input k's two
  // quarters, in the low halves of the two results, stored side by side.
  static void store_cvs(const T* h, std::uint8_t* out) {
    T a[4], b[4];
    transpose4<Avx2>(h, a);
    transpose4<Avx2>(h + 4, b);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k), _mm256_permute2x128_si256(a[k], b[k], 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * (4 + k)),
                          _mm256_permute2x128_si256(a[k], b[k], 0x31));
    }
  }
};

}  // namespace

std::size_t many_avx2(const Many& job) { return many<Avx2>(job); }

}  // namespace crypto::blake3_detail
