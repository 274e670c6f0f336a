#pragma once
// Pixel arithmetic shared by the rasteriser's own passes: premultiplied
// float colours, the W3C mix and compose modes, and access to Cairo's
// ARGB32 pixels (native-endian 0xAARRGGBB, premultiplied).

#include <cstddef>
#include <cstdint>

#include "scene/blend.hpp"
#include "scene/color.hpp"

namespace scene::px {

struct Premul {
  float r = 0, g = 0, b = 0, a = 0;
};

inline Premul load(std::uint32_t p) {
  constexpr float k = 1.0f / 255.0f;
  return {static_cast<float>((p >> 16) & 0xff) * k, static_cast<float>((p >> 8) & 0xff) * k,
          static_cast<float>(p & 0xff) * k, static_cast<float>(p >> 24) * k};
}

std::uint32_t store(const Premul& c);

Premul premultiply(const Color& c);

// The W3C blend: the mix mode gives the source colour seen through the
// backdrop, then the compose mode combines it with the backdrop.
Premul blend(const Premul& src, const Premul& dst, BlendMode mode);

// Sets `w` × `h` pixels, rows `stride` bytes apart from `first`, to `p`.
void fill(std::uint8_t* first, std::size_t stride, int w, int h, std::uint32_t p);

// The code a pixel pass runs: the widest vectors the processor has, or
// the ones every x86-64 processor has (the reference the others answer to).
enum class Kernel : std::uint8_t { Widest, Baseline };

// Copies `pixels` pixels of four bytes, the first and third of each
// swapped (BGRA to RGBA and back); `out` may be `in` itself.
void swap_red_blue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, Kernel kernel = Kernel::Widest);

// Puts `pixels` premultiplied pixels of `src` over those of `dst`, each
// channel rounded as pixman rounds source-over: s + d·(255 − αs)/255, the
// sum saturating (a colour above its alpha stays so).
void over(const std::uint32_t* src, std::uint32_t* dst, std::size_t pixels, Kernel kernel = Kernel::Widest);

// Native pixels (Cairo's ARGB32, BGRA in memory here) into `out` (which may
// be `native` itself), red first with `rgba`, the alpha divided out with
// `straight`.
void from_native(const std::uint8_t* native, std::uint8_t* out, std::size_t pixels, bool rgba, bool straight);

// SVG luminance of the unpremultiplied colour times its alpha, in 0..1.
float luminance_alpha(const Premul& c);

}  // namespace scene::px
