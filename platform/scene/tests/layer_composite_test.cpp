// A layer's composite onto the one below against the composite as first
// written, through a coverage of its clip made for every layer, byte for
// byte over seeded layers of every kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../src/pixel.hpp"
#include "../src/replay.hpp"
#include "long_runs.hpp"

namespace scene::replay {
namespace {

// The composite as first written: the clip filled into a coverage of the
// pixels it may reach, and the layer painted through it.
void composite_model(Layer& top, Layer& parent, const IRect& band, const IRect& frame) {
  const bool plain = top.kind == LayerKind::Blend && top.blend == BlendMode{};
  const IRect at = top.clip_whole  ? round_out(path_bbox(top.clip, top.clip_xf)).intersect(frame)
                   : top.clip_rect ? top.clip_box.intersect(band)
                                   : top.clip_box;
  if (at.empty()) return;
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
      dst[x] = px::store({d.r + (r.r - d.r) * cov, d.g + (r.g - d.g) * cov, d.b + (r.b - d.b) * cov,
                          d.a + (r.a - d.a) * cov});
    }
  }
  cairo_surface_mark_dirty(parent.surface);
  cairo_surface_destroy(mask);
}

using Rng = std::mt19937_64;

int pick(Rng& rng, int n) { return int(rng() % std::uint64_t(n)); }

// Pixels as layers hold them: clear, opaque, translucent, and now and then
// a colour above its alpha (no premultiplied pixel, which pixman still
// adds up saturating).
std::uint32_t draw_pixel(Rng& rng) {
  switch (pick(rng, 6)) {
    case 0: return 0;
    case 1: return 0xff000000u | std::uint32_t(rng() & 0xffffff);
    case 2: return std::uint32_t(rng());
    default: {
      const std::uint32_t a = std::uint32_t(rng() % 256);
      auto ch = [&] { return a ? std::uint32_t(rng() % (a + 1)) : 0u; };
      return (a << 24) | (ch() << 16) | (ch() << 8) | ch();
    }
  }
}

struct Surface {
  std::vector<std::uint32_t> px;
  int w = 0, h = 0;
};

Surface random_surface(Rng& rng, int w, int h) {
  Surface s{std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h)), w, h};
  // Flat runs now and then, so that pixman's runs of opaque and clear
  // pixels are taken too.
  const std::uint32_t flat = draw_pixel(rng);
  const bool runs = pick(rng, 2) == 0;
  for (auto& p : s.px) p = runs && pick(rng, 4) ? flat : draw_pixel(rng);
  return s;
}

double coordinate(Rng& rng, int span, bool whole) {
  const double v = double(pick(rng, span + 16) - 8);
  return whole ? v : v + double(pick(rng, 256)) / 256.0 + (pick(rng, 4) == 0 ? 1e-9 : 0.0);
}

struct Clip {
  BezPath path;
  Affine xf;
  FillRule rule = FillRule::NonZero;
  std::string what;
};

