// The three passes on the machine's Vulkan driver (lavapipe where there is
// no GPU), read back and compared with a CPU reference of the same maths:
// the GPU stores 8-bit values between the two draws, and so does the
// reference, so a couple of steps of tolerance cover rounding alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "sorvane_hal/blur.hpp"
#include "sorvane_hal/color_filter.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/overlay.hpp"

namespace {

using namespace sorvane_hal;

// Pixels are tightly packed, w * 4 bytes a row with no padding. at() does not check bounds, so
// callers keep x below w and y below h.
struct Imagen {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> px;  // rgba8, rows top first

  // The fill byte goes into all four channels, alpha included: the default 0 gives transparent
  // black and 255 gives opaque white.
  Imagen(uint32_t w_, uint32_t h_, uint8_t fill = 0) : w(w_), h(h_), px(size_t{w_} * h_ * 4, fill) {}
  uint8_t* at(uint32_t x, uint32_t y) { return &px[(size_t{y} * w + x) * 4]; }
  const uint8_t* at(uint32_t x, uint32_t y) const { return &px[(size_t{y} * w + x) * 4]; }
  void set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* p = at(x, y);
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
};

// Clamps before scaling, so out-of-range results saturate instead of wrapping in the cast, then
// rounds to nearest: 1.5 gives 255, and 0.5 gives 127.5, which rounds to 128.
uint8_t a_unorm8(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Largest channel difference, and where it is.
struct Diferencia {
  int max = 0;
  uint32_t x = 0, y = 0;
};
// Scans the size of `a`, so `b` must be at least as large. The strict comparison keeps the first
// pixel, in row order, that has the largest difference; equal images return 0 at (0, 0).
Diferencia comparar(const Imagen& a, const Imagen& b) {
  Diferencia d;
  for (uint32_t y = 0; y < a.h; ++y)
    for (uint32_t x = 0; x < a.w; ++x)
      for (int c = 0; c < 4; ++c) {
        const int diff = std::abs(int{a.at(x, y)[c]} - int{b.at(x, y)[c]});
        if (diff > d.max) d = {diff, x, y};
      }
  return d;
}

// ---- CPU references -------------------------------------------------------------

Imagen blur_referencia(const Imagen& src, RectPx rect, float sigma) {
  Imagen out = src;
  const auto s = rect_a_pixeles(rect, src.w, src.h);
  // Written as a negated comparison so that a NaN sigma also returns the copy; `sigma <= 0` would
  // be false for NaN and let it through.
  if (!s || !(sigma > 0)) return out;
  // The radius comes from the library's own function, so this reference checks the weights and
  // sampling for that radius, not the choice of radius.
  const int r = static_cast<int>(radio_blur(sigma));
  std::vector<float> w;
  float wsum = 0;
  for (int i = -r; i <= r; ++i) {
    // The kernel is cut off at r, so its 2r + 1 weights have no fixed total. Dividing by wsum
    // later keeps a flat colour unchanged.
    w.push_back(std::exp(-float(i * i) / (2 * sigma * sigma)));
    wsum += w.back();
  }
  auto clampi = [](int v, int hi) { return std::clamp(v, 0, hi - 1); };
  // Horizontal into an 8-bit scratch (every row, every column of the rect).
  Imagen scratch(src.w, src.h);
  // All rows are filtered, not just the rectangle's, because the vertical pass reads up to r rows
  // above and below it. The rectangle's columns are enough, since that pass does not move
  // sideways.
  for (uint32_t y = 0; y < src.h; ++y)
    for (uint32_t x = s->x; x < s->x + s->w; ++x)
      for (int c = 0; c < 4; ++c) {
        float acc = 0;
        // Samples clamp to the edges of the image, not of the rectangle: at x = 0 with i = -2
        // column 0 is read again, while at an inner rectangle's border the neighbours outside it
        // contribute.
        for (int i = -r; i <= r; ++i)
          acc += w[size_t(i + r)] * float(src.at(uint32_t(clampi(int(x) + i, int(src.w))), y)[c]) / 255.0f;
        scratch.at(x, y)[c] = a_unorm8(acc / wsum);
      }
  for (uint32_t y = s->y; y < s->y + s->h; ++y)
    for (uint32_t x = s->x; x < s->x + s->w; ++x)
      for (int c = 0; c < 4; ++c) {
        float acc = 0;
        for (int i = -r; i <= r; ++i)
          acc += w[size_t(i + r)] * float(scratch.at(x, uint32_t(clampi(int(y) + i, int(src.h))))[c]) / 255.0f;
        out.at(x, y)[c] = a_unorm8(acc / wsum);
      }
  return out;
}

// The matrix is four rows of five: the factors for r, g, b and a, then an offset. Values go
// through as stored, with no division by alpha before or multiplication after.
Imagen filtro_referencia(const Imagen& src, RectPx rect, const MatrizColor& m) {
  Imagen out = src;
  const auto s = rect_a_pixeles(rect, src.w, src.h);
  if (!s) return out;
  for (uint32_t y = s->y; y < s->y + s->h; ++y)
    for (uint32_t x = s->x; x < s->x + s->w; ++x) {
      float c[4];
      for (int k = 0; k < 4; ++k) c[k] = float(src.at(x, y)[k]) / 255.0f;
      for (int row = 0; row < 4; ++row) {
        // The offset is in 0..1 units, not 0..255 steps. Row 1 (green) has its offset at index 9,
        // and an offset of -0.5 takes away about half the full range.
        float v = m[size_t(row * 5 + 4)];
        for (int k = 0; k < 4; ++k) v += m[size_t(row * 5 + k)] * c[k];
        out.at(x, y)[row] = a_unorm8(v);
      }
    }
  return out;
}

// Integer destination rectangles: a pixel is covered when its centre is
// inside; nearest sampling takes the texel under the stretched centre.
Imagen overlay_referencia(const Imagen& dst, const Imagen& src, Scissor d, MezclaOverlay mezcla) {
  Imagen out = dst;
  for (uint32_t y = d.y; y < std::min(d.y + d.h, dst.h); ++y)
    for (uint32_t x = d.x; x < std::min(d.x + d.w, dst.w); ++x) {
      // With 8 texels stretched over 16 pixels, the pixel at offset 3 has u = 3.5 / 16 = 0.21875,
      // and 0.21875 * 8 = 1.75 takes texel 1.
      const float u = (float(x - d.x) + 0.5f) / float(d.w);
      const float v = (float(y - d.y) + 0.5f) / float(d.h);
      // The min keeps the index valid if float rounding brings the product up to src.w.
      const auto tx = std::min(uint32_t(u * float(src.w)), src.w - 1);
      const auto ty = std::min(uint32_t(v * float(src.h)), src.h - 1);
      const uint8_t* s = src.at(tx, ty);
      const float sa = float(s[3]) / 255.0f;
      for (int k = 0; k < 4; ++k) {
        const float sc = float(s[k]) / 255.0f;
        const float dc = float(dst.at(x, y)[k]) / 255.0f;
        // Straight blending multiplies colour by the source alpha here; premultiplied colour
        // already carries it. Alpha itself has factor 1 in both modes, or the coverage would be
        // squared.
        const float src_factor = (k < 3 && mezcla == MezclaOverlay::Recta) ? sa : 1.0f;
        out.at(x, y)[k] = a_unorm8(sc * src_factor + dc * (1.0f - sa));
      }
    }
  return out;
}

// ---- fixture ----------------------------------------------------------------------

class Pasadas : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = Hal::new_inner();
    ASSERT_TRUE(h.ok()) << h.error().display();
    hal_ = std::move(h).value();
    // The counter is outside the fixture, so each test compares against its value after the device
    // was made; earlier messages do not fail it.
    validation_before_ = gpu::validation_message_count();
  }
  void TearDown() override {
    // Waits for the submitted work before the counter is read, so messages raised while it runs
    // are counted in this test.
    hal_.device.poll_wait();
    EXPECT_EQ(gpu::validation_message_count(), validation_before_) << "the validation layer reported messages";
  }

