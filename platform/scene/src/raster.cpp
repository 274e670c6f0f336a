#include "scene/raster.hpp"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "blur.hpp"
#include "glyphs.hpp"
#include "gradient.hpp"
#include "pixel.hpp"

namespace scene {

namespace {

// Curves are flattened to within this many pixels; Cairo's default of 0.1
// loses visible area on small circles.
constexpr double kTolerance = 0.025;

// ---- decoding -------------------------------------------------------------

float f32(std::uint32_t w) { return std::bit_cast<float>(w); }

// Reads one draw object's words; running past the end marks the stream
// broken and the replay stops there.
struct WordReader {
  const std::vector<std::uint32_t>& words;
  std::size_t pos = 0;
  bool broken = false;
  std::uint32_t u() {
    if (pos >= words.size()) {
      broken = true;
      return 0;
    }
    return words[pos++];
  }
  float f() { return f32(u()); }
  Point point() {
    const float x = f();
    const float y = f();
    return {x, y};
  }
  Affine affine() {
    Affine a;
    for (double& v : a.m) v = f();
    return a;
  }
};

bool finite(const Affine& a) {
  return std::all_of(a.m.begin(), a.m.end(), [](double v) { return std::isfinite(v); });
}

bool invertible(const Affine& a) {
  const double d = a.determinant();
  return finite(a) && d != 0.0 && std::isfinite(d);
}

cairo_matrix_t to_cairo(const Affine& a) {
  return {a.m[0], a.m[1], a.m[2], a.m[3], a.m[4], a.m[5]};
}

struct StrokeParams {
  bool stroke = false;
  FillRule rule = FillRule::NonZero;
  double width = 0.0;
  Join join = Join::Round;
  Cap cap = Cap::Round;
  double miter = 4.0;
  double dash_offset = 0.0;
  std::vector<double> dashes;
};

StrokeParams decode_style(const Style& s, WordReader& dd) {
  StrokeParams p;
  p.rule = (s.flags & style_flag::kEvenOdd) ? FillRule::EvenOdd : FillRule::NonZero;
  if (!(s.flags & style_flag::kStroke)) return p;
  p.stroke = true;
  p.width = f32(s.line_width);
  p.join = static_cast<Join>((s.flags >> style_flag::kJoinShift) & 3u);
  p.cap = static_cast<Cap>((s.flags >> style_flag::kStartCapShift) & 3u);
  p.miter = dd.f();
  p.dash_offset = dd.f();
  const std::uint32_t n = dd.u();
  if (n > dd.words.size()) {
    dd.broken = true;
    return p;
  }
  p.dashes.resize(n);
  for (double& d : p.dashes) d = dd.f();
  return p;
}

struct DecodedBrush {
  std::uint32_t kind = draw_tag::kBrushNone;
  Color color;
  GradientKind gradient;
  Extend extend = Extend::Pad;
  ColorSpace cs = ColorSpace::Srgb;
  HueDirection hue = HueDirection::Shorter;
  std::span<const ColorStop> stops;
  const ImageData* image = nullptr;
  ImageQuality quality = ImageQuality::Medium;
  Extend x_extend = Extend::Pad;
  Extend y_extend = Extend::Pad;
  float alpha = 1.0f;
  Affine xf;
};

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
};

// ---- layers ---------------------------------------------------------------

struct IRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int w() const { return x1 - x0; }
  int h() const { return y1 - y0; }
  IRect intersect(const IRect& o) const {
    IRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    if (r.empty()) return {};
    return r;
  }
};

IRect round_out(const Rect& r) {
  auto lo = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1e8, 1e8)); };
  auto hi = [](double v) { return static_cast<int>(std::clamp(std::ceil(v), -1e8, 1e8)); };
  if (!(std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1))) return {};
  return {lo(r.x0), lo(r.y0), hi(r.x1), hi(r.y1)};
}

