/*
 * Does pixel arithmetic two ways: float routines that mix, compose and pack one premultiplied
 * colour, and integer loops that clear, swap, composite or convert whole runs of pixels. The float
 * path divides alpha out before mixing, multiplies it back while composing, and bounds the
 * channels again when packing to bytes. The swap and source-over loops exist for SSE2 and AVX2,
 * picked on each call, and hand their leftover pixels to a shared scalar helper, so both widths
 * give the same bytes. The only state kept is the cached processor check.
 */
#include "pixel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <immintrin.h>
#include <pixman.h>

namespace scene::px {

namespace {

std::uint32_t to8(float v) {
  // NaN fails both comparisons and lands on 0.
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  // Adding a half before the truncating cast rounds to nearest: 0.5 becomes 127.5, then 128.
  return static_cast<std::uint32_t>(c * 255.0f + 0.5f);
}

using Rgb = std::array<float, 3>;

// Works on one unpremultiplied channel, `cb` of the backdrop and `cs` of the source. Modes that
// need all three channels at once are taken by `mix_rgb` before they get here; Normal falls to the
// default, the source itself.
float mix_channel(Mix mix, float cb, float cs) {
  switch (mix) {
    case Mix::Multiply: return cb * cs;
    case Mix::Screen: return cb + cs - cb * cs;
    // Overlay is hard light with the operands exchanged, so the backdrop decides between darkening
    // and lightening.
    case Mix::Overlay: return mix_channel(Mix::HardLight, cs, cb);
    case Mix::Darken: return std::min(cb, cs);
    case Mix::Lighten: return std::max(cb, cs);
    case Mix::ColorDodge:
      // The order of the tests matters: a black backdrop stays black even under a full source, and
      // a source of 1 returns before the division by zero. For cb 0.2 and cs 0.5 the result is
      // 0.4.
      if (cb == 0.0f) return 0.0f;
      if (cs >= 1.0f) return 1.0f;
      return std::min(1.0f, cb / (1.0f - cs));
    case Mix::ColorBurn:
      // The mirror of the dodge: a white backdrop wins over a black source, which must return
      // before it divides. For cb 0.8 and cs 0.5 the result is 1 − 0.2/0.5 = 0.6.
      if (cb >= 1.0f) return 1.0f;
      if (cs <= 0.0f) return 0.0f;
      return 1.0f - std::min(1.0f, (1.0f - cb) / cs);
    case Mix::HardLight:
      if (cs <= 0.5f) return cb * 2.0f * cs;
      return mix_channel(Mix::Screen, cb, 2.0f * cs - 1.0f);
    case Mix::SoftLight: {
      if (cs <= 0.5f) return cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
      // The polynomial and the square root meet at cb 0.25, where both give 0.5, so there is no
      // step in the tone.
      const float d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
      return cb + (2.0f * cs - 1.0f) * (d - cb);
    }
    case Mix::Difference: return std::abs(cb - cs);
    case Mix::Exclusion: return cb + cs - 2.0f * cb * cs;
    default: return cs;
  }
}

// The weights add up to 1, so adding d to each channel raises the result by d; `set_lum` relies on
// this.
float lum(const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

// Pulls the channels towards their luminosity until they fit 0..1, which keeps the luminosity
// itself. {1.2, 0.5, 0.5} has luminosity 0.71 and becomes about {1, 0.586, 0.586}. With a
// luminosity inside 0..1 neither divisor can be zero in its branch.
Rgb clip_color(Rgb c) {
  const float l = lum(c);
  const float n = std::min({c[0], c[1], c[2]});
  const float x = std::max({c[0], c[1], c[2]});
  if (n < 0.0f) {
    for (float& v : c) v = l + (v - l) * l / (l - n);
  }
  if (x > 1.0f) {
    for (float& v : c) v = l + (v - l) * (1.0f - l) / (x - l);
  }
  return c;
}

Rgb set_lum(const Rgb& c, float l) {
  const float d = l - lum(c);
  return clip_color({c[0] + d, c[1] + d, c[2] + d});
}

float sat(const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

Rgb set_sat(Rgb c, float s) {
  int imax = 0, imin = 0;
  for (int i = 1; i < 3; ++i) {
    if (c[i] > c[imax]) imax = i;
    if (c[i] < c[imin]) imin = i;
  }
  // The indices coincide only when all three channels are equal: a grey has no hue to stretch, and
  // the division below would be by zero.
  if (imax == imin) return {0.0f, 0.0f, 0.0f};
  // The indices 0, 1 and 2 add up to 3, which leaves the middle one. It is scaled first, while the
  // old extremes are still there: {0.2, 0.6, 0.4} with s 0.5 becomes {0, 0.5, 0.25}.
  const int imid = 3 - imax - imin;
  c[imid] = (c[imid] - c[imin]) * s / (c[imax] - c[imin]);
  c[imax] = s;
  c[imin] = 0.0f;
  return c;
}

// Saturation is set before luminosity, since stretching the channels shifts their luminosity and
// `set_lum` has to have the last word.
Rgb mix_rgb(Mix mix, const Rgb& cb, const Rgb& cs) {
  switch (mix) {
    case Mix::Hue: return set_lum(set_sat(cs, sat(cb)), lum(cb));
    case Mix::Saturation: return set_lum(set_sat(cb, sat(cs)), lum(cb));
    case Mix::Color: return set_lum(cs, lum(cb));
    case Mix::Luminosity: return set_lum(cb, lum(cs));
    default:
      return {mix_channel(mix, cb[0], cs[0]), mix_channel(mix, cb[1], cs[1]),
              mix_channel(mix, cb[2], cs[2])};
  }
}

Rgb unpremul(const Premul& c) {
  // A clear pixel has no colour to recover; black will do, as `blend` weights the result by that
  // same zero alpha.
  if (c.a <= 0.0f) return {0.0f, 0.0f, 0.0f};
  return {c.r / c.a, c.g / c.a, c.b / c.a};
}

}  // namespace

std::uint32_t store(const Premul& c) {
  const std::uint32_t a = to8(c.a);
  // Keep colour channels within alpha, as premultiplied pixels must be.
  auto ch = [&](float v) { return std::min(to8(v), a); };
  return (a << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

Premul premultiply(const Color& c) {
  // Colour and alpha are clamped before the product, so no channel can come out above the alpha.
  const float a = std::clamp(c.a, 0.0f, 1.0f);
  return {std::clamp(c.r, 0.0f, 1.0f) * a, std::clamp(c.g, 0.0f, 1.0f) * a,
          std::clamp(c.b, 0.0f, 1.0f) * a, a};
}

Premul blend(const Premul& src, const Premul& dst, BlendMode mode) {
  const float as = src.a, ab = dst.a;
  // Source colour after mixing, unpremultiplied: (1 − αb)·Cs + αb·B(Cb, Cs).
  Rgb cs = unpremul(src);
  // Normal skips the mixing because B would be Cs and the weighted sum would give Cs back. Over a
  // clear backdrop (ab 0) the other modes also leave the source colour as it was.
  if (mode.mix != Mix::Normal) {
    const Rgb cb = unpremul(dst);
    const Rgb b = mix_rgb(mode.mix, cb, cs);
    for (int i = 0; i < 3; ++i) cs[i] = (1.0f - ab) * cs[i] + ab * b[i];
  }
  const Rgb cbp = {dst.r, dst.g, dst.b};
  float fa = 0.0f, fb = 0.0f;
  bool clamp_sum = false;
  // Each mode is a pair of weights, `fa` on the source and `fb` on the backdrop. Source-over with
  // alpha 0.5 on an opaque backdrop takes 1 and 0.5, giving alpha 0.5 + 0.5 = 1.
  switch (mode.compose) {
    case Compose::Clear: fa = 0; fb = 0; break;
    case Compose::Copy: fa = 1; fb = 0; break;
    case Compose::Dest: fa = 0; fb = 1; break;
    case Compose::SrcOver: fa = 1; fb = 1 - as; break;
    case Compose::DestOver: fa = 1 - ab; fb = 1; break;
    case Compose::SrcIn: fa = ab; fb = 0; break;
    case Compose::DestIn: fa = 0; fb = as; break;
    case Compose::SrcOut: fa = 1 - ab; fb = 0; break;
    case Compose::DestOut: fa = 0; fb = 1 - as; break;
    case Compose::SrcAtop: fa = ab; fb = 1 - as; break;
    case Compose::DestAtop: fa = 1 - ab; fb = as; break;
    case Compose::Xor: fa = 1 - ab; fb = 1 - as; break;
    case Compose::Plus:
    case Compose::PlusLighter: fa = 1; fb = 1; clamp_sum = true; break;
  }
  // The source colour is unpremultiplied here and needs its alpha factor; the backdrop was kept
  // premultiplied and does not.
  Premul out{fa * as * cs[0] + fb * cbp[0], fa * as * cs[1] + fb * cbp[1],
             fa * as * cs[2] + fb * cbp[2], fa * as + fb * ab};
  // Only the additive modes can exceed 1 from inputs in range: alphas 0.7 and 0.6 add up to 1.3.
  if (clamp_sum) {
    out.r = std::min(out.r, 1.0f);
    out.g = std::min(out.g, 1.0f);
    out.b = std::min(out.b, 1.0f);
    out.a = std::min(out.a, 1.0f);
  }
  return out;
}

float luminance_alpha(const Premul& c) {
  // Premultiplied channels already carry the alpha factor.
  return std::clamp(0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b, 0.0f, 1.0f);
}

void fill(std::uint8_t* first, std::size_t stride, int w, int h, std::uint32_t p) {
  if (w <= 0 || h <= 0) return;
  // pixman's fill (aligned vector stores, Cairo's own clear) takes a frame
  // in a little over half the time that the C library's memset or memcpy
  // of each row takes here: a frame's clear is a good part of a frame of
  // text.
  const auto at = reinterpret_cast<std::uintptr_t>(first);
  // pixman counts the stride in 32-bit words as an int, hence the tests. It may also decline the
  // fill, which leads to the plain one below.
  if (at % 4 == 0 && stride % 4 == 0 && stride / 4 <= std::size_t(std::numeric_limits<int>::max()) &&
      pixman_fill(reinterpret_cast<std::uint32_t*>(first), int(stride / 4), 32, 0, 0, w, h, p))
    return;
  auto* row = reinterpret_cast<std::uint32_t*>(first);
  std::fill(row, row + w, p);
  // The finished first row is the pattern for the others; bytes between the end of a row and the
  // next stride are left alone.
  for (int y = 1; y < h; ++y) std::memcpy(first + std::size_t(y) * stride, first, std::size_t(w) * 4);
}

namespace {

// Pixels [i, pixels) one by one: the vector loops' tails. Inlined into
// them, also into the AVX2 one, which returns with its registers cleared.
inline void swap_each(const std::uint8_t* in, std::uint8_t* out, std::size_t i, std::size_t pixels) {
  for (; i < pixels; ++i) {
    // All four bytes are read before any is written, so `in` and `out` may be the same.
    const std::uint8_t r = in[i * 4 + 2], g = in[i * 4 + 1], b = in[i * 4], a = in[i * 4 + 3];
    out[i * 4] = r, out[i * 4 + 1] = g, out[i * 4 + 2] = b, out[i * 4 + 3] = a;
  }
}

void swap_red_blue_sse2(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  // Four pixels at a time: the compiler leaves the word-by-word loop scalar.
  using Words4 = std::uint32_t __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    Words4 v;
    std::memcpy(&v, in + i * 4, 16);
    // Green and alpha stay put while the outer two colour bytes trade places: 0xAARRGGBB becomes
    // 0xAABBGGRR.
    v = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
    std::memcpy(out + i * 4, &v, 16);
  }
  swap_each(in, out, i, pixels);
}

// Eight pixels a byte shuffle: a frame of text in RGBA otherwise spends a
// tenth of its time here.
__attribute__((target("avx2"))) void swap_red_blue_avx2(const std::uint8_t* in, std::uint8_t* out,
                                                         std::size_t pixels) {
  using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
  // Each index stays within its own 16-byte half, as the AVX2 byte shuffle works on the halves
  // separately.
  const Bytes32 order = {2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                         18, 17, 16, 19, 22, 21, 20, 23, 26, 25, 24, 27, 30, 29, 28, 31};
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    Bytes32 v;
    std::memcpy(&v, in + i * 4, 32);
    v = __builtin_shuffle(v, order);
    std::memcpy(out + i * 4, &v, 32);
  }
  swap_each(in, out, i, pixels);
}

bool has_avx2() {
  // The check runs once, on the first call; later calls read the stored answer.
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

// One pixel: d·(255 − αs) divided by 255 rounding to nearest as pixman
// does, ((t + 128)·257) >> 16, then s added saturating. Inlined into the
// vector loops' tails.
inline void over_each(const std::uint32_t* src, std::uint32_t* dst, std::size_t i, std::size_t pixels) {
  for (; i < pixels; ++i) {
    const std::uint32_t s = src[i], d = dst[i], ia = 255 - (s >> 24);
    std::uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      // For d 200 under a source alpha of 128, ia is 127 and t is 25528, which gives 100 (exactly
      // 99.6).
      const std::uint32_t t = ((d >> shift) & 0xff) * ia + 128;
      const std::uint32_t c = ((t * 257) >> 16) + ((s >> shift) & 0xff);
      r |= std::min<std::uint32_t>(c, 255) << shift;
    }
    dst[i] = r;
  }
}

// Four pixels at a time, as pixman's own SSE2 source-over: runs of clear
// pixels left alone and of opaque ones copied, which most of a layer is.
void over_sse2(const std::uint32_t* src, std::uint32_t* dst, std::size_t pixels) {
  const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(int(0xff000000u));
  const __m128i half = _mm_set1_epi16(0x80), by257 = _mm_set1_epi16(0x101), ones = _mm_set1_epi16(0xff);
  std::size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha));
    if (opaque == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
      continue;
    }
    // The whole pixel must be zero, not just its alpha: a colour with alpha 0 still adds to the
    // backdrop.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xffff) continue;
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    auto half_over = [&](__m128i sw, __m128i dw) {
      // Copies the alpha word of each pixel over its four words; the xor with 255 then gives 255 −
      // alpha.
      __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sw, 0xff), 0xff);
      a = _mm_xor_si128(a, ones);
      return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(dw, a), half), by257);
    };
    const __m128i lo = half_over(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = half_over(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(_mm_packus_epi16(lo, hi), s));
  }
  over_each(src, dst, i, pixels);
}

