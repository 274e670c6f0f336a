/*
 * Converts images to premultiplied Cairo surfaces and holds stroke coverages for reuse within a
 * byte budget. A caller tries find first and hands a newly made mask to keep; both leave the entry
 * marked used. end_frame drops unmarked entries and clears the other marks, so a coverage goes at
 * the end of the first frame that does not ask for it.
 */
#include "caches.hpp"

#include <algorithm>

#include "shift.hpp"

namespace scene::replay {

ImageCache::~ImageCache() {
  for (auto& [id, e] : map_) {
    if (e.surface) cairo_surface_destroy(e.surface);
  }
}

cairo_surface_t* ImageCache::convert(const ImageData& im) {
  const std::size_t need = std::size_t{im.width} * im.height * 4;
  // The size limits are tested before `need`, so a product that wrapped for huge dimensions is
  // never relied on.
  if (im.width == 0 || im.height == 0 || im.width > 32767 || im.height > 32767 || im.data.size() < need) {
    return nullptr;
  }
  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(im.width), static_cast<int>(im.height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    // Cairo reports failure through an error surface, not null, so it is still destroyed.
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
        // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100, and alpha 255
        // leaves the channel unchanged.
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      } else {
        // A premultiplied channel may not exceed its alpha: 200 at alpha 128 becomes 128.
        r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
      }
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

CoverageCache::~CoverageCache() {
  for (auto& [k, e] : map_) cairo_surface_destroy(e.mask);
}

std::size_t CoverageCache::Digest::operator()(const Key& k) const {
  std::uint64_t h = 0x510E527FADE682D1ull;
  for (std::uint64_t w : k) h = retained::mix(h, w);
  return static_cast<std::size_t>(h);
}

cairo_surface_t* CoverageCache::find(const Key& key) {
  const auto it = map_.find(key);
  if (it == map_.end()) return nullptr;
  it->second.used = true;
  // Borrowed: the cache keeps its reference, and end_frame may release it.
  return it->second.mask;
}

void CoverageCache::keep(const Key& key, cairo_surface_t* mask) {
  // A frame of long wires over a large view holds a few megabytes; past
  // this the rest are stroked each time, as before.
  constexpr std::size_t kBudget = std::size_t{8} << 20;
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) return;
  const std::size_t bytes = std::size_t(cairo_image_surface_get_stride(mask)) *
                                std::size_t(cairo_image_surface_get_height(mask)) +
                            key.size() * sizeof(std::uint64_t);
  // Leaves before a reference is taken, so a refused or duplicate mask leaks nothing and is not
  // counted twice.
  if (bytes_ + bytes > kBudget || map_.contains(key)) return;
  map_.emplace(key, Entry{cairo_surface_reference(mask), bytes, true});
  bytes_ += bytes;
}

void CoverageCache::end_frame() {
  for (auto it = map_.begin(); it != map_.end();) {
    if (!it->second.used) {
      bytes_ -= it->second.bytes;
      cairo_surface_destroy(it->second.mask);
      it = map_.erase(it);
    } else {
      it->second.used = false;
      ++it;
    }
  }
}

}  // namespace scene::replay
