// The retained raster: which bands changed, the move of a clipped region,
// the parts of rows the changed pixels are cut into, and the worker threads
// that draw them.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "base/paginas.hpp"
#include "base/workers.hpp"
#include "measure.hpp"
#include "pixel.hpp"
#include "replay.hpp"
#include "scene/raster.hpp"
#include "shift.hpp"

namespace scene {

namespace {

using replay::Caches;
using replay::convert_pixels;
using replay::Replayer;
using retained::DrawMark;
using retained::IRect;

// Damage is tracked per band of this many rows: a band whose draws (their
// digests, in order) are those of the last frame keeps its pixels. The
// retained raster draws a few whole bands at a time.
constexpr int kBandRows = 16;

// The last raster is valid for exactly this key.
struct RasterKey {
  std::uint64_t fingerprint = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Color base;
  PixelLayout layout = PixelLayout::RgbaPremultiplied;
  bool operator==(const RasterKey&) const = default;
};

// Clears `rect` of `canvas` (the whole frame, width × height) and replays
// the scene into it alone, draws outside it skipped. Only the pixels of
// `rect` are read or kept: the rest of the canvas may hold anything (the
// frame in another layout, pixels other threads are drawing).
//
// Cairo gives the first column of the area it draws the coverage of what
// lies left of it; a rectangle that does not start at the frame's left edge
// is therefore drawn with the column on its left, which is then given back
// its pixels (no other rectangle drawn at the same time holds it).
void render_rect(const Scene& scene, Caches& caches, std::span<const DrawMark> marks, std::uint8_t* canvas,
                 int width, int height, const IRect& rect, std::uint32_t clear) {
  const std::size_t stride = std::size_t(width) * 4;
  auto row = [&](int y) { return reinterpret_cast<std::uint32_t*>(canvas + std::size_t(y) * stride); };
  auto clear_rect = [&] {
    px::fill(canvas + std::size_t(rect.y0) * stride + std::size_t(rect.x0) * 4, stride, rect.w(), rect.h(), clear);
  };
  if (scene.is_empty()) return clear_rect();
  const IRect area{std::max(0, rect.x0 - 1), rect.y0, rect.x1, rect.y1};
  std::vector<std::uint32_t> left;
  if (area.x0 < rect.x0)
    for (int y = rect.y0; y < rect.y1; ++y) left.push_back(row(y)[area.x0]);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(canvas, CAIRO_FORMAT_ARGB32, width, height, static_cast<int>(stride));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return clear_rect();
  }
  {
    // Cleared as the draws reach it, if a background does not cover it.
    Replayer r(scene.encoding(), caches, marks);
    r.run_cleared(surface, IRect{0, 0, width, height}, area, rect, clear);
  }
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  for (std::size_t k = 0; k < left.size(); ++k) row(rect.y0 + int(k))[area.x0] = left[k];
}

// A rectangle within the frame, as the callers see it.
PixelRect pixel_rect(const IRect& r) {
  return {std::uint32_t(r.x0), std::uint32_t(r.y0), std::uint32_t(r.x1), std::uint32_t(r.y1)};
}

// The pixels of disjoint rectangles.
std::size_t pixel_area(std::span<const IRect> rects) {
  std::size_t area = 0;
  for (const IRect& r : rects) area += std::size_t(r.w()) * std::size_t(r.h());
  return area;
}

}  // namespace

struct Rasterizer::State {
  // One set of caches per worker: the caches are not shared across threads,
  // but for the frame's glyph masks, which one thread makes.
  std::vector<std::unique_ptr<Caches>> workers;
  glyphs::MaskCache masks;
  // The last frame in the output layout; the changed rectangles are drawn
  // in place in Cairo's layout and converted where they lie.
  base::PageBuffer pixels;
  // What the last render's changed rectangles held before it drew them:
  // the first `replaced_size` bytes. A render of the whole frame trades it
  // with `pixels` (a frame in the frame's layout) instead of copying the
  // frame out; otherwise it only grows.
  base::PageBuffer replaced;
  std::size_t replaced_size = 0;
  std::vector<std::uint64_t> bands;  // per band: the digest of its draws
  std::vector<DrawMark> marks;       // the last frame's draws
  std::optional<RasterKey> drawn;    // the pixels' frame (fingerprint unused)
  std::optional<RasterKey> last;
  bool cached = false;
  unsigned threads = 0;
  std::size_t cores = 0;  // the threads that fit the process, asked once (it reads files)
  bool glyph_masks = true;
  std::vector<RowRange> changed;  // rows of the last render that differ from the one before
  std::vector<PixelRect> changed_rects;
  std::optional<PixelShift> shift;
  base::WorkerPool pool;

