#pragma once
// Glyph runs: glyphs of one font face at one size, drawn with one brush.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "scene/blob.hpp"
#include "scene/brush.hpp"
#include "scene/geometry.hpp"
#include "scene/stroke.hpp"

namespace scene {

// A font file's bytes and the index of the face within it.
struct FontData {
  Blob data;
  std::uint32_t index = 0;
  bool operator==(const FontData&) const = default;

  static FontData make(std::vector<std::uint8_t> bytes, std::uint32_t index = 0) {
    return {Blob::make(std::move(bytes)), index};
  }
};

// A glyph id and its pen position in the run's coordinate space (y down, on
// the baseline).
struct Glyph {
  std::uint32_t id = 0;
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Glyph&) const = default;
};

// Glyph outlines are filled with the rule, or stroked.
using GlyphStyle = std::variant<FillRule, Stroke>;

// Everything but the glyphs. Each glyph is drawn under
// transform × translate(x, y) × glyph_transform, at font_size pixels per em.
// Glyphs that are colour bitmaps without an outline are drawn as their
// bitmap, scaled to the size, and ignore the brush.
struct GlyphRun {
  FontData font;
  float font_size = 16.0f;
  Affine transform;
  std::optional<Affine> glyph_transform;
  // Normalised variation coordinates (2.14 fixed point), one per axis.
  std::vector<std::int16_t> normalized_coords;
  bool hint = false;
  Brush brush = Color{};
  float brush_alpha = 1.0f;
  GlyphStyle style = FillRule::NonZero;
};

}  // namespace scene
