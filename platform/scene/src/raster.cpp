#include "scene/raster.hpp"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <pixman.h>

#include "base/paginas.hpp"
#include "base/workers.hpp"
#include "blur.hpp"
#include "cairo_path.hpp"
#include "decode.hpp"
#include "glyphs.hpp"
#include "gradient.hpp"
#include "measure.hpp"
#include "pixel.hpp"
#include "sample.hpp"
#include "shift.hpp"

namespace scene {

namespace {

using retained::DrawMark;
using retained::IRect;
using retained::meets;

using decode::DecodedBrush;
using decode::Draw;
using decode::invertible;
using decode::path_bbox;
using decode::path_bounds;
using decode::round_out;
using decode::StrokeParams;

// ---- images ---------------------------------------------------------------

struct ImageEntry {
  cairo_surface_t* surface = nullptr;  // null when the data is unusable
  bool used = true;
};

class ImageCache {
 public:
  ~ImageCache() {
    for (auto& [id, e] : map_) {
      if (e.surface) cairo_surface_destroy(e.surface);
    }
  }
  cairo_surface_t* get(const ImageData& im) {
    auto it = map_.find(im.data.id());
    if (it != map_.end()) {
      it->second.used = true;
      return it->second.surface;
    }
    return map_.emplace(im.data.id(), ImageEntry{convert(im), true}).first->second.surface;
  }
  void end_frame() {
    for (auto it = map_.begin(); it != map_.end();) {
      if (!it->second.used) {
        if (it->second.surface) cairo_surface_destroy(it->second.surface);
        it = map_.erase(it);
      } else {
        it->second.used = false;
        ++it;
      }
    }
  }

 private:
  static cairo_surface_t* convert(const ImageData& im) {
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
  std::map<std::uint64_t, ImageEntry> map_;
};

// ---- gradient ramps ----------------------------------------------------------

// Ramps keyed by what they are built from: stop offsets and colours, the
// colour space and the hue direction.
class RampCache {
 public:
  const grad::Ramp& get(std::span<const ColorStop> stops, ColorSpace cs, HueDirection hue) {
    key_.clear();
    key_.push_back(static_cast<float>(cs));
    key_.push_back(static_cast<float>(hue));
    for (const ColorStop& st : stops) {
      key_.insert(key_.end(), {st.offset, st.color.r, st.color.g, st.color.b, st.color.a});
    }
    auto it = map_.find(key_);
    if (it == map_.end()) it = map_.emplace(key_, Entry{grad::Ramp(stops, cs, hue), true}).first;
    it->second.used = true;
    return it->second.ramp;
  }
  void end_frame() {
    std::erase_if(map_, [](const auto& kv) { return !kv.second.used; });
    for (auto& [k, e] : map_) e.used = false;
  }

 private:
  struct Entry {
    grad::Ramp ramp;
    bool used;
  };
  std::vector<float> key_;
  std::map<std::vector<float>, Entry> map_;
};

struct Caches {
  glyphs::FontCache fonts;
  ImageCache images;
  RampCache ramps;
  // Off only for tests and benchmarks: glyphs are then filled from their
  // outlines (colour ones drawn from their strike) every frame, the
  // reference the cached pictures answer to.
  bool glyph_masks = true;
};

// ---- layers ---------------------------------------------------------------

struct Layer {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  IRect box;       // its surface's pixels
  IRect clip_box;  // those its clip can reach, within `box`
  BezPath clip;
  bool clip_whole = false;  // the clip is filled whole (the measuring pass's `own_coverage`)
  Affine clip_xf;
  FillRule clip_rule = FillRule::NonZero;
  LayerKind kind = LayerKind::Blend;
  BlendMode blend;
  float alpha = 1.0f;

