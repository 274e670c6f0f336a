// The dispatch: each draw read from the encoding and handed to the
// painting it needs, layers always opened and closed.

#include "replay.hpp"

#include <algorithm>

#include "pixel.hpp"

namespace scene::replay {

// Inlined into the loop of `run`, its only caller, as it was while the
// class was local to one file: one call a draw and a part, most of them
// returning at once.
[[gnu::always_inline]] inline void Replayer::draw(std::size_t i) {
  // Painting draws only, and only those are read: layers always open and
  // close, to keep the stack.
  const DrawMark& mark = marks_[i];
  const bool paints = meets(mark.bounds, band_);
  if (!paints && mark.op != draw_tag::kOpBeginLayer && mark.op != draw_tag::kOpEndLayer) return;
  r_.seek(mark.from);
  const Draw& d = r_.next(i);
  if (clear_ && meets(mark.bounds, clear_->rect)) settle_clear(&d, &mark);
  switch (d.op()) {
    case draw_tag::kOpPaint:
      if (paints && d.path_ok && invertible(d.xf) && !r_.broken())
        paint(r_.path(), d.xf, d.style, d.brush, mark.own_coverage);
      break;
    case draw_tag::kOpGlyphRun:
      if (paints && d.run && invertible(d.xf)) draw_glyph_run(*d.run, d.xf, d.style, d.brush, mark);
      break;
    case draw_tag::kOpBlurRect:
      if (paints && invertible(d.xf) && !r_.broken()) blurred_rect(d.xf, d.rect, d.color, d.radius, d.sigma);
      break;
    case draw_tag::kOpBeginLayer:
      push(d.path_ok && invertible(d.xf), d.xf, d.style.rule, d.kind, d.mode, d.alpha, mark.own_coverage,
           !mark.whole_columns);
      break;
    case draw_tag::kOpEndLayer:
      if (stack_.size() > 1) pop();
      break;
    default: break;
  }
}

void Replayer::run(cairo_surface_t* canvas, const IRect& box, std::optional<IRect> band) {
  Layer base;
  base.surface = canvas;
  base.cr = cairo_create(canvas);
  cairo_set_tolerance(base.cr, kTolerance);
  base.box = box;
  band_ = band ? band->intersect(box) : box;
  base.reach = band_;
  if (band) {
    cairo_rectangle(base.cr, band_.x0, band_.y0, band_.w(), band_.h());
    cairo_clip(base.cr);
  }
  stack_.push_back(std::move(base));
  const std::size_t n = std::min(r_.draws(), marks_.size());
  for (std::size_t i = 0; i < n && !r_.broken(); ++i) draw(i);
  if (clear_) settle_clear(nullptr, nullptr);
  while (stack_.size() > 1) pop();
  cairo_destroy(stack_[0].cr);
  stack_.clear();
}

void Replayer::run_cleared(cairo_surface_t* canvas, const IRect& box, const IRect& band, const IRect& rect,
                           std::uint32_t pixel) {
  clear_ = Clear{rect.intersect(band.intersect(box)), pixel};
  run(canvas, box, band);
  clear_.reset();
}

bool Replayer::covers(const Draw& d, const IRect& rect) const {
  // On the canvas, drawn as `draw` draws it: a colour of full alpha over
  // pixels it covers wholly is the colour, whether filled directly or
  // through a coverage of 255 (source-over leaves nothing of the backdrop).
  if (stack_.size() != 1 || d.op() != draw_tag::kOpPaint || !d.path_ok || !invertible(d.xf) || r_.broken() ||
      d.style.stroke || d.brush.kind != draw_tag::kBrushColor || !(d.brush.color.a >= 1.0f))
    return false;
  const std::optional<IRect> filled = whole_pixel_rect(r_.path(), d.xf);
  return filled && filled->intersect(rect) == rect;
}

void Replayer::settle_clear(const Draw* d, const DrawMark* mark) {
  const Clear c = *clear_;
  clear_.reset();
  // The draw must also be one `draw` paints: its bounds within the band.
  if (d && mark && meets(mark->bounds, band_) && covers(*d, c.rect)) return;
  cairo_surface_t* canvas = stack_.front().surface;
  cairo_surface_flush(canvas);
  unsigned char* data = cairo_image_surface_get_data(canvas);
  const int stride = cairo_image_surface_get_stride(canvas);
  const IRect& box = stack_.front().box;
  px::fill(data + std::ptrdiff_t(c.rect.y0 - box.y0) * stride + std::ptrdiff_t(c.rect.x0 - box.x0) * 4,
           std::size_t(stride), c.rect.w(), c.rect.h(), c.pixel);
  cairo_surface_mark_dirty_rectangle(canvas, c.rect.x0 - box.x0, c.rect.y0 - box.y0, c.rect.w(), c.rect.h());
}

}  // namespace scene::replay