__attribute__((target("avx2"))) void over_avx2(const std::uint32_t* src, std::uint32_t* dst, std::size_t pixels) {
  const __m256i zero = _mm256_setzero_si256(), alpha = _mm256_set1_epi32(int(0xff000000u));
  const __m256i half = _mm256_set1_epi16(0x80), by257 = _mm256_set1_epi16(0x101), ones = _mm256_set1_epi16(0xff);
  // Each pixel's alpha word into its four words, in each 128-bit lane.
  const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6,
                                          7, 14, 15, 14, 15, 14, 15, 14, 15);
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    // True when every alpha bit is set in all eight pixels, so the copy equals the full formula.
    if (_mm256_testc_si256(s, alpha)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
      continue;
    }
    if (_mm256_testz_si256(s, s)) continue;
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    // A lambda would not take the function's target: written out.
    const __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
    const __m256i alo = _mm256_xor_si256(_mm256_shuffle_epi8(slo, spread), ones);
    const __m256i ahi = _mm256_xor_si256(_mm256_shuffle_epi8(shi, spread), ones);
    const __m256i lo =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), alo), half), by257);
    const __m256i hi =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), ahi), half), by257);
    // Unpacking and packing both work within 128-bit lanes, so the pixels come back in their
    // order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), s));
  }
  over_each(src, dst, i, pixels);
}

}  // namespace