  std::uint32_t* pixel_row(int y) {
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y - box.y0) * stride) - box.x0;
  }
};

void append_path(cairo_t* cr, const BezPath& path) { append_path(cr, std::span<const PathEl>(path.elements())); }

cairo_extend_t to_cairo(Extend e) {
  switch (e) {
    case Extend::Pad: return CAIRO_EXTEND_PAD;
    case Extend::Repeat: return CAIRO_EXTEND_REPEAT;
    case Extend::Reflect: return CAIRO_EXTEND_REFLECT;
  }
  return CAIRO_EXTEND_PAD;
}

// Damage is tracked per band of this many rows: a band whose draws (their
// digests, in order) are those of the last frame keeps its pixels. The
// retained raster draws a few whole bands at a time.
constexpr int kBandRows = 16;

// ---- replay ---------------------------------------------------------------

class Replayer {
 public:
  // `marks` are the measuring pass's, for this encoding: draws whose bounds
  // miss the canvas's box are decoded but not painted.
  Replayer(const Encoding& e, Caches& caches, std::span<const DrawMark> marks)
      : e_(e),
        fonts_(caches.fonts),
        images_(caches.images),
        ramps_(caches.ramps),
        r_(e),
        marks_(marks) {}

  ~Replayer() {
    while (stack_.size() > 1) pop();
  }

  // `canvas` holds the device pixels of `box`; only the pixels of `band`
  // (within it) are written: the rest of the canvas may belong to other
  // threads. Everything is drawn in the canvas's own coordinates and
  // merely clipped, so the band's pixels are those of a whole raster.
  void run(cairo_surface_t* canvas, const IRect& box, std::optional<IRect> band = std::nullopt) {
    Layer base;
    base.surface = canvas;
    base.cr = cairo_create(canvas);
    cairo_set_tolerance(base.cr, kTolerance);
    base.box = box;
    band_ = band ? band->intersect(box) : box;
    if (band) {
      cairo_rectangle(base.cr, band_.x0, band_.y0, band_.w(), band_.h());
      cairo_clip(base.cr);
    }
    stack_.push_back(std::move(base));
    const std::size_t n = std::min(r_.draws(), marks_.size());
    for (std::size_t i = 0; i < n && !r_.broken(); ++i) draw(i);
    while (stack_.size() > 1) pop();
    cairo_destroy(stack_[0].cr);
    stack_.clear();
  }

 private:
  void draw(std::size_t i) {
    // Painting draws only, and only those are read: layers always open and
    // close, to keep the stack.
    const DrawMark& mark = marks_[i];
    const bool paints = meets(mark.bounds, band_);
    if (!paints && mark.op != draw_tag::kOpBeginLayer && mark.op != draw_tag::kOpEndLayer) return;
    r_.seek(mark.from);
    const Draw& d = r_.next(i);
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
        push(d.path_ok && invertible(d.xf), d.xf, d.style.rule, d.kind, d.mode, d.alpha, mark.own_coverage);
        break;
      case draw_tag::kOpEndLayer:
        if (stack_.size() > 1) pop();
        break;
      default: break;
    }
  }

  cairo_t* cr() { return stack_.back().cr; }