  // The usages cover both roles a test gives the texture, sampled source and render target, plus
  // CopyDst for the upload in subir and CopySrc for the readback in leer.
  gpu::Texture objetivo(const Imagen& img) {
    auto t = hal_.device.create_texture({"test-target",
                                         {img.w, img.h},
                                         1,
                                         1,
                                         gpu::TextureFormat::Rgba8Unorm,
                                         gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment |
                                             gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc,
                                         {}});
    subir(t, img);
    return t;
  }
  // Replaces the whole content from tightly packed rows; `img` must have the size of the texture.
  void subir(const gpu::Texture& t, const Imagen& img) {
    hal_.queue.write_texture({t}, img.px, {0, img.w * 4, img.h}, {img.w, img.h});
  }
  Imagen leer(const gpu::Texture& t) {
    const gpu::Extent e = t.size();
    // Texture-to-buffer copies need rows aligned to 256 bytes: a width of 40 is 160 bytes and
    // rounds up to 256, while a width of 64 is exactly 256.
    const uint32_t row = (e.width * 4 + 255) / 256 * 256;
    auto buf = hal_.device.create_buffer(
        {"rb", uint64_t{row} * e.height, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto enc = hal_.device.create_command_encoder("readback");
    enc.copy_texture_to_buffer({t}, {buf, {0, row, 0}}, e);
    hal_.queue.submit(enc.finish());
    Imagen out(e.width, e.height);
    auto bytes = buf.map_read();
    EXPECT_TRUE(bytes.ok());
    // A failed map is already recorded as a test failure; the zeroed image lets the caller go on
    // without touching missing bytes.
    if (!bytes.ok()) return out;
    // Copies row by row to drop the alignment padding, since Imagen has none.
    for (uint32_t y = 0; y < e.height; ++y)
      std::copy_n(bytes->begin() + ptrdiff_t(size_t{y} * row), e.width * 4, out.px.begin() + ptrdiff_t(y * e.width * 4));
    return out;
  }

  // One call of the blur, submitted on its own.
  void blur(BlurCompositor& b, const gpu::Texture& t, RectPx r, float sigma) {
    auto enc = hal_.device.create_command_encoder("test-blur");
    b.blur(hal_.device, hal_.queue, enc, t.create_view(), t.size().width, t.size().height, r, sigma);
    hal_.queue.submit(enc.finish());
  }
  void filtrar(ColorFilterCompositor& f, const gpu::Texture& t, RectPx r, const MatrizColor& m) {
    auto enc = hal_.device.create_command_encoder("test-filter");
    f.apply(hal_.device, hal_.queue, enc, t.create_view(), t.size().width, t.size().height, r, m);
    hal_.queue.submit(enc.finish());
  }

  Hal hal_;
  uint64_t validation_before_ = 0;
};

// The cell at (0, 0) is light and `celda` must not be 0. With cells of 4, pixel (5, 2) is in cell
// (1, 0), an odd sum, so it is dark. Every pixel is opaque.
Imagen tablero(uint32_t w, uint32_t h, uint32_t celda) {
  Imagen img(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const bool claro = ((x / celda) + (y / celda)) % 2 == 0;
      img.set(x, y, claro ? 240 : 20, claro ? 200 : 60, claro ? 30 : 220, 255);
    }
  return img;
}

// Both sides must be at least 2, because the ramps divide by w - 1 and h - 1. Alpha changes with x
// from 64 upwards, so a pass that drops or forces alpha shows up in the comparison.
Imagen degradado(uint32_t w, uint32_t h) {
  Imagen img(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      img.set(x, y, uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x * 7 + y * 13) % 256),
              uint8_t(64 + (x * 3) % 192));
  return img;
}

// ---- blur ---------------------------------------------------------------------

TEST_F(Pasadas, BlurMatchesTheReference) {
  struct Case {
    const char* name;
    Imagen img;
    RectPx rect;
    float sigma;
  };
  Imagen punto(64, 64);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) punto.set(x, y, 0, 0, 0, 255);
  // Two rows above the rectangle: only the rectangle's top band sees it,
  // through the rows the vertical pass reads outside the rectangle.
  punto.set(20, 10, 255, 255, 255, 255);
  // For the pixel above the rectangle, the reference gives about 4 at (20, 12): 255 / 7.5 is 34
  // after the horizontal pass, then 34 * 0.8 / 7.5 is 3.6. Reading nothing above the rectangle
  // would give 0, beyond the tolerance of 2.
  Case cases[] = {
      {"checkerboard, inner rectangle", tablero(64, 48, 4), {8, 8, 40, 30}, 2.0f},
      {"checkerboard, rectangle against the edges", tablero(64, 48, 3), {-5, -5, 40, 100}, 1.5f},
      {"single bright pixel above the rectangle", punto, {8, 12, 40, 30}, 3.0f},
      {"single bright pixel inside, radius 1", punto, {0, 0, 64, 64}, 0.2f},
      {"fractional rectangle", tablero(64, 48, 5), {10.7f, 3.2f, 20.6f, 17.9f}, 2.5f},
      {"radius capped at 32 stays normalised", tablero(64, 48, 8), {0, 0, 64, 48}, 20.0f},
  };
  for (auto& c : cases) {
    // A new compositor for each case, so no scratch content is carried from one to the next.
    BlurCompositor b = BlurCompositor::create(hal_.device);
    auto t = objetivo(c.img);
    blur(b, t, c.rect, c.sigma);
    const Diferencia d = comparar(leer(t), blur_referencia(c.img, c.rect, c.sigma));
    EXPECT_LE(d.max, 2) << c.name << " at (" << d.x << ", " << d.y << ")";
  }
}

