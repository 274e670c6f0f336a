#include "measure.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "cairo_path.hpp"
#include "decode.hpp"
#include "glyphs.hpp"
#include "pixel.hpp"

namespace scene::retained {

namespace {

using decode::Draw;
using decode::invertible;
using decode::path_bbox;
using decode::path_bounds;
using decode::round_out;
using decode::run_glyphs;
using decode::RunGlyphs;
using decode::stroke_reach;
using decode::StrokeParams;

std::uint64_t mix_float(std::uint64_t h, float f) { return mix(h, std::bit_cast<std::uint32_t>(f)); }

// Mixes step(l, k) for k in [0, n) into `h` on four chains at once, k
// taken by each in turn, joined at the end: the thousands of glyphs of a
// page of text are mixed at the multiplier's throughput rather than its
// latency.
template <class Step>
std::uint64_t mix_lanes(std::uint64_t h, std::size_t n, Step step) {
  h = mix(h, n);
  std::uint64_t a = h, b = mix(h, 1), c = mix(h, 2), d = mix(h, 3);
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    a = step(a, k);
    b = step(b, k + 1);
    c = step(c, k + 2);
    d = step(d, k + 3);
  }
  for (; k < n; ++k) a = step(a, k);
  return mix(mix(mix(mix(h, a), b), c), d);
}

// Painted with a gradient or an image.
bool patterned(std::uint32_t brush) { return brush != draw_tag::kBrushColor && brush != draw_tag::kBrushNone; }

// Reads every draw and records its mark, by one rule per kind of draw:
// the device pixels it can reach, whether (and as what shape, from where)
// it moves as its pixels, and whether its pixels depend on the columns of
// the area drawn.
class Measurer {
 public:
  Measurer(const Encoding& e, glyphs::FontCache& fonts, bool glyph_masks)
      : e_(e), r_(e), fonts_(fonts), glyph_masks_(glyph_masks) {}
  ~Measurer() {
    if (flat_) cairo_destroy(flat_);
    if (flat_surface_) cairo_surface_destroy(flat_surface_);
  }
  Measurer(const Measurer&) = delete;
  Measurer& operator=(const Measurer&) = delete;

  bool run(std::vector<DrawMark>& out, int width, int height) {
    frame_ = {0, 0, width, height};
    const std::size_t n = r_.draws();
    out.assign(e_.draw_tags.size(), DrawMark{});
    for (std::size_t i = 0; i < n && !r_.broken(); ++i) {
      const retained::StreamAt from = r_.at();
      const Draw& d = r_.next(i);
      // The layer it is drawn in (through that layer's own digest, all the
      // layers it is in): the same draw inside a layer and outside it, or in
      // another, changes its pixels where the layer's bounds do not reach.
      const std::uint64_t within = open_.empty() ? 0 : out[open_.back()].hash;
      DrawMark m;
      switch (d.op()) {
        case draw_tag::kOpPaint: m = paint(d, i); break;
        case draw_tag::kOpGlyphRun: m = glyph_run(d, i); break;
        case draw_tag::kOpBlurRect: m = blurred_rect(d, i); break;
        case draw_tag::kOpBeginLayer: m = begin_layer(d, i); break;
        case draw_tag::kOpEndLayer: m = end_layer(out); break;
        default: break;
      }
      m.op = d.op();
      m.from = from;
      m.hash = within ? mix(digest(d, i), within) : digest(d, i);
      // What the frame's edge cuts is drawn otherwise once it moves (a
      // stroke's coverage ends there).
      const IRect inside = m.bounds.intersect(frame_);
      if (!(inside == m.bounds)) m.shape = 0;
      m.bounds = inside;
      out[i] = m;
    }
    return r_.broken();
  }

 private:
  // ---- one rule per kind of draw ----

