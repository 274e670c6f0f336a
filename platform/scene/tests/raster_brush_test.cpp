// Every kind of brush on every kind of draw, held against Cairo drawing the
// same draws over the whole frame at once. Gradients and images are the
// rasteriser's own pixels (resampled each from its centre), which Cairo
// cannot make: the oracle takes them from a device rectangle filled with the
// brush over the whole frame, a route with no coverage between, and paints
// them through the draw's own geometry itself. Glyph coverage is the
// rasteriser's own too (an opaque black run), the brush painted through it by
// Cairo; blurred rectangles are composited as the rasteriser draws them
// alone. Everything else (fills, strokes, layer clips, alphas, the order of
// compositing) is Cairo's.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "held.hpp"
#include "long_runs.hpp"
#include "scene/raster.hpp"
#include "test_fonts.hpp"

namespace {

using namespace scene;
using scene_test::kDejaVu;
using scene_test::load_font;


const std::optional<FontData>& text_font() {
  static const std::optional<FontData> f = load_font(kDejaVu);
  return f;
}

// Pixels of every opacity, some fully transparent.
ImageData odd_image(std::uint32_t w, std::uint32_t h, std::uint32_t salt) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 53 + (i >> 3) * 17 + salt * 29);
  for (std::size_t i = 3; i < px.size(); i += 8) px[i] = 255;
  return ImageData::make(std::move(px), ImageFormat::Rgba8, ImageAlphaType::Alpha, w, h);
}

// An opaque 8 × 8 checker of four colours.
ImageData checker8() {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int k = (x / 2 + y / 2) % 4;
      px.insert(px.end(), {std::uint8_t(k == 0 ? 230 : 20), std::uint8_t(k == 1 ? 200 : 40),
                           std::uint8_t(k == 2 ? 210 : 60 * k), 255});
    }
  }
  return ImageData::make(std::move(px), ImageFormat::Rgba8, ImageAlphaType::Alpha, 8, 8);
}

// ---- draws, described once ------------------------------------------------------

struct Op {
  enum Kind { kFill, kStroke, kGlyphs, kBlur, kPush, kPop } kind = kFill;
  BezPath path;  // a fill's, a stroke's, a layer's clip
  Affine xf;
  FillRule rule = FillRule::NonZero;
  Stroke stroke;
  Brush brush = Color{};
  std::optional<Affine> brush_xf;
  GlyphRun run;  // its brush and brush_alpha are the op's
  float brush_alpha = 1.0f;
  std::vector<Glyph> glyphs;
  Rect rect;
  Color color;
  double radius = 0, sigma = 0;
  float layer_alpha = 1.0f;
};

void add(Scene& s, const Op& op) {
  switch (op.kind) {
    case Op::kFill: s.fill(op.rule, op.xf, op.brush, op.brush_xf, op.path); break;
    case Op::kStroke: s.stroke(op.stroke, op.xf, op.brush, op.brush_xf, op.path); break;
    case Op::kGlyphs: {
      GlyphRun run = op.run;
      run.brush = op.brush;
      run.brush_alpha = op.brush_alpha;
      s.draw_glyphs(run, op.glyphs);
      break;
    }
    case Op::kBlur: s.draw_blurred_rounded_rect(op.xf, op.rect, op.color, op.radius, op.sigma); break;
    case Op::kPush: s.push_layer(BlendMode{}, op.layer_alpha, op.xf, op.path, op.rule); break;
    case Op::kPop: s.pop_layer(); break;
  }
}

Scene build(const std::vector<Op>& ops) {
  Scene s;
  for (const Op& op : ops) add(s, op);
  return s;
}

// Cairo's layout (premultiplied BGRA), as the oracle's surfaces hold it.
std::vector<std::uint8_t> raster(const Scene& s, int w, int h, const Color& base) {
  std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
  EXPECT_TRUE(rasterize(s, std::uint32_t(w), std::uint32_t(h), base, px, PixelLayout::BgraPremultiplied).ok());
  return px;
}

// ---- Cairo over the whole frame ----------------------------------------------------

