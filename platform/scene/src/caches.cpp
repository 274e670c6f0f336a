#include "caches.hpp"

#include <algorithm>

namespace scene::replay {

ImageCache::~ImageCache() {
  for (auto& [id, e] : map_) {
    if (e.surface) cairo_surface_destroy(e.surface);
  }
}

cairo_surface_t* ImageCache::convert(const ImageData& im) {
  const std::size_t need = std::size_t{im.width} * im.height * 4;
  if (im.width == 0 || im.height == 0 || im.width > 32767 || im.height > 32767 || im.data.size() < need) {
    return nullptr;
  }
  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(im.width), static_cast<int>(im.height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const std::uint8_t* src = im.data.bytes().data();
  const bool bgra = im.format == ImageFormat::Bgra8;
  const bool premul = im.alpha_type == ImageAlphaType::AlphaPremultiplied;
  for (std::uint32_t y = 0; y < im.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * stride);
    for (std::uint32_t x = 0; x < im.width; ++x) {
      const std::uint8_t* p = src + (std::size_t{y} * im.width + x) * 4;
      std::uint32_t r = bgra ? p[2] : p[0], g = p[1], b = bgra ? p[0] : p[2], a = p[3];
      if (!premul) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      } else {
        r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
      }
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace scene::replay
