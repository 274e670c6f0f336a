#pragma once
// CPU rasteriser: replays a scene into 8-bit RGBA pixels.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "scene/color.hpp"
#include "scene/error.hpp"
#include "scene/scene.hpp"

namespace scene {

// Byte order of the output pixels; alpha is premultiplied unless the layout
// says straight.
enum class PixelLayout : std::uint8_t { RgbaPremultiplied, BgraPremultiplied, RgbaStraight, BgraStraight };

// Largest side accepted, in pixels.
inline constexpr std::uint32_t kMaxRasterSide = 16384;

// Renders `scene` into `out` (width × height × 4 bytes, rows top first),
// every pixel first cleared to `base` (straight alpha).
base::Result<void, SceneError> rasterize(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                         const Color& base, std::span<std::uint8_t> out,
                                         PixelLayout layout = PixelLayout::RgbaPremultiplied);

// Rows [y0, y1) of a frame.
struct RowRange {
  std::uint32_t y0 = 0, y1 = 0;
  bool operator==(const RowRange&) const = default;
};

// A rectangle of device pixels: columns [x0, x1) of rows [y0, y1).
struct PixelRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const PixelRect&) const = default;
};

// Pixels moved within a frame: those of `to` are the ones (dx, dy) pixels
// before them in the frame before.
struct PixelShift {
  PixelRect to;
  std::int32_t dx = 0, dy = 0;
  bool operator==(const PixelShift&) const = default;
};

// Moves the pixels of `shift.to` moved back by (dx, dy) onto `shift.to`, in
// rows of `width` 4-byte pixels (the source may overlap the destination).
void move_pixels(std::span<std::uint8_t> pixels, std::uint32_t width, const PixelShift& shift);

// A rasteriser that keeps decoded images, loaded font faces and glyph
// outlines between renders, and the last raster, keyed by (fingerprint,
// width, height, base colour, layout): rendering an unchanged scene again
// costs a key comparison. A render without a fingerprint is never served
// from the cache.
//
// Between frames of one size, base colour and layout it re-rasters only
// what changed: each band of rows whose draws (each one's digest, where its
// bounds reach) differ from the last frame's, draws outside the band
// skipped. When the content of a region clipped to a rectangle moved by
// whole pixels and nothing under it changed (a list scrolled, a graph
// panned), the region's retained pixels are moved instead and only what
// came into view, what changed or moved differently and what lies over the
// region are rastered again. The changed bands are shared among worker threads that stay
// between renders, each with its own caches and its own Cairo context on its
// rows; the pixels are those of `rasterize` on one thread, byte for byte.
class Rasterizer {
 public:
  Rasterizer();
  ~Rasterizer();
  Rasterizer(Rasterizer&&) noexcept;
  Rasterizer& operator=(Rasterizer&&) noexcept;

  // Called by `render` once it has made its move (if any) and before it
  // draws: the caller may start work of its own that needs only the frame
  // before, moved, while the changed rectangles are drawn. Not called for
  // a render that draws nothing.
  using BeforeDraw = std::function<void(const std::optional<PixelShift>& shift)>;

  base::Result<std::span<const std::uint8_t>, SceneError> render(
      const Scene& scene, std::optional<std::uint64_t> fingerprint, std::uint32_t width,
      std::uint32_t height, const Color& base, PixelLayout layout = PixelLayout::RgbaPremultiplied,
      const BeforeDraw& before_draw = {});

  // Whether the last render's pixels are the ones of the render before it
  // (served from the cache, or no band changed).
  bool last_was_cached() const;
  // How many rows the last render rastered.
  std::size_t last_rows_rastered() const;
  // The rows the last render rastered, in order: outside them its pixels
  // are those of the render before it (after the move of `last_shift()`) (all rows after a change of size,
  // base colour or layout, or a render without a fingerprint).
  std::span<const RowRange> last_changed_rows() const;
  // The same as disjoint rectangles, with the move made before them: the
  // last render's pixels are those of the render before it, moved by
  // `last_shift()` within its rectangle, except in these.
  std::span<const PixelRect> last_changed_rects() const;
  std::optional<PixelShift> last_shift() const;
  // What the pixels of `last_changed_rects()` were before the last render
  // drew them, after its move: the rectangles one after another, each row
  // by row, 4 bytes a pixel. Empty when the render before it had another
  // size, base colour or layout (or was not made), and after a render that
  // rastered nothing.
  std::span<const std::uint8_t> last_replaced_pixels() const;
  // Worker threads for the changed bands; 0 (the default): one per core,
  // and the calling thread alone for a few changed pixels.
  void set_threads(unsigned threads);
  // For tests and benchmarks only: false fills every glyph's outline (and
  // draws every colour glyph from its strike) each frame instead of
  // keeping its coverage mask (or device image), the reference the cached
  // ones are held to.
  void set_glyph_masks(bool on);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace scene
