// Painting glyph runs: outlines filled, kept coverage masks added up,
// colour glyphs resampled from their strikes or drawn from kept images.

#include <algorithm>
#include <limits>

#include "replay.hpp"
#include "sample.hpp"

namespace scene::replay {

// Inlined into `draw_glyph_run`, their only caller, as they were while the
// class was local to one file.
[[gnu::always_inline]] inline void Replayer::fill_glyph_outlines(const Affine& xf, const StrokeParams& style,
                                                                 const DecodedBrush& brush) {
  cairo_t* c = cr();
  cairo_save(c);
  // The collected fill data is already in device pixels, so it is appended under the identity.
  // Cairo keeps the current path in device space, so setting `xf` afterwards leaves the outline in
  // place and affects only the painting.
  cairo_identity_matrix(c);
  // cairo_save does not cover the path, so an earlier one would otherwise join this fill.
  cairo_new_path(c);
  const cairo_path_t path{CAIRO_STATUS_SUCCESS, glyph_paint_.fill.data(), static_cast<int>(glyph_paint_.fill.size())};
  cairo_append_path(c, &path);
  const cairo_matrix_t m = to_cairo(xf);
  cairo_set_matrix(c, &m);
  paint_current(c, xf, style.rule, brush);
  cairo_restore(c);
}

[[gnu::always_inline]] inline void Replayer::paint_glyph_masks(const Affine& xf, const StrokeParams& style,
                                                               const DecodedBrush& brush) {
  // Starts inside out, so that the first mask sets all four edges: one at x = 3 with width 5 gives
  // x0 = 3 and x1 = 8.
  IRect box{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
            std::numeric_limits<int>::min()};
  for (const glyphs::PlacedMask& m : glyph_paint_.masks) {
    box = {std::min(box.x0, m.x), std::min(box.y0, m.y), std::max(box.x1, m.x + m.w), std::max(box.y1, m.y + m.h)};
  }
  box = box.intersect(stack_.back().box).intersect(band_);
  if (box.empty()) return;
  // The slack takes what add_masks writes past the right edge in its 16-byte pieces. Rounding up
  // to a multiple of 4 (26 becomes 28) meets Cairo's A8 stride alignment and lets the buffer be
  // counted in 32-bit words.
  const int stride = (box.w() + glyphs::kMaskSlack + 3) / 4 * 4;
  // The buffer is reused between runs and must be zeroed, because add_masks adds to what is there,
  // saturating at 255.
  run_mask_.assign(static_cast<std::size_t>(stride / 4) * static_cast<std::size_t>(box.h()), 0u);
  glyphs::add_masks(glyph_paint_.masks, box.x0, box.y0, box.x1, box.y1,
                    reinterpret_cast<std::uint8_t*>(run_mask_.data()), stride);
  // The surface borrows run_mask_ without copying it, so the buffer must not be resized before the
  // surface is destroyed.
  cairo_surface_t* mask = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(run_mask_.data()),
                                                              CAIRO_FORMAT_A8, box.w(), box.h(), stride);
  cairo_t* c = cr();
  cairo_save(c);
  cairo_matrix_t m = to_cairo(xf);
  cairo_set_matrix(c, &m);
  const Coverage cover{mask, box};
  // The brush goes through the summed mask once, so overlapping glyphs do not composite it twice.
  paint_current(c, xf, style.rule, brush, &cover);
  cairo_restore(c);
  cairo_surface_destroy(mask);
}

