#pragma once
// The replay of an encoding's draws onto a canvas: the dispatch of each
// draw (replay.cpp), the painting of brushes and coverages (brush_paint.cpp)
// and of glyph runs (glyph_paint.cpp), and the layer stack (layer_stack.cpp).

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "caches.hpp"
#include "cairo_path.hpp"
#include "decode.hpp"
#include "glyphs.hpp"
#include "scene/raster.hpp"
#include "shift.hpp"

namespace scene::replay {

using retained::DrawMark;
using retained::IRect;
using retained::meets;

using decode::DecodedBrush;
using decode::Draw;
using decode::invertible;
using decode::path_bbox;
using decode::path_bounds;
using decode::round_out;
using decode::StrokeParams;

// ---- layers ---------------------------------------------------------------

struct Layer {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  IRect box;       // its surface's pixels
  IRect reach;     // those its context may write: the box, or the canvas's band
  IRect clip_box;  // those its clip can reach, within `box`
  BezPath clip;
  bool clip_whole = false;  // the clip is filled whole (the measuring pass's `own_coverage`)
  // The clip outlines a device rectangle (the measuring pass's
  // `whole_columns` unset): Cairo covers each pixel of it by the part of
  // the pixel within, whatever columns are filled.
  bool clip_rect = false;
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

inline void append_path(cairo_t* cr, const BezPath& path) { append_path(cr, std::span<const PathEl>(path.elements())); }

inline cairo_extend_t to_cairo(Extend e) {
  switch (e) {
    case Extend::Pad: return CAIRO_EXTEND_PAD;
    case Extend::Repeat: return CAIRO_EXTEND_REPEAT;
    case Extend::Reflect: return CAIRO_EXTEND_REFLECT;
  }
  return CAIRO_EXTEND_PAD;
}

// The device rectangle of whole pixels that `path` under `xf` outlines:
// its four corners in turn, by lines.
std::optional<IRect> whole_pixel_rect(const BezPath& path, const Affine& xf);

// Composites `top` onto `parent` (the layer below it) through its clip,
// over the pixels of `band` that the replay may write; `frame` is the
// canvas's box. What lands outside `band` is no pixel of the frame.
void composite(Layer& top, Layer& parent, const IRect& band, const IRect& frame);

// ---- replay ---------------------------------------------------------------

class Replayer {
 public:
  // `marks` are the measuring pass's, for this encoding: draws whose bounds
  // miss the canvas's box are decoded but not painted.
  Replayer(const Encoding& e, Caches& caches, std::span<const DrawMark> marks)
      : e_(e),
        fonts_(caches.fonts),
        shared_masks_(caches.shared_masks),
        kept_masks_(caches.kept_masks),
        images_(caches.images),
        ramps_(caches.ramps),
        shadows_(caches.shadows),
        layer_pixels_(caches.layer_pixels),
        r_(e),
        marks_(marks) {}

  ~Replayer() {
    while (stack_.size() > 1) pop();
  }

  // `canvas` holds the device pixels of `box`; only the pixels of `band`
  // (within it) are written: the rest of the canvas may belong to other
  // threads. Everything is drawn in the canvas's own coordinates and
  // merely clipped, so the band's pixels are those of a whole raster.
  void run(cairo_surface_t* canvas, const IRect& box, std::optional<IRect> band = std::nullopt);

  // As `run`, with `rect` of the canvas (within the band) set to `pixel`
  // first: just before the first draw that reaches it, and not at all when
  // that draw paints every pixel of it opaque whatever lay there (a
  // window's background drawn over each part).
  void run_cleared(cairo_surface_t* canvas, const IRect& box, const IRect& band, const IRect& rect,
                   std::uint32_t pixel);

 private:
  void draw(std::size_t i);

  cairo_t* cr() { return stack_.back().cr; }

  static void set_stroke(cairo_t* c, const StrokeParams& s);

  // Makes `surface` the source with its top-left pixel at device pixel (x,
  // y), locked to device space (no sampling but whole-pixel moves), then
  // sets the user space back to `xf` for the stroke or fill that follows
  // (the current path is already in device space).
  static void set_device_source(cairo_t* c, cairo_surface_t* surface, int x, int y, const Affine& xf,
                                cairo_extend_t extend);

  // An A8 coverage surface over the device pixels of `box`.
  struct Coverage {
    cairo_surface_t* mask = nullptr;
    IRect box;
  };