TEST_F(Pasadas, BlurBandsCarryNoGhostOfEarlierCalls) {
  // A first blur over a wide rectangle of a white target leaves white rows
  // in the scratch; the next blur of a smaller rectangle of the target, now
  // black, must not mix them into its top and bottom bands.
  BlurCompositor b = BlurCompositor::create(hal_.device);
  Imagen blanco(64, 64, 255);
  auto t = objetivo(blanco);
  // Uses the same compositor and target size as the second blur, so its scratch is the one that
  // blur writes into.
  blur(b, t, {0, 0, 64, 64}, 4.0f);
  Imagen negro(64, 64);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) negro.set(x, y, 0, 0, 0, 255);
  subir(t, negro);
  blur(b, t, {16, 20, 32, 24}, 4.0f);
  const Diferencia d = comparar(leer(t), negro);
  // No tolerance: the weighted average of one opaque black is that same colour, so any difference
  // comes from the earlier white.
  EXPECT_EQ(d.max, 0) << "at (" << d.x << ", " << d.y << ")";
}

TEST_F(Pasadas, BlurDoesNothingForEmptyInputAndRemakesTheScratchOnResize) {
  const Imagen img = tablero(32, 32, 4);
  struct Case {
    const char* name;
    RectPx rect;
    float sigma;
  } cases[] = {
      {"sigma 0", {0, 0, 32, 32}, 0.0f},
      {"sigma -1", {0, 0, 32, 32}, -1.0f},
      {"sigma NaN", {0, 0, 32, 32}, std::nanf("")},
      {"rectangle right of the target", {40, 0, 10, 10}, 2.0f},
      {"zero width", {4, 4, 0, 10}, 2.0f},
  };
  BlurCompositor b = BlurCompositor::create(hal_.device);
  auto t = objetivo(img);
  for (const auto& c : cases) {
    blur(b, t, c.rect, c.sigma);
    EXPECT_EQ(comparar(leer(t), img).max, 0) << c.name;
    // An extent of 0 x 0 shows that the call returned before making a scratch, not just that the
    // pixels came out unchanged.
    EXPECT_EQ(b.scratch_size(), (gpu::Extent{0, 0})) << c.name;
  }
  {  // An empty target records nothing at all.
    auto enc = hal_.device.create_command_encoder("empty");
    // The width passed in is 0 although the texture is 32 wide: the compositor goes by the size it
    // is given.
    b.blur(hal_.device, hal_.queue, enc, t.create_view(), 0, 32, {0, 0, 8, 8}, 2.0f);
    hal_.queue.submit(enc.finish());
    EXPECT_EQ(b.scratch_size(), (gpu::Extent{0, 0}));
  }

  blur(b, t, {0, 0, 8, 8}, 1.0f);
  // The scratch has the size of the target, not of the 8 x 8 rectangle, which is why the next blur
  // elsewhere in the same target can reuse it.
  EXPECT_EQ(b.scratch_size(), (gpu::Extent{32, 32}));
  const gpu::Texture* first = b.scratch_texture();
  ASSERT_NE(first, nullptr);
  // Copied now so that the later checks do not read through `first` after the scratch has been
  // remade.
  const auto first_impl = first->impl;
  blur(b, t, {8, 8, 8, 8}, 1.0f);
  EXPECT_EQ(b.scratch_texture()->impl, first_impl) << "same size: the scratch is kept";

  // Wider but shorter than the first target: the scratch must become exactly 48 x 20, not merely
  // grow to cover both.
  const Imagen otra = tablero(48, 20, 4);
  auto t2 = objetivo(otra);
  blur(b, t2, {0, 0, 48, 20}, 1.0f);
  EXPECT_EQ(b.scratch_size(), (gpu::Extent{48, 20}));
  EXPECT_NE(b.scratch_texture()->impl, first_impl);
  EXPECT_LE(comparar(leer(t2), blur_referencia(otra, {0, 0, 48, 20}, 1.0f)).max, 2);
}