  // A fill or a stroke. Cairo's coverage of a fill's edges, but for those of
  // a device rectangle, depends on the columns of the area it draws; a
  // stroke, and a fill that Cairo fills otherwise from a row inside it, is
  // drawn whole into a coverage of its own. A solid one under a translation
  // moves as its pixels.
  DrawMark paint(const Draw& d, std::size_t i) {
    DrawMark m;
    if (!d.path_ok || !invertible(d.xf) || r_.broken()) return m;
    const BezPath& path = r_.path();
    m.bounds = path_bounds(path, d.xf, d.style);
    m.own_coverage = d.style.stroke || filled_from_its_top(path, d.xf);
    m.whole_columns = patterned(d.brush.kind) || (!d.style.stroke && !decode::outlined_rect(path, d.xf));
    if (d.brush.kind == draw_tag::kBrushColor && moves_as_pixels(d.xf)) {
      m.shape = path_shape(words_digest(mix(0x6A09E667F3BCC908ull, d.tag), i, d.w0), d.xf, m.at);
      if (!d.style.stroke && m.shape) m.rect = decode::outlined_rect(path, d.xf);
      const px::Premul c = px::premultiply(d.brush.color);
      m.opaque = m.rect && c.a >= 1.0f && !std::isnan(c.r) && !std::isnan(c.g) && !std::isnan(c.b);
    }
    return m;
  }

  // A run of glyphs: those that come as kept coverage masks are the same
  // whatever area is drawn, and a solid run of them under a translation
  // moves as its pixels.
  DrawMark glyph_run(const Draw& d, std::size_t i) const {
    DrawMark m;
    if (!d.run || !invertible(d.xf)) return m;
    m.bounds = glyph_bounds(*d.run, d.xf, d.style);
    m.glyph_masks = glyphs::masked_run(*d.run, d.xf, glyph_masks_);
    m.glyph_images = glyph_masks_;
    m.whole_columns = patterned(d.brush.kind) || (!d.style.stroke && !m.glyph_masks);
    if (d.brush.kind == draw_tag::kBrushColor && moves_as_pixels(d.xf) && glyph_masks_)
      m.shape = glyph_shape(words_digest(mix(0xBB67AE8584CAA73Bull, d.tag), i, d.w0), *d.run, d.xf, m.at);
    return m;
  }

  // A blurred rounded rectangle, drawn pixel by pixel by its own formula;
  // without a blur it is a rounded rectangle filled by Cairo.
  DrawMark blurred_rect(const Draw& d, std::size_t i) const {
    DrawMark m;
    if (!invertible(d.xf) || r_.broken()) return m;
    const Rect& r = d.rect;
    m.whole_columns = !(d.sigma > 1e-3 && std::isfinite(d.sigma));
    const double reach = (std::isfinite(d.sigma) ? 3.0 * std::abs(d.sigma) : 0.0) + 2.0;
    if (std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1))
      m.bounds = round_out(d.xf.transform_rect_bbox(r.abs().inflate(reach, reach)));
    if (moves_as_pixels(d.xf) && !m.bounds.empty()) {
      m.at = {r.x0 + d.xf.m[4], r.y0 + d.xf.m[5]};
      std::uint64_t h = words_digest(mix(0x3C6EF372FE94F82Bull, d.tag), i, d.w0, 4);
      for (double v : {r.x1 + d.xf.m[4] - m.at.x, r.y1 + d.xf.m[5] - m.at.y, d.radius, d.sigma})
        h = mix(h, std::bit_cast<std::uint64_t>(v));
      m.shape = h;
    }
    return m;
  }

  // A layer's begin: what its content and its compositing can reach,
  // within the layers it is in. The clip's coverage is filled by Cairo over
  // the area drawn; a clip under a translation moves as its pixels.
  DrawMark begin_layer(const Draw& d, std::size_t i) {
    DrawMark m;
    const BezPath& path = r_.path();
    const bool usable = d.path_ok && invertible(d.xf) && !path.empty();
    const IRect& within = layers_.empty() ? frame_ : layers_.back();
    // A clip that cannot be drawn hides all the layer holds: the layer's
    // coming or going changes whatever its content covers, which only the
    // layers it is in bound.
    m.bounds = usable ? round_out(path_bbox(path, d.xf).inflate(2, 2)).intersect(within) : within;
    layers_.push_back(m.bounds);
    open_.push_back(i);
    m.whole_columns = usable && !decode::outlined_rect(path, d.xf);
    m.own_coverage = usable && filled_from_its_top(path, d.xf);
    if (usable && moves_as_pixels(d.xf)) {
      m.shape = path_shape(words_digest(mix(0xA54FF53A5F1D36F1ull, d.tag), i, d.w0), d.xf, m.at);
      if (m.shape) m.rect = decode::outlined_rect(path, d.xf);
    }
    return m;
  }