// Clips of every shape a layer meets: rectangles at whole and fractional
// pixels walked every way round, under transforms that keep or lose their
// whole pixels; paths that merely look like rectangles; curves, rings and
// paths beyond the frame or at the ends of the doubles.
Clip random_clip(Rng& rng, int w, int h) {
  Clip c;
  const int kind = pick(rng, 11);
  const bool whole = kind <= 4;
  double x0 = coordinate(rng, w, whole), y0 = coordinate(rng, h, whole);
  double x1 = coordinate(rng, w, whole), y1 = coordinate(rng, h, whole);
  if (pick(rng, 8) == 0) x1 = x0;  // no width
  const Point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  auto rectangle = [&](bool reverse) {
    const int start = pick(rng, 4);
    for (int k = 0; k < 4; ++k) {
      const Point& p = corners[(start + (reverse ? 4 - k : k)) % 4];
      k == 0 ? c.path.move_to(p) : c.path.line_to(p);
      if (pick(rng, 8) == 0) c.path.line_to(p);  // a step that stays
    }
    if (pick(rng, 2)) c.path.line_to(corners[start]);
    if (pick(rng, 3)) c.path.close_path();
  };
  switch (kind) {
    case 0:
    case 1:
    case 5:
    case 6:
      rectangle(pick(rng, 2) == 0);
      c.what = whole ? "whole rectangle" : "fractional rectangle";
      break;
    case 2: {  // a whole one under a transform that keeps or loses its whole pixels
      rectangle(false);
      const double s = pick(rng, 2) ? 2.0 : 0.5;
      switch (pick(rng, 4)) {
        case 0: c.xf = Affine::translate(double(pick(rng, 9) - 4), double(pick(rng, 9) - 4)); break;
        case 1: c.xf = Affine::scale(s); break;
        case 2: c.xf = Affine{{0.0, 1.0, -1.0, 0.0, double(w), 0.0}}; break;  // a quarter turn
        default: c.xf = Affine::translate(0.5, 0.0); break;
      }
      c.what = "transformed rectangle";
      break;
    }
    case 3: {  // corners of a rectangle, not around it
      c.path.move_to(corners[0]);
      c.path.line_to(corners[1]);
      c.path.line_to(corners[2]);
      c.path.line_to(corners[1]);
      c.path.close_path();
      c.what = "back and forth";
      break;
    }
    case 4: {  // a curve between its corners, bulging out of its sides
      c.path.move_to(corners[0]);
      c.path.curve_to(corners[1], corners[2], corners[3]);
      c.path.close_path();
      c.what = "curve on corners";
      break;
    }
    case 7: {  // twice round, or a ring
      rectangle(false);
      const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
      c.path.move_to({cx - 2, cy - 2});
      c.path.line_to({cx + 2, cy - 2});
      c.path.line_to({cx + 2, cy + 2});
      c.path.line_to({cx - 2, cy + 2});
      c.path.close_path();
      c.rule = pick(rng, 2) ? FillRule::EvenOdd : FillRule::NonZero;
      c.what = "two contours";
      break;
    }
    case 8: {
      c.path.move_to({x0, y0});
      c.path.quad_to({x1, y0}, {x1, y1});
      c.path.line_to({x0, y1});
      c.path.close_path();
      c.what = "curve";
      break;
    }
    case 9: {  // far beyond the frame, on whole pixels
      const double far = pick(rng, 2) ? 1e7 : double(1 << 22);
      const Point big[4] = {{-far, y0}, {far, y0}, {far, y1}, {-far, y1}};
      c.path.move_to(big[0]);
      for (int k = 1; k < 4; ++k) c.path.line_to(big[k]);
      c.path.close_path();
      c.what = "beyond the frame";
      break;
    }
    default: {  // points no frame holds
      const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1e300};
      const Point p[4] = {{x0, y0}, {odd[pick(rng, 4)], y0}, {x1, y1}, {x0, y1}};
      c.path.move_to(p[0]);
      for (int k = 1; k < 4; ++k) c.path.line_to(p[k]);
      c.path.close_path();
      c.what = "unusable points";
      break;
    }
  }
  return c;
}

float random_alpha(Rng& rng) {
  const float alphas[] = {1.0f, 0.0f, 1.0f - 1e-7f, 0.5f, 0.998f, 0.9961f, 0.0039f, 1e-9f,
                          std::numeric_limits<float>::quiet_NaN(), 2.0f, -1.0f};
  if (pick(rng, 3) == 0) return float(rng() % 1001) / 1000.0f;
  return alphas[pick(rng, int(std::size(alphas)))];
}

// A layer over `below` as the replay opens one: its surface over the rows
// of the band its clip may reach, every column of `below`.
struct Opened {
  Surface pixels;
  Layer layer;
};

