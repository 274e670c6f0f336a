// Sixteen inputs at a time in AVX-512 registers.

#include <immintrin.h>

#include "blake3_lanes.hpp"

namespace crypto::blake3_detail {
namespace {

struct Avx512 {
  using T = __m512i;
  static constexpr std::size_t L = 16;
  static T set1(std::uint32_t w) { return _mm512_set1_epi32(static_cast<int>(w)); }
  static T load(const std::uint32_t* p) { return _mm512_load_si512(p); }
  static T add(T a, T b) { return _mm512_add_epi32(a, b); }
  static T xor_(T a, T b) { return _mm512_xor_si512(a, b); }
  static T ror16(T x) { return _mm512_ror_epi32(x, 16); }
  static T ror12(T x) { return _mm512_ror_epi32(x, 12); }
  static T ror8(T x) { return _mm512_ror_epi32(x, 8); }
  static T ror7(T x) { return _mm512_ror_epi32(x, 7); }

  static T unpacklo32(T a, T b) { return _mm512_unpacklo_epi32(a, b); }
  static T unpackhi32(T a, T b) { return _mm512_unpackhi_epi32(a, b); }
  static T unpacklo64(T a, T b) { return _mm512_unpacklo_epi64(a, b); }
  static T unpackhi64(T a, T b) { return _mm512_unpackhi_epi64(a, b); }

  // The 16×16 matrix of words r[0..15] transposed: a 4×4 transpose inside
  // each 128-bit lane of every four rows, then a 4×4 transpose of the lanes
  // themselves.
  static void transpose(T* r) {
    T c[4][4];  // c[group][k]: lane q holds word 4q+k of rows 4·group..4·group+3
    for (int g = 0; g < 4; ++g) transpose4<Avx512>(r + 4 * g, c[g]);
    for (int k = 0; k < 4; ++k) {
      const T u0 = _mm512_shuffle_i32x4(c[0][k], c[1][k], _MM_SHUFFLE(1, 0, 1, 0));
      const T u1 = _mm512_shuffle_i32x4(c[0][k], c[1][k], _MM_SHUFFLE(3, 2, 3, 2));
      const T u2 = _mm512_shuffle_i32x4(c[2][k], c[3][k], _MM_SHUFFLE(1, 0, 1, 0));
      const T u3 = _mm512_shuffle_i32x4(c[2][k], c[3][k], _MM_SHUFFLE(3, 2, 3, 2));
      r[0 + k] = _mm512_shuffle_i32x4(u0, u2, _MM_SHUFFLE(2, 0, 2, 0));
      r[4 + k] = _mm512_shuffle_i32x4(u0, u2, _MM_SHUFFLE(3, 1, 3, 1));
      r[8 + k] = _mm512_shuffle_i32x4(u1, u3, _MM_SHUFFLE(2, 0, 2, 0));
      r[12 + k] = _mm512_shuffle_i32x4(u1, u3, _MM_SHUFFLE(3, 1, 3, 1));
    }
  }
  // Word vectors h[0..7] back to sixteen runs of eight words, one per
  // input; the upper half of the square is filler and dropped.
  static void store_cvs(const T* h, std::uint8_t* out) {
    T r[16];
    for (int i = 0; i < 8; ++i) r[i] = r[i + 8] = h[i];
    transpose(r);
    for (int i = 0; i < 16; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), _mm512_castsi512_si256(r[i]));
  }
  // One block of each of sixteen inputs as sixteen vectors of message
  // words. Quarter q of inputs k, 4 + k, 8 + k and 12 + k goes into the four
  // 128-bit lanes of one vector as it is loaded; a 4×4 transpose inside the
  // lanes of the four such vectors of a quarter then finishes the job,
  // fewer shuffles than a whole transpose of the loaded rows.
  static void load_message(const std::uint8_t* const* in, std::size_t at, T* m) {
    for (int q = 0; q < 4; ++q) {
      T v[4];
      for (int k = 0; k < 4; ++k) {
        auto quarter = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + at + 16 * q)); };
        v[k] = _mm512_inserti32x4(_mm512_castsi128_si512(quarter(k)), quarter(4 + k), 1);
        v[k] = _mm512_inserti32x4(v[k], quarter(8 + k), 2);
        v[k] = _mm512_inserti32x4(v[k], quarter(12 + k), 3);
      }
      transpose4<Avx512>(v, m + 4 * q);
    }
  }
};

}  // namespace

std::size_t many_avx512(const Many& job) { return many<Avx512>(job); }

}  // namespace crypto::blake3_detail
