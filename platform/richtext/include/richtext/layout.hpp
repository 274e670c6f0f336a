#pragma once
// The layout value: lines of positioned glyph runs, built by a ranged
// builder, broken into lines at a maximum width and aligned.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "richtext/font_collection.hpp"
#include "richtext/style.hpp"

namespace richtext {

// A glyph at its final position in layout coordinates (x right, y down;
// y is on the baseline of its line, moved by the glyph's own offset).
struct Glyph {
  std::uint32_t id;
  float x;
  float y;
  float advance;
  bool operator==(const Glyph&) const = default;
};

// Metrics of a run's font at its size, in pixels. Offsets follow the font's
// convention: y up from the baseline (an underline below it is negative).
struct RunMetrics {
  float ascent = 0;
  float descent = 0;  // positive, below the baseline
  float leading = 0;
  float underline_offset = 0;
  float underline_size = 0;
  float strikethrough_offset = 0;
  float strikethrough_size = 0;
  bool operator==(const RunMetrics&) const = default;
};

struct GlyphRun {
  Font font;
  float font_size = 0;
  // Axis values the glyphs were shaped with (only axes the face has).
  std::vector<Variation> variations;
  // The same as normalised coordinates (2.14 fixed point), one per axis of
  // the face, in axis order; empty for a face without axes.
  std::vector<std::int16_t> normalized_coords;
  // The face has colour bitmaps and no outlines (colour emoji): renderers
  // draw these glyphs as scaled images and ignore the brush.
  bool color_bitmap = false;
  // Slant to synthesise, in degrees, when an italic was asked of a face
  // that has neither an italic face nor a slant axis.
  float synthetic_skew = 0;
  std::vector<Glyph> glyphs;
  float offset = 0;    // x of the run's left edge
  float baseline = 0;  // y of the line's baseline
  float advance = 0;
  // The part of `advance` that is the line's hanging trailing white space,
  // at the run's logical end (its right for a left-to-right run, its left
  // for a right-to-left one). Decorations leave it out.
  float hanging = 0;
  RunMetrics metrics;
  std::optional<Brush> brush;
  bool underline = false;
  bool strikethrough = false;
  std::size_t text_start = 0;
  std::size_t text_end = 0;
  unsigned char bidi_level = 0;
  bool operator==(const GlyphRun&) const = default;
};

// One cluster of a line in visual order, for hit testing and selection.
struct ClusterBox {
  std::size_t start;
  std::size_t end;
  float x0;
  float x1;
  bool rtl;
  bool line_break;  // the cluster is the line's hard break character
  bool operator==(const ClusterBox&) const = default;
};

struct LineMetrics {
  float ascent = 0;
  float descent = 0;
  float leading = 0;
  float line_height = 0;
  float baseline = 0;
  float offset = 0;                // alignment offset of the line's content
  float advance = 0;               // width without trailing white space
  float trailing_whitespace = 0;   // width of the hanging trailing white space
  float min_coord = 0;             // top of the line box
  float max_coord = 0;             // bottom of the line box
  bool operator==(const LineMetrics&) const = default;
};

struct Line {
  std::size_t text_start = 0;
  std::size_t text_end = 0;
  bool hard_break = false;  // ends with a mandatory break
  LineMetrics metrics;
  std::vector<GlyphRun> runs;        // visual order
  std::vector<ClusterBox> clusters;  // visual order
  bool operator==(const Line&) const = default;
};

struct ShapedText;

// What a layout measures broken at a width, without its lines placed: the
// sizes `width()`, `full_width()` and `height()` would report, and where
// each line's text ends.
struct Extent {
  float width = 0;
  float full_width = 0;
  float height = 0;
  std::vector<std::size_t> line_ends;  // each line's `text_end`, in line order
  bool operator==(const Extent&) const = default;
};

class Layout {
 public:
  Layout();
  ~Layout();
  Layout(const Layout&);
  Layout& operator=(const Layout&);
  Layout(Layout&&) noexcept;
  Layout& operator=(Layout&&) noexcept;