struct Layer {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  IRect box;
  BezPath clip;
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

void append_path(cairo_t* cr, const BezPath& path) {
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case PathVerb::MoveTo: cairo_move_to(cr, el.p[0].x, el.p[0].y); break;
      case PathVerb::LineTo: cairo_line_to(cr, el.p[0].x, el.p[0].y); break;
      case PathVerb::QuadTo: {
        double x0 = el.p[0].x, y0 = el.p[0].y;
        if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
        const Point c = el.p[0], p = el.p[1];
        cairo_curve_to(cr, x0 + 2.0 / 3.0 * (c.x - x0), y0 + 2.0 / 3.0 * (c.y - y0),
                       p.x + 2.0 / 3.0 * (c.x - p.x), p.y + 2.0 / 3.0 * (c.y - p.y), p.x, p.y);
        break;
      }
      case PathVerb::CurveTo:
        cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
        break;
      case PathVerb::ClosePath: cairo_close_path(cr); break;
    }
  }
}

// Device bounding box of the path's points under the transform.
Rect path_bbox(const BezPath& path, const Affine& xf) {
  bool any = false;
  Rect r;
  for (const PathEl& el : path.elements()) {
    const int n = el.verb == PathVerb::ClosePath ? 0 : el.verb == PathVerb::QuadTo ? 2 : el.verb == PathVerb::CurveTo ? 3 : 1;
    for (int i = 0; i < n; ++i) {
      const Point p = xf * el.p[static_cast<std::size_t>(i)];
      if (!any) r = {p.x, p.y, p.x, p.y};
      r = r.union_with({p.x, p.y, p.x, p.y});
      any = true;
    }
  }
  return r;
}

cairo_extend_t to_cairo(Extend e) {
  switch (e) {
    case Extend::Pad: return CAIRO_EXTEND_PAD;
    case Extend::Repeat: return CAIRO_EXTEND_REPEAT;
    case Extend::Reflect: return CAIRO_EXTEND_REFLECT;
  }
  return CAIRO_EXTEND_PAD;
}

cairo_filter_t to_cairo(ImageQuality q) {
  switch (q) {
    case ImageQuality::Low: return CAIRO_FILTER_NEAREST;
    case ImageQuality::Medium: return CAIRO_FILTER_BILINEAR;
    case ImageQuality::High: return CAIRO_FILTER_GOOD;
  }
  return CAIRO_FILTER_BILINEAR;
}

// ---- replay ---------------------------------------------------------------

class Replayer {
 public:
  Replayer(const Encoding& e, Caches& caches)
      : e_(e), fonts_(caches.fonts), images_(caches.images), ramps_(caches.ramps), dd_{e.draw_data} {}

  ~Replayer() {
    while (stack_.size() > 1) pop();
  }

  void run(cairo_surface_t* canvas, int width, int height) {
    Layer base;
    base.surface = canvas;
    base.cr = cairo_create(canvas);
    cairo_set_tolerance(base.cr, kTolerance);
    base.box = {0, 0, width, height};
    stack_.push_back(std::move(base));
    const std::size_t n = e_.draw_tags.size();
    if (e_.transforms.size() >= n && e_.styles.size() >= n) {
      for (std::size_t i = 0; i < n && !dd_.broken; ++i) draw(i);
    }
    while (stack_.size() > 1) pop();
    cairo_destroy(stack_[0].cr);
    stack_.clear();
  }