std::optional<Opened> open_layer(Rng& rng, const Layer& below, const IRect& band, const Clip& clip) {
  Opened o;
  Layer& l = o.layer;
  l.clip = clip.path;
  l.clip_xf = clip.xf;
  l.clip_rule = clip.rule;
  l.clip_whole = pick(rng, 3) == 0;
  l.clip_rect = pick(rng, 2) == 0;
  const float alpha = random_alpha(rng);
  l.alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
  l.kind = pick(rng, 5) == 0 ? LayerKind::LuminanceMask : LayerKind::Blend;
  if (pick(rng, 2)) l.blend = BlendMode{Mix(pick(rng, 16)), Compose(pick(rng, 14))};
  const IRect rows{below.box.x0, band.y0, below.box.x1, band.y1};
  l.clip_box = round_out(path_bbox(l.clip, l.clip_xf)).intersect(below.box).intersect(rows);
  if (l.clip_box.empty()) return std::nullopt;
  l.box = {below.box.x0, l.clip_box.y0, below.box.x1, l.clip_box.y1};
  l.reach = l.box;
  o.pixels = random_surface(rng, l.box.w(), l.box.h());
  return o;
}

void attach(Layer& l, Surface& s) {
  l.surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s.px.data()), CAIRO_FORMAT_ARGB32,
                                                  s.w, s.h, s.w * 4);
  cairo_surface_set_device_offset(l.surface, -l.box.x0, -l.box.y0);
  l.cr = cairo_create(l.surface);
  cairo_set_tolerance(l.cr, kTolerance);
}

void detach(Layer& l) {
  cairo_destroy(l.cr);
  cairo_surface_destroy(l.surface);
  l.cr = nullptr;
  l.surface = nullptr;
}

// The base: the frame's canvas, clipped to the band as a replay of a part
// clips it.
void attach_base(Layer& l, Surface& s, const IRect& band, bool clipped) {
  attach(l, s);
  if (clipped) {
    cairo_rectangle(l.cr, band.x0, band.y0, band.w(), band.h());
    cairo_clip(l.cr);
  }
}

struct Case {
  IRect frame, band;
  bool clipped = false;
  bool nested = false;  // onto a layer, not onto the canvas
  Surface base, middle, top;
  Layer base_l, middle_l, top_l;
  std::string what;
};

std::optional<Case> random_case(Rng& rng) {
  Case k;
  const int w = 1 + pick(rng, 70), h = 1 + pick(rng, 70);
  k.frame = {0, 0, w, h};
  // Bands and parts of every width: the whole frame, a part of rows, a
  // strip of a pan, a column.
  switch (pick(rng, 4)) {
    case 0: k.band = k.frame; break;
    case 1: {
      const int y0 = pick(rng, h);
      k.band = {0, y0, w, std::min(h, y0 + 1 + pick(rng, 32))};
      break;
    }
    default: {
      const int x0 = pick(rng, w), y0 = pick(rng, h);
      k.band = {x0, y0, x0 + 1 + pick(rng, w - x0), y0 + 1 + pick(rng, h - y0)};
      break;
    }
  }
  k.clipped = !(k.band == k.frame) || pick(rng, 2) == 0;
  k.base = random_surface(rng, w, h);
  k.base_l.box = k.frame;
  k.base_l.reach = k.band;
  k.nested = pick(rng, 3) == 0;
  const Layer* below = &k.base_l;
  if (k.nested) {
    Clip outer = random_clip(rng, w, h);
    auto m = open_layer(rng, k.base_l, k.band, outer);
    if (!m) return std::nullopt;
    k.middle = std::move(m->pixels);
    k.middle_l = std::move(m->layer);
    below = &k.middle_l;
  }
  Clip clip = random_clip(rng, w, h);
  auto t = open_layer(rng, *below, k.band, clip);
  if (!t) return std::nullopt;
  k.top = std::move(t->pixels);
  k.top_l = std::move(t->layer);
  const Layer& l = k.top_l;
  k.what = clip.what + (l.kind == LayerKind::LuminanceMask ? " luminance" : " blend") + " mix " +
           std::to_string(int(l.blend.mix)) + " compose " + std::to_string(int(l.blend.compose)) + " alpha " +
           std::to_string(l.alpha) + (l.clip_whole ? " whole" : "") + (l.clip_rect ? " rect" : "") +
           (k.nested ? " nested" : "") + " band " + std::to_string(k.band.x0) + "," + std::to_string(k.band.y0) +
           "," + std::to_string(k.band.x1) + "," + std::to_string(k.band.y1) + " frame " + std::to_string(w) + "x" +
           std::to_string(h);
  return k;
}