void cairo_path(cairo_t* cr, const BezPath& path) {
  Point cur;
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case PathVerb::MoveTo: cairo_move_to(cr, el.p[0].x, el.p[0].y), cur = el.p[0]; break;
      case PathVerb::LineTo: cairo_line_to(cr, el.p[0].x, el.p[0].y), cur = el.p[0]; break;
      case PathVerb::QuadTo: {
        const Point q = el.p[0], p = el.p[1];
        cairo_curve_to(cr, cur.x + 2.0 / 3 * (q.x - cur.x), cur.y + 2.0 / 3 * (q.y - cur.y),
                       p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y), p.x, p.y);
        cur = p;
        break;
      }
      case PathVerb::CurveTo:
        cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
        cur = el.p[2];
        break;
      case PathVerb::ClosePath: {
        cairo_close_path(cr);
        double x, y;
        cairo_get_current_point(cr, &x, &y);
        cur = {x, y};
        break;
      }
    }
  }
}

void set_matrix(cairo_t* cr, const Affine& a) {
  const cairo_matrix_t m{a.m[0], a.m[1], a.m[2], a.m[3], a.m[4], a.m[5]};
  cairo_set_matrix(cr, &m);
}

class CairoFrame {
 public:
  CairoFrame(int w, int h, const Color& base)
      : w_(w), h_(h), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr_(cairo_create(surface_)) {
    cairo_set_tolerance(cr_, 0.025);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr_, base.r, base.g, base.b, base.a);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  }
  ~CairoFrame() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  CairoFrame(const CairoFrame&) = delete;
  CairoFrame& operator=(const CairoFrame&) = delete;

  void draw(const Op& op) {
    switch (op.kind) {
      case Op::kFill:
      case Op::kStroke: {
        const float alpha = source(op.brush, op.xf * op.brush_xf.value_or(Affine::identity()), 1.0f);
        set_matrix(cr_, op.xf);
        cairo_new_path(cr_);
        cairo_path(cr_, op.path);
        if (op.kind == Op::kFill) {
          cairo_set_fill_rule(cr_, op.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
          if (alpha >= 1.0f) {
            cairo_fill(cr_);
          } else {
            cairo_clip(cr_);
            cairo_paint_with_alpha(cr_, alpha);
            cairo_reset_clip(cr_);
          }
        } else {
          const Stroke& st = op.stroke;
          cairo_set_line_width(cr_, st.width);
          cairo_set_line_join(cr_, st.join == Join::Bevel   ? CAIRO_LINE_JOIN_BEVEL
                                   : st.join == Join::Miter ? CAIRO_LINE_JOIN_MITER
                                                            : CAIRO_LINE_JOIN_ROUND);
          cairo_set_line_cap(cr_, st.start_cap == Cap::Butt     ? CAIRO_LINE_CAP_BUTT
                                  : st.start_cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                : CAIRO_LINE_CAP_ROUND);
          cairo_set_miter_limit(cr_, st.miter_limit);
          cairo_set_dash(cr_, st.dash_pattern.data(), int(st.dash_pattern.size()), st.dash_offset);
          cairo_push_group(cr_);
          restore_source();
          cairo_stroke(cr_);
          cairo_pop_group_to_source(cr_);
          cairo_paint_with_alpha(cr_, alpha);
        }
        drop_source();
        break;
      }
      case Op::kGlyphs: {
        // The run's coverage: the same run, opaque black, alone.
        Op black = op;
        black.brush = Color{0, 0, 0, 1};
        black.brush_alpha = 1.0f;
        std::vector<std::uint8_t> px = raster(build({black}), w_, h_, colors::kTransparent);
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w_);
        std::vector<std::uint8_t> cover(std::size_t(stride) * std::size_t(h_));
        for (int y = 0; y < h_; ++y)
          for (int x = 0; x < w_; ++x) cover[std::size_t(y * stride + x)] = px[(std::size_t(y) * w_ + x) * 4 + 3];
        cairo_surface_t* mask =
            cairo_image_surface_create_for_data(cover.data(), CAIRO_FORMAT_A8, w_, h_, stride);
        const float alpha = source(op.brush, op.run.transform, op.brush_alpha);
        cairo_push_group(cr_);
        restore_source();
        cairo_mask_surface(cr_, mask, 0, 0);
        cairo_pop_group_to_source(cr_);
        cairo_paint_with_alpha(cr_, alpha);
        drop_source();
        cairo_surface_destroy(mask);
        break;
      }
      case Op::kBlur: {
        if (!(op.sigma > 1e-3)) {
          // No blur: a rounded rectangle, filled.
          Op fill{Op::kFill};
          fill.path = to_path(RoundedRect{op.rect, RoundedRectRadii::uniform(std::max(0.0, op.radius))});
          fill.xf = op.xf, fill.brush = op.color;
          draw(fill);
          break;
        }
        std::vector<std::uint8_t> px = raster(build({op}), w_, h_, colors::kTransparent);
        cairo_surface_t* s = cairo_image_surface_create_for_data(px.data(), CAIRO_FORMAT_ARGB32, w_, h_, w_ * 4);
        cairo_identity_matrix(cr_);
        cairo_set_source_surface(cr_, s, 0, 0);
        cairo_paint(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_surface_destroy(s);
        break;
      }
      case Op::kPush:
        layers_.push_back(op);
        // Popped, a group's pattern is locked to the user space it was
        // pushed in.
        cairo_identity_matrix(cr_);
        cairo_push_group(cr_);
        break;
      case Op::kPop: {
        if (layers_.empty()) break;
        const Op layer = layers_.back();
        layers_.pop_back();
        cairo_pattern_t* content = cairo_pop_group(cr_);
        // The clip's coverage over the whole frame, with the layer's alpha.
        cairo_surface_t* clip = cairo_image_surface_create(CAIRO_FORMAT_A8, w_, h_);
        cairo_t* mc = cairo_create(clip);
        cairo_set_tolerance(mc, 0.025);
        set_matrix(mc, layer.xf);
        cairo_path(mc, layer.path);
        cairo_set_fill_rule(mc, layer.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_set_source_rgba(mc, 0, 0, 0, std::clamp(layer.layer_alpha, 0.0f, 1.0f));
        cairo_fill(mc);
        cairo_destroy(mc);
        cairo_identity_matrix(cr_);
        cairo_set_source(cr_, content);
        cairo_mask_surface(cr_, clip, 0, 0);
        cairo_surface_destroy(clip);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_pattern_destroy(content);
        break;
      }
    }
  }

  // Premultiplied BGRA, as `raster` gives it.
  std::vector<std::uint8_t> pixels() {
    while (!layers_.empty()) draw(Op{Op::kPop});
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    std::vector<std::uint8_t> out;
    for (int y = 0; y < h_; ++y) out.insert(out.end(), data + y * stride, data + y * stride + w_ * 4);
    return out;
  }

 private:
  // Sets the brush as the source (gradients and images as the rasteriser's
  // pixels over the whole frame, `device` taking brush space to the frame)
  // and returns the alpha it is painted with.
  float source(const Brush& brush, const Affine& device, float brush_alpha) {
    cairo_identity_matrix(cr_);
    if (const Color* c = std::get_if<Color>(&brush)) {
      cairo_set_source_rgba(cr_, std::clamp(c->r, 0.0f, 1.0f), std::clamp(c->g, 0.0f, 1.0f),
                            std::clamp(c->b, 0.0f, 1.0f), std::clamp(c->a * brush_alpha, 0.0f, 1.0f));
      keep_source();
      return 1.0f;
    }
    Brush opaque = brush;
    float alpha = 1.0f;
    if (auto* im = std::get_if<ImageBrush>(&opaque)) {
      alpha = std::clamp(im->alpha * brush_alpha, 0.0f, 1.0f);
      im->alpha = 1.0f;
    } else if (auto* g = std::get_if<Gradient>(&opaque)) {
      for (ColorStop& st : g->stops) st.color = st.color.multiply_alpha(brush_alpha);
    }
    Scene s;
    s.fill(FillRule::NonZero, Affine::identity(), opaque, device, Rect{0, 0, double(w_), double(h_)});
    brush_px_.push_back(raster(s, w_, h_, colors::kTransparent));
    cairo_surface_t* img = cairo_image_surface_create_for_data(brush_px_.back().data(), CAIRO_FORMAT_ARGB32, w_, h_, w_ * 4);
    cairo_set_source_surface(cr_, img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_surface_destroy(img);
    keep_source();
    return alpha;
  }
  // The source as set, for a group pushed after it (which starts with its own).
  void keep_source() {
    if (kept_) cairo_pattern_destroy(kept_);
    kept_ = cairo_pattern_reference(cairo_get_source(cr_));
  }
  void restore_source() {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_identity_matrix(cr_);
    cairo_set_source(cr_, kept_);
    cairo_set_matrix(cr_, &m);
  }
  void drop_source() {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    if (kept_) cairo_pattern_destroy(kept_);
    kept_ = nullptr;
  }

  int w_, h_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
  cairo_pattern_t* kept_ = nullptr;
  // Every brush's pixels until the frame ends: Cairo may keep a source
  // after the draw it was set for.
  std::vector<std::vector<std::uint8_t>> brush_px_;
  std::vector<Op> layers_;
};

// The draw as a scene holds it: points, transforms and stroke lengths in
// single precision. Cairo cuts a curve into lines where its control points
// say, so a point moved by a millionth of a pixel can move the cut (and a
// dash's end along it) by a twentieth: the oracle draws what was encoded.
Op as_held(Op op) {
  const auto f = scene_test::held_as_float;
  BezPath path;
  for (PathEl el : op.path.elements()) {
    for (Point& p : el.p) p = {f(p.x), f(p.y)};
    path.push(el);
  }
  op.path = std::move(path);
  for (double& v : op.xf.m) v = f(v);
  if (op.brush_xf)
    for (double& v : op.brush_xf->m) v = f(v);
  op.stroke.width = f(op.stroke.width);
  op.stroke.miter_limit = f(op.stroke.miter_limit);
  op.stroke.dash_offset = f(op.stroke.dash_offset);
  for (double& v : op.stroke.dash_pattern) v = f(v);
  return op;
}

std::vector<std::uint8_t> cairo_raster(const std::vector<Op>& ops, int w, int h, const Color& base) {
  CairoFrame f(w, h, base);
  for (const Op& op : ops) f.draw(as_held(op));
  return f.pixels();
}

// ---- comparing ------------------------------------------------------------------------

struct Difference {
  int worst = 0;
  std::size_t pixels = 0;
  int x = -1, y = -1;  // where the worst is
};

Difference compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w) {
  Difference d;
  for (std::size_t i = 0; i < a.size() && i < b.size(); i += 4) {
    int worst = 0;
    for (std::size_t k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int(a[i + k]) - int(b[i + k])));
    if (worst == 0) continue;
    ++d.pixels;
    if (worst > d.worst) d.worst = worst, d.x = int(i / 4) % w, d.y = int(i / 4) / w;
  }
  return d;
}