  static void set_stroke(cairo_t* c, const StrokeParams& s) {
    cairo_set_line_width(c, s.width);
    cairo_set_line_join(c, s.join == Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                           : s.join == Join::Miter ? CAIRO_LINE_JOIN_MITER
                                                   : CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(c, s.cap == Cap::Butt ? CAIRO_LINE_CAP_BUTT
                          : s.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                 : CAIRO_LINE_CAP_ROUND);
    cairo_set_miter_limit(c, s.miter);
    // Cairo refuses negative or all-zero dashes (and would stay in error);
    // such a pattern strokes solid.
    bool usable = !s.dashes.empty();
    double sum = 0.0;
    for (double d : s.dashes) {
      if (!(d >= 0.0) || !std::isfinite(d)) usable = false;
      sum += d;
    }
    if (usable && sum > 0.0) {
      cairo_set_dash(c, s.dashes.data(), static_cast<int>(s.dashes.size()),
                     std::isfinite(s.dash_offset) ? s.dash_offset : 0.0);
    }
  }

  // Makes `surface` the source with its top-left pixel at device pixel (x,
  // y), locked to device space (no sampling but whole-pixel moves), then
  // sets the user space back to `xf` for the stroke or fill that follows
  // (the current path is already in device space).
  static void set_device_source(cairo_t* c, cairo_surface_t* surface, int x, int y, const Affine& xf,
                                cairo_extend_t extend) {
    cairo_identity_matrix(c);
    cairo_set_source_surface(c, surface, x, y);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(cairo_get_source(c), extend);
    const cairo_matrix_t m = to_cairo(xf);
    cairo_set_matrix(c, &m);
  }

  // An A8 coverage surface over the device pixels of `box`.
  struct Coverage {
    cairo_surface_t* mask = nullptr;
    IRect box;
  };

  // Fills the current path of `c` (user space = xf) with the brush, or
  // with `cover` paints the brush through that coverage instead (strokes
  // come only so, stroked into one).
  void paint_current(cairo_t* c, const Affine& xf, FillRule rule, const DecodedBrush& brush,
                     const Coverage* cover = nullptr) {
    cairo_set_fill_rule(c, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // A source is locked to the user space it was set in; the coverage
    // lies in device pixels.
    auto finish = [&]() {
      if (cover) {
        cairo_identity_matrix(c);
        cairo_mask_surface(c, cover->mask, cover->box.x0, cover->box.y0);
      } else {
        cairo_fill(c);
      }
    };
    // The device pixels the paint can reach.
    auto reach = [&]() {
      if (cover) return cover->box.intersect(band_);
      double x0, y0, x1, y1;
      cairo_fill_extents(c, &x0, &y0, &x1, &y1);
      return round_out(xf.transform_rect_bbox({x0, y0, x1, y1})).intersect(stack_.back().box).intersect(band_);
    };
    switch (brush.kind) {
      case draw_tag::kBrushColor: {
        const px::Premul p = px::premultiply(brush.color);
        if (p.a <= 0.0f) {
          cairo_new_path(c);
          return;
        }
        cairo_set_source_rgba(c, std::clamp(brush.color.r, 0.0f, 1.0f), std::clamp(brush.color.g, 0.0f, 1.0f),
                              std::clamp(brush.color.b, 0.0f, 1.0f), p.a);
        finish();
        return;
      }
      case draw_tag::kBrushLinear:
      case draw_tag::kBrushRadial:
      case draw_tag::kBrushSweep: {
        const IRect box = reach();
        const auto inv = (xf * brush.xf).inverse();
        if (box.empty() || brush.stops.empty() || !inv) {
          cairo_new_path(c);
          return;
        }
        cairo_surface_t* g = gradient_image(box, *inv, brush);
        set_device_source(c, g, box.x0, box.y0, xf, CAIRO_EXTEND_NONE);
        finish();
        cairo_surface_destroy(g);
        return;
      }
      case draw_tag::kBrushImage: {
        cairo_surface_t* img = brush.image ? images_.get(*brush.image) : nullptr;
        const auto inv = (xf * brush.xf).inverse();
        if (!img || !inv || !(brush.alpha > 0.0f)) {
          cairo_new_path(c);
          return;
        }
        // An image shifted by whole pixels is drawn as it is; any other is
        // resampled here over the pixels the paint can reach, each from its
        // own centre, never by Cairo, whose samples depend on the area it
        // composites (a band's rows would change them).
        cairo_surface_t* sampled = nullptr;
        if (sample::whole_pixel_shift(*inv) && brush.x_extend == brush.y_extend) {
          set_device_source(c, img, static_cast<int>(-inv->m[4]), static_cast<int>(-inv->m[5]), xf,
                            to_cairo(brush.x_extend));
        } else {
          const IRect box = reach();
          sampled = box.empty() ? nullptr
                                : sample::resample(img, box.x0, box.y0, box.w(), box.h(), *inv,
                                                   {brush.x_extend, brush.y_extend, false, brush.quality});
          if (!sampled) {
            cairo_new_path(c);
            return;
          }
          set_device_source(c, sampled, box.x0, box.y0, xf, CAIRO_EXTEND_NONE);
        }
        const double alpha = std::min(1.0f, brush.alpha);
        if (alpha >= 1.0) {
          finish();
        } else if (!cover) {
          cairo_clip(c);
          cairo_paint_with_alpha(c, alpha);
        } else {
          // The group's source again in the device space it was made in.
          cairo_pattern_t* pat = cairo_pattern_reference(cairo_get_source(c));
          cairo_push_group(c);
          cairo_identity_matrix(c);
          cairo_set_source(c, pat);
          finish();
          cairo_pop_group_to_source(c);
          cairo_paint_with_alpha(c, alpha);
          cairo_pattern_destroy(pat);
        }
        if (sampled) cairo_surface_destroy(sampled);
        return;
      }
      default:
        cairo_new_path(c);
        return;
    }
  }

  // With `own` (the measuring pass's `own_coverage`) the path is filled or
  // stroked whole into a coverage of its own bounds in the frame (not the
  // layer's, which end where the rectangle being drawn ends), the brush
  // painted through it: the same pixels whatever rectangle of the frame is
  // drawn and wherever a move put it. Cairo leaves out of a stroke what
  // lies beyond the area it composites, and what is left changes by that
  // (a curve beyond it becomes a line, with another join); below a row
  // inside a path whose edges cross above it, Cairo fills otherwise than
  // from the path's top (whole pixels wrong, whatever the rule), and a path
  // of several contours is filled within the box of what lies in the rows
  // drawn, which ends elsewhere from band to band.
  void paint(const BezPath& path, const Affine& xf, const StrokeParams& style, const DecodedBrush& brush, bool own) {
    if (style.stroke && !(style.width > 0.0 && std::isfinite(style.width))) return;
    if (style.stroke || own) {
      const IRect box = path_bounds(path, xf, style).intersect(stack_.front().box);
      if (!box.empty()) through_coverage(path, xf, style, brush, box);
      return;
    }
    cairo_t* c = cr();
    cairo_save(c);
    cairo_matrix_t m = to_cairo(xf);
    cairo_set_matrix(c, &m);
    cairo_new_path(c);
    append_path(c, path);
    paint_current(c, xf, style.rule, brush);
    cairo_restore(c);
  }

  // Fills or strokes `path` whole into a coverage over `box` (device
  // pixels), then paints the brush through it: the same pixels whatever
  // rectangle of the frame is being drawn.
  void through_coverage(const BezPath& path, const Affine& xf, const StrokeParams& style, const DecodedBrush& brush,
                        const IRect& box) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, box.w(), box.h());
    {
      cairo_t* mc = cairo_create(mask);
      cairo_set_tolerance(mc, kTolerance);
      const cairo_matrix_t m = to_cairo(Affine::translate(-box.x0, -box.y0) * xf);
      cairo_set_matrix(mc, &m);
      append_path(mc, path);
      if (style.stroke) {
        set_stroke(mc, style);
        cairo_stroke(mc);
      } else {
        cairo_set_fill_rule(mc, style.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(mc);
      }
      cairo_destroy(mc);
    }
    cairo_t* c = cr();
    cairo_save(c);
    const cairo_matrix_t m = to_cairo(xf);
    cairo_set_matrix(c, &m);
    const Coverage cover{mask, box};
    paint_current(c, xf, style.rule, brush, &cover);
    cairo_restore(c);
    cairo_surface_destroy(mask);
  }

  cairo_surface_t* gradient_image(const IRect& box, const Affine& inv, const DecodedBrush& brush) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.w(), box.h());
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const grad::Ramp& ramp = ramps_.get(brush.stops, brush.cs, brush.hue);
    for (int y = box.y0; y < box.y1; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y - box.y0) * stride);
      for (int x = box.x0; x < box.x1; ++x) {
        const Point p = inv * Point{x + 0.5, y + 0.5};
        const auto t = grad::parameter(brush.gradient, p);
        row[x - box.x0] = t ? ramp.at(grad::apply_extend(*t, brush.extend)) : 0u;
      }
    }
    cairo_surface_mark_dirty(s);
    return s;
  }

  void draw_glyph_run(const GlyphRunRecord& run, const Affine& xf, const StrokeParams& style,
                      const DecodedBrush& brush, const DrawMark& mark) {
    const auto& res = e_.resources;
    if (run.glyphs_end > res.glyphs.size() || run.glyphs_begin > run.glyphs_end ||
        run.coords_end > res.normalized_coords.size() || run.coords_begin > run.coords_end) {
      return;
    }
    const auto glyphs = std::span<const Glyph>(res.glyphs).subspan(run.glyphs_begin, run.glyphs_end - run.glyphs_begin);
    const auto coords = std::span<const std::int16_t>(res.normalized_coords)
                            .subspan(run.coords_begin, run.coords_end - run.coords_begin);
    glyph_paint_.clear();
    fonts_.collect(run, glyphs, coords, xf, mark.glyph_masks, mark.glyph_images, glyph_paint_);
    if (!glyph_paint_.outlines.empty()) paint(glyph_paint_.outlines, xf, style, brush, false);
    if (!glyph_paint_.fill.empty()) fill_glyph_outlines(xf, style, brush);
    if (!glyph_paint_.masks.empty()) paint_glyph_masks(xf, style, brush);
    cairo_t* c = cr();
    for (const auto& b : glyph_paint_.bitmaps) {
      // The strike resampled over the device pixels it covers, as images
      // are and as its cached picture is: transparent beyond its edges,
      // averaged where it shrinks.
      const Affine m = xf * b.matrix;
      const auto inv = m.inverse();
      if (!invertible(m) || !inv) continue;
      const Rect r{0.0, 0.0, static_cast<double>(cairo_image_surface_get_width(b.image)),
                   static_cast<double>(cairo_image_surface_get_height(b.image))};
      const IRect box = round_out(m.transform_rect_bbox(r)).intersect(stack_.back().box).intersect(band_);
      if (box.empty()) continue;
      cairo_surface_t* sampled = sample::resample(b.image, box.x0, box.y0, box.w(), box.h(), *inv,
                                                  {Extend::Pad, Extend::Pad, true, ImageQuality::High});
      if (!sampled) continue;
      cairo_save(c);
      cairo_identity_matrix(c);
      cairo_set_source_surface(c, sampled, box.x0, box.y0);
      cairo_rectangle(c, box.x0, box.y0, box.w(), box.h());
      cairo_fill(c);
      cairo_restore(c);
      cairo_surface_destroy(sampled);
    }
    for (const auto& im : glyph_paint_.images) {
      cairo_save(c);
      cairo_identity_matrix(c);
      cairo_set_source_surface(c, im.image, im.x, im.y);
      cairo_paint(c);
      cairo_restore(c);
    }
  }

  // A filled run's outline glyphs, in device pixels already, as one path
  // filled under the run's matrix, which its brush is set in; filled as its
  // masks are, whatever stroke the style might name.
  void fill_glyph_outlines(const Affine& xf, const StrokeParams& style, const DecodedBrush& brush) {
    cairo_t* c = cr();
    cairo_save(c);
    cairo_identity_matrix(c);
    cairo_new_path(c);
    const cairo_path_t path{CAIRO_STATUS_SUCCESS, glyph_paint_.fill.data(), static_cast<int>(glyph_paint_.fill.size())};
    cairo_append_path(c, &path);
    const cairo_matrix_t m = to_cairo(xf);
    cairo_set_matrix(c, &m);
    paint_current(c, xf, style.rule, brush);
    cairo_restore(c);
  }

  // The run's glyph masks added up (saturating) into one coverage over the
  // pixels this replay may write, then the brush painted through it once:
  // where glyphs of a translucent run overlap, they cover once, as in one
  // fill of all their outlines.
  void paint_glyph_masks(const Affine& xf, const StrokeParams& style, const DecodedBrush& brush) {
    IRect box{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
              std::numeric_limits<int>::min()};
    for (const glyphs::PlacedMask& m : glyph_paint_.masks) {
      box = {std::min(box.x0, m.x), std::min(box.y0, m.y), std::max(box.x1, m.x + m.w), std::max(box.y1, m.y + m.h)};
    }
    box = box.intersect(stack_.back().box).intersect(band_);
    if (box.empty()) return;
    const int stride = (box.w() + glyphs::kMaskSlack + 3) / 4 * 4;
    run_mask_.assign(static_cast<std::size_t>(stride / 4) * static_cast<std::size_t>(box.h()), 0u);
    glyphs::add_masks(glyph_paint_.masks, box.x0, box.y0, box.x1, box.y1,
                      reinterpret_cast<std::uint8_t*>(run_mask_.data()), stride);
    cairo_surface_t* mask = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(run_mask_.data()),
                                                                CAIRO_FORMAT_A8, box.w(), box.h(), stride);
    cairo_t* c = cr();
    cairo_save(c);
    cairo_matrix_t m = to_cairo(xf);
    cairo_set_matrix(c, &m);
    const Coverage cover{mask, box};
    paint_current(c, xf, style.rule, brush, &cover);
    cairo_restore(c);
    cairo_surface_destroy(mask);
  }

  void blurred_rect(const Affine& xf, const Rect& rect, const Color& color, double radius, double sigma) {
    if (!(std::isfinite(rect.x0) && std::isfinite(rect.y0) && std::isfinite(rect.x1) && std::isfinite(rect.y1))) return;
    if (!std::isfinite(radius)) radius = 0.0;
    if (!(sigma > 1e-3) || !std::isfinite(sigma)) {
      // No blur: the plain rounded rectangle.
      DecodedBrush b;
      b.kind = draw_tag::kBrushColor;
      b.color = color;
      paint(to_path(RoundedRect{rect, RoundedRectRadii::uniform(std::max(0.0, radius))}), xf, {}, b, false);
      return;
    }
    Layer& top = stack_.back();
    const double reach = 3.0 * sigma;
    const IRect box =
        round_out(xf.transform_rect_bbox(rect.abs().inflate(reach, reach))).intersect(top.box).intersect(band_);
    const auto inv = xf.inverse();
    if (box.empty() || !inv) return;
    const px::Premul c = px::premultiply(color);
    if (c.a <= 0.0f) return;
    // With an axis-aligned transform pixel rows and columns are rows and
    // columns of the rectangle: the grid tabulates each once.
    const bool aligned = inv->m[1] == 0.0 && inv->m[2] == 0.0;
    std::optional<blur::Grid> grid;
    if (aligned) {
      std::vector<double> xs;
      xs.reserve(static_cast<std::size_t>(box.w()));
      for (int x = box.x0; x < box.x1; ++x) xs.push_back(inv->m[0] * (x + 0.5) + inv->m[4]);
      // The local y of the first and the last row, as `set_row` gets them.
      const double first = inv->m[3] * (box.y0 + 0.5) + inv->m[5], last = inv->m[3] * (box.y1 - 1 + 0.5) + inv->m[5];
      grid.emplace(rect, radius, sigma, xs, std::min(first, last), std::max(first, last));
    }
    cairo_surface_flush(top.surface);
    for (int y = box.y0; y < box.y1; ++y) {
      std::uint32_t* row = top.pixel_row(y);
      if (grid) grid->set_row(inv->m[3] * (y + 0.5) + inv->m[5]);
      for (int x = box.x0; x < box.x1; ++x) {
        const auto k = static_cast<float>(grid ? grid->at(static_cast<std::size_t>(x - box.x0))
                                               : blur::coverage(rect, radius, sigma, *inv * Point{x + 0.5, y + 0.5}));
        if (k <= 0.0f) continue;
        const px::Premul d = px::load(row[x]);
        const float ia = 1.0f - c.a * k;
        row[x] = px::store({c.r * k + d.r * ia, c.g * k + d.g * ia, c.b * k + d.b * ia, c.a * k + d.a * ia});
      }
    }
    cairo_surface_mark_dirty(top.surface);
  }

  void push(bool clip_ok, const Affine& xf, FillRule rule, LayerKind kind, BlendMode mode, float alpha, bool whole) {
    const BezPath& path = r_.path();
    Layer l;
    l.clip = path;
    l.clip_xf = xf;
    l.clip_rule = rule;
    l.clip_whole = whole;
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
    // An empty clip still needs a surface to draw into; nothing of it lands.
    const int w = l.box.empty() ? 1 : l.box.w(), h = l.box.empty() ? 1 : l.box.h();
    l.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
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

  void pop() {
    Layer top = std::move(stack_.back());
    stack_.pop_back();
    Layer& parent = stack_.back();
    if (!top.box.empty()) composite(top, parent);
    cairo_destroy(top.cr);
    cairo_surface_destroy(top.surface);
  }

  void composite(Layer& top, Layer& parent) {
    const bool plain = top.kind == LayerKind::Blend && top.blend == BlendMode{};
    // A clip that Cairo fills otherwise from a row inside it is filled
    // whole, as such a fill is.
    const IRect at = top.clip_whole ? round_out(path_bbox(top.clip, top.clip_xf)).intersect(stack_.front().box)
                                  : top.clip_box;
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
    const IRect to = top.clip_box.intersect(band_);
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

  const Encoding& e_;
  glyphs::FontCache& fonts_;
  ImageCache& images_;
  RampCache& ramps_;
  decode::Reader r_;
  std::vector<Layer> stack_;
  glyphs::RunPaint glyph_paint_;
  std::vector<std::uint32_t> run_mask_;  // a run's glyph coverage, A8 rows
  std::span<const DrawMark> marks_;
  IRect band_;  // the rows (and columns) this replay may write
};

// Native (Cairo ARGB32, BGRA in memory here) pixels into the output layout,
// in one pass; `out` may be `native` itself.
void convert_pixels(const std::uint8_t* native, std::uint8_t* out, std::size_t pixels, PixelLayout layout) {
  px::from_native(native, out, pixels, layout == PixelLayout::RgbaPremultiplied || layout == PixelLayout::RgbaStraight,
                  layout == PixelLayout::RgbaStraight || layout == PixelLayout::BgraStraight);
}

static_assert(std::endian::native == std::endian::little, "Cairo ARGB32 is taken as BGRA bytes");



base::Result<void, SceneError> render_into(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                           const Color& base, std::span<std::uint8_t> out, PixelLayout layout,
                                           Caches& caches) {
  if (width == 0 || height == 0 || width > kMaxRasterSide || height > kMaxRasterSide) {
    return base::Err{SceneError::InvalidSize};
  }
  const std::size_t pixels = std::size_t{width} * height;
  if (out.size() < pixels * 4) return base::Err{SceneError::OutputTooSmall};
  px::fill(out.data(), std::size_t{width} * 4, int(width), int(height), px::store(px::premultiply(base)));
  if (!scene.is_empty()) {
    cairo_surface_t* canvas = cairo_image_surface_create_for_data(
        out.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4));
    if (cairo_surface_status(canvas) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(canvas);
      return base::Err{SceneError::Cairo};
    }
    {
      std::vector<DrawMark> marks;
      retained::measure(scene.encoding(), caches.fonts, caches.glyph_masks, int(width), int(height), marks);
      Replayer r(scene.encoding(), caches, marks);
      r.run(canvas, IRect{0, 0, static_cast<int>(width), static_cast<int>(height)});
    }
    cairo_surface_flush(canvas);
    cairo_surface_destroy(canvas);
  }
  caches.fonts.end_frame();
  caches.images.end_frame();
  caches.ramps.end_frame();
  convert_pixels(out.data(), out.data(), pixels, layout);
  return {};
}

}  // namespace

