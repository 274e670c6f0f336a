/*
 * Records drawing calls as flat streams of tags and 32-bit words for a later pass to replay. Each
 * recorded draw adds one draw tag, one path ended by kPathEnd, one transform and one style, so
 * entry i of those streams belongs to draw i; its other parameters go to draw_data, style words
 * before brush words. Gradients, images and glyph runs also leave patches in the resources, which
 * locate their words or records by index. Appending a scene therefore joins the streams and shifts
 * those indices by the lengths found before the join.
 */
#include "scene/scene.hpp"

#include <bit>
#include <type_traits>

namespace scene {

namespace {

// Narrows to float first, so coordinates lose double precision here; the word is the float's bit
// pattern, not a rounded integer.
std::uint32_t bits(double v) { return std::bit_cast<std::uint32_t>(static_cast<float>(v)); }
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint32_t u32(auto e) { return static_cast<std::uint32_t>(e); }
// Stream positions and counts are kept in 32 bits, so a stream must stay below 2^32 entries.
std::uint32_t size32(std::size_t n) { return static_cast<std::uint32_t>(n); }

// The gradient case goes by the position of the alternative in the variant, while encode_brush
// goes by its type. Reordering the alternatives would make the tag disagree with the words that
// follow it.
std::uint32_t brush_kind(const Brush& brush) {
  if (std::holds_alternative<Color>(brush)) return draw_tag::kBrushColor;
  if (const auto* g = std::get_if<Gradient>(&brush)) {
    switch (g->kind.index()) {
      case 0: return draw_tag::kBrushLinear;
      case 1: return draw_tag::kBrushRadial;
      default: return draw_tag::kBrushSweep;
    }
  }
  return draw_tag::kBrushImage;
}

void push_affine_words(std::vector<std::uint32_t>& out, const Affine& a) {
  for (double v : a.m) out.push_back(bits(v));
}

void push_point(std::vector<std::uint32_t>& out, Point p) {
  out.push_back(bits(p.x));
  out.push_back(bits(p.y));
}

}  // namespace

// The four linear coefficients come first, then the translation, each rounded to float. to_affine
// widens them back exactly, so precision is lost only on this side.
Transform to_transform(const Affine& a) {
  return {{static_cast<float>(a.m[0]), static_cast<float>(a.m[1]), static_cast<float>(a.m[2]),
           static_cast<float>(a.m[3])},
          {static_cast<float>(a.m[4]), static_cast<float>(a.m[5])}};
}

Affine to_affine(const Transform& t) {
  return {{t.matrix[0], t.matrix[1], t.matrix[2], t.matrix[3], t.translation[0], t.translation[1]}};
}

// The streams refer to each other by position, so they are emptied together with the counters.
// Layers still open are forgotten: with open_clips back at zero, a later pop_layer is dropped.
void Scene::reset() {
  enc_.path_tags.clear();
  enc_.path_data.clear();
  enc_.draw_tags.clear();
  enc_.draw_data.clear();
  enc_.transforms.clear();
  enc_.styles.clear();
  enc_.resources.patches.clear();
  enc_.resources.color_stops.clear();
  enc_.resources.glyphs.clear();
  enc_.resources.glyph_runs.clear();
  enc_.resources.normalized_coords.clear();
  enc_.counters = {};
}

// Writes one tag per element and its points as x, y pairs. A triangle of one move, two lines and a
// close gives four tags, six floats and a path_segments increase of 4, as moves and closes count
// too; the end tag is not counted there.
void Scene::encode_path(const Shape& shape) {
  auto emit = [this](const BezPath& path) {
    for (const PathEl& el : path.elements()) {
      switch (el.verb) {
        case PathVerb::MoveTo:
          enc_.path_tags.push_back(path_tag::kMoveTo);
          push_point(enc_.path_data, el.p[0]);
          break;
        case PathVerb::LineTo:
          enc_.path_tags.push_back(path_tag::kLineTo);
          push_point(enc_.path_data, el.p[0]);
          break;
        case PathVerb::QuadTo:
          enc_.path_tags.push_back(path_tag::kQuadTo);
          push_point(enc_.path_data, el.p[0]);
          push_point(enc_.path_data, el.p[1]);
          break;
        case PathVerb::CurveTo:
          enc_.path_tags.push_back(path_tag::kCurveTo);
          push_point(enc_.path_data, el.p[0]);
          push_point(enc_.path_data, el.p[1]);
          push_point(enc_.path_data, el.p[2]);
          break;
        case PathVerb::ClosePath:
          // Closing carries no points, so a reader of path_data must not advance here.
          enc_.path_tags.push_back(path_tag::kClose);
          break;
      }
      ++enc_.counters.path_segments;
    }
  };
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        // A pointer alternative borrows the caller's shape. It is read only during this call, so
        // it must be non-null and need not outlive it.
        if constexpr (std::is_pointer_v<T>) {
          if constexpr (std::is_same_v<T, const BezPath*>) {
            // A borrowed BezPath is walked in place, without building a second path.
            emit(*s);
          } else {
            emit(to_path(*s));
          }
        } else {
          emit(to_path(s));
        }
      },
      shape.value());
  // Written even when the shape has no elements, since the end tag is what keeps paths in step
  // with draw tags.
  enc_.path_tags.push_back(path_tag::kPathEnd);
  ++enc_.counters.paths;
}