 private:
  bool read_path() {
    path_.clear();
    bool ok = true;
    auto pt = [&]() {
      if (data_pos_ + 2 > e_.path_data.size()) {
        ok = false;
        return Point{};
      }
      const Point p{f32(e_.path_data[data_pos_]), f32(e_.path_data[data_pos_ + 1])};
      data_pos_ += 2;
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) ok = false;
      return p;
    };
    while (tag_pos_ < e_.path_tags.size()) {
      const std::uint8_t t = e_.path_tags[tag_pos_++];
      switch (t) {
        case path_tag::kPathEnd: return ok;
        case path_tag::kMoveTo: path_.move_to(pt()); break;
        case path_tag::kLineTo: path_.line_to(pt()); break;
        case path_tag::kQuadTo: {
          const Point c = pt();
          path_.quad_to(c, pt());
          break;
        }
        case path_tag::kCurveTo: {
          const Point c1 = pt();
          const Point c2 = pt();
          path_.curve_to(c1, c2, pt());
          break;
        }
        case path_tag::kClose: path_.close_path(); break;
        default: ok = false; break;
      }
    }
    return false;
  }

  const Patch* next_patch() {
    if (patch_pos_ >= e_.resources.patches.size()) {
      dd_.broken = true;
      return nullptr;
    }
    return &e_.resources.patches[patch_pos_++];
  }

  DecodedBrush read_brush(std::uint32_t kind) {
    DecodedBrush b;
    b.kind = kind;
    switch (kind) {
      case draw_tag::kBrushColor:
        b.color = {dd_.f(), dd_.f(), dd_.f(), dd_.f()};
        break;
      case draw_tag::kBrushLinear:
      case draw_tag::kBrushRadial:
      case draw_tag::kBrushSweep: {
        const Patch* p = next_patch();
        const auto* ramp = p ? std::get_if<RampPatch>(p) : nullptr;
        b.extend = static_cast<Extend>(dd_.u() % 3);
        b.cs = static_cast<ColorSpace>(std::min<std::uint32_t>(dd_.u(), 7));
        b.hue = static_cast<HueDirection>(dd_.u() % 4);
        if (kind == draw_tag::kBrushLinear) {
          const Point p0 = dd_.point();
          b.gradient = LinearGradient{p0, dd_.point()};
        } else if (kind == draw_tag::kBrushRadial) {
          RadialGradient r;
          r.start_center = dd_.point();
          r.start_radius = dd_.f();
          r.end_center = dd_.point();
          r.end_radius = dd_.f();
          b.gradient = r;
        } else {
          SweepGradient s;
          s.center = dd_.point();
          s.start_angle = dd_.f();
          s.end_angle = dd_.f();
          b.gradient = s;
        }
        b.xf = dd_.affine();
        if (!ramp || ramp->stops_end > e_.resources.color_stops.size() || ramp->stops_begin > ramp->stops_end) {
          dd_.broken = true;
          break;
        }
        b.stops = std::span<const ColorStop>(e_.resources.color_stops)
                      .subspan(ramp->stops_begin, ramp->stops_end - ramp->stops_begin);
        break;
      }
      case draw_tag::kBrushImage: {
        const Patch* p = next_patch();
        const auto* ip = p ? std::get_if<ImagePatch>(p) : nullptr;
        if (!ip) {
          dd_.broken = true;
          break;
        }
        b.image = &ip->image;
        b.quality = static_cast<ImageQuality>(dd_.u() % 3);
        b.x_extend = static_cast<Extend>(dd_.u() % 3);
        b.y_extend = static_cast<Extend>(dd_.u() % 3);
        b.alpha = dd_.f();
        b.xf = dd_.affine();
        break;
      }
      default: break;
    }
    return b;
  }

  void draw(std::size_t i) {
    const std::uint32_t tag = e_.draw_tags[i];
    const bool path_ok = read_path();
    const Affine xf = to_affine(e_.transforms[i]);
    StrokeParams style = decode_style(e_.styles[i], dd_);
    switch (draw_tag::op_of(tag)) {
      case draw_tag::kOpPaint: {
        const DecodedBrush brush = read_brush(draw_tag::brush_of(tag));
        if (path_ok && invertible(xf) && !dd_.broken) paint(path_, xf, style, brush);
        break;
      }
      case draw_tag::kOpGlyphRun: {
        const DecodedBrush brush = read_brush(draw_tag::brush_of(tag));
        const Patch* p = next_patch();
        const auto* gp = p ? std::get_if<GlyphRunPatch>(p) : nullptr;
        if (!gp || gp->run_index >= e_.resources.glyph_runs.size()) {
          dd_.broken = true;
          break;
        }
        if (invertible(xf)) draw_glyph_run(e_.resources.glyph_runs[gp->run_index], xf, style, brush);
        break;
      }
      case draw_tag::kOpBlurRect: {
        const Color c{dd_.f(), dd_.f(), dd_.f(), dd_.f()};
        Rect r;
        r.x0 = dd_.f();
        r.y0 = dd_.f();
        r.x1 = dd_.f();
        r.y1 = dd_.f();
        const double radius = dd_.f();
        const double sigma = dd_.f();
        if (invertible(xf) && !dd_.broken) blurred_rect(xf, r, c, radius, sigma);
        break;
      }
      case draw_tag::kOpBeginLayer: {
        const auto kind = static_cast<LayerKind>(dd_.u() & 1u);
        BlendMode mode{static_cast<Mix>(std::min<std::uint32_t>(dd_.u(), 15)),
                       static_cast<Compose>(std::min<std::uint32_t>(dd_.u(), 13))};
        const float alpha = dd_.f();
        push(path_ok && invertible(xf), xf, style.rule, kind, mode, alpha);
        break;
      }
      case draw_tag::kOpEndLayer:
        if (stack_.size() > 1) pop();
        break;
      default:
        dd_.broken = true;
        break;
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
    cairo_set_miter_limit(c, std::isfinite(s.miter) && s.miter >= 1.0 ? s.miter : 1.0);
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

  // Paints the current path of `c` (user space = xf) with the brush.
  void paint_current(cairo_t* c, const Affine& xf, const StrokeParams& style, const DecodedBrush& brush) {
    const bool stroke = style.stroke;
    if (stroke) set_stroke(c, style);
    cairo_set_fill_rule(c, style.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    auto finish = [&]() {
      if (stroke) cairo_stroke(c);
      else cairo_fill(c);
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
        double x0, y0, x1, y1;
        if (stroke) cairo_stroke_extents(c, &x0, &y0, &x1, &y1);
        else cairo_fill_extents(c, &x0, &y0, &x1, &y1);
        const IRect box = round_out(xf.transform_rect_bbox({x0, y0, x1, y1})).intersect(stack_.back().box);
        const auto inv = (xf * brush.xf).inverse();
        if (box.empty() || brush.stops.empty() || !inv) {
          cairo_new_path(c);
          return;
        }
        cairo_surface_t* g = gradient_image(box, *inv, brush);
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(g);
        cairo_matrix_t m = to_cairo(Affine::translate(-box.x0, -box.y0) * xf);
        cairo_pattern_set_matrix(pat, &m);
        cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
        cairo_set_source(c, pat);
        finish();
        cairo_pattern_destroy(pat);
        cairo_surface_destroy(g);
        return;
      }
      case draw_tag::kBrushImage: {
        cairo_surface_t* img = brush.image ? images_.get(*brush.image) : nullptr;
        const auto inv = brush.xf.inverse();
        if (!img || !inv || !(brush.alpha > 0.0f)) {
          cairo_new_path(c);
          return;
        }
        cairo_pattern_t* pat = nullptr;
        cairo_surface_t* sampled = nullptr;
        if (brush.x_extend == brush.y_extend) {
          pat = cairo_pattern_create_for_surface(img);
          cairo_matrix_t m = to_cairo(*inv);
          cairo_pattern_set_matrix(pat, &m);
          cairo_pattern_set_extend(pat, to_cairo(brush.x_extend));
          cairo_pattern_set_filter(pat, to_cairo(brush.quality));
        } else {
          // Cairo has one extend for both axes; other pairs are sampled here
          // into a device-space image, as gradients are.
          double x0, y0, x1, y1;
          if (stroke) cairo_stroke_extents(c, &x0, &y0, &x1, &y1);
          else cairo_fill_extents(c, &x0, &y0, &x1, &y1);
          const IRect box = round_out(xf.transform_rect_bbox({x0, y0, x1, y1})).intersect(stack_.back().box);
          const auto dev_inv = (xf * brush.xf).inverse();
          if (box.empty() || !dev_inv) {
            cairo_new_path(c);
            return;
          }
          sampled = sample_image(box, *dev_inv, img, brush);
          pat = cairo_pattern_create_for_surface(sampled);
          cairo_matrix_t m = to_cairo(Affine::translate(-box.x0, -box.y0) * xf);
          cairo_pattern_set_matrix(pat, &m);
          cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
        }
        const double alpha = std::min(1.0f, brush.alpha);
        if (alpha >= 1.0) {
          cairo_set_source(c, pat);
          finish();
        } else if (!stroke) {
          cairo_clip(c);
          cairo_set_source(c, pat);
          cairo_paint_with_alpha(c, alpha);
        } else {
          cairo_push_group(c);
          cairo_set_source(c, pat);
          cairo_stroke(c);
          cairo_pop_group_to_source(c);
          cairo_paint_with_alpha(c, alpha);
        }
        cairo_pattern_destroy(pat);
        if (sampled) cairo_surface_destroy(sampled);
        return;
      }
      default:
        cairo_new_path(c);
        return;
    }
  }

  void paint(const BezPath& path, const Affine& xf, const StrokeParams& style, const DecodedBrush& brush) {
    if (style.stroke && !(style.width > 0.0 && std::isfinite(style.width))) return;
    cairo_t* c = cr();
    cairo_save(c);
    cairo_matrix_t m = to_cairo(xf);
    cairo_set_matrix(c, &m);
    cairo_new_path(c);
    append_path(c, path);
    paint_current(c, xf, style, brush);
    cairo_restore(c);
  }

  // The image brush resampled into device pixels over `box`, each axis with
  // its own extend mode; nearest for low quality, bilinear otherwise.
  static cairo_surface_t* sample_image(const IRect& box, const Affine& inv, cairo_surface_t* img,
                                       const DecodedBrush& brush) {
    cairo_surface_flush(img);
    const int iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
    const unsigned char* idata = cairo_image_surface_get_data(img);
    const int istride = cairo_image_surface_get_stride(img);
    auto wrap = [](long i, long n, Extend e) -> long {
      switch (e) {
        case Extend::Pad: return std::clamp(i, 0L, n - 1);
        case Extend::Repeat: return ((i % n) + n) % n;
        case Extend::Reflect: {
          const long m = ((i % (2 * n)) + 2 * n) % (2 * n);
          return m < n ? m : 2 * n - 1 - m;
        }
      }
      return 0;
    };
    auto texel = [&](long x, long y) {
      const long tx = wrap(x, iw, brush.x_extend), ty = wrap(y, ih, brush.y_extend);
      return px::load(reinterpret_cast<const std::uint32_t*>(idata + ty * istride)[tx]);
    };
    auto coord = [](double v) { return static_cast<long>(std::clamp(std::floor(v), -1e9, 1e9)); };
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.w(), box.h());
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = box.y0; y < box.y1; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y - box.y0) * stride);
      for (int x = box.x0; x < box.x1; ++x) {
        const Point q = inv * Point{x + 0.5, y + 0.5};
        if (brush.quality == ImageQuality::Low) {
          row[x - box.x0] = px::store(texel(coord(q.x), coord(q.y)));
          continue;
        }
        const double fx = q.x - 0.5, fy = q.y - 0.5;
        const long x0 = coord(fx), y0 = coord(fy);
        const auto u = static_cast<float>(fx - static_cast<double>(x0));
        const auto v = static_cast<float>(fy - static_cast<double>(y0));
        const px::Premul a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
        auto mix = [&](float pa, float pb, float pc, float pd) {
          return (pa * (1 - u) + pb * u) * (1 - v) + (pc * (1 - u) + pd * u) * v;
        };
        row[x - box.x0] = px::store({mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b),
                                     mix(a.a, b.a, c.a, d.a)});
      }
    }
    cairo_surface_mark_dirty(s);
    return s;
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
                      const DecodedBrush& brush) {
    const auto& res = e_.resources;
    if (run.glyphs_end > res.glyphs.size() || run.glyphs_begin > run.glyphs_end ||
        run.coords_end > res.normalized_coords.size() || run.coords_begin > run.coords_end) {
      return;
    }
    const auto glyphs = std::span<const Glyph>(res.glyphs).subspan(run.glyphs_begin, run.glyphs_end - run.glyphs_begin);
    const auto coords = std::span<const std::int16_t>(res.normalized_coords)
                            .subspan(run.coords_begin, run.coords_end - run.coords_begin);
    glyph_path_.clear();
    bitmaps_.clear();
    fonts_.collect(run, glyphs, coords, glyph_path_, bitmaps_);
    if (!glyph_path_.empty()) paint(glyph_path_, xf, style, brush);
    cairo_t* c = cr();
    for (const auto& b : bitmaps_) {
      const Affine m = xf * b.matrix;
      if (!invertible(m)) continue;
      cairo_save(c);
      cairo_matrix_t cm = to_cairo(m);
      cairo_set_matrix(c, &cm);
      cairo_set_source_surface(c, b.image, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
      cairo_rectangle(c, 0, 0, cairo_image_surface_get_width(b.image), cairo_image_surface_get_height(b.image));
      cairo_fill(c);
      cairo_restore(c);
    }
  }

  void blurred_rect(const Affine& xf, const Rect& rect, const Color& color, double radius, double sigma) {
    if (!(std::isfinite(rect.x0) && std::isfinite(rect.y0) && std::isfinite(rect.x1) && std::isfinite(rect.y1))) return;
    if (!std::isfinite(radius)) radius = 0.0;
    if (!(sigma > 1e-3) || !std::isfinite(sigma)) {
      // No blur: the plain rounded rectangle.
      DecodedBrush b;
      b.kind = draw_tag::kBrushColor;
      b.color = color;
      paint(to_path(RoundedRect{rect, RoundedRectRadii::uniform(std::max(0.0, radius))}), xf, {}, b);
      return;
    }
    Layer& top = stack_.back();
    const double reach = 3.0 * sigma;
    const IRect box = round_out(xf.transform_rect_bbox(rect.abs().inflate(reach, reach))).intersect(top.box);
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
      grid.emplace(rect, radius, sigma, xs);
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

  void push(bool clip_ok, const Affine& xf, FillRule rule, LayerKind kind, BlendMode mode, float alpha) {
    Layer l;
    l.clip = path_;
    l.clip_xf = xf;
    l.clip_rule = rule;
    l.kind = kind;
    l.blend = mode;
    l.alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
    if (clip_ok && !path_.empty()) l.box = round_out(path_bbox(path_, xf)).intersect(stack_.back().box);
    // An empty clip still needs a surface to draw into; nothing of it lands.
    const int w = l.box.empty() ? 1 : l.box.w(), h = l.box.empty() ? 1 : l.box.h();
    l.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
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
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, top.box.w(), top.box.h());
    cairo_surface_set_device_offset(mask, -top.box.x0, -top.box.y0);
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
    for (int y = top.box.y0; y < top.box.y1; ++y) {
      const std::uint32_t* src = top.pixel_row(y);
      std::uint32_t* dst = parent.pixel_row(y);
      const unsigned char* mrow = mdata + static_cast<std::ptrdiff_t>(y - top.box.y0) * mstride - top.box.x0;
      for (int x = top.box.x0; x < top.box.x1; ++x) {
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
  WordReader dd_;
  std::size_t tag_pos_ = 0;
  std::size_t data_pos_ = 0;
  std::size_t patch_pos_ = 0;
  std::vector<Layer> stack_;
  BezPath path_;
  BezPath glyph_path_;
  std::vector<glyphs::BitmapGlyph> bitmaps_;
};

void convert_output(std::span<std::uint8_t> out, std::size_t pixels, PixelLayout layout) {
  auto* p = reinterpret_cast<std::uint32_t*>(out.data());
  const bool rgba = layout == PixelLayout::RgbaPremultiplied || layout == PixelLayout::RgbaStraight;
  const bool straight = layout == PixelLayout::RgbaStraight || layout == PixelLayout::BgraStraight;
  if (!rgba && !straight) return;  // Cairo's ARGB32 is BGRA in memory here
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t v = p[i];
    std::uint32_t a = v >> 24, r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
    if (straight && a != 0 && a != 255) {
      r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
      g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
      b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
    }
    std::uint8_t* q = out.data() + i * 4;
    if (rgba) {
      q[0] = static_cast<std::uint8_t>(r), q[1] = static_cast<std::uint8_t>(g), q[2] = static_cast<std::uint8_t>(b);
    } else {
      q[0] = static_cast<std::uint8_t>(b), q[1] = static_cast<std::uint8_t>(g), q[2] = static_cast<std::uint8_t>(r);
    }
    q[3] = static_cast<std::uint8_t>(a);
  }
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
  const auto clear = px::store(px::premultiply(base));
  auto* words = reinterpret_cast<std::uint32_t*>(out.data());
  std::fill(words, words + pixels, clear);
  if (!scene.is_empty()) {
    cairo_surface_t* canvas = cairo_image_surface_create_for_data(
        out.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4));
    if (cairo_surface_status(canvas) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(canvas);
      return base::Err{SceneError::Cairo};
    }
    {
      Replayer r(scene.encoding(), caches);
      r.run(canvas, static_cast<int>(width), static_cast<int>(height));
    }
    cairo_surface_flush(canvas);
    cairo_surface_destroy(canvas);
  }
  caches.fonts.end_frame();
  caches.images.end_frame();
  caches.ramps.end_frame();
  convert_output(out, pixels, layout);
  return {};
}

}  // namespace