  // Greedy line breaking at `max_width` (none: only mandatory breaks).
  // Trailing white space hangs past the width; a word wider than the width
  // overflows unless overflow wrapping is `Anywhere`, which then breaks it
  // between clusters.
  void break_all_lines(std::optional<float> max_width);
  // Aligns every line within `container_width` (none: the layout's width).
  void align(std::optional<float> container_width, Alignment alignment);
  // `break_all_lines(max_width)` then `align(max_width, alignment)`, the
  // lines placed once (or not at all where they would not change).
  void break_and_align(std::optional<float> max_width, Alignment alignment);
  // The extent the layout would have after `break_all_lines(max_width)`
  // and an alignment other than justified (which widens the lines it
  // stretches); the layout itself is left as it is.
  Extent measure(std::optional<float> max_width) const;

  const std::vector<Line>& lines() const;
  float width() const { return width_; }            // without trailing white space
  float full_width() const { return full_width_; }  // with it
  float height() const { return height_; }
  std::size_t text_length() const;
  std::string_view text() const;  // the text laid out
  // The first paragraph's base direction (each paragraph, ended by a hard
  // line break, aligns by its own).
  bool is_rtl() const;
  // The same text in the same lines: equal runs (faces, glyphs, positions,
  // styles), clusters and metrics.
  bool operator==(const Layout& o) const;

 private:
  friend class RangedBuilder;
  struct Break {
    std::size_t first_unit, end_unit;
    bool hard;
  };
  // The lines and the breaks they were placed from. Shared between copies:
  // placing lines makes a new one, so a copy of a layout (the shape
  // cache's) copies neither glyphs nor breaks.
  struct Placed {
    std::vector<Break> breaks;
    std::vector<Line> lines;
  };
  std::vector<Break> breaks_at(std::optional<float> max_width) const;
  // The offsets (and justification, per space) that align the lines of
  // `breaks`, of these advances, within `container_width`; empty where no
  // line moves.
  void alignment_offsets(const std::vector<Break>& breaks, const std::vector<float>& advances,
                         float container_width, Alignment alignment, std::vector<float>& offsets,
                         std::vector<float>& justify) const;
  void place_lines(std::vector<Break> breaks, const std::vector<float>& offsets, const std::vector<float>& justify);
  std::shared_ptr<const ShapedText> shaped_;
  std::shared_ptr<const Placed> placed_;
  float width_ = 0;
  float full_width_ = 0;
  float height_ = 0;
  // The lines were last placed with no alignment offset and no justification.
  bool unshifted_ = false;
};

class LayoutContextImpl;

// State reused between builds: the shaping buffer, the segmenter and the
// working vectors of a build.
class LayoutContext {
 public:
  LayoutContext();
  ~LayoutContext();
  LayoutContext(LayoutContext&&) noexcept;
  LayoutContext& operator=(LayoutContext&&) noexcept;
  LayoutContextImpl& impl() { return *impl_; }

  // The shortcuts of a build (on by default): the faces its clusters may
  // take are remembered per style and class of cluster, the face of a
  // character that is a cluster alone per style and character, and a text
  // whose characters each form a cluster of their own is not segmented.
  // Off, nothing is remembered: each cluster searches the family lists anew
  // and every text goes through the segmenter: the same layouts, made
  // slower; for tests and benchmarks that compare the two.
  void set_build_shortcuts(bool on);
  bool build_shortcuts() const;

 private:
  std::unique_ptr<LayoutContextImpl> impl_;
};

// Builds a layout from a text, default styles and styles pushed on byte
// ranges (later pushes win). A range is ignored unless start < end <= the
// text's length; one that starts or ends inside a multi-byte character is
// widened outward to whole characters.
class RangedBuilder {
 public:
  RangedBuilder(LayoutContext& cx, FontCollection& fonts, std::string_view text,
                float scale = 1, bool quantize = true);
  void push_default(StyleProperty p);
  void push(StyleProperty p, std::size_t start, std::size_t end);
  // Itemises (style, bidi level, script, font per cluster with fallback)
  // and shapes; the result is laid out on one line until broken.
  Layout build();

 private:
  struct Pushed {
    StyleProperty prop;
    std::size_t start, end;
  };
  LayoutContext& cx_;
  FontCollection& fonts_;
  // The text, held where the first layout built keeps it; a later build,
  // or one of a copy of this builder, starts from a copy.
  std::shared_ptr<ShapedText> shaped_;
  bool built_ = false;
  float scale_;
  bool quantize_;
  Style default_;
  std::vector<Pushed> pushed_;
};

}  // namespace richtext