void Scene::encode_transform(const Affine& a) { enc_.transforms.push_back(to_transform(a)); }

// Non-zero is the absence of the even-odd flag. The second word, a stroke's width, is zero, and
// nothing goes to draw_data.
void Scene::encode_fill_style(FillRule rule) {
  enc_.styles.push_back({rule == FillRule::EvenOdd ? style_flag::kEvenOdd : 0u, 0u});
}

// Join and caps are packed into the flag word and the width goes beside it; the rest goes to
// draw_data, ahead of the brush. A dash pattern of {4, 2} writes five words: miter limit, dash
// offset, 2, 4, 2.
void Scene::encode_stroke_style(const Stroke& s) {
  const std::uint32_t flags = style_flag::kStroke | (u32(s.join) << style_flag::kJoinShift) |
                              (u32(s.start_cap) << style_flag::kStartCapShift) |
                              (u32(s.end_cap) << style_flag::kEndCapShift);
  enc_.styles.push_back({flags, bits(s.width)});
  enc_.draw_data.push_back(bits(s.miter_limit));
  enc_.draw_data.push_back(bits(s.dash_offset));
  // The count precedes the dashes so that a reader can find where the brush words begin; it is
  // zero for a solid line.
  enc_.draw_data.push_back(size32(s.dash_pattern.size()));
  for (double d : s.dash_pattern) enc_.draw_data.push_back(bits(d));
}

// Appends the brush's words in the layout that brush_kind's tag announces. The extra alpha is
// multiplied in here, so a reader needs no separate value for it.
void Scene::encode_brush(const Brush& brush, float alpha, const std::optional<Affine>& brush_transform) {
  auto& dd = enc_.draw_data;
  // An absent brush transform is written as identity, which keeps the length of gradient and image
  // words independent of it. A solid colour writes no transform.
  const Affine bxf = brush_transform.value_or(Affine::identity());
  if (const auto* c = std::get_if<Color>(&brush)) {
    dd.push_back(bits(c->r));
    dd.push_back(bits(c->g));
    dd.push_back(bits(c->b));
    dd.push_back(bits(c->a * alpha));
    return;
  }
  if (const auto* g = std::get_if<Gradient>(&brush)) {
    // The offset is taken before the words are pushed, so it points at the extend word. The end of
    // the stop range is filled in once the stops are stored.
    RampPatch patch{size32(dd.size()), size32(enc_.resources.color_stops.size()), 0, g->extend};
    for (const ColorStop& s : g->stops) {
      // Gradient words have no alpha of their own, so it is folded into each stop.
      enc_.resources.color_stops.push_back({s.offset, s.color.multiply_alpha(alpha)});
    }
    patch.stops_end = size32(enc_.resources.color_stops.size());
    enc_.resources.patches.emplace_back(patch);
    dd.push_back(u32(g->extend));
    dd.push_back(u32(g->interpolation_cs));
    dd.push_back(u32(g->hue_direction));
    if (const auto* l = std::get_if<LinearGradient>(&g->kind)) {
      push_point(dd, l->start);
      push_point(dd, l->end);
    } else if (const auto* r = std::get_if<RadialGradient>(&g->kind)) {
      // Radial geometry takes six words where linear and sweep take four, so the brush tag is
      // needed to find the transform that follows.
      push_point(dd, r->start_center);
      dd.push_back(bits(r->start_radius));
      push_point(dd, r->end_center);
      dd.push_back(bits(r->end_radius));
    } else {
      const auto& s = std::get<SweepGradient>(g->kind);
      push_point(dd, s.center);
      dd.push_back(bits(s.start_angle));
      dd.push_back(bits(s.end_angle));
    }
    push_affine_words(dd, bxf);
    enc_.counters.flags |= scene_flag::kGradients;
    return;
  }
  const auto& im = std::get<ImageBrush>(brush);
  // The patch must be made before the pushes below: its offset is the current end of draw_data,
  // where the quality word will land.
  enc_.resources.patches.emplace_back(ImagePatch{size32(dd.size()), im.image});
  dd.push_back(u32(im.quality));
  dd.push_back(u32(im.x_extend));
  dd.push_back(u32(im.y_extend));
  // The brush's own alpha and the caller's combine: 0.5 and 0.5 are stored as 0.25.
  dd.push_back(bits(im.alpha * alpha));
  push_affine_words(dd, bxf);
  enc_.counters.flags |= scene_flag::kImages;
}