std::string describe(const Difference& d) {
  return std::to_string(d.pixels) + " pixels differ, up to " + std::to_string(d.worst) + " levels at " +
         std::to_string(d.x) + "," + std::to_string(d.y);
}

// The rasteriser's frame against Cairo's, and the retained raster's (fresh,
// drawn in parts of rows on one and on three threads) against it byte for
// byte. Empty when all hold.
std::string check_frame(const std::vector<Op>& ops, int w, int h, const Color& base, int bound) {
  const Scene s = build(ops);
  const auto full = raster(s, w, h, base);
  std::string out;
  const Difference oracle = compare(full, cairo_raster(ops, w, h, base), w);
  if (oracle.worst > bound) out += "against Cairo: " + describe(oracle) + "; ";
  for (unsigned threads : {1u, 3u}) {
    Rasterizer r;
    r.set_threads(threads);
    auto px = r.render(s, std::nullopt, std::uint32_t(w), std::uint32_t(h), base, PixelLayout::BgraPremultiplied);
    if (!px.ok()) {
      out += "no retained raster; ";
      continue;
    }
    const Difference d = compare(std::vector<std::uint8_t>(px->begin(), px->end()), full, w);
    if (d.pixels) out += "retained on " + std::to_string(threads) + " threads: " + describe(d) + "; ";
  }
  return out;
}