// The parent's pixels after `composite` (or the model) put the top layer
// onto them.
template <typename Composite>
std::vector<std::uint32_t> after(const Case& k, const Surface& top_pixels, Composite composite) {
  Surface parent = k.nested ? k.middle : k.base;
  Surface top = top_pixels;
  Layer p = k.nested ? k.middle_l : k.base_l;
  Layer t = k.top_l;
  if (k.nested) {
    attach(p, parent);
  } else {
    attach_base(p, parent, k.band, k.clipped);
  }
  attach(t, top);
  composite(t, p, k.band, k.frame);
  cairo_surface_flush(p.surface);
  detach(t);
  detach(p);
  return parent.px;
}

std::string first_difference(const std::vector<std::uint32_t>& want, const std::vector<std::uint32_t>& got,
                             int w) {
  for (std::size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i]) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "at (%d,%d): want %08x got %08x", int(i % std::size_t(w)),
                    int(i / std::size_t(w)), want[i], got[i]);
      return buf;
    }
  return "none";
}

void composites_as_the_model(std::uint64_t seed, std::uint32_t cases) {
  Rng rng(seed);
  for (std::uint32_t n = 0; n < cases;) {
    auto k = random_case(rng);
    if (!k) continue;
    ++n;
    const int pw = k->nested ? k->middle.w : k->base.w;
    // Every byte of the parent, outside the band too.
    const auto want = after(*k, k->top, composite_model);
    const auto got = after(*k, k->top, composite);
    ASSERT_EQ(want, got) << k->what << ": first difference " << first_difference(want, got, pw);
    // The layer's pixels beyond the columns of the band its clip reaches
    // are as the last rectangle drawn left them: none of them lands.
    Surface stale = k->top;
    const Layer& l = k->top_l;
    const int c0 = std::max(k->band.x0, l.clip_box.x0), c1 = std::min(k->band.x1, l.clip_box.x1);
    for (int y = 0; y < stale.h; ++y)
      for (int x = 0; x < stale.w; ++x)
        if (x + l.box.x0 < c0 || x + l.box.x0 >= c1) stale.px[std::size_t(y * stale.w + x)] = draw_pixel(rng);
    const auto kept = after(*k, stale, composite);
    // What lands of the parent: the band, and of a layer its own clear
    // columns within it.
    IRect lands = k->band;
    if (k->nested) {
      const Layer& m = k->middle_l;
      lands = lands.intersect({std::max(k->band.x0, m.clip_box.x0), m.box.y0, std::min(k->band.x1, m.clip_box.x1),
                               m.box.y1});
    }
    const IRect& pbox = k->nested ? k->middle_l.box : k->base_l.box;
    for (int y = lands.y0; y < lands.y1; ++y)
      for (int x = lands.x0; x < lands.x1; ++x) {
        const std::size_t i = std::size_t((y - pbox.y0) * pw + (x - pbox.x0));
        ASSERT_EQ(got[i], kept[i]) << k->what << ": a stale pixel landed at (" << x << "," << y << ")";
      }
  }
}

TEST(LayerComposite, AsThroughACoverageOfItsClipOnSeededLayers) {
  for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    composites_as_the_model(seed, 1500);
  }
}

TEST(LayerComposite, DISABLED_AsThroughACoverageOfItsClipLong) {
  const std::uint32_t cases = scene_test::count_from_env("SCENE_COMPOSITE_CASES", 400000);
  composites_as_the_model(0xC0FFEE, cases);
}

