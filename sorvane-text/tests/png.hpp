/*
 * Converts between tightly packed RGBA bytes and Cairo image surfaces, whose pixels are 32-bit
 * words in native byte order, in rows that may be padded to a stride. write_png and read_png use
 * mirrored shifts, so colours survive a round trip. Alpha does not: both directions set it to
 * 0xFF.
 */
#pragma once
// Opaque RGBA pixels to and from PNG files, through Cairo.

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace sorvane_text_test {

struct Image {
  std::uint32_t width = 0, height = 0;
  // Rows from the top without padding, width * height * 4 bytes in all; write_png indexes by that
  // size.
  std::vector<std::uint8_t> rgba;
};

inline bool write_png(const std::string& path, const Image& img) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(img.width),
                                                  static_cast<int>(img.height));
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const std::uint8_t* p = &img.rgba[(std::size_t(y) * img.width + x) * 4];
      // Pure red, bytes 255, 0, 0, becomes 0xFFFF0000.
      const std::uint32_t v = (std::uint32_t(0xFF) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
      std::memcpy(data + std::size_t(y) * static_cast<std::size_t>(stride) + x * 4, &v, 4);
    }
  }
  // Cairo must be told of pixels written behind its back before it uses the surface again.
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

inline std::optional<Image> read_png(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    // A failed load still returns a surface object, which carries the error status.
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  cairo_surface_flush(s);
  Image img;
  img.width = static_cast<std::uint32_t>(cairo_image_surface_get_width(s));
  img.height = static_cast<std::uint32_t>(cairo_image_surface_get_height(s));
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  img.rgba.resize(std::size_t(img.width) * img.height * 4);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, data + std::size_t(y) * static_cast<std::size_t>(stride) + x * 4, 4);
      std::uint8_t* p = &img.rgba[(std::size_t(y) * img.width + x) * 4];
      // The cast keeps the low byte: 0xFFBF1A1A shifted by 16 is 0xFFBF, which gives a red of
      // 0xBF.
      p[0] = static_cast<std::uint8_t>(v >> 16);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v);
      p[3] = 0xFF;
    }
  }
  cairo_surface_destroy(s);
  return img;
}

}  // namespace sorvane_text_test
