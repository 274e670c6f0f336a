#pragma once
// Font faces, glyph outlines, coverage masks and colour glyph images for the
// rasteriser, loaded from the font bytes with FreeType and kept between
// renders.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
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

// A cached picture of one glyph (owned by the cache) with its top-left
// corner at device pixel (x, y): an A8 coverage mask for an outline glyph,
// a premultiplied ARGB32 image for a colour one. A mask's rows are
// `stride` bytes, a multiple of 16 with zeros past `w`.
struct PlacedMask {
  const std::uint8_t* bits = nullptr;
  int stride = 0;
  int x = 0, y = 0, w = 0, h = 0;
};
struct PlacedImage {
  cairo_surface_t* image = nullptr;
  int x = 0, y = 0;
};

// What a glyph run turns into.
struct RunPaint {
  BezPath outlines;  // a stroked run's glyphs, to stroke in the run's user space
  // A filled run's outline glyphs in device pixels, as Cairo's path data:
  // appended under the identity, they fill as one path.
  std::vector<cairo_path_data_t> fill;
  std::vector<BitmapGlyph> bitmaps;
  std::vector<PlacedMask> masks;  // filled glyphs, as coverage
  std::vector<PlacedImage> images;
  void clear() {
    outlines.clear();
    fill.clear();
    bitmaps.clear();
    masks.clear();
    images.clear();
  }
};

class FontCache;

// Coverage masks kept across frames and shared by the threads that draw one
// frame's parts: filled on one thread before they start (with
// FontCache::prepare_masks), only read while they draw, swept after. A glyph
// then costs one mask a frame, not one on every thread whose parts meet it.
class MaskCache {
 public:
  MaskCache();
  ~MaskCache();
  MaskCache(const MaskCache&) = delete;
  MaskCache& operator=(const MaskCache&) = delete;

  // Drops masks the frame did not use, past a budget; call while no thread
  // reads the cache.
  void end_frame();

 private:
  friend class FontCache;
  struct Store;
  std::unique_ptr<Store> store_;
};

class FontCache {
 public:
  FontCache();
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // Turns the run's glyphs (the run's user space mapped to the device by
  // `device`, invertible) into `out`. A glyph whose device transform is a
  // positive axis-aligned scale has its origin snapped to a quarter pixel
  // across and a whole pixel down, whichever way it is drawn; then, with
  // `masks` (which masked_run gives), a glyph with an outline comes as its
  // kept coverage mask, and with `images` a colour glyph up to
  // kMaxImageSide as its kept device image. Every other glyph comes as its
  // outline or its bitmap under a matrix. Glyphs the face lacks draw
  // nothing. The masks of one run are meant to be added up into one
  // coverage. A mask `shared` holds is taken from it (read only); others
  // are made and kept here, or with `keep` (which no other thread may use
  // meanwhile) found and kept in it instead.
  void collect(const GlyphRunRecord& run, std::span<const Glyph> glyphs, std::span<const std::int16_t> coords,
               const Affine& device, bool masks, bool images, RunPaint& out, const MaskCache* shared = nullptr,
               MaskCache* keep = nullptr);

  // Makes in `into` every mask collect would place for the run with
  // `masks`, and marks them used this frame.
  void prepare_masks(const GlyphRunRecord& run, std::span<const Glyph> glyphs, std::span<const std::int16_t> coords,
                     const Affine& device, MaskCache& into);

  // The device box of the ink the run's glyphs draw under `device` (the
  // run's user space to the device): each glyph's outline's box, or its
  // colour strike's when it comes as one, under its own and the run's
  // transform; nothing when no glyph draws. Snapping moves it by up to half
  // a pixel.
  std::optional<Rect> ink_bounds(const GlyphRunRecord& run, std::span<const Glyph> glyphs,
                                 std::span<const std::int16_t> coords, const Affine& device);

  // Drops entries not used since the previous call, to bound memory.
  void end_frame();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Columns past the right edge of the box that add_masks may write to (with
// whatever it reads there), so that it adds whole 16-byte pieces of rows.
inline constexpr int kMaskSlack = 15;

// Adds the masks, saturating, into `acc`: A8 rows `stride` bytes apart
// over the device pixels [x0, x1) × [y0, y1), with stride ≥ x1 - x0 +
// kMaskSlack. Only the parts of masks within the box count; columns past
// x1 are left with no meaning.
void add_masks(std::span<const PlacedMask> masks, int x0, int y0, int x1, int y1, std::uint8_t* acc, int stride);

// Larger glyphs keep the outline path: their masks would cost more memory
// than filling them costs time.
inline constexpr double kMaxMaskEm = 256.0;

// Whether the glyphs of a filled run under `device` come as kept coverage
// masks (with `cached`; each but those whose origin lies too far to snap).
bool masked_run(const GlyphRunRecord& run, const Affine& device, bool cached);
inline constexpr int kMaxImageSide = 256;

}  // namespace scene::glyphs