base::Result<void, SceneError> rasterize(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                         const Color& base, std::span<std::uint8_t> out, PixelLayout layout) {
  Caches caches;
  return render_into(scene, width, height, base, out, layout, caches);
}

// The last raster is valid for exactly this key.
struct RasterKey {
  std::uint64_t fingerprint = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Color base;
  PixelLayout layout = PixelLayout::RgbaPremultiplied;
  bool operator==(const RasterKey&) const = default;
};

struct Rasterizer::State {
  Caches caches;
  std::vector<std::uint8_t> pixels;
  std::optional<RasterKey> last;
  bool cached = false;
};

Rasterizer::Rasterizer() : state_(std::make_unique<State>()) {}
Rasterizer::~Rasterizer() = default;
Rasterizer::Rasterizer(Rasterizer&&) noexcept = default;
Rasterizer& Rasterizer::operator=(Rasterizer&&) noexcept = default;

base::Result<std::span<const std::uint8_t>, SceneError> Rasterizer::render(
    const Scene& scene, std::optional<std::uint64_t> fingerprint, std::uint32_t width, std::uint32_t height,
    const Color& base, PixelLayout layout) {
  State& s = *state_;
  std::optional<RasterKey> key;
  if (fingerprint) key = RasterKey{*fingerprint, width, height, base, layout};
  if (key && s.last == key) {
    s.cached = true;
    return std::span<const std::uint8_t>(s.pixels);
  }
  s.cached = false;
  s.last.reset();
  if (width == 0 || height == 0 || width > kMaxRasterSide || height > kMaxRasterSide) {
    return base::Err{SceneError::InvalidSize};
  }
  s.pixels.resize(std::size_t{width} * height * 4);
  auto r = render_into(scene, width, height, base, s.pixels, layout, s.caches);
  if (!r) return base::Err{r.error()};
  s.last = key;
  return std::span<const std::uint8_t>(s.pixels);
}

bool Rasterizer::last_was_cached() const { return state_->cached; }

}  // namespace scene