// Collects the run's glyphs into separate lists by how each is drawn, then paints list by list.
// Glyphs of different kinds are therefore painted by kind, not in run order.
void Replayer::draw_glyph_run(const GlyphRunRecord& run, const Affine& xf, const StrokeParams& style,
                              const DecodedBrush& brush, const DrawMark& mark) {
  const std::optional<decode::RunGlyphs> g = decode::run_glyphs(e_.resources, run);
  if (!g) return;
  // collect appends to these lists, so leftovers would draw the previous run again.
  glyph_paint_.clear();
  fonts_.collect(run, g->glyphs, g->coords, xf, mark.glyph_masks, mark.glyph_images, glyph_paint_, shared_masks_,
                 kept_masks_);
  if (!glyph_paint_.outlines.empty()) paint(glyph_paint_.outlines, xf, style, brush, false);
  if (!glyph_paint_.fill.empty()) fill_glyph_outlines(xf, style, brush);
  if (!glyph_paint_.masks.empty()) paint_glyph_masks(xf, style, brush);
  cairo_t* c = cr();
  for (const auto& b : glyph_paint_.bitmaps) {
    // The strike resampled over the device pixels it covers, as images
    // are and as its cached picture is: transparent beyond its edges,
    // averaged where it shrinks.
    const Affine m = xf * b.matrix;
    // Resampling goes from device pixels back to strike pixels, so a matrix without an inverse
    // leaves nothing to sample.
    const auto inv = m.inverse();
    if (!invertible(m) || !inv) continue;
    const Rect r{0.0, 0.0, static_cast<double>(cairo_image_surface_get_width(b.image)),
                 static_cast<double>(cairo_image_surface_get_height(b.image))};
    // Clipping before resampling limits the work and the temporary surface to pixels this band can
    // show.
    const IRect box = round_out(m.transform_rect_bbox(r)).intersect(stack_.back().box).intersect(band_);
    if (box.empty()) continue;
    cairo_surface_t* sampled = sample::resample(b.image, box.x0, box.y0, box.w(), box.h(), *inv,
                                                {Extend::Pad, Extend::Pad, true, ImageQuality::High});
    if (!sampled) continue;
    cairo_save(c);
    cairo_identity_matrix(c);
    // The sampled surface's first pixel stands for (box.x0, box.y0), so under the identity it
    // lands pixel on pixel and is not filtered again.
    cairo_set_source_surface(c, sampled, box.x0, box.y0);
    cairo_rectangle(c, box.x0, box.y0, box.w(), box.h());
    cairo_fill(c);
    cairo_restore(c);
    cairo_surface_destroy(sampled);
  }
  for (const auto& im : glyph_paint_.images) {
    cairo_save(c);
    cairo_identity_matrix(c);
    // Kept images are already at device size and placed on whole pixels, so they too need the
    // identity matrix.
    cairo_set_source_surface(c, im.image, im.x, im.y);
    cairo_paint(c);
    cairo_restore(c);
  }
}

// Fills `into` with the masks that masked runs touching `rects` will need. A mask not prepared
// here is made when its run is drawn.
void prepare_glyph_masks(const Encoding& e, glyphs::FontCache& fonts, std::span<const DrawMark> marks,
                         std::span<const IRect> rects, glyphs::MaskCache& into) {
  decode::Reader r(e);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const DrawMark& mark = marks[i];
    if (mark.op != draw_tag::kOpGlyphRun || !mark.glyph_masks) continue;
    // A replay of a rectangle draws the column left of it too.
    const bool drawn = std::any_of(rects.begin(), rects.end(), [&](const IRect& rect) {
      return meets(mark.bounds, IRect{rect.x0 - 1, rect.y0, rect.x1, rect.y1});
    });
    if (!drawn) continue;
    // Jumps straight to this mark's draw, so the draws that were skipped are not decoded.
    r.seek(mark.from);
    const Draw& d = r.next(i);
    // A broken reader ends the whole pass, not just this mark; masks already made stay in the
    // cache.
    if (r.broken()) return;
    if (!d.run || !invertible(d.xf)) continue;
    if (const std::optional<decode::RunGlyphs> g = decode::run_glyphs(e.resources, *d.run))
      fonts.prepare_masks(*d.run, g->glyphs, g->coords, d.xf, into);
  }
}

}  // namespace scene::replay