TEST_F(Pasadas, OverlappingBlursSeeEachOthersResults) {
  const Imagen img = tablero(48, 48, 3);
  BlurCompositor b = BlurCompositor::create(hal_.device);
  auto t = objetivo(img);
  auto enc = hal_.device.create_command_encoder("two");
  b.blur(hal_.device, hal_.queue, enc, t.create_view(), 48, 48, {0, 0, 30, 30}, 1.5f);
  // Rectangle and sigma both differ from the first call, so the comparison fails if two calls
  // recorded in one encoder share their parameters.
  b.blur(hal_.device, hal_.queue, enc, t.create_view(), 48, 48, {10, 10, 30, 30}, 2.0f);
  hal_.queue.submit(enc.finish());
  // The calls are nested in recording order: the second blur reads the first one's output where
  // they meet. The tolerance is 3 instead of 2 because the first blur's rounding differences feed
  // the second.
  const Imagen ref = blur_referencia(blur_referencia(img, {0, 0, 30, 30}, 1.5f), {10, 10, 30, 30}, 2.0f);
  EXPECT_LE(comparar(leer(t), ref).max, 3);
}

// ---- colour filter ---------------------------------------------------------------

TEST_F(Pasadas, ColourMatrixMatchesTheReference) {
  // The weights of each colour row add up to 1, so white stays white.
  const MatrizColor gris{0.2126f, 0.7152f, 0.0722f, 0, 0, 0.2126f, 0.7152f, 0.0722f, 0, 0,
                         0.2126f, 0.7152f, 0.0722f, 0, 0, 0,       0,       0,       1, 0};
  // The first row adds up to 1.351, so bright pixels go past 1 and depend on the clamp.
  const MatrizColor sepia{0.393f, 0.769f, 0.189f, 0, 0, 0.349f, 0.686f, 0.168f, 0, 0,
                          0.272f, 0.534f, 0.131f, 0, 0, 0,      0,      0,      1, 0};
  const MatrizColor opaco{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  // Exercises both ends of the clamp: blue has 1.5 added and always ends at 255, while alpha 64
  // gives 0.125 - 0.25, below zero, and ends at 0.
  const MatrizColor fuera_de_rango{2, 0, 0, 0, -0.5f, 0, -1, 0, 0, 0.2f, 0, 0, 1, 0, 1.5f, 0, 0, 0, 0.5f, -0.25f};
  // Red takes the stored alpha; the other channels stay as they are.
  const MatrizColor mezcla_alpha{0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  struct Case {
    const char* name;
    MatrizColor m;
    RectPx rect;
  } cases[] = {
      {"identity", kMatrizIdentidad, {0, 0, 40, 30}},
      {"greyscale", gris, {4, 4, 20, 20}},
      {"sepia-like, clamped at 1", sepia, {10.5f, 0, 29.9f, 30}},
      {"alpha row 0 with offset 1 makes it opaque, colour untouched", opaco, {0, 0, 40, 30}},
      {"alpha read as a stored value, no unpremultiplying", mezcla_alpha, {0, 0, 40, 30}},
      {"results never leave 0..1", fuera_de_rango, {-10, -10, 100, 100}},
  };
  const Imagen img = degradado(40, 30);
  // Shared by all the cases, so later ones run with a scratch already used by earlier ones.
  ColorFilterCompositor f = ColorFilterCompositor::create(hal_.device);
  for (const auto& c : cases) {
    auto t = objetivo(img);
    filtrar(f, t, c.rect, c.m);
    const Diferencia d = comparar(leer(t), filtro_referencia(img, c.rect, c.m));
    EXPECT_LE(d.max, 1) << c.name << " at (" << d.x << ", " << d.y << ")";
  }
  // Identity exactly: the copy back is lossless.
  auto t = objetivo(img);
  filtrar(f, t, {0, 0, 40, 30}, kMatrizIdentidad);
  EXPECT_EQ(comparar(leer(t), img).max, 0);
  EXPECT_EQ(f.scratch_size(), (gpu::Extent{40, 30}));
}

TEST_F(Pasadas, ColourFilterDoesNothingOutsideTheTarget) {
  const Imagen img = degradado(16, 16);
  ColorFilterCompositor f = ColorFilterCompositor::create(hal_.device);
  auto t = objetivo(img);
  // An all-zero matrix turns any pixel it reaches into transparent black, which differs from this
  // gradient everywhere because its alpha is at least 64.
  const MatrizColor negro{};
  // Column 16 is the first one past the right edge; the next call has a height of 0.
  filtrar(f, t, {16, 0, 4, 4}, negro);
  filtrar(f, t, {0, 0, 4, 0}, negro);
  EXPECT_EQ(comparar(leer(t), img).max, 0);
  EXPECT_EQ(f.scratch_size(), (gpu::Extent{0, 0}));
}

// ---- overlay composite -------------------------------------------------------------

TEST_F(Pasadas, OverlayCompositeAtRectanglesWithBothBlends) {
  Imagen fuente(8, 6);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      // Premultiplied-valid texels (colour never above alpha), some transparent.
      const uint8_t a = uint8_t((x + y) % 3 == 0 ? 0 : 80 + 20 * x);
      // At (7, 1) alpha is 220 and the colour is (192, 110, 36).
      fuente.set(x, y, uint8_t(a * x / 8), uint8_t(a / 2), uint8_t(a * y / 6), a);
    }
  const Imagen fondo = tablero(64, 48, 5);
  // The last destination runs to (74, 58) on a 64 x 48 target: 14 x 8 pixels are visible, still at
  // the threefold scale of the full rectangle.
  struct Case {
    const char* name;
    Scissor dest;
  } cases[] = {
      {"same size as the source", {3, 5, 8, 6}},
      {"stretched by two", {10, 4, 16, 12}},
      {"stretched unevenly", {0, 0, 24, 30}},
      {"the whole target", {0, 0, 64, 48}},
      {"partly outside the target", {50, 40, 24, 18}},
  };
  for (auto mezcla : {MezclaOverlay::Premultiplicada, MezclaOverlay::Recta}) {
    const OverlayCompositor o = OverlayCompositor::create(hal_.device, mezcla);
    EXPECT_EQ(o.mezcla(), mezcla);
    auto src = objetivo(fuente);
    for (const auto& c : cases) {
      auto t = objetivo(fondo);
      auto enc = hal_.device.create_command_encoder("test-overlay");
      o.composite_rect(hal_.device, hal_.queue, enc, t.create_view(), src.create_view(),
                       {float(c.dest.x), float(c.dest.y), float(c.dest.w), float(c.dest.h)}, 64, 48);
      hal_.queue.submit(enc.finish());
      const Diferencia d = comparar(leer(t), overlay_referencia(fondo, fuente, c.dest, mezcla));
      EXPECT_LE(d.max, 1) << c.name << (mezcla == MezclaOverlay::Recta ? " (straight)" : " (premultiplied)")
                          << " at (" << d.x << ", " << d.y << ")";
    }
  }
}

// Source alpha is 128 / 255 = 0.502, leaving 0.498 of the white. Premultiplied red is 0.502 +
// 0.498 = 1, or 255; straight red is 0.502 * 0.502 + 0.498 = 0.75, or 191. Green and blue keep
// just the white's share, 127.
TEST_F(Pasadas, OverlayBlendOfAHalfRedTexelOverWhite) {
  Imagen texel(1, 1);
  texel.set(0, 0, 128, 0, 0, 128);
  Imagen blanco(4, 4, 255);
  struct Case {
    MezclaOverlay mezcla;
    uint8_t r, g;
  } cases[] = {{MezclaOverlay::Premultiplicada, 255, 127}, {MezclaOverlay::Recta, 191, 127}};
  for (const auto& c : cases) {
    const OverlayCompositor o = OverlayCompositor::create(hal_.device, c.mezcla);
    auto t = objetivo(blanco);
    auto src = objetivo(texel);
    auto enc = hal_.device.create_command_encoder("half-red");
    // Without a rectangle the single texel covers the whole target, so all 16 pixels are checked.
    o.composite(hal_.device, hal_.queue, enc, t.create_view(), src.create_view());
    hal_.queue.submit(enc.finish());
    const Imagen out = leer(t);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x) {
        EXPECT_NEAR(out.at(x, y)[0], c.r, 1);
        EXPECT_NEAR(out.at(x, y)[1], c.g, 1);
        EXPECT_NEAR(out.at(x, y)[2], c.g, 1);
        EXPECT_EQ(out.at(x, y)[3], 255);
      }
  }
}