  // A layer's end: the layer's bounds, moving with its begin.
  DrawMark end_layer(const std::vector<DrawMark>& marks) {
    DrawMark m;
    if (!layers_.empty()) {
      m.bounds = layers_.back();
      layers_.pop_back();
    }
    if (!open_.empty()) {
      const DrawMark& begin = marks[open_.back()];
      m.shape = begin.shape ? mix(begin.shape, 0x510E527FADE682D1ull) : 0;
      m.at = begin.at;
      m.whole_columns = begin.whole_columns;
      open_.pop_back();
    }
    return m;
  }

  // ---- what the rules share ----

  // Everything the draw is made of: its tag, transform and style and every
  // word it read from each stream.
  std::uint64_t digest(const Draw& d, std::size_t i) const {
    std::uint64_t h = mix(0x51ED270B27A3C5F1ull, d.tag);
    const Transform& t = e_.transforms[i];
    for (float f : t.matrix) h = mix_float(h, f);
    for (float f : t.translation) h = mix_float(h, f);
    h = mix(mix(h, e_.styles[i].flags), e_.styles[i].line_width);
    for (std::size_t k = d.t0; k < r_.tag_pos(); ++k) h = mix(h, e_.path_tags[k]);
    for (std::size_t k = d.d0; k < r_.data_pos() && k < e_.path_data.size(); ++k) h = mix(h, e_.path_data[k]);
    for (std::size_t k = d.w0; k < r_.word_pos() && k < e_.draw_data.size(); ++k) h = mix(h, e_.draw_data[k]);
    for (std::size_t k = d.p0; k < r_.patch_pos(); ++k) h = patch_hash(h, e_.resources.patches[k]);
    return h;
  }