void Scene::fill(FillRule rule, const Affine& transform, const Brush& brush,
                 std::optional<Affine> brush_transform, const Shape& shape) {
  enc_.draw_tags.push_back(draw_tag::make(draw_tag::kOpPaint, brush_kind(brush)));
  encode_path(shape);
  encode_transform(transform);
  encode_fill_style(rule);
  encode_brush(brush, 1.0f, brush_transform);
}

// The style must be encoded before the brush, as both write to draw_data and are told apart only
// by their order.
void Scene::stroke(const Stroke& style, const Affine& transform, const Brush& brush,
                   std::optional<Affine> brush_transform, const Shape& shape) {
  enc_.draw_tags.push_back(draw_tag::make(draw_tag::kOpPaint, brush_kind(brush)));
  encode_path(shape);
  encode_transform(transform);
  encode_stroke_style(style);
  encode_brush(brush, 1.0f, brush_transform);
}

namespace {

// Both layer kinds write the same four words, so a reader can step over them without looking at
// the kind.
void begin_layer_words(std::vector<std::uint32_t>& dd, LayerKind kind, BlendMode blend, float alpha) {
  dd.push_back(u32(kind));
  dd.push_back(u32(blend.mix));
  dd.push_back(u32(blend.compose));
  dd.push_back(bits(alpha));
}

}  // namespace

// Opens a layer that stays open until a matching pop_layer. The clip shape takes the draw's path
// slot, with its own transform and fill rule.
void Scene::push_layer(BlendMode blend, float alpha, const Affine& transform, const Shape& clip,
                       FillRule clip_rule) {
  enc_.draw_tags.push_back(draw_tag::make(draw_tag::kOpBeginLayer, draw_tag::kBrushNone));
  encode_path(clip);
  encode_transform(transform);
  encode_fill_style(clip_rule);
  begin_layer_words(enc_.draw_data, LayerKind::Blend, blend, alpha);
  // This counts begin and end markers alike, while open_clips counts layers not yet closed: one
  // push and one pop leave 2 and 0.
  ++enc_.counters.clips;
  ++enc_.counters.open_clips;
  enc_.counters.flags |= scene_flag::kLayers;
}

void Scene::push_luminance_mask_layer(float alpha, const Affine& transform, const Shape& clip,
                                      FillRule clip_rule) {
  enc_.draw_tags.push_back(draw_tag::make(draw_tag::kOpBeginLayer, draw_tag::kBrushNone));
  encode_path(clip);
  encode_transform(transform);
  encode_fill_style(clip_rule);
  // The caller gives no blend mode for a mask, so a default one fills the two words.
  begin_layer_words(enc_.draw_data, LayerKind::LuminanceMask, BlendMode{}, alpha);
  ++enc_.counters.clips;
  ++enc_.counters.open_clips;
  enc_.counters.flags |= scene_flag::kLayers | scene_flag::kLuminanceMask;
}

void Scene::pop_layer() {
  // A pop without a matching push would close a layer of whoever appends
  // this scene; it is dropped instead.
  if (enc_.counters.open_clips == 0) return;
  enc_.draw_tags.push_back(draw_tag::make(draw_tag::kOpEndLayer, draw_tag::kBrushNone));
  // The end marker has nothing to draw, but an empty path, an identity transform and a plain style
  // are still recorded so that later draws keep their index in each stream.
  enc_.path_tags.push_back(path_tag::kPathEnd);
  ++enc_.counters.paths;
  encode_transform(Affine::identity());
  encode_fill_style(FillRule::NonZero);
  ++enc_.counters.clips;
  --enc_.counters.open_clips;
}

