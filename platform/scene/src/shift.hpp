#pragma once
// What the retained raster knows of each draw object, and the plan that
// moves a clipped region's retained pixels when all that changed inside it
// is where its content lies.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scene/geometry.hpp"

namespace scene::retained {

struct IRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int w() const { return x1 - x0; }
  int h() const { return y1 - y0; }
  IRect intersect(const IRect& o) const {
    IRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    if (r.empty()) return {};
    return r;
  }
  IRect moved(int dx, int dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
  bool operator==(const IRect&) const = default;
};

inline bool meets(const IRect& a, const IRect& b) { return !a.intersect(b).empty(); }

// What the measuring pass records of one draw object: the device pixels it
// can touch (conservatively) and a digest of everything it is made of.
//
// A draw whose pixels are those of an exact copy moved by whole pixels
// when its device position moves (solid colour, no scaling or rotation)
// also has `shape`, a digest of everything but that position, and `at`,
// its device position (its first point or glyph origin): two such draws
// with the same shape whose positions differ by (dx, dy) draw the same
// pixels (dx, dy) apart. A solid fill of a device rectangle, and a layer
// clipped to one, also have `rect`.
// Where a draw object's words begin in each stream of its encoding: path
// tags, path data, draw data and patches.
struct StreamAt {
  std::size_t tags = 0, data = 0, words = 0, patches = 0;
};

struct DrawMark {
  IRect bounds;
  std::uint64_t hash = 0;
  std::uint32_t op = 0;
  std::uint64_t shape = 0;  // 0: not known to move as pixels
  Point at;
  std::optional<Rect> rect;
  // A solid fill of `rect` in an opaque colour: each pixel the rectangle
  // covers whole holds that colour after it, whatever lay there before.
  bool opaque = false;
  // Its pixels depend on the columns of the area drawn (Cairo's coverage of
  // a fill's slanted and curved edges, a gradient or an image brush), so a
  // rectangle drawn again that meets it holds all of its columns.
  bool whole_columns = false;
  // Filled or stroked whole into a coverage of its own bounds in the frame,
  // the brush painted through it (a stroke, a fill or a layer's clip whose
  // edges cross or that has more than one contour): Cairo draws those
  // otherwise from a row or a column inside them. The replay follows it.
  bool own_coverage = false;
  // A run of glyphs whose filled glyphs come as kept coverage masks, added
  // up into one coverage, and whose colour glyphs come as kept device
  // images. The replay follows both.
  bool glyph_masks = false;
  bool glyph_images = false;
  // Where the pass read it from: a replay reads only the draws it paints
  // (none past a break in the stream, whose marks are empty).
  StreamAt from;
};

// Moves the retained pixels of `to - (dx, dy)` onto `to`, then re-rasters
// `redraw` (disjoint rectangles, in order; each one that meets a draw of
// `whole_columns` holds all of that draw's columns).
struct ShiftPlan {
  IRect to;
  int dx = 0, dy = 0;
  std::vector<IRect> redraw;
};

// The plan that turns the raster of the frame drawn from `before` into the
// raster of the frame drawn from `now` (both `width` × `height`, the same
// base colour and layout), or nothing when no clipped region's content
// moved by whole pixels alone. `band_rows` is the height of the bands whose
// draws outside the moved region are compared.
std::optional<ShiftPlan> plan_shift(std::span<const DrawMark> before, std::span<const DrawMark> now, int width,
                                    int height, int band_rows);

// Per band of `band_rows` rows of a frame `height` high, the digest of the
// draws meeting it, draws [skip0, skip1] left out (none by default).
std::vector<std::uint64_t> band_digests(std::span<const DrawMark> marks, int height, int band_rows, int skip0 = 0,
                                        int skip1 = -1);

// Disjoint rectangles covering the union of `rects`, in rows top to
// bottom; two that share rows are a column or more apart.
std::vector<IRect> disjoint(std::span<const IRect> rects);

// Each rectangle of `redraw` that meets a draw of `whole_columns` among
// `marks` grown to all of that draw's columns, until none grows.
void widen_to_columns(std::span<const DrawMark> marks, std::vector<IRect>& redraw);

constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v * 0x9E3779B97F4A7C15ull;
  h = (h << 29) | (h >> 35);
  return h * 0xBF58476D1CE4E5B9ull + 0x94D049BB133111EBull;
}

}  // namespace scene::retained
