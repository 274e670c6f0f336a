/*
 * Renders a scene into the caller's buffer, which serves as Cairo's canvas, so no second frame is
 * needed. The buffer is cleared to the base colour, the encoding is measured and then replayed
 * using those marks, and the native pixels are converted in place at the end. A separate routine
 * moves a rectangle of finished pixels within such a buffer.
 */
#include "scene/raster.hpp"

#include <cairo.h>

#include <bit>
#include <cstring>

#include "measure.hpp"
#include "pixel.hpp"
#include "replay.hpp"

namespace scene {

namespace replay {

void convert_pixels(const std::uint8_t* native, std::uint8_t* out, std::size_t pixels, PixelLayout layout) {
  px::from_native(native, out, pixels, layout == PixelLayout::RgbaPremultiplied || layout == PixelLayout::RgbaStraight,
                  layout == PixelLayout::RgbaStraight || layout == PixelLayout::BgraStraight);
}

}  // namespace replay

namespace {

using replay::Caches;
using replay::convert_pixels;
using replay::Replayer;
using retained::DrawMark;
using retained::IRect;

static_assert(std::endian::native == std::endian::little, "Cairo ARGB32 is taken as BGRA bytes");

base::Result<void, SceneError> render_into(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                           const Color& base, std::span<std::uint8_t> out, PixelLayout layout,
                                           Caches& caches) {
  // Both checks come before the first write, so a refused call leaves `out` untouched.
  if (width == 0 || height == 0 || width > kMaxRasterSide || height > kMaxRasterSide) {
    return base::Err{SceneError::InvalidSize};
  }
  const std::size_t pixels = std::size_t{width} * height;
  if (out.size() < pixels * 4) return base::Err{SceneError::OutputTooSmall};
  px::fill(out.data(), std::size_t{width} * 4, int(width), int(height), px::store(px::premultiply(base)));
  if (!scene.is_empty()) {
    cairo_surface_t* canvas = cairo_image_surface_create_for_data(
        out.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4));
    if (cairo_surface_status(canvas) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(canvas);
      return base::Err{SceneError::Cairo};
    }
    {
      // The replayer only views the marks, so they are declared first and outlive it. The block
      // ends the replayer, which closes layers still open, before the canvas is destroyed.
      std::vector<DrawMark> marks;
      retained::measure(scene.encoding(), caches.fonts, caches.glyph_masks, int(width), int(height), marks);
      Replayer r(scene.encoding(), caches, marks);
      r.run(canvas, IRect{0, 0, static_cast<int>(width), static_cast<int>(height)});
    }
    cairo_surface_flush(canvas);
    cairo_surface_destroy(canvas);
  }
  // Reached for an empty scene too, but not after an error return.
  caches.fonts.end_frame();
  caches.images.end_frame();
  caches.ramps.end_frame();
  caches.shadows.end_frame();
  caches.coverages.end_frame();
  // Must come last: Cairo and the clear both work in native order.
  convert_pixels(out.data(), out.data(), pixels, layout);
  return {};
}

}  // namespace

// `shift.to` is where the pixels land; each is read from its place less the shift, which must also
// lie within the buffer.
void move_pixels(std::span<std::uint8_t> pixels, std::uint32_t width, const PixelShift& shift) {
  const PixelRect& to = shift.to;
  if (to.x1 <= to.x0 || to.y1 <= to.y0) return;
  const std::size_t stride = std::size_t(width) * 4, bytes = std::size_t(to.x1 - to.x0) * 4;
  auto row = [&](std::uint32_t y) {
    // With no vertical move, source and destination can overlap within one row, which memmove
    // allows.
    std::memmove(pixels.data() + y * stride + std::size_t(to.x0) * 4,
                 pixels.data() + std::size_t(std::int64_t(y) - shift.dy) * stride +
                     std::size_t(std::int64_t(to.x0) - shift.dx) * 4,
                 bytes);
  };
  // Moving down goes from the bottom row up, so no row is overwritten before it is read: with dy
  // 2, row 5 takes row 3 before row 3 takes row 1.
  if (shift.dy > 0) {
    for (std::uint32_t y = to.y1; y-- > to.y0;) row(y);
  } else {
    for (std::uint32_t y = to.y0; y < to.y1; ++y) row(y);
  }
}

base::Result<void, SceneError> rasterize(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                         const Color& base, std::span<std::uint8_t> out, PixelLayout layout) {
  // The caches live for this call alone, so nothing carries over to the next one.
  Caches caches;
  return render_into(scene, width, height, base, out, layout, caches);
}

}  // namespace scene
