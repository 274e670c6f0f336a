// The layer stack: a layer's surface opened over the rows a replay may
// write, and composited onto the one below through its clip.

#include <algorithm>
#include <cmath>
#include <optional>

#include "pixel.hpp"
#include "replay.hpp"

namespace scene::replay {

void Replayer::push(bool clip_ok, const Affine& xf, FillRule rule, LayerKind kind, BlendMode mode, float alpha,
                    bool whole, bool rect) {
  const BezPath& path = r_.path();
  Layer l;
  l.clip = path;
  l.clip_xf = xf;
  l.clip_rule = rule;
  l.clip_whole = whole;
  l.clip_rect = rect;
  l.kind = kind;
  l.blend = mode;
  l.alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
  // Only the rows this replay may write: a layer beyond them costs nothing.
  // Its surface holds every column of the layer below, whatever columns
  // this replay writes, so that every layer has the columns it has in a
  // frame drawn whole: Cairo cuts what it fills at the surface's edges,
  // and an edge cut at the left one starts again from a rounded point,
  // with another slope. The clip's own pixels are composited.
  if (clip_ok && !path.empty()) {
    const IRect& below = stack_.back().box;
    const IRect rows{below.x0, band_.y0, below.x1, band_.y1};
    l.clip_box = round_out(path_bbox(path, xf)).intersect(below).intersect(rows);
    if (!l.clip_box.empty()) l.box = {below.x0, l.clip_box.y0, below.x1, l.clip_box.y1};
  }
  l.reach = l.box;
  // An empty clip still needs a surface to draw into; nothing of it lands.
  const int w = l.box.empty() ? 1 : l.box.w(), h = l.box.empty() ? 1 : l.box.h();
  // Cleared only in the columns this replay may write and the clip can
  // reach: all that lands of a layer lands within them, and what is drawn
  // into a layer reads and writes its pixels one by one, so the columns
  // beside them, as the last rectangle drawn left them, reach no pixel that
  // lands.
  const std::size_t depth = stack_.size() - 1;
  if (layer_pixels_.size() <= depth) layer_pixels_.resize(depth + 1);
  Caches::LayerPixels& held = layer_pixels_[depth];
  const std::size_t size = std::size_t(w) * std::size_t(h);
  if (held.size < size) {
    // Zeroed once, so that no pixel Cairo reads is one nothing wrote.
    held.pixels = std::make_unique<std::uint32_t[]>(size);
    held.size = size;
  }
  std::uint32_t* pixels = held.pixels.get();
  const int c0 = l.box.empty() ? 0 : std::clamp(std::max(band_.x0, l.clip_box.x0) - l.box.x0, 0, w);
  const int c1 = l.box.empty() ? 1 : std::clamp(std::min(band_.x1, l.clip_box.x1) - l.box.x0, c0, w);
  px::fill(reinterpret_cast<std::uint8_t*>(pixels + c0), std::size_t(w) * 4, c1 - c0, h, 0u);
  l.surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, w, h,
                                                  w * 4);
  // Cairo draws the first paint onto a surface it knows to be clear as
  // a copy, not a blend, which rounds edges otherwise; which draw comes
  // first depends on the pixels being drawn, so no surface is taken as
  // clear.
  cairo_surface_mark_dirty(l.surface);
  cairo_surface_set_device_offset(l.surface, -l.box.x0, -l.box.y0);
  l.cr = cairo_create(l.surface);
  cairo_set_tolerance(l.cr, kTolerance);
  stack_.push_back(std::move(l));
}

void Replayer::pop() {
  Layer top = std::move(stack_.back());
  stack_.pop_back();
  Layer& parent = stack_.back();
  if (!top.box.empty()) composite(top, parent, band_, stack_.front().box);
  cairo_destroy(top.cr);
  cairo_surface_destroy(top.surface);
}

std::optional<IRect> whole_pixel_rect(const BezPath& path, const Affine& xf) {
  const std::optional<Rect> r = decode::outlined_rect(path, xf);
  // Whole pixels well within Cairo's fixed point, where every step of its
  // own transform lands on the same pixel edge.
  constexpr double kReach = 1 << 22;
  auto whole = [&](double v) { return std::abs(v) <= kReach && v == std::floor(v); };
  if (!r || !whole(r->x0) || !whole(r->y0) || !whole(r->x1) || !whole(r->y1)) return std::nullopt;
  return IRect{int(r->x0), int(r->y0), int(r->x1), int(r->y1)};
}