// How far the rasteriser may lie from Cairo over the whole frame: a
// coverage composited (a stroke's, a crossing fill's, a run's masks) rounds
// otherwise than Cairo's direct fill, a translucent brush is rounded once
// more through a group, and a shadow is blended in floats.
constexpr int kBound = 3;

// ---- shapes ------------------------------------------------------------------------------

BezPath polygon(std::initializer_list<Point> pts) {
  BezPath p;
  bool first = true;
  for (const Point& q : pts) {
    if (first) p.move_to(q);
    else p.line_to(q);
    first = false;
  }
  p.close_path();
  return p;
}

BezPath bow_tie(double n) { return polygon({{0, 0}, {n, n * 0.3}, {n * 0.2, n}, {n * 0.8, -n * 0.2}}); }

BezPath star(double r) {
  BezPath p;
  for (int i = 0; i < 5; ++i) {
    const double a = i * 4 * std::numbers::pi / 5;
    const Point q{r * std::cos(a), r * std::sin(a)};
    if (i == 0) p.move_to(q);
    else p.line_to(q);
  }
  p.close_path();
  return p;
}

// A figure of eight of curves: its two lobes cross at the middle.
BezPath curved_eight(double n) {
  BezPath p;
  p.move_to({0, 0});
  p.curve_to({n * 0.6, -n * 0.5}, {n * 0.6, n * 0.5}, {0, n * 0.3});
  p.curve_to({-n * 0.6, n * 0.1}, {-n * 0.6, -n * 0.6}, {0, 0});
  p.close_path();
  return p;
}

