#pragma once
// Font faces and glyph outlines for the rasteriser, loaded from the font
// bytes with FreeType and kept between renders.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "scene/encoding.hpp"
#include "scene/geometry.hpp"

namespace scene::glyphs {

// A colour bitmap glyph to paint: its image (owned by the cache) and the
// matrix from image pixels to the run's user space.
struct BitmapGlyph {
  cairo_surface_t* image = nullptr;
  Affine matrix;
};

class FontCache {
 public:
  FontCache();
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // Appends the outlines of the run's glyphs to `out` in the run's user
  // space (before the run transform) and lists the glyphs that are colour
  // bitmaps. Glyphs the face lacks draw nothing.
  void collect(const GlyphRunRecord& run, std::span<const Glyph> glyphs,
               std::span<const std::int16_t> coords, BezPath& out, std::vector<BitmapGlyph>& bitmaps);

  // Drops entries not used since the previous call, to bound memory.
  void end_frame();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace scene::glyphs