void Scene::draw_blurred_rounded_rect(const Affine& transform, const Rect& rect, const Color& color,
                                      double radius, double std_dev) {
  enc_.draw_tags.push_back(draw_tag::make(draw_tag::kOpBlurRect, draw_tag::kBrushNone));
  // The path is the area the blur reaches, for bounds.
  const double reach = 3.0 * std::abs(std_dev);
  // With a std_dev of 4 the path reaches 12 units beyond each side of the rectangle. The absolute
  // value keeps a negative deviation from shrinking it.
  encode_path(rect.abs().inflate(reach, reach));
  encode_transform(transform);
  encode_fill_style(FillRule::NonZero);
  auto& dd = enc_.draw_data;
  dd.push_back(bits(color.r));
  dd.push_back(bits(color.g));
  dd.push_back(bits(color.b));
  dd.push_back(bits(color.a));
  // The corners are written as given, neither ordered nor inflated, unlike the path above.
  dd.push_back(bits(rect.x0));
  dd.push_back(bits(rect.y0));
  dd.push_back(bits(rect.x1));
  dd.push_back(bits(rect.y1));
  dd.push_back(bits(radius));
  dd.push_back(bits(std_dev));
  enc_.counters.flags |= scene_flag::kBlurRect;
}

// The rectangle is measured in image pixels from the origin and there is no brush transform, so
// `transform` alone places and scales the picture.
void Scene::draw_image(const ImageBrush& image, const Affine& transform) {
  fill(FillRule::NonZero, transform, image, std::nullopt,
       Rect{0.0, 0.0, static_cast<double>(image.image.width), static_cast<double>(image.image.height)});
}

// Stores a run twice over: a record with its font, glyph range and coordinates, and an ordinary
// draw whose path is empty because the outlines are not made here. An empty span of glyphs still
// records a draw.
void Scene::draw_glyphs(const GlyphRun& run, std::span<const Glyph> glyphs) {
  auto& res = enc_.resources;
  GlyphRunRecord rec;
  rec.font = run.font;
  rec.transform = to_transform(run.transform);
  if (run.glyph_transform) rec.glyph_transform = to_transform(*run.glyph_transform);
  rec.font_size = run.font_size;
  rec.hint = run.hint;
  rec.style = run.style;
  // Taken before this draw pushes anything, so the offsets name its first entry in each stream.
  // Moving this below the pushes would make them name the next draw.
  rec.offsets = {size32(enc_.path_tags.size()), size32(enc_.path_data.size()),
                 size32(enc_.draw_tags.size()), size32(enc_.draw_data.size()),
                 size32(enc_.transforms.size()), size32(enc_.styles.size())};
  // Ranges are half-open: 5 glyphs added to a list of 20 give 20..25.
  rec.glyphs_begin = size32(res.glyphs.size());
  res.glyphs.insert(res.glyphs.end(), glyphs.begin(), glyphs.end());
  rec.glyphs_end = size32(res.glyphs.size());
  rec.coords_begin = size32(res.normalized_coords.size());
  res.normalized_coords.insert(res.normalized_coords.end(), run.normalized_coords.begin(),
                               run.normalized_coords.end());
  rec.coords_end = size32(res.normalized_coords.size());

  enc_.draw_tags.push_back(draw_tag::make(draw_tag::kOpGlyphRun, brush_kind(run.brush)));
  enc_.path_tags.push_back(path_tag::kPathEnd);
  ++enc_.counters.paths;
  encode_transform(run.transform);
  if (const auto* s = std::get_if<Stroke>(&run.style)) {
    encode_stroke_style(*s);
  } else {
    encode_fill_style(std::get<FillRule>(run.style));
  }
  // A gradient or image brush leaves its own patch here, ahead of the run's patch.
  encode_brush(run.brush, run.brush_alpha, std::nullopt);
  // The index is the list's size before the record is added, so this has to come before the
  // push_back below.
  res.patches.emplace_back(GlyphRunPatch{size32(res.glyph_runs.size())});
  res.glyph_runs.push_back(std::move(rec));
  enc_.counters.flags |= scene_flag::kGlyphs;
}

