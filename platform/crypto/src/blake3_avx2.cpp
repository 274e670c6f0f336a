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
  static void store(std::uint32_t* p, T v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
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

  // Rows r[0..7] (eight words of eight inputs) become columns: a 4×4
  // transpose inside each 128-bit half, then the halves exchanged.
  static void transpose(T* r) {
    T c[8];
    for (int g = 0; g < 2; ++g) {
      const T* x = r + 4 * g;
      const T t0 = _mm256_unpacklo_epi32(x[0], x[1]), t1 = _mm256_unpacklo_epi32(x[2], x[3]);
      const T t2 = _mm256_unpackhi_epi32(x[0], x[1]), t3 = _mm256_unpackhi_epi32(x[2], x[3]);
      c[4 * g + 0] = _mm256_unpacklo_epi64(t0, t1);
      c[4 * g + 1] = _mm256_unpackhi_epi64(t0, t1);
      c[4 * g + 2] = _mm256_unpacklo_epi64(t2, t3);
      c[4 * g + 3] = _mm256_unpackhi_epi64(t2, t3);
    }
    for (int k = 0; k < 4; ++k) {
      r[k] = _mm256_permute2x128_si256(c[k], c[4 + k], 0x20);
      r[k + 4] = _mm256_permute2x128_si256(c[k], c[4 + k], 0x31);
    }
  }
  static void load_message(const std::uint8_t* const* in, std::size_t at, T* m) {
    for (int h = 0; h < 2; ++h) {
      for (int i = 0; i < 8; ++i)
        m[8 * h + i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i] + at + 32 * h));
      transpose(m + 8 * h);
    }
  }
};

}  // namespace

std::size_t many_avx2(const Many& job) { return many<Avx2>(job); }

}  // namespace crypto::blake3_detail
