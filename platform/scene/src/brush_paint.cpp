// Painting a brush: solid colours, gradients and images, filled by Cairo
// or through a coverage of the draw's own, and the blurred rectangle drawn
// pixel by pixel.

#include <algorithm>
#include <bit>
#include <cmath>

#include "blur.hpp"
#include "pixel.hpp"
#include "replay.hpp"
#include "sample.hpp"

namespace scene::replay {

void Replayer::set_stroke(cairo_t* c, const StrokeParams& s) {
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

void Replayer::set_device_source(cairo_t* c, cairo_surface_t* surface, int x, int y, const Affine& xf,
                                 cairo_extend_t extend) {
  cairo_identity_matrix(c);
  cairo_set_source_surface(c, surface, x, y);
  cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(cairo_get_source(c), extend);
  const cairo_matrix_t m = to_cairo(xf);
  cairo_set_matrix(c, &m);
}

void Replayer::paint_current(cairo_t* c, const Affine& xf, FillRule rule, const DecodedBrush& brush,
                             const Coverage* cover) {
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

void Replayer::paint(const BezPath& path, const Affine& xf, const StrokeParams& style, const DecodedBrush& brush,
                     bool own) {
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

namespace {

// Everything a coverage is made from, bit for bit: what the stroke or fill
// is, the style, the size of the box, the transform into the box and the
// path's points. Each verb says how many points follow, so no two
// different draws give one key.
void coverage_key(const BezPath& path, const Affine& m, const StrokeParams& style, const IRect& box,
                  CoverageCache::Key& key) {
  auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  key.clear();
  key.insert(key.end(), {std::uint64_t{style.stroke}, std::uint64_t(style.rule), bits(style.width),
                         std::uint64_t(style.join), std::uint64_t(style.cap), bits(style.miter),
                         bits(style.dash_offset), style.dashes.size()});
  for (double d : style.dashes) key.push_back(bits(d));
  key.insert(key.end(), {std::uint64_t(std::uint32_t(box.w())), std::uint64_t(std::uint32_t(box.h()))});
  for (double v : m.m) key.push_back(bits(v));
  for (const PathEl& el : path.elements()) {
    key.push_back(std::uint64_t(el.verb));
    for (int i = 0; i < point_count(el.verb); ++i) {
      key.push_back(bits(el.p[std::size_t(i)].x));
      key.push_back(bits(el.p[std::size_t(i)].y));
    }
  }
}

}  // namespace

void Replayer::through_coverage(const BezPath& path, const Affine& xf, const StrokeParams& style,
                                const DecodedBrush& brush, const IRect& box) {
  const Affine in_box = Affine::translate(-box.x0, -box.y0) * xf;
  coverage_key(path, in_box, style, box, coverage_key_);
  cairo_surface_t* mask = coverages_.find(coverage_key_);
  if (mask) {
    cairo_surface_reference(mask);
  } else {
    mask = cairo_image_surface_create(CAIRO_FORMAT_A8, box.w(), box.h());
    cairo_t* mc = cairo_create(mask);
    cairo_set_tolerance(mc, kTolerance);
    const cairo_matrix_t m = to_cairo(in_box);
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
    cairo_surface_flush(mask);
    coverages_.keep(coverage_key_, mask);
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

cairo_surface_t* Replayer::gradient_image(const IRect& box, const Affine& inv, const DecodedBrush& brush) {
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

void Replayer::blurred_rect(const Affine& xf, const Rect& rect, const Color& color, double radius, double sigma) {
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
    grid.emplace(shadows_, rect, radius, sigma, xs, std::min(first, last), std::max(first, last));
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

}  // namespace scene::replay