// The rectangles a clip of whole pixels is taken for, and shapes that only
// look like one, written out by hand.
TEST(LayerComposite, WholePixelRectanglesAreThoseOutlinedCornerByCorner) {
  struct Row {
    std::vector<PathEl> els;
    Affine xf;
    std::optional<IRect> want;
  };
  auto mv = [](double x, double y) { return PathEl{PathVerb::MoveTo, {Point{x, y}, {}, {}}}; };
  auto ln = [](double x, double y) { return PathEl{PathVerb::LineTo, {Point{x, y}, {}, {}}}; };
  const PathEl cl{PathVerb::ClosePath, {}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Row> rows = {
      {{mv(18, 72), ln(942, 72), ln(942, 472), ln(18, 472), cl}, {}, IRect{18, 72, 942, 472}},
      {{mv(942, 472), ln(942, 72), ln(18, 72), ln(18, 472), ln(942, 472)}, {}, IRect{18, 72, 942, 472}},
      {{mv(1, 1), ln(1, 1), ln(3, 1), ln(3, 4), ln(1, 4), ln(1, 1), cl}, {}, IRect{1, 1, 3, 4}},
      {{mv(0, 0), ln(2, 0), ln(2, 2), ln(0, 2)}, Affine::translate(-5, 7), IRect{-5, 7, -3, 9}},
      {{mv(0, 0), ln(2, 0), ln(2, 2), ln(0, 2)}, Affine{{0, 1, -1, 0, 10, 0}}, IRect{8, 0, 10, 2}},
      {{mv(0, 0), ln(2, 0), ln(2, 2), ln(0, 2)}, Affine::translate(0.5, 0), std::nullopt},
      {{mv(0, 0), ln(2, 0), ln(2, 2), ln(0, 2)}, Affine::rotate(0.1), std::nullopt},
      {{mv(0, 0), ln(2.5, 0), ln(2.5, 2), ln(0, 2), cl}, {}, std::nullopt},
      {{mv(0, 0), ln(2, 0), ln(2, 1), ln(2, 0), cl}, {}, std::nullopt},       // back along a side
      {{mv(0, 0), ln(2, 0), ln(2, 0), ln(0, 0), cl}, {}, std::nullopt},       // no height
      {{mv(0, 0), ln(2, 0), ln(4, 0), ln(4, 2), ln(0, 2), cl}, {}, std::nullopt},  // a corner mid-side
      {{mv(0, 0), ln(2, 0), ln(0, 2), ln(2, 2), cl}, {}, std::nullopt},       // crossed
      {{mv(0, 0), ln(2, 0), ln(2, 2), ln(0, 2), cl, mv(0, 0), ln(2, 0), ln(2, 2), ln(0, 2), cl}, {}, std::nullopt},
      {{mv(0, 0), ln(2, 0), ln(2, 2), ln(0, 2), ln(0, 0), ln(2, 0)}, {}, std::nullopt},  // round again
      {{mv(0, 0), PathEl{PathVerb::CurveTo, {Point{2, 0}, Point{2, 2}, Point{0, 2}}}, cl}, {}, std::nullopt},
      {{mv(0, 0), ln(nan, 0), ln(nan, 2), ln(0, 2), cl}, {}, std::nullopt},
      {{mv(-1e7, 0), ln(1e7, 0), ln(1e7, 2), ln(-1e7, 2), cl}, {}, std::nullopt},
      {{ln(0, 0), ln(2, 0), ln(2, 2), ln(0, 2), cl}, {}, std::nullopt},
      {{}, {}, std::nullopt},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    BezPath p;
    for (const PathEl& el : rows[i].els) p.push(el);
    const auto got = whole_pixel_rect(p, rows[i].xf);
    ASSERT_EQ(got.has_value(), rows[i].want.has_value()) << "row " << i;
    if (got) {
      EXPECT_TRUE(*got == *rows[i].want) << "row " << i;
    }
  }
}

}  // namespace
}  // namespace scene::replay
