#pragma once
// The streams a scene records. Every value that changes the rendered image is
// in one of the hashed parts (path tags, path data, draw tags, draw data,
// transforms, styles, resources without their shared bytes, counters), so a
// fingerprint over them sees every visible change; the shared bytes of images
// and fonts enter by their identity only.
//
// Layout: draw object i owns path i, transform i and style i. A path is its
// segment tags followed by kPathEnd; its coordinates are in path data as
// 32-bit float bit patterns. The draw data of object i follows its draw tag:
// stroke extras when style i strokes, then the brush or the op's own words.
// Resource patches appear in the order their draw objects use them.

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "scene/brush.hpp"
#include "scene/glyph.hpp"

namespace scene {

namespace path_tag {
inline constexpr std::uint8_t kMoveTo = 1;    // 2 words
inline constexpr std::uint8_t kLineTo = 2;    // 2 words
inline constexpr std::uint8_t kQuadTo = 3;    // 4 words
inline constexpr std::uint8_t kCurveTo = 4;   // 6 words
inline constexpr std::uint8_t kClose = 5;     // no words
inline constexpr std::uint8_t kPathEnd = 0x10;
}  // namespace path_tag

// A draw tag is (op << 8) | brush kind.
namespace draw_tag {
inline constexpr std::uint32_t kBrushNone = 0;
inline constexpr std::uint32_t kBrushColor = 1;    // r, g, b, a
inline constexpr std::uint32_t kBrushLinear = 2;   // extend, cs, hue, x0, y0, x1, y1, xf[6]
inline constexpr std::uint32_t kBrushRadial = 3;   // extend, cs, hue, x0, y0, r0, x1, y1, r1, xf[6]
inline constexpr std::uint32_t kBrushSweep = 4;    // extend, cs, hue, cx, cy, a0, a1, xf[6]
inline constexpr std::uint32_t kBrushImage = 5;    // quality, x extend, y extend, alpha, xf[6]

inline constexpr std::uint32_t kOpPaint = 0;       // fill or stroke path i with the brush
inline constexpr std::uint32_t kOpGlyphRun = 1;    // brush, brush alpha; then a glyph-run patch
inline constexpr std::uint32_t kOpBlurRect = 2;    // r, g, b, a, x0, y0, x1, y1, radius, std_dev
inline constexpr std::uint32_t kOpBeginLayer = 3;  // kind, mix, compose, alpha; path i is the clip
inline constexpr std::uint32_t kOpEndLayer = 4;    // no words

constexpr std::uint32_t make(std::uint32_t op, std::uint32_t brush) { return (op << 8) | brush; }
constexpr std::uint32_t op_of(std::uint32_t tag) { return tag >> 8; }
constexpr std::uint32_t brush_of(std::uint32_t tag) { return tag & 0xffu; }
}  // namespace draw_tag

enum class LayerKind : std::uint32_t { Blend = 0, LuminanceMask = 1 };

// The 2 × 2 matrix, then the translation.
struct Transform {
  std::array<float, 4> matrix{1.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 2> translation{0.0f, 0.0f};
  bool operator==(const Transform&) const = default;
};

// Style words: flags (fill rule, stroke, join, caps), then the line width
// as float bits (0 for fills).
namespace style_flag {
inline constexpr std::uint32_t kEvenOdd = 1u << 0;
inline constexpr std::uint32_t kStroke = 1u << 1;
inline constexpr int kJoinShift = 4;      // 2 bits: Join
inline constexpr int kStartCapShift = 6;  // 2 bits: Cap
inline constexpr int kEndCapShift = 8;    // 2 bits: Cap
}  // namespace style_flag

struct Style {
  std::uint32_t flags = 0;
  std::uint32_t line_width = 0;
  bool operator==(const Style&) const = default;
};

struct RampPatch {
  std::uint32_t draw_data_offset = 0;
  std::uint32_t stops_begin = 0;
  std::uint32_t stops_end = 0;
  Extend extend = Extend::Pad;
  bool operator==(const RampPatch&) const = default;
};

struct GlyphRunPatch {
  std::uint32_t run_index = 0;
  bool operator==(const GlyphRunPatch&) const = default;
};

struct ImagePatch {
  std::uint32_t draw_data_offset = 0;
  ImageData image;  // hashed by identity, format, alpha type and size
  bool operator==(const ImagePatch&) const = default;
};

using Patch = std::variant<RampPatch, GlyphRunPatch, ImagePatch>;

// Where a glyph run's draw object sits in the streams.
struct StreamOffsets {
  std::uint32_t path_tags = 0;
  std::uint32_t path_data = 0;
  std::uint32_t draw_tags = 0;
  std::uint32_t draw_data = 0;
  std::uint32_t transforms = 0;
  std::uint32_t styles = 0;
  bool operator==(const StreamOffsets&) const = default;
};

struct GlyphRunRecord {
  FontData font;
  Transform transform;
  std::optional<Transform> glyph_transform;
  float font_size = 0.0f;
  bool hint = false;
  GlyphStyle style = FillRule::NonZero;
  std::uint32_t glyphs_begin = 0;
  std::uint32_t glyphs_end = 0;
  std::uint32_t coords_begin = 0;
  std::uint32_t coords_end = 0;
  StreamOffsets offsets;
  bool operator==(const GlyphRunRecord&) const = default;
};

struct Resources {
  std::vector<Patch> patches;
  std::vector<ColorStop> color_stops;
  std::vector<Glyph> glyphs;
  std::vector<GlyphRunRecord> glyph_runs;
  std::vector<std::int16_t> normalized_coords;
  bool operator==(const Resources&) const = default;
};

// Bits of Counters::flags: which features the scene uses.
namespace scene_flag {
inline constexpr std::uint32_t kLayers = 1u << 0;
inline constexpr std::uint32_t kLuminanceMask = 1u << 1;
inline constexpr std::uint32_t kBlurRect = 1u << 2;
inline constexpr std::uint32_t kImages = 1u << 3;
inline constexpr std::uint32_t kGlyphs = 1u << 4;
inline constexpr std::uint32_t kGradients = 1u << 5;
}  // namespace scene_flag

struct Counters {
  std::uint32_t paths = 0;
  std::uint32_t path_segments = 0;
  std::uint32_t clips = 0;       // begin and end markers
  std::uint32_t open_clips = 0;  // layers pushed and not yet popped
  std::uint32_t flags = 0;
  bool operator==(const Counters&) const = default;
};

struct Encoding {
  std::vector<std::uint8_t> path_tags;
  std::vector<std::uint32_t> path_data;
  std::vector<std::uint32_t> draw_tags;
  std::vector<std::uint32_t> draw_data;
  std::vector<Transform> transforms;
  std::vector<Style> styles;
  Resources resources;
  Counters counters;
  bool operator==(const Encoding&) const = default;
};

Transform to_transform(const Affine& a);
Affine to_affine(const Transform& t);

}  // namespace scene