  Caches& caches(std::size_t k) {
    while (workers.size() <= k) {
      workers.push_back(std::make_unique<Caches>());
      workers.back()->glyph_masks = glyph_masks;
    }
    return *workers[k];
  }
};

Rasterizer::Rasterizer() : state_(std::make_unique<State>()) {}
Rasterizer::~Rasterizer() = default;
Rasterizer::Rasterizer(Rasterizer&&) noexcept = default;
Rasterizer& Rasterizer::operator=(Rasterizer&&) noexcept = default;

void Rasterizer::set_threads(unsigned threads) { state_->threads = threads; }

void Rasterizer::set_glyph_masks(bool on) {
  state_->glyph_masks = on;
  for (auto& w : state_->workers) w->glyph_masks = on;
  // The last raster may hold the other kind of glyphs.
  state_->last.reset();
  state_->drawn.reset();
}

std::size_t Rasterizer::last_rows_rastered() const {
  std::size_t rows = 0;
  for (const RowRange& r : state_->changed) rows += r.y1 - r.y0;
  return rows;
}

base::Result<std::span<const std::uint8_t>, SceneError> Rasterizer::render(
    const Scene& scene, std::optional<std::uint64_t> fingerprint, std::uint32_t width, std::uint32_t height,
    const Color& base, PixelLayout layout, const BeforeDraw& before_draw) {
  State& s = *state_;
  std::optional<RasterKey> key;
  if (fingerprint) key = RasterKey{*fingerprint, width, height, base, layout};
  s.changed.clear();
  s.changed_rects.clear();
  s.replaced_size = 0;
  s.shift.reset();
  if (key && s.last == key) {
    s.cached = true;
    return std::span<const std::uint8_t>(s.pixels);
  }
  s.cached = false;
  s.last.reset();
  if (width == 0 || height == 0 || width > kMaxRasterSide || height > kMaxRasterSide) {
    return base::Err{SceneError::InvalidSize};
  }
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const std::size_t pixels = std::size_t{width} * height;

  // Which bands changed: all of them for a new frame shape or without a
  // fingerprint, otherwise those whose draws differ from the last frame's.
  std::vector<DrawMark> marks;
  bool broken = false;
  Caches& first = s.caches(0);
  broken = retained::measure(scene.encoding(), first.fonts, first.glyph_masks, w, h, marks);
  std::vector<std::uint64_t> bands = retained::band_digests(marks, h, kBandRows);
  const std::size_t nbands = bands.size();
  const RasterKey shape{0, width, height, base, layout};
  const bool whole = !key || broken || s.drawn != shape || s.bands.size() != nbands;
  std::vector<IRect> rects;
  std::size_t band_area = 0;
  for (std::size_t b = 0; b < nbands; ++b) {
    if (!whole && bands[b] == s.bands[b]) continue;
    const int y0 = int(b) * kBandRows, y1 = std::min(h, y0 + kBandRows);
    band_area += std::size_t(y1 - y0) * width;
    if (!rects.empty() && rects.back().y1 == y0) rects.back().y1 = y1;
    else rects.push_back({0, y0, w, y1});
  }
  // A clipped region whose content only moved by whole pixels keeps its
  // pixels, moved, when that leaves less to raster than the bands.
  std::optional<retained::ShiftPlan> plan;
  if (!whole && !rects.empty()) {
    plan = retained::plan_shift(s.marks, marks, w, h, kBandRows);
    if (plan && pixel_area(plan->redraw) >= band_area) plan.reset();
  }
  s.bands = std::move(bands);
  if (rects.empty()) {
    // A new fingerprint over the same picture: nothing to raster.
    s.marks = std::move(marks);
    s.last = key;
    return std::span<const std::uint8_t>(s.pixels);
  }
  if (plan) {
    s.shift = PixelShift{pixel_rect(plan->to), plan->dx, plan->dy};
    move_pixels({s.pixels.data(), s.pixels.size()}, width, *s.shift);
    rects = std::move(plan->redraw);
  }

  // The changed pixels in parts of a few rows, taken in turn by the
  // workers: a part's cost follows what it holds, so a fixed split would
  // leave workers idle beside one that drew the text. A few changed pixels
  // (the strips a scroll or pan brings into view) cost less than waking
  // the workers and replaying the draws once per part: unless the caller
  // chose the threads, they are drawn on this thread, a rectangle at a time.
  constexpr int kPartRows = 2 * kBandRows;
  constexpr std::size_t kSmallArea = 32 * 1024;
  const bool small = s.threads == 0 && pixel_area(rects) < kSmallArea;
  std::vector<IRect> parts;
  // Where each part's pixels go in `replaced`: the rectangles one after
  // another, rows of their own width.
  std::vector<std::size_t> replaced_at;
  std::size_t replaced_size = 0;
  for (const IRect& r : rects) {
    const std::size_t row_bytes = std::size_t(r.w()) * 4;
    for (int y = r.y0; y < r.y1; y = small ? r.y1 : y + kPartRows) {
      parts.push_back({r.x0, y, r.x1, small ? r.y1 : std::min(r.y1, y + kPartRows)});
      replaced_at.push_back(replaced_size + std::size_t(y - r.y0) * row_bytes);
    }
    replaced_size += row_bytes * std::size_t(r.h());
  }
  if (!small && !s.threads && !s.cores) s.cores = base::hardware_threads();
  const std::size_t n = small ? 1 : std::min(parts.size(), s.threads ? std::size_t{s.threads} : s.cores);

  // The pixels replaced are those of the last frame only where it had this
  // frame's shape.
  const bool keeps = s.drawn == shape && s.pixels.size() == pixels * 4;
  // Every pixel drawn again: the last frame itself is what was replaced.
  const bool trade = keeps && rects.size() == 1 && rects[0] == IRect{0, 0, w, h};
  if (trade) {
    s.replaced.resize(pixels * 4);
    std::swap(s.pixels, s.replaced);
  }
  s.pixels.resize(pixels * 4);
  if (keeps) {
    if (s.replaced.size() < replaced_size) s.replaced.resize(replaced_size);
    s.replaced_size = replaced_size;
  }
  s.drawn.reset();
  const auto clear = px::store(px::premultiply(base));
  for (std::size_t k = 0; k < n; ++k) s.caches(k);
  if (before_draw) before_draw(s.shift);
  // One thread makes the frame's glyph masks, before the others start or
  // as it draws alone.
  for (std::size_t k = 0; k < n; ++k) {
    s.workers[k]->shared_masks = n > 1 ? &s.masks : nullptr;
    s.workers[k]->kept_masks = n > 1 ? nullptr : &s.masks;
  }
  if (n > 1) replay::prepare_glyph_masks(scene.encoding(), first.fonts, marks, rects, s.masks);
  std::atomic<std::size_t> next{0};
  s.pool.run(n, [&](std::size_t k) {
    Caches& c = *s.workers[k];
    for (std::size_t p = next.fetch_add(1); p < parts.size(); p = next.fetch_add(1)) {
      const IRect& part = parts[p];
      const std::size_t row_bytes = std::size_t(part.w()) * 4;
      auto at = [&](int y) { return (std::size_t(y) * width + std::size_t(part.x0)) * 4; };
      if (keeps && !trade)
        for (int y = part.y0; y < part.y1; ++y)
          std::memcpy(s.replaced.data() + replaced_at[p] + std::size_t(y - part.y0) * row_bytes,
                      s.pixels.data() + at(y), row_bytes);
      render_rect(scene, c, marks, s.pixels.data(), w, h, part, clear);
      // Converted while the pixels are still in this core's cache.
      for (int y = part.y0; y < part.y1; ++y)
        convert_pixels(s.pixels.data() + at(y), s.pixels.data() + at(y), std::size_t(part.w()), layout);
    }
    c.fonts.end_frame();
    c.images.end_frame();
    c.ramps.end_frame();
    c.shadows.end_frame();
  });
  s.masks.end_frame();
  for (const IRect& r : rects) {
    s.changed_rects.push_back(pixel_rect(r));
    if (!s.changed.empty() && s.changed.back().y1 >= std::uint32_t(r.y0)) {
      s.changed.back().y1 = std::max(s.changed.back().y1, std::uint32_t(r.y1));
    } else {
      s.changed.push_back({std::uint32_t(r.y0), std::uint32_t(r.y1)});
    }
  }
  s.marks = std::move(marks);
  s.drawn = shape;
  s.last = key;
  return std::span<const std::uint8_t>(s.pixels);
}

std::span<const RowRange> Rasterizer::last_changed_rows() const { return state_->changed; }

bool Rasterizer::last_was_cached() const { return state_->cached; }

std::span<const PixelRect> Rasterizer::last_changed_rects() const { return state_->changed_rects; }

std::optional<PixelShift> Rasterizer::last_shift() const { return state_->shift; }

std::span<const std::uint8_t> Rasterizer::last_replaced_pixels() const {
  return {state_->replaced.data(), state_->replaced_size};
}

}  // namespace scene