// Adds another scene's draws after this one's, under `transform` if given, and leaves the other
// scene unchanged. Layers it left open stay open here and can be closed by this scene's pop_layer.
void Scene::append(const Scene& other, std::optional<Affine> transform) {
  if (&other == this) {
    // Inserting a vector's own range into it is undefined: copy first.
    const Scene copy = other;
    append(copy, transform);
    return;
  }
  const Encoding& o = other.enc_;
  // The lengths must be read before any insertion, as they are what shifts the other scene's
  // positions: with 10 words already in draw_data, its offset 3 becomes 13.
  const StreamOffsets base{size32(enc_.path_tags.size()), size32(enc_.path_data.size()),
                           size32(enc_.draw_tags.size()), size32(enc_.draw_data.size()),
                           size32(enc_.transforms.size()), size32(enc_.styles.size())};
  const auto stops_base = size32(enc_.resources.color_stops.size());
  const auto glyphs_base = size32(enc_.resources.glyphs.size());
  const auto runs_base = size32(enc_.resources.glyph_runs.size());
  const auto coords_base = size32(enc_.resources.normalized_coords.size());

  // These four streams hold no positions into other streams, so they are copied as they are.
  enc_.path_tags.insert(enc_.path_tags.end(), o.path_tags.begin(), o.path_tags.end());
  enc_.path_data.insert(enc_.path_data.end(), o.path_data.begin(), o.path_data.end());
  enc_.draw_tags.insert(enc_.draw_tags.end(), o.draw_tags.begin(), o.draw_tags.end());
  enc_.draw_data.insert(enc_.draw_data.end(), o.draw_data.begin(), o.draw_data.end());
  auto compose = [&](const Transform& t) {
    // The outer transform multiplies from the left, so it acts after the draw's own. Without one
    // the stored floats are copied unchanged.
    return transform ? to_transform(*transform * to_affine(t)) : t;
  };
  // The end-of-layer marker's transform means nothing, and stays identity
  // so that appending equals drawing under the transform directly.
  for (std::size_t i = 0; i < o.transforms.size(); ++i) {
    // This relies on transforms and draw tags being one to one; a transform beyond the last tag is
    // treated as an ordinary one.
    const bool end_layer = i < o.draw_tags.size() && draw_tag::op_of(o.draw_tags[i]) == draw_tag::kOpEndLayer;
    enc_.transforms.push_back(end_layer ? o.transforms[i] : compose(o.transforms[i]));
  }
  enc_.styles.insert(enc_.styles.end(), o.styles.begin(), o.styles.end());

  auto& res = enc_.resources;
  for (const Patch& p : o.resources.patches) {
    // The visitor takes each patch by value, so the shifts below do not touch the other scene.
    std::visit(
        [&](auto q) {
          using T = decltype(q);
          if constexpr (std::is_same_v<T, RampPatch>) {
            q.draw_data_offset += base.draw_data;
            q.stops_begin += stops_base;
            q.stops_end += stops_base;
          } else if constexpr (std::is_same_v<T, GlyphRunPatch>) {
            // A run patch holds no draw_data offset; its record carries that and is shifted
            // further down.
            q.run_index += runs_base;
          } else {
            q.draw_data_offset += base.draw_data;
          }
          res.patches.emplace_back(std::move(q));
        },
        p);
  }
  res.color_stops.insert(res.color_stops.end(), o.resources.color_stops.begin(),
                         o.resources.color_stops.end());
  res.glyphs.insert(res.glyphs.end(), o.resources.glyphs.begin(), o.resources.glyphs.end());
  res.normalized_coords.insert(res.normalized_coords.end(), o.resources.normalized_coords.begin(),
                               o.resources.normalized_coords.end());
  // Copied by value for the same reason. The glyph and coordinate ranges need their own bases,
  // separate from the stream offsets.
  for (GlyphRunRecord run : o.resources.glyph_runs) {
    // The run's transform is held here as well as in the transform stream, so both must be
    // composed alike. Its glyph_transform is left as it was.
    run.transform = compose(run.transform);
    run.glyphs_begin += glyphs_base;
    run.glyphs_end += glyphs_base;
    run.coords_begin += coords_base;
    run.coords_end += coords_base;
    run.offsets.path_tags += base.path_tags;
    run.offsets.path_data += base.path_data;
    run.offsets.draw_tags += base.draw_tags;
    run.offsets.draw_data += base.draw_data;
    run.offsets.transforms += base.transforms;
    run.offsets.styles += base.styles;
    res.glyph_runs.push_back(std::move(run));
  }
  enc_.counters.paths += o.counters.paths;
  enc_.counters.path_segments += o.counters.path_segments;
  enc_.counters.clips += o.counters.clips;
  // Adding the other scene's open layers lets pop_layer accept the pops that will close them.
  enc_.counters.open_clips += o.counters.open_clips;
  enc_.counters.flags |= o.counters.flags;
}

}  // namespace scene