BezPath two_triangles(double t) {
  BezPath p = polygon({{0, 0}, {t, t * 0.3}, {t * 0.2, t}});
  p.move_to({t * 0.6, -t * 0.2});
  p.line_to({t * 0.7, t * 0.9});
  p.line_to({-t * 0.1, t * 0.5});
  p.close_path();
  return p;
}

std::vector<Glyph> text_glyphs(double size, int count) {
  const std::uint32_t ids[] = {43, 72, 79, 68, 86, 87, 85, 76};
  std::vector<Glyph> g;
  for (int k = 0; k < count; ++k) g.push_back({ids[k % 8], float(k * size * 0.62), 0});
  return g;
}

Op glyph_op(double size, const Affine& at, int count) {
  Op op{Op::kGlyphs};
  op.run.font = *text_font();
  op.run.font_size = float(size);
  op.run.transform = at;
  op.glyphs = text_glyphs(size, count);
  return op;
}

// ---- the draws that were drawn from the wrong place ---------------------------------

// Translucent image brushes painted through a coverage of their own (a
// stroke, a fill whose edges cross, a run's glyph masks), from images moved
// by whole pixels and resampled: the source, locked to the device pixels
// the coverage lies in, was moved by the draw's transform once more (a
// crossing fill left half its pixels blank, a run of glyphs all of them).
// Dashed curves beside them: where their dashes end follows where Cairo
// cuts each curve into lines.
TEST(RasterBrushes, TranslucentBrushesThroughACoverageDrawAsCairoOverTheWholeFrame) {
  if (!text_font()) GTEST_SKIP() << "no DejaVu Sans";
  ImageBrush checker{checker8(), Extend::Repeat, Extend::Repeat, ImageQuality::Low, 0.5f};
  ImageBrush seven{odd_image(7, 5, 0), Extend::Pad, Extend::Pad, ImageQuality::Medium, 0.6f};
  ImageBrush reflected{odd_image(7, 5, 3), Extend::Reflect, Extend::Repeat, ImageQuality::High, 0.45f};
  ImageBrush whole{checker8(), Extend::Repeat, Extend::Repeat, ImageQuality::Medium, 0.5f};
  auto fill = [](BezPath path, Affine xf, FillRule rule, Brush brush, std::optional<Affine> bxf = std::nullopt) {
    Op op{Op::kFill};
    op.path = std::move(path), op.xf = xf, op.rule = rule, op.brush = std::move(brush), op.brush_xf = bxf;
    return op;
  };
  auto stroke = [](BezPath path, Affine xf, double width, Brush brush, std::optional<Affine> bxf = std::nullopt) {
    Op op{Op::kStroke};
    op.path = std::move(path), op.xf = xf, op.stroke = Stroke{}.with_width(width), op.brush = std::move(brush);
    op.brush_xf = bxf;
    return op;
  };
  auto dashed = [](BezPath path, Affine xf, Brush brush) {
    Op op{Op::kStroke};
    op.path = std::move(path), op.xf = xf, op.brush = std::move(brush);
    op.stroke = Stroke{}.with_width(3.2119872673879346).with_join(Join::Bevel).with_caps(Cap::Butt).with_dashes(
        2.2932307452647831, {4.8676998865050702, 1.6095532116521476});
    return op;
  };
  auto glyphs = [](Affine at, Brush brush, float brush_alpha) {
    Op op = glyph_op(14, at, 6);
    op.brush = std::move(brush), op.brush_alpha = brush_alpha;
    return op;
  };
  const Gradient ramp = Gradient::linear({0, 0}, {30, 10}).with_stops({{0, Color{0.9f, 0.2f, 0.1f, 1}}, {1, Color{0.1f, 0.3f, 0.9f, 1}}});
  const Affine tilted = Affine::translate(37.5, 30.4375) * Affine::rotate(2.63);
  struct Case {
    const char* name;
    int w, h;
    std::vector<Op> ops;
  };
  const Case cases[] = {
      {"stroke of a rectangle, nearest repeat at alpha 0.5", 64, 64,
       {stroke(to_path(Rect{0, 0, 40, 30}), Affine::translate(10.5, 20.25), 3, checker)}},
      {"bow tie filled at alpha 0.5", 64, 64,
       {fill(bow_tie(40), Affine::translate(12.25, 14.5), FillRule::EvenOdd, checker, Affine::scale(1.5))}},
      {"bow tie stroked at alpha 0.5", 64, 64,
       {stroke(bow_tie(40), Affine::translate(12.25, 14.5), 2.5, checker, Affine::scale(1.5))}},
      {"crossing polygon turned, the 7 × 5 image at alpha 0.6", 96, 80,
       {fill(bow_tie(11.5), tilted, FillRule::NonZero, seven, Affine::scale(2.5))}},
      {"star, reflected image turned with it", 64, 64,
       {fill(star(24), Affine::translate(31.5, 32.25) * Affine::rotate(0.46), FillRule::NonZero, reflected,
             Affine::rotate(0.3) * Affine::scale(3.1))}},
      {"curved figure of eight", 64, 64,
       {fill(curved_eight(40), Affine::translate(30, 20.75), FillRule::EvenOdd, seven, Affine::scale(1.37))}},
      {"dashed circle past the frame's edge, image moved by whole pixels", 80, 100,
       {dashed(to_path(Circle{{15.365234216487, 15.365234216487}, 15.365234216487}), Affine::translate(65, 40), whole)}},
      {"dashed circle, colour", 80, 100,
       {dashed(to_path(Circle{{15.365234216487, 15.365234216487}, 15.365234216487}), Affine::translate(5, 40),
               Color{0.1f, 0.2f, 0.6f, 1})}},
      {"stroke with an image moved by whole pixels", 64, 64,
       {stroke(to_path(Circle{{20, 20}, 14}), Affine::translate(12, 9), 4, whole, Affine::translate(3, -2))}},
      {"crossing fill with an image moved by whole pixels", 64, 64,
       {fill(two_triangles(40), Affine::translate(14, 12), FillRule::NonZero, whole, Affine::translate(-5, 7))}},
      {"run of glyph masks, image at alpha 0.5", 64, 40, {glyphs(Affine::translate(3.25, 24), checker, 1.0f)}},
      {"run of glyph masks, opaque image at brush alpha 0.6", 64, 40,
       {glyphs(Affine::translate(2, 25), ImageBrush{checker8(), Extend::Repeat, Extend::Pad, ImageQuality::High, 1.0f},
               0.6f)}},
      {"run of glyph masks, gradient at brush alpha 0.7", 64, 40, {glyphs(Affine::translate(2.5, 26), ramp, 0.7f)}},
      {"run of glyph outlines turned, image at alpha 0.5", 64, 64,
       {glyphs(Affine::translate(8, 20) * Affine::rotate(0.5), checker, 1.0f)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Op> ops;
    Op under{Op::kFill};
    under.path = to_path(Rect{0, 0, double(c.w), double(c.h)});
    under.brush = Color{0.95f, 0.9f, 0.8f, 1};
    ops.push_back(under);
    ops.insert(ops.end(), c.ops.begin(), c.ops.end());
    EXPECT_EQ(check_frame(ops, c.w, c.h, colors::kWhite, kBound), "");
  }
}

// ---- seeded frames of every brush on every draw ----------------------------------------

struct FrameGenerator {
  std::mt19937 rng;
  int w, h;
  double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  std::uint32_t pick(std::uint32_t n) { return rng() % n; }
  Color color(double min_alpha) {
    return {float(uni(0, 1)), float(uni(0, 1)), float(uni(0, 1)), float(uni(min_alpha, 1))};
  }
  // Now and then a whole-pixel translation alone, an image's own route.
  Affine place(double n, bool whole) {
    if (whole) return Affine::translate(std::round(uni(-n * 0.5, w)), std::round(uni(-n * 0.5, h)));
    Affine a = Affine::translate(uni(-n * 0.5, w), uni(-n * 0.5, h));
    if (pick(2)) a = a * Affine::rotate(uni(-3.2, 3.2));
    if (pick(3) == 0) a = a * Affine::scale(uni(0.6, 1.8), uni(0.6, 1.8));
    return a;
  }
  Brush brush(double n, bool whole, std::optional<Affine>& brush_xf) {
    brush_xf.reset();
    const std::uint32_t kind = pick(5);
    if (kind == 0) return color(0.3);
    if (kind < 4) {
      std::vector<ColorStop> stops{{0, color(0.2)}, {float(uni(0.2, 0.8)), color(0.2)}, {1, color(0.2)}};
      Gradient g = kind == 1   ? Gradient::linear({uni(0, n), uni(0, n)}, {uni(0, n), uni(0, n)})
                   : kind == 2 ? Gradient::two_point_radial({n * 0.3, n * 0.4}, float(uni(0, 3)), {n * 0.5, n * 0.5},
                                                            float(uni(n * 0.3, n)))
                               : Gradient::sweep({n * 0.5, n * 0.4}, float(uni(0, 1)), float(uni(2, 6.2)));
      g = g.with_stops(std::move(stops)).with_extend(static_cast<Extend>(pick(3)));
      if (pick(3) == 0) g = g.with_interpolation(ColorSpace::Oklab);
      if (pick(2)) brush_xf = Affine::rotate(uni(-1, 1)) * Affine::scale(uni(0.5, 2));
      return g;
    }
    ImageBrush b{pick(2) ? odd_image(7, 5, pick(4)) : checker8()};
    b.x_extend = static_cast<Extend>(pick(3));
    b.y_extend = pick(2) ? b.x_extend : static_cast<Extend>(pick(3));
    b.quality = static_cast<ImageQuality>(pick(3));
    b.alpha = pick(2) ? 1.0f : float(uni(0.25, 0.95));
    if (whole) brush_xf = Affine::translate(double(int(pick(9)) - 4), double(int(pick(9)) - 4));
    else if (pick(3)) brush_xf = Affine::rotate(pick(2) ? uni(-1, 1) : 0.0) * Affine::scale(uni(0.7, 3.5), uni(0.7, 3.5));
    return b;
  }
  // Shapes of every kind, some whose edges cross.
  BezPath shape(double n) {
    switch (pick(9)) {
      case 0: return to_path(Rect{0, 0, n, n * 0.7});
      case 1: return to_path(RoundedRect{{0, 0, n, n * 0.7}, RoundedRectRadii::uniform(n * 0.2)});
      case 2: return to_path(Circle{{n * 0.5, n * 0.5}, n * 0.5});
      case 3: return to_path(Ellipse{{n * 0.5, n * 0.4}, {n * 0.5, n * 0.3}, 0.2});
      case 4: return polygon({{0, 0}, {n, n * 0.3}, {n * 0.2, n}});
      case 5: return bow_tie(n);
      case 6: return star(n * 0.5);
      case 7: return curved_eight(n);
      default: return two_triangles(n);
    }
  }
  Op paint() {
    const double n = uni(8, 40);
    const std::uint32_t kind = pick(7);
    const bool whole = pick(4) == 0;
    Op op;
    op.xf = place(n, whole);
    op.brush = brush(n, whole, op.brush_xf);
    switch (kind) {
      case 0:
      case 1:
        op.kind = Op::kFill;
        op.path = shape(n);
        op.rule = pick(2) ? FillRule::EvenOdd : FillRule::NonZero;
        break;
      case 2: {
        op.kind = Op::kStroke;
        op.path = shape(n);
        op.stroke = Stroke{}.with_width(uni(0.5, 5)).with_join(static_cast<Join>(pick(3))).with_caps(static_cast<Cap>(pick(3)));
        if (pick(3) == 0) op.stroke = op.stroke.with_dashes(uni(0, 3), {uni(1, 5), uni(1, 4)});
        break;
      }
      case 3: {
        // An image drawn as itself: its own rectangle.
        op.kind = Op::kFill;
        ImageBrush b{pick(2) ? odd_image(7, 5, pick(4)) : checker8()};
        b.quality = static_cast<ImageQuality>(pick(3));
        b.alpha = pick(2) ? 1.0f : float(uni(0.25, 0.95));
        op.path = to_path(Rect{0, 0, double(b.image.width), double(b.image.height)});
        op.xf = whole ? op.xf : op.xf * Affine::scale(uni(0.7, 4));
        op.brush = b;
        op.brush_xf.reset();
        break;
      }
      case 4:
        op.kind = Op::kBlur;
        op.rect = {0, 0, n, n * 0.6};
        op.color = color(0.3);
        op.radius = pick(4) * 2.0;
        op.sigma = pick(4) == 0 ? 0.0 : uni(0.5, 4);
        break;
      default: {
        if (!text_font()) return paint();
        // Glyphs from masks (moved only), from outlines (turned or larger
        // than a mask), or stroked.
        const std::uint32_t route = pick(4);
        const double size = route == 2 ? uni(260, 300) : uni(8, 24);
        Affine at = Affine::translate(uni(-10, w), uni(5, h + 5));
        if (route == 1) at = at * Affine::rotate(uni(-3.2, 3.2));
        Op g = glyph_op(size, at, 1 + int(pick(6)));
        if (route == 3) g.run.style = Stroke{}.with_width(uni(0.5, 2));
        g.brush = brush(size, false, g.brush_xf);
        g.brush_xf.reset();
        g.brush_alpha = pick(3) == 0 ? float(uni(0.3, 0.95)) : 1.0f;
        return g;
      }
    }
    return op;
  }
  std::vector<Op> frame() {
    std::vector<Op> ops;
    Op under{Op::kFill};
    under.path = to_path(Rect{0, 0, double(w), double(h)});
    under.brush = pick(2) ? Color{0.95f, 0.9f, 0.8f, 1} : color(0.2);
    ops.push_back(under);
    const int draws = 2 + int(pick(5));
    for (int k = 0; k < draws; ++k) {
      if (pick(4) == 0) {
        // A layer clipped to a shape of any kind, with draws in it.
        const double n = uni(30, 70);
        Op layer{Op::kPush};
        layer.path = shape(n);
        layer.xf = place(n, pick(3) == 0);
        layer.rule = pick(2) ? FillRule::EvenOdd : FillRule::NonZero;
        layer.layer_alpha = pick(2) ? 1.0f : float(uni(0.3, 0.95));
        ops.push_back(layer);
        for (int i = 1 + int(pick(3)); i > 0; --i) ops.push_back(paint());
        ops.push_back(Op{Op::kPop});
      } else {
        ops.push_back(paint());
      }
    }
    return ops;
  }
};

const char* op_name(const Op& op) {
  static const char* const names[] = {"fill", "stroke", "glyphs", "shadow", "layer", "end"};
  return names[op.kind];
}

const char* brush_name(const Brush& b) {
  if (std::holds_alternative<Color>(b)) return "colour";
  if (std::holds_alternative<ImageBrush>(b)) return "image";
  return "gradient";
}

// Frames `first` onwards (`count` of them): the failures, each with what
// the frame drew.
std::vector<std::string> seeded_frames(std::uint32_t first, std::uint32_t count) {
  constexpr int W = 80, H = 100;
  std::vector<std::string> failures;
  for (std::uint32_t seed = first; seed < first + count; ++seed) {
    FrameGenerator gen{std::mt19937(seed * 2654435761u + 11u), W, H};
    const std::vector<Op> ops = gen.frame();
    const Color base = seed % 3 ? colors::kWhite : Color{0.1f, 0.2f, 0.3f, 0.5f};
    const std::string d = check_frame(ops, W, H, base, kBound);
    if (d.empty()) continue;
    std::string what;
    for (const Op& op : ops) what += std::string(" ") + op_name(op) + "/" + brush_name(op.brush);
    failures.push_back("seed " + std::to_string(seed) + ": " + d + "draws:" + what);
  }
  return failures;
}

// Seeded random frames of every brush kind (colours, each gradient, images
// at each quality and extend, moved by whole pixels or resampled,
// translucent, through a run's brush alpha) on every draw kind (fills of
// each shape, crossing ones among them, strokes, glyphs from masks, from
// outlines and stroked, images, shadows, layers clipped to each shape).
TEST(RasterBrushes, SeededFramesDrawAsCairoOverTheWholeFrame) {
  if (!text_font()) GTEST_SKIP() << "no DejaVu Sans";
  const auto failures = seeded_frames(1, 120);
  for (std::size_t i = 0; i < failures.size() && i < 8; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " frames differ";
}

// The same at length, run by hand with --gtest_also_run_disabled_tests;
// ORMEL_SCENE_ORACLE_FRAMES frames (4,000 unless given).
TEST(RasterBrushes, DISABLED_ManySeededFramesDrawAsCairoOverTheWholeFrame) {
  if (!text_font()) GTEST_SKIP() << "no DejaVu Sans";
  const std::uint32_t count = scene_test::count_from_env("ORMEL_SCENE_ORACLE_FRAMES", 4000);
  const auto failures = seeded_frames(100000, count);
  for (std::size_t i = 0; i < failures.size() && i < 8; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << count << " frames differ";
}

}  // namespace
