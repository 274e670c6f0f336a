#pragma once
// Scene: records drawing into the streams of an Encoding. Recording never
// fails; shapes that make no sense (NaN, empty) simply draw nothing.

#include <optional>
#include <span>
#include <variant>

#include "scene/blend.hpp"
#include "scene/brush.hpp"
#include "scene/encoding.hpp"
#include "scene/geometry.hpp"
#include "scene/glyph.hpp"
#include "scene/stroke.hpp"

namespace scene {

// A shape passed to a drawing call: a value for the small shapes, a reference
// to the caller's polygon or path (valid for the call).
class Shape {
 public:
  Shape(const Rect& r) : v_(r) {}
  Shape(const RoundedRect& r) : v_(r) {}
  Shape(const Circle& c) : v_(c) {}
  Shape(const Ellipse& e) : v_(e) {}
  Shape(const Line& l) : v_(l) {}
  Shape(const Polygon& p) : v_(&p) {}
  Shape(const BezPath& p) : v_(&p) {}

  using Value = std::variant<Rect, RoundedRect, Circle, Ellipse, Line, const Polygon*, const BezPath*>;
  const Value& value() const { return v_; }

 private:
  Value v_;
};

class Scene {
 public:
  // Empties every stream; keeps the storage.
  void reset();

  // Concatenates `other` after what is recorded, its transforms composed with
  // `transform` (applied after the other scene's own).
  void append(const Scene& other, std::optional<Affine> transform = std::nullopt);

  void fill(FillRule rule, const Affine& transform, const Brush& brush,
            std::optional<Affine> brush_transform, const Shape& shape);
  void stroke(const Stroke& style, const Affine& transform, const Brush& brush,
              std::optional<Affine> brush_transform, const Shape& shape);

  // A layer: what is drawn until the matching pop_layer is composited onto
  // what lies below with the blend mode and alpha, only inside the clip.
  void push_layer(BlendMode blend, float alpha, const Affine& transform, const Shape& clip,
                  FillRule clip_rule = FillRule::NonZero);
  // A luminance mask: on pop, what lies below (inside the clip) is multiplied
  // by the luminance of the layer's content times its alpha.
  void push_luminance_mask_layer(float alpha, const Affine& transform, const Shape& clip,
                                 FillRule clip_rule = FillRule::NonZero);
  void pop_layer();

  // A rounded rectangle blurred by a Gaussian of standard deviation std_dev.
  void draw_blurred_rounded_rect(const Affine& transform, const Rect& rect, const Color& color,
                                 double radius, double std_dev);

  // The image's rectangle (0, 0, width, height) filled with the image brush.
  void draw_image(const ImageBrush& image, const Affine& transform);

  void draw_glyphs(const GlyphRun& run, std::span<const Glyph> glyphs);

  // Whether nothing has been recorded since creation or the last reset.
  bool is_empty() const { return enc_.draw_tags.empty(); }
  const Encoding& encoding() const { return enc_; }

 private:
  void encode_path(const Shape& shape);
  void encode_transform(const Affine& a);
  void encode_fill_style(FillRule rule);
  void encode_stroke_style(const Stroke& s);
  void encode_brush(const Brush& brush, float alpha, const std::optional<Affine>& brush_transform);

  Encoding enc_;
};

}  // namespace scene
