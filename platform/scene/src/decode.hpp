#pragma once
// Reading the draw objects of an encoding in order: the replay that paints
// them and the measuring pass that records what each one is both read
// each draw through a `Reader`.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scene/blend.hpp"
#include "scene/encoding.hpp"
#include "scene/geometry.hpp"
#include "shift.hpp"

namespace scene::decode {

using retained::IRect;

inline float f32(std::uint32_t w) { return std::bit_cast<float>(w); }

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

inline bool finite(const Affine& a) {
  return std::all_of(a.m.begin(), a.m.end(), [](double v) { return std::isfinite(v); });
}

inline bool invertible(const Affine& a) {
  const double d = a.determinant();
  return finite(a) && d != 0.0 && std::isfinite(d);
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

// A miter limit below 1 or not finite strokes as 1 (every sharp join
// bevelled); drawing and bounds both take it from here.
inline double usable_miter_limit(double m) { return std::isfinite(m) && m >= 1.0 ? m : 1.0; }

StrokeParams decode_style(const Style& s, WordReader& dd);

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

// One draw object as read: its tag, path, transform and style, and what
// its kind reads after them.
struct Draw {
  std::uint32_t tag = 0;
  bool path_ok = false;  // the path read whole, every point finite
  Affine xf;
  StrokeParams style;
  DecodedBrush brush;                  // a paint or a glyph run
  const GlyphRunRecord* run = nullptr;  // a glyph run
  // A blurred rounded rectangle.
  Color color;
  Rect rect;
  double radius = 0.0, sigma = 0.0;
  // A layer's begin.
  LayerKind kind = LayerKind::Blend;
  BlendMode mode;
  float alpha = 1.0f;
  // Where its words begin in the path tags, path data, draw data and
  // patches: they end where the reader stands after it.
  std::size_t t0 = 0, d0 = 0, w0 = 0, p0 = 0;
  std::uint32_t op() const { return draw_tag::op_of(tag); }
};

class Reader {
 public:
  explicit Reader(const Encoding& e) : e_(e), dd_{e.draw_data} {}

  // The number of draws to read: none when the transforms or styles do not
  // cover every draw.
  std::size_t draws() const {
    const std::size_t n = e_.draw_tags.size();
    return e_.transforms.size() >= n && e_.styles.size() >= n ? n : 0;
  }
  // Reads draw `i` (draws are read in order, once each, unless the reader
  // is first moved to where a draw begins). A stream that runs out or holds
  // an unknown kind marks the reader broken; reading stops there.
  const Draw& next(std::size_t i);
  void seek(const retained::StreamAt& at) {
    tag_pos_ = at.tags, data_pos_ = at.data, dd_.pos = at.words, patch_pos_ = at.patches;
  }
  retained::StreamAt at() const { return {tag_pos_, data_pos_, dd_.pos, patch_pos_}; }
  const BezPath& path() const { return path_; }
  bool broken() const { return dd_.broken; }
  const Encoding& encoding() const { return e_; }
  std::size_t tag_pos() const { return tag_pos_; }
  std::size_t data_pos() const { return data_pos_; }
  std::size_t word_pos() const { return dd_.pos; }
  std::size_t patch_pos() const { return patch_pos_; }

 private:
  bool read_path();
  const Patch* next_patch();
  DecodedBrush read_brush(std::uint32_t kind);

  const Encoding& e_;
  WordReader dd_;
  std::size_t tag_pos_ = 0, data_pos_ = 0, patch_pos_ = 0;
  BezPath path_;
  Draw draw_;
};

// A glyph run's glyphs and variation coordinates among the encoding's
// resources; nothing when its ranges lie beyond them.
struct RunGlyphs {
  std::span<const Glyph> glyphs;
  std::span<const std::int16_t> coords;
};
inline std::optional<RunGlyphs> run_glyphs(const Resources& res, const GlyphRunRecord& run) {
  if (run.glyphs_end > res.glyphs.size() || run.glyphs_begin > run.glyphs_end ||
      run.coords_end > res.normalized_coords.size() || run.coords_begin > run.coords_end) {
    return std::nullopt;
  }
  return RunGlyphs{std::span<const Glyph>(res.glyphs).subspan(run.glyphs_begin, run.glyphs_end - run.glyphs_begin),
                   std::span<const std::int16_t>(res.normalized_coords)
                       .subspan(run.coords_begin, run.coords_end - run.coords_begin)};
}

// ---- device bounds ----------------------------------------------------------

inline IRect round_out(const Rect& r) {
  auto lo = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1e8, 1e8)); };
  auto hi = [](double v) { return static_cast<int>(std::clamp(std::ceil(v), -1e8, 1e8)); };
  if (!(std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1))) return {};
  return {lo(r.x0), lo(r.y0), hi(r.x1), hi(r.y1)};
}

// Device bounding box of the path's points under the transform.
Rect path_bbox(const BezPath& path, const Affine& xf);

// The device rectangle `path` under `xf` outlines, when it is one: a single
// contour of straight lines through its four corners in turn (each corner
// once, the last line may come back to the first). A curve whose points all
// lie on corners, or lines back and forth along a side, are no rectangle.
std::optional<Rect> outlined_rect(const BezPath& path, const Affine& xf);


// Device bounds of a painted path: its points' box, a stroke's reach and
// a pixel of coverage around.
IRect path_bounds(const BezPath& path, const Affine& xf, const StrokeParams& style);

// Whether two edges of the closed polygons `contours` (each closed from its
// last point back to its first) cross or touch anywhere but where one edge
// ends and the next edge of its polygon begins.
bool edges_cross(const std::vector<std::vector<Point>>& contours);

// Whether the path is one contour whose points (curves' control points
// among them) under `xf` make a convex polygon wound once: its curves then
// make a convex outline too, whose edges never cross.
bool convex_outline(const BezPath& path, const Affine& xf);

// How far a stroke's ink can reach from its path's points: half the width
// times the miter limit (at least the half width of a cap or a round
// join), under the transform.
double stroke_reach(const StrokeParams& style, const Affine& xf);

}  // namespace scene::decode