// Draws run at submission, after both calls have written their destination, so both use the second
// one. Callers that need several rectangles from one compositor must submit between them.
TEST_F(Pasadas, CompositesOfOneSubmissionDrawAtTheDestinationWrittenLast) {
  Imagen rojo(2, 2);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 2; ++x) rojo.set(x, y, 255, 0, 0, 255);
  Imagen fondo(32, 32);
  const OverlayCompositor o = OverlayCompositor::create(hal_.device, MezclaOverlay::Premultiplicada);
  auto src = objetivo(rojo);

  auto t = objetivo(fondo);
  auto enc = hal_.device.create_command_encoder("two-composites");
  o.composite_rect(hal_.device, hal_.queue, enc, t.create_view(), src.create_view(), {0, 0, 8, 8}, 32, 32);
  o.composite_rect(hal_.device, hal_.queue, enc, t.create_view(), src.create_view(), {16, 16, 8, 8}, 32, 32);
  hal_.queue.submit(enc.finish());
  Imagen out = leer(t);
  EXPECT_EQ(out.at(2, 2)[0], 0) << "the first rectangle is not drawn";
  EXPECT_EQ(out.at(18, 18)[0], 255);

  // One composite per submission: each gets its own rectangle.
  auto t2 = objetivo(fondo);
  // The same compositor as above; the submission inside the loop is what gives each draw its own
  // rectangle.
  for (RectPx r : {RectPx{0, 0, 8, 8}, RectPx{16, 16, 8, 8}}) {
    auto e = hal_.device.create_command_encoder("one-composite");
    o.composite_rect(hal_.device, hal_.queue, e, t2.create_view(), src.create_view(), r, 32, 32);
    hal_.queue.submit(e.finish());
  }
  out = leer(t2);
  EXPECT_EQ(out.at(2, 2)[0], 255);
  EXPECT_EQ(out.at(18, 18)[0], 255);
  // This pixel lies in the gap between the two rectangles, so it also rules out one draw covering
  // both.
  EXPECT_EQ(out.at(12, 12)[0], 0);
}

}  // namespace