  // Whether Cairo fills the path under `xf` otherwise when it starts from
  // a row inside it: when two of its edges, as Cairo fills it, cross or
  // touch anywhere but where one edge ends and the next begins (curves taken
  // as Cairo flattens them), or when it has more than one contour. Cairo
  // fills the box of the path cut to the rows it draws, and a pixel beside
  // one contour's corner that no edge reaches gets coverage where that box
  // goes on past it: another contour in those rows reaches further on one
  // band and not on the next.
  bool filled_from_its_top(const BezPath& path, const Affine& xf) {
    if (decode::convex_outline(path, xf)) return false;
    if (contours_with_edges(path, xf) > 1) return true;
    const auto& els = path.elements();
    const bool curved = std::any_of(els.begin(), els.end(), [](const PathEl& el) {
      return el.verb == PathVerb::QuadTo || el.verb == PathVerb::CurveTo;
    });
    std::vector<std::vector<Point>> contours;
    auto add = [&](bool start, Point p) {
      if (start || contours.empty()) contours.emplace_back();
      contours.back().push_back(p);
    };
    if (!curved) {
      for (const PathEl& el : els) {
        if (el.verb == PathVerb::MoveTo) add(true, xf * el.p[0]);
        else if (el.verb == PathVerb::LineTo) add(false, xf * el.p[0]);
      }
      return decode::edges_cross(contours);
    }
    if (!flat_) {
      flat_surface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
      flat_ = cairo_create(flat_surface_);
      cairo_set_tolerance(flat_, kTolerance);
    }
    const cairo_matrix_t m = to_cairo(xf);
    cairo_set_matrix(flat_, &m);
    cairo_new_path(flat_);
    append_path(flat_, std::span<const PathEl>(els));
    cairo_path_t* flat = cairo_copy_path_flat(flat_);
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
      const cairo_path_data_t& pd = flat->data[i];
      if (pd.header.type != CAIRO_PATH_MOVE_TO && pd.header.type != CAIRO_PATH_LINE_TO) continue;
      add(pd.header.type == CAIRO_PATH_MOVE_TO, xf * Point{flat->data[i + 1].point.x, flat->data[i + 1].point.y});
    }
    cairo_path_destroy(flat);
    cairo_new_path(flat_);
    return decode::edges_cross(contours);
  }

  // The contours of the path under `xf` that make an edge: two points apart
  // (a moved-to point alone makes none). As in Cairo, a line or curve after
  // a close begins another contour at the closed one's start.
  static int contours_with_edges(const BezPath& path, const Affine& xf) {
    int count = 0;
    std::optional<Point> start;
    bool counted = false;
    for (const PathEl& el : path.elements()) {
      if (el.verb == PathVerb::MoveTo || el.verb == PathVerb::ClosePath) {
        if (el.verb == PathVerb::MoveTo) start = xf * el.p[0];
        counted = false;
        continue;
      }
      for (int k = 0; k < point_count(el.verb) && !counted; ++k) {
        const Point p = xf * el.p[std::size_t(k)];
        if (!start) start = p;
        else if (!(p == *start)) counted = true, ++count;
      }
      if (count > 1) return count;
    }
    return count;
  }

  // Each glyph's ink box (its outline's or strike's) under its own and the
  // run's transform, with a stroke's reach and the snapping of origins.
  IRect glyph_bounds(const GlyphRunRecord& run, const Affine& xf, const StrokeParams& style) const {
    const std::optional<RunGlyphs> g = run_glyphs(e_.resources, run);
    if (!g) return {};
    const std::optional<Rect> ink = fonts_.ink_bounds(run, g->glyphs, g->coords, xf);
    if (!ink) return {};
    // Grown by more than the rounding of the glyphs' matrices.
    const double grow = 2.0 + (style.stroke ? stroke_reach(style, xf) : 0.0);
    return round_out(ink->inflate(grow, grow));
  }

  // A transform that only moves: the pixels of what it draws move with its
  // translation, by whole pixels exactly (every device coordinate is a
  // sum of two floats, exact in double precision).
  static bool moves_as_pixels(const Affine& xf) {
    return xf.m[0] == 1.0 && xf.m[1] == 0.0 && xf.m[2] == 0.0 && xf.m[3] == 1.0 && std::isfinite(xf.m[4]) &&
           std::isfinite(xf.m[5]);
  }

  // The draw's style and words `w0` onwards (`count` of them, or up to the
  // reader's position) into `h`.
  std::uint64_t words_digest(std::uint64_t h, std::size_t i, std::size_t w0,
                             std::size_t count = std::size_t(-1)) const {
    h = mix(mix(h, e_.styles[i].flags), e_.styles[i].line_width);
    const std::size_t end = std::min({r_.word_pos(), e_.draw_data.size(), count == std::size_t(-1) ? r_.word_pos() : w0 + count});
    for (std::size_t k = w0; k < end; ++k) h = mix(h, e_.draw_data[k]);
    return h;
  }

  // The path as Cairo keeps it: the calls that hand it over and their
  // device points in Cairo's fixed point (`cairo_fixed`), relative to the
  // first point, whose fixed position becomes the draw's; 0 for an empty
  // path or one beyond Cairo's range. Cairo draws a path from those points
  // alone, so two paths of one shape whose positions differ by whole pixels
  // draw the same pixels, moved. (Taken from the floats, a card scrolled
  // across a power of two would differ from itself in the last bits of its
  // corners' points, and be drawn again.)
  std::uint64_t path_shape(std::uint64_t h, const Affine& xf, Point& at) const {
    struct Calls {
      std::uint64_t& h;
      const Affine& xf;
      Point& at;
      bool first = true, lost = false;
      std::int64_t x0 = 0, y0 = 0;
      void point(Point p) {
        const auto fx = cairo_fixed(p.x + xf.m[4]), fy = cairo_fixed(p.y + xf.m[5]);
        if (!fx || !fy) {
          lost = true;
          return;
        }
        if (first) x0 = *fx, y0 = *fy, at = {*fx / 256.0, *fy / 256.0}, first = false;
        h = mix(mix(h, static_cast<std::uint64_t>(*fx - x0)), static_cast<std::uint64_t>(*fy - y0));
      }
      void move(Point p) { h = mix(h, 1), point(p); }
      void line(Point p) { h = mix(h, 2), point(p); }
      void curve(Point c1, Point c2, Point p) { h = mix(h, 3), point(c1), point(c2), point(p); }
      void close() { h = mix(h, 4); }
    } calls{h, xf, at};
    cairo_calls(std::span<const PathEl>(r_.path().elements()), calls);
    return calls.first || calls.lost ? 0 : (h | 1);
  }


  // A glyph run's font, size, glyphs and their origins relative to the
  // first, which becomes the run's position; 0 for an empty run.
  std::uint64_t glyph_shape(std::uint64_t h, const GlyphRunRecord& run, const Affine& xf, Point& at) const {
    const auto& res = e_.resources;
    if (run.glyphs_end > res.glyphs.size() || run.glyphs_begin >= run.glyphs_end ||
        run.coords_end > res.normalized_coords.size() || run.coords_begin > run.coords_end) {
      return 0;
    }
    h = mix(mix(h, run.font.data.id()), run.font.index);
    h = mix(mix_float(h, run.font_size), run.hint ? 1 : 0);
    for (float f : run.transform.matrix) h = mix_float(h, f);
    for (int k = 0; k < 2; ++k)
      h = mix(h, std::bit_cast<std::uint64_t>(double(run.transform.translation[std::size_t(k)]) - xf.m[4 + k]));
    if (run.glyph_transform) {
      for (float f : run.glyph_transform->matrix) h = mix_float(h, f);
      for (float f : run.glyph_transform->translation) h = mix_float(h, f);
    }
    const Glyph* glyphs = res.glyphs.data() + run.glyphs_begin;
    at = {glyphs[0].x + xf.m[4], glyphs[0].y + xf.m[5]};
    h = mix_lanes(h, run.glyphs_end - run.glyphs_begin, [&](std::uint64_t l, std::size_t k) {
      const Glyph& g = glyphs[k];
      return mix(mix(mix(l, g.id), std::bit_cast<std::uint64_t>(g.x + xf.m[4] - at.x)),
                 std::bit_cast<std::uint64_t>(g.y + xf.m[5] - at.y));
    });
    for (std::uint32_t k = run.coords_begin; k < run.coords_end; ++k)
      h = mix(h, static_cast<std::uint16_t>(res.normalized_coords[k]));
    return h | 1;
  }

  std::uint64_t patch_hash(std::uint64_t h, const Patch& patch) const {
    const auto& res = e_.resources;
    if (const auto* r = std::get_if<RampPatch>(&patch)) {
      h = mix(h, static_cast<std::uint64_t>(r->extend));
      for (std::uint32_t k = r->stops_begin; k < r->stops_end && k < res.color_stops.size(); ++k) {
        const ColorStop& st = res.color_stops[k];
        for (float f : {st.offset, st.color.r, st.color.g, st.color.b, st.color.a}) h = mix_float(h, f);
      }
    } else if (const auto* im = std::get_if<ImagePatch>(&patch)) {
      h = mix(mix(h, im->image.data.id()), im->image.width);
      h = mix(mix(h, im->image.height), static_cast<std::uint64_t>(im->image.format) * 4 +
                                            static_cast<std::uint64_t>(im->image.alpha_type));
    } else if (const auto* g = std::get_if<GlyphRunPatch>(&patch)) {
      h = mix(h, g->run_index);
      if (g->run_index >= res.glyph_runs.size()) return h;
      const GlyphRunRecord& run = res.glyph_runs[g->run_index];
      h = mix(mix(h, run.font.data.id()), run.font.index);
      h = mix(mix_float(h, run.font_size), run.hint ? 1 : 0);
      for (float f : run.transform.matrix) h = mix_float(h, f);
      for (float f : run.transform.translation) h = mix_float(h, f);
      if (run.glyph_transform) {
        for (float f : run.glyph_transform->matrix) h = mix_float(h, f);
        for (float f : run.glyph_transform->translation) h = mix_float(h, f);
      }
      const std::size_t begin = run.glyphs_begin, end = std::min<std::size_t>(run.glyphs_end, res.glyphs.size());
      const Glyph* glyphs = res.glyphs.data();
      h = mix_lanes(h, begin < end ? end - begin : 0, [&](std::uint64_t l, std::size_t k) {
        const Glyph& q = glyphs[begin + k];
        return mix(mix(l, q.id | std::uint64_t{std::bit_cast<std::uint32_t>(q.x)} << 32), std::bit_cast<std::uint32_t>(q.y));
      });
      for (std::uint32_t k = run.coords_begin; k < run.coords_end && k < res.normalized_coords.size(); ++k)
        h = mix(h, static_cast<std::uint16_t>(res.normalized_coords[k]));
    }
    return h;
  }

  const Encoding& e_;
  decode::Reader r_;
  glyphs::FontCache& fonts_;
  bool glyph_masks_;
  IRect frame_;
  std::vector<IRect> layers_;     // the open layers' bounds
  std::vector<std::size_t> open_;  // the open layers' begins
  // Where curved paths are flattened as the replay's Cairo flattens them.
  cairo_surface_t* flat_surface_ = nullptr;
  cairo_t* flat_ = nullptr;
};

}  // namespace

bool measure(const Encoding& e, glyphs::FontCache& fonts, bool glyph_masks, int width, int height,
             std::vector<DrawMark>& out) {
  return Measurer(e, fonts, glyph_masks).run(out, width, height);
}

}  // namespace scene::retained