  // Fills the current path of `c` (user space = xf) with the brush, or
  // with `cover` paints the brush through that coverage instead (strokes
  // come only so, stroked into one).
  void paint_current(cairo_t* c, const Affine& xf, FillRule rule, const DecodedBrush& brush,
                     const Coverage* cover = nullptr);

  // With `own` (the measuring pass's `own_coverage`) the path is filled or
  // stroked whole into a coverage of its own bounds in the frame (not the
  // layer's, which end where the rectangle being drawn ends), the brush
  // painted through it: the same pixels whatever rectangle of the frame is
  // drawn and wherever a move put it. Cairo leaves out of a stroke what
  // lies beyond the area it composites, and what is left changes by that
  // (a curve beyond it becomes a line, with another join); below a row
  // inside a path whose edges cross above it, Cairo fills otherwise than
  // from the path's top (whole pixels wrong, whatever the rule), and a path
  // of several contours is filled within the box of what lies in the rows
  // drawn, which ends elsewhere from band to band.
  void paint(const BezPath& path, const Affine& xf, const StrokeParams& style, const DecodedBrush& brush, bool own);

  // Fills or strokes `path` whole into a coverage over `box` (device
  // pixels), then paints the brush through it: the same pixels whatever
  // rectangle of the frame is being drawn.
  void through_coverage(const BezPath& path, const Affine& xf, const StrokeParams& style, const DecodedBrush& brush,
                        const IRect& box);

  cairo_surface_t* gradient_image(const IRect& box, const Affine& inv, const DecodedBrush& brush);

  void draw_glyph_run(const GlyphRunRecord& run, const Affine& xf, const StrokeParams& style,
                      const DecodedBrush& brush, const DrawMark& mark);

  // A filled run's outline glyphs, in device pixels already, as one path
  // filled under the run's matrix, which its brush is set in; filled as its
  // masks are, whatever stroke the style might name.
  void fill_glyph_outlines(const Affine& xf, const StrokeParams& style, const DecodedBrush& brush);

  // The run's glyph masks added up (saturating) into one coverage over the
  // pixels this replay may write, then the brush painted through it once:
  // where glyphs of a translucent run overlap, they cover once, as in one
  // fill of all their outlines.
  void paint_glyph_masks(const Affine& xf, const StrokeParams& style, const DecodedBrush& brush);

  void blurred_rect(const Affine& xf, const Rect& rect, const Color& color, double radius, double sigma);

  void push(bool clip_ok, const Affine& xf, FillRule rule, LayerKind kind, BlendMode mode, float alpha, bool whole,
            bool rect);

  void pop();

  // Settles the pending clear before draw `d` (of mark `mark`) is drawn.
  void settle_clear(const Draw* d, const DrawMark* mark);

  // Whether `d` paints every pixel of `rect` with an opaque colour on the
  // canvas, whatever lay there.
  bool covers(const Draw& d, const IRect& rect) const;

  const Encoding& e_;
  glyphs::FontCache& fonts_;
  const glyphs::MaskCache* shared_masks_;
  glyphs::MaskCache* kept_masks_;
  ImageCache& images_;
  RampCache& ramps_;
  blur::Columns& shadows_;
  std::vector<Caches::LayerPixels>& layer_pixels_;  // per depth of the stack
  decode::Reader r_;
  std::vector<Layer> stack_;
  glyphs::RunPaint glyph_paint_;
  std::vector<std::uint32_t> run_mask_;  // a run's glyph coverage, A8 rows
  std::span<const DrawMark> marks_;
  IRect band_;  // the rows (and columns) this replay may write
  struct Clear {
    IRect rect;
    std::uint32_t pixel = 0;
  };
  std::optional<Clear> clear_;  // not made yet
};

// Makes in `into`, with `fonts`, the masks of the glyph runs among `marks`
// (the measuring pass's, for `e`) that a replay of any of `rects` draws,
// so that the threads replaying them share one of each.
void prepare_glyph_masks(const Encoding& e, glyphs::FontCache& fonts, std::span<const DrawMark> marks,
                         std::span<const IRect> rects, glyphs::MaskCache& into);

// Native (Cairo ARGB32, BGRA in memory here) pixels into the output layout,
// in one pass; `out` may be `native` itself.
void convert_pixels(const std::uint8_t* native, std::uint8_t* out, std::size_t pixels, PixelLayout layout);

}  // namespace scene::replay
