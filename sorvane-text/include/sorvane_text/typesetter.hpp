#pragma once
// The toolkit's text service: the font collection with the built-in fonts,
// plain layouts through a two-generation cache, rich spans and colour runs,
// and the line clamp with an ellipsis. Used by one thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "richtext/font_collection.hpp"
#include "richtext/layout.hpp"
#include "sorvane_text/shape_cache.hpp"

namespace sorvane_text {

// A laid-out text: lines of glyph runs; the runs of rich and colour-run
// layouts carry their brush.
using Layout = richtext::Layout;

// The colour of a styled run.
struct RunBrush {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const RunBrush&) const = default;
};

// One styled byte range of a rich text; absent fields inherit the text's
// defaults, an explicit false switches a flag off inside the span.
struct TextSpan {
  std::optional<std::string> family;  // a family list, passed on unchanged
  std::optional<float> size;
  std::optional<float> weight;
  std::optional<RunBrush> color;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::optional<bool> strikethrough;
  // A BCP 47 language tag ("ja", "zh-Hant"): the span's fallback fonts
  // (the Han forms differ by language) and shaping language. Absent: the
  // system's locale.
  std::optional<std::string> locale;
  std::size_t start = 0;
  std::size_t end = 0;
};

// A colour run of `layout_runs`: bytes [start, end) in `brush`.
struct ColorRun {
  std::size_t start = 0;
  std::size_t end = 0;
  RunBrush brush;
};

// The size of a layout: its width without and with the trailing white
// space, and its height.
struct TextExtent {
  float width = 0;
  float full_width = 0;
  float height = 0;
  bool operator==(const TextExtent&) const = default;
};

// The extent of a layout made.
inline TextExtent text_extent(const Layout& l) { return {l.width(), l.full_width(), l.height()}; }

class Typesetter {
 public:
  // The system fonts with Inter, DejaVu Sans and Liberation Mono registered.
  Typesetter();
  Typesetter(Typesetter&&) noexcept;
  Typesetter& operator=(Typesetter&&) noexcept;
  ~Typesetter();

  Layout layout_inner(std::string_view text, float size, std::optional<float> max_width, std::uint8_t align,
                      float line_height, bool italic, std::optional<std::string_view> family, float weight,
                      bool underline, bool strikethrough, float letter_spacing, float word_spacing,
                      bool break_anywhere, std::string_view features, std::string_view variations, float width);

  Layout layout(std::string_view text, float size, std::optional<float> max_width, std::uint8_t align,
                float line_height, bool italic, std::optional<std::string_view> family, float weight,
                bool underline, bool strikethrough, float letter_spacing, float word_spacing);

  // At most `max_lines` lines (absent or 0: no limit), ending in "…" when
  // `ellipsis` is set. One line with "…" and `break_anywhere` fills its
  // line: a text that does not fit keeps its longest prefix, cut between
  // clusters, that fits with "…", laid out at its own width (so aligned
  // where a text that fits is, whatever `align`).
  Layout layout_clamped(std::string_view text, float size, std::optional<float> max_width, std::uint8_t align,
                        float line_height, bool italic, std::optional<std::string_view> family, float weight,
                        std::optional<std::uint32_t> max_lines, bool ellipsis, bool underline, bool strikethrough,
                        float letter_spacing, float word_spacing, bool break_anywhere, std::string_view features,
                        std::string_view variations, float width);

  // The extent of `layout_clamped` with the same arguments, without making
  // the layout: its lines are broken but not placed, and only the sizes are
  // kept (cached apart from the layouts). For the layout engine's measures,
  // which ask for a text at several widths before it is painted at one.
  TextExtent measure_clamped(std::string_view text, float size, std::optional<float> max_width, std::uint8_t align,
                             float line_height, bool italic, std::optional<std::string_view> family, float weight,
                             std::optional<std::uint32_t> max_lines, bool ellipsis, bool underline,
                             bool strikethrough, float letter_spacing, float word_spacing, bool break_anywhere,
                             std::string_view features, std::string_view variations, float width);

  // A rich text; not cached.
  Layout layout_spans(std::string_view text, float size, RunBrush color, float weight, float line_height,
                      bool italic, std::optional<std::string_view> family, bool underline, bool strikethrough,
                      std::span<const TextSpan> spans, std::optional<float> max_width, std::uint8_t align);