void over(const std::uint32_t* src, std::uint32_t* dst, std::size_t pixels, Kernel kernel) {
  if (kernel == Kernel::Widest && has_avx2()) {
    over_avx2(src, dst, pixels);
  } else {
    over_sse2(src, dst, pixels);
  }
}

void swap_red_blue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, Kernel kernel) {
  if (kernel == Kernel::Widest && has_avx2()) {
    swap_red_blue_avx2(in, out, pixels);
  } else {
    swap_red_blue_sse2(in, out, pixels);
  }
}

void from_native(const std::uint8_t* native, std::uint8_t* out, std::size_t pixels, bool rgba, bool straight) {
  if (!rgba && !straight) {
    // memcpy may not be given overlapping buffers, so the in-place case does nothing.
    if (out != native) std::memcpy(out, native, pixels * 4);
    return;
  }
  if (!straight) {
    swap_red_blue(native, out, pixels);
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t v;
    std::memcpy(&v, native + i * 4, 4);
    std::uint32_t a = v >> 24, r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
    // Alpha 0 would divide by zero, and alpha 255 leaves the colours as they are.
    if (a != 0 && a != 255) {
      // Half the divisor is added to round to nearest: 64 at alpha 128 gives 128. The cap holds a
      // colour that lay above its alpha.
      r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
      g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
      b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
    }
    std::uint8_t* q = out + i * 4;
    if (rgba) {
      q[0] = static_cast<std::uint8_t>(r), q[1] = static_cast<std::uint8_t>(g), q[2] = static_cast<std::uint8_t>(b);
    } else {
      q[0] = static_cast<std::uint8_t>(b), q[1] = static_cast<std::uint8_t>(g), q[2] = static_cast<std::uint8_t>(r);
    }
    q[3] = static_cast<std::uint8_t>(a);
  }
}

}  // namespace scene::px