void composite(Layer& top, Layer& parent, const IRect& band, const IRect& frame) {
  const bool plain = top.kind == LayerKind::Blend && top.blend == BlendMode{};
  // A clip that Cairo fills otherwise from a row inside it is filled
  // whole, as such a fill is.
  // A rectangle's coverage is made over only the pixels this replay may
  // write: a strip of a pan redrawn beside a wide view would otherwise fill
  // and composite the view's whole width for a few columns.
  const IRect at = top.clip_whole  ? round_out(path_bbox(top.clip, top.clip_xf)).intersect(frame)
                   : top.clip_rect ? top.clip_box.intersect(band)
                                   : top.clip_box;
  if (at.empty()) return;
  if (plain && whole_pixel_rect(top.clip, top.clip_xf)) {
    // A clip of whole pixels covers each pixel of `at` wholly: its coverage
    // would be the layer's alpha throughout, which pixman multiplies the
    // layer's pixels by alike from a mask's bytes or from a constant (255
    // leaving them as they are), so the layer goes over its parent through
    // `at` alone, no coverage made.
    if (top.alpha <= 0.0f) return;
    if (top.alpha < 1.0f) {
      cairo_t* c = parent.cr;
      cairo_save(c);
      cairo_identity_matrix(c);
      cairo_new_path(c);
      cairo_rectangle(c, at.x0, at.y0, at.w(), at.h());
      cairo_clip(c);
      cairo_set_source_surface(c, top.surface, 0, 0);
      cairo_paint_with_alpha(c, top.alpha);
      cairo_restore(c);
      return;
    }
    // Opaque: source-over row by row, rounded as pixman rounds it, over
    // the pixels the parent's context may write.
    const IRect to = at.intersect(top.box).intersect(parent.reach);
    if (to.empty()) return;
    cairo_surface_flush(top.surface);
    cairo_surface_flush(parent.surface);
    for (int y = to.y0; y < to.y1; ++y)
      px::over(top.pixel_row(y) + to.x0, parent.pixel_row(y) + to.x0, std::size_t(to.w()));
    cairo_surface_mark_dirty(parent.surface);
    return;
  }
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, at.w(), at.h());
  cairo_surface_set_device_offset(mask, -at.x0, -at.y0);
  {
    cairo_t* mc = cairo_create(mask);
    cairo_set_tolerance(mc, kTolerance);
    cairo_matrix_t m = to_cairo(top.clip_xf);
    cairo_set_matrix(mc, &m);
    append_path(mc, top.clip);
    cairo_set_fill_rule(mc, top.clip_rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(mc, 0, 0, 0, plain ? top.alpha : 1.0);
    cairo_fill(mc);
    cairo_destroy(mc);
  }
  if (plain) {
    // Source-over with a clip: Cairo's own path (pixman's SIMD).
    cairo_t* c = parent.cr;
    cairo_save(c);
    cairo_identity_matrix(c);
    cairo_set_source_surface(c, top.surface, 0, 0);
    cairo_mask_surface(c, mask, 0, 0);
    cairo_restore(c);
    cairo_surface_destroy(mask);
    return;
  }
  cairo_surface_flush(top.surface);
  cairo_surface_flush(mask);
  cairo_surface_flush(parent.surface);
  const unsigned char* mdata = cairo_image_surface_get_data(mask);
  const int mstride = cairo_image_surface_get_stride(mask);
  // Only the pixels this replay may write: the columns beyond them are
  // another's in the frame, and in a layer nothing that lands.
  const IRect to = top.clip_box.intersect(band);
  for (int y = to.y0; y < to.y1; ++y) {
    const std::uint32_t* src = top.pixel_row(y);
    std::uint32_t* dst = parent.pixel_row(y);
    const unsigned char* mrow = mdata + static_cast<std::ptrdiff_t>(y - at.y0) * mstride - at.x0;
    for (int x = to.x0; x < to.x1; ++x) {
      if (mrow[x] == 0) continue;
      const float cov = mrow[x] / 255.0f;
      const px::Premul d = px::load(dst[x]);
      px::Premul r;
      if (top.kind == LayerKind::LuminanceMask) {
        const float k = px::luminance_alpha(px::load(src[x])) * top.alpha;
        r = {d.r * k, d.g * k, d.b * k, d.a * k};
      } else {
        px::Premul s = px::load(src[x]);
        s = {s.r * top.alpha, s.g * top.alpha, s.b * top.alpha, s.a * top.alpha};
        r = px::blend(s, d, top.blend);
      }
      // Outside the clip (and at its edges, in part) the backdrop stays.
      dst[x] = px::store({d.r + (r.r - d.r) * cov, d.g + (r.g - d.g) * cov, d.b + (r.b - d.b) * cov,
                          d.a + (r.a - d.a) * cov});
    }
  }
  cairo_surface_mark_dirty(parent.surface);
  cairo_surface_destroy(mask);
}

}  // namespace scene::replay