  // Colour runs on one line; not cached, never wrapped.
  Layout layout_runs(std::string_view text, float size, RunBrush color, std::span<const ColorRun> runs,
                     std::uint8_t align, float line_height, float weight, bool underline, bool strikethrough,
                     std::optional<std::string_view> family);

  // The font context, to register fonts or change family settings; empties
  // the layout cache first.
  richtext::FontCollection& font_context_mut();

  bool hay_familia(std::string_view name) const;
  bool hay_fuente_de_emoji() const;
  std::vector<std::string> familias_disponibles() const;

  // The family stack that stands for "Liberation Mono".
  const std::string& monospace_stack() const { return monospace_; }
  const ShapeCache& cache() const { return cache_; }
  // Layouts built (cache misses and uncached layouts) since construction.
  std::size_t builds() const { return builds_; }
  // Extents measured (misses of measure_clamped's cache) since construction.
  std::size_t measures() const { return measures_; }
  // Since construction: texts looked up in the cache of shaped texts, and
  // found there; texts shaped (for that cache or for the prefixes a cut to
  // one line tries).
  std::size_t shaped_lookups() const { return shaped_lookups_; }
  std::size_t shaped_hits() const { return shaped_hits_; }
  std::size_t shapings() const { return shapings_; }

  // The shortcuts of a build (on by default): the faces chosen per style
  // and class of cluster are remembered within a layout, a text whose
  // characters each form a cluster of their own is not segmented into
  // clusters, one without a character that can make an emoji is not
  // segmented for emoji, a width no line reaches past is not searched for
  // break opportunities, lines are placed once for their width and
  // alignment, and a clamp is found on the extents of the texts it
  // tries, laying out only the one it keeps. Off, the same layouts come out
  // slower; for tests and benchmarks that compare the two. Layouts already
  // in the cache stay.
  void set_build_shortcuts(bool on);

 private:
  std::string family_text(std::optional<std::string_view> family) const;
  // The text of `key` shaped, not yet broken into lines nor aligned.
  Layout shape_plain(const ShapeKey& key, float size, float line_height, float weight, float letter_spacing,
                     float word_spacing, float width);
  // The text of `unbroken` (a key without width and alignment) shaped,
  // through the cache of shaped texts.
  Layout shaped(ShapeKey unbroken, float size, float line_height, float weight, float letter_spacing,
                float word_spacing, float width);
  // The text a one-line cut keeps of `text` (none when it takes one line),
  // found on the extents of the prefixes it tries.
  std::optional<std::string> cut_on_extents(std::string_view text, float size, std::optional<float> max_width,
                                            float line_height, bool italic, std::optional<std::string_view> family,
                                            float weight, bool underline, bool strikethrough, float letter_spacing,
                                            float word_spacing, bool break_anywhere, std::string_view features,
                                            std::string_view variations, float width);
  // The text of `unbroken` shaped, through `cache` (the cache of shaped
  // texts or the probes'); valid until that cache changes.
  const Layout& shaped_in(ShapeCache& cache, ShapeKey unbroken, float size, float line_height, float weight,
                          float letter_spacing, float word_spacing, float width);
  // The extent of the plain layout of `text` at `max_width`, from its
  // shaped form, through `cache`.
  richtext::Extent extent_of(ShapeCache& cache, std::string_view text, float size, std::optional<float> max_width,
                             float line_height, bool italic, std::optional<std::string_view> family, float weight,
                             bool underline, bool strikethrough, float letter_spacing, float word_spacing,
                             bool break_anywhere, std::string_view features, std::string_view variations,
                             float width);

  richtext::FontCollection fonts_;
  richtext::LayoutContext plain_cx_;
  richtext::LayoutContext brush_cx_;
  std::string monospace_;
  ShapeCache cache_;    // the layouts handed out
  ShapeCache shaped_;   // what they were broken from, keyed without width and alignment
  ShapeCache probes_;   // the same for the prefixes one-line cuts try
  ShapeCache clamped_;  // the clamped layouts, keyed with their clamp
  GenerationCache<TextExtent> extents_;  // measure_clamped's sizes, keyed with the clamp and without alignment
  std::size_t builds_ = 0;
  std::size_t measures_ = 0;
  std::size_t shaped_lookups_ = 0;
  std::size_t shaped_hits_ = 0;
  std::size_t shapings_ = 0;
  bool shortcuts_ = true;  // set_build_shortcuts
};

}  // namespace sorvane_text