void move_pixels(std::span<std::uint8_t> pixels, std::uint32_t width, const PixelShift& shift) {
  const PixelRect& to = shift.to;
  if (to.x1 <= to.x0 || to.y1 <= to.y0) return;
  const std::size_t stride = std::size_t(width) * 4, bytes = std::size_t(to.x1 - to.x0) * 4;
  auto row = [&](std::uint32_t y) {
    std::memmove(pixels.data() + y * stride + std::size_t(to.x0) * 4,
                 pixels.data() + std::size_t(std::int64_t(y) - shift.dy) * stride +
                     std::size_t(std::int64_t(to.x0) - shift.dx) * 4,
                 bytes);
  };
  if (shift.dy > 0) {
    for (std::uint32_t y = to.y1; y-- > to.y0;) row(y);
  } else {
    for (std::uint32_t y = to.y0; y < to.y1; ++y) row(y);
  }
}

base::Result<void, SceneError> rasterize(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                         const Color& base, std::span<std::uint8_t> out, PixelLayout layout) {
  Caches caches;
  return render_into(scene, width, height, base, out, layout, caches);
}

namespace {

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
  px::fill(canvas + std::size_t(rect.y0) * stride + std::size_t(rect.x0) * 4, stride, rect.w(), rect.h(), clear);
  if (scene.is_empty()) return;
  const IRect area{std::max(0, rect.x0 - 1), rect.y0, rect.x1, rect.y1};
  std::vector<std::uint32_t> left;
  if (area.x0 < rect.x0)
    for (int y = rect.y0; y < rect.y1; ++y) left.push_back(row(y)[area.x0]);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(canvas, CAIRO_FORMAT_ARGB32, width, height, static_cast<int>(stride));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  {
    Replayer r(scene.encoding(), caches, marks);
    r.run(surface, IRect{0, 0, width, height}, area);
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
  // One set of caches per worker: the caches are not shared across threads.
  std::vector<std::unique_ptr<Caches>> workers;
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
  });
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
