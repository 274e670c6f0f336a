#include "sorvane_text/typesetter.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.hpp"
#include "fonts.hpp"
#include "richtext/clusters.hpp"
#include "richtext/utf8.hpp"
#include "sorvane_text/emoji.hpp"
#include "utf8.hpp"

namespace sorvane_text {
namespace {

constexpr std::string_view kMono = "Liberation Mono";
constexpr float kScale = 1.0f;
constexpr bool kQuantize = true;

richtext::Alignment alignment_of(std::uint8_t code) {
  switch (code) {
    case 1: return richtext::Alignment::Middle;
    case 2: return richtext::Alignment::End;
    case 3: return richtext::Alignment::Justified;
    default: return richtext::Alignment::Start;
  }
}

richtext::Brush brush_of(const RunBrush& b) { return {b.r, b.g, b.b, b.a}; }

// A built layout comes broken into lines without a width, so only a width
// breaks it again. With the shortcuts, its lines are placed once.
void break_and_align(Layout& l, std::optional<float> max_width, std::uint8_t align, bool shortcuts) {
  if (shortcuts) {
    l.break_and_align(max_width, alignment_of(align));
    return;
  }
  if (max_width) l.break_all_lines(max_width);
  l.align(max_width, alignment_of(align));
}

// Every input of a plain layout as its cache key.
ShapeKey plain_key(std::string_view text, float size, std::optional<float> max_width, std::uint8_t align,
                   float line_height, bool italic, std::optional<std::string_view> family, float weight,
                   bool underline, bool strikethrough, float letter_spacing, float word_spacing, bool break_anywhere,
                   std::string_view features, std::string_view variations, float width) {
  ShapeKey key;
  key.text = std::string(text);
  key.size = float_bits(size);
  if (max_width) key.max_width = float_bits(*max_width);
  key.align = align;
  key.line_height = float_bits(line_height);
  key.italic = italic;
  if (family) key.family = std::string(*family);
  key.weight = float_bits(weight);
  key.underline = underline;
  key.strikethrough = strikethrough;
  key.letter_spacing = float_bits(letter_spacing);
  key.word_spacing = float_bits(word_spacing);
  key.break_anywhere = break_anywhere;
  key.features = std::string(features);
  key.variations = std::string(variations);
  key.width = float_bits(width);
  return key;
}

}  // namespace

Typesetter::Typesetter() {
  // 1. The system collection.
  // 2. Inter leads the sans-serif stack.
  const auto inter = fonts_.register_static_fonts(fonts::inter());
  if (!inter.empty()) {
    auto sans = fonts_.generic_families(richtext::Generic::SansSerif);
    sans.insert(sans.begin(), inter.front());
    fonts_.set_generic_families(richtext::Generic::SansSerif, std::move(sans));
  }
  // 3. DejaVu Sans serves digits, punctuation and symbols Inter lacks.
  const auto dejavu = fonts_.register_static_fonts(fonts::dejavu_sans());
  if (!dejavu.empty()) fonts_.append_fallback("Zyyy", dejavu.front());
  // 4. Liberation Mono.
  fonts_.register_static_fonts(fonts::liberation_mono());
  // 5. The monospace stack, with the first Nerd Font when there is one.
  std::vector<std::string> nerd;
  for (auto& f : fonts_.family_names()) {
    if (f.find("Nerd Font") != std::string::npos) nerd.push_back(std::move(f));
  }
  std::stable_sort(nerd.begin(), nerd.end());
  monospace_ = std::string(kMono);
  if (!nerd.empty()) monospace_ += ", " + nerd.front();
}

Typesetter::Typesetter(Typesetter&&) noexcept = default;
Typesetter& Typesetter::operator=(Typesetter&&) noexcept = default;
Typesetter::~Typesetter() = default;

std::string Typesetter::family_text(std::optional<std::string_view> family) const {
  if (!family) return {};
  return *family == kMono ? monospace_ : std::string(*family);
}

Layout Typesetter::layout_inner(std::string_view text, float size, std::optional<float> max_width,
                                std::uint8_t align, float line_height, bool italic,
                                std::optional<std::string_view> family, float weight, bool underline,
                                bool strikethrough, float letter_spacing, float word_spacing, bool break_anywhere,
                                std::string_view features, std::string_view variations, float width) {
  ShapeKey key = plain_key(text, size, max_width, align, line_height, italic, family, weight, underline,
                           strikethrough, letter_spacing, word_spacing, break_anywhere, features, variations, width);
  if (auto hit = cache_.get(key)) return std::move(*hit);
  ++builds_;
  // The shaping reads neither the width nor the alignment: a text shaped
  // once is broken and aligned for every width it is measured at.
  ShapeKey unbroken = key;
  unbroken.max_width.reset();
  unbroken.align = 0;
  Layout l = shaped(std::move(unbroken), size, line_height, weight, letter_spacing, word_spacing, width);
  break_and_align(l, max_width, key.align, shortcuts_);
  cache_.insert(std::move(key), l);
  return l;
}

richtext::Extent Typesetter::extent_of(ShapeCache& cache, std::string_view text, float size,
                                       std::optional<float> max_width, float line_height, bool italic,
                                       std::optional<std::string_view> family, float weight, bool underline,
                                       bool strikethrough, float letter_spacing, float word_spacing,
                                       bool break_anywhere, std::string_view features, std::string_view variations,
                                       float width) {
  ShapeKey unbroken = plain_key(text, size, std::nullopt, 0, line_height, italic, family, weight, underline,
                                strikethrough, letter_spacing, word_spacing, break_anywhere, features, variations,
                                width);
  // Measured in place: the shaped text is not copied out of its cache.
  return shaped_in(cache, std::move(unbroken), size, line_height, weight, letter_spacing, word_spacing, width)
      .measure(max_width);
}

Layout Typesetter::shaped(ShapeKey unbroken, float size, float line_height, float weight, float letter_spacing,
                          float word_spacing, float width) {
  return shaped_in(shaped_, std::move(unbroken), size, line_height, weight, letter_spacing, word_spacing, width);
}

const Layout& Typesetter::shaped_in(ShapeCache& cache, ShapeKey unbroken, float size, float line_height,
                                    float weight, float letter_spacing, float word_spacing, float width) {
  const bool laid_out = &cache == &shaped_;
  if (laid_out) ++shaped_lookups_;
  if (const Layout* hit = cache.find(unbroken)) {
    if (laid_out) ++shaped_hits_;
    return *hit;
  }
  // The text a cut keeps was shaped as one of the prefixes it tried.
  if (const Layout* tried = laid_out ? probes_.find(unbroken) : nullptr) {
    Layout l = *tried;
    return cache.insert(std::move(unbroken), std::move(l));
  }
  ++shapings_;
  Layout l = shape_plain(unbroken, size, line_height, weight, letter_spacing, word_spacing, width);
  return cache.insert(std::move(unbroken), std::move(l));
}

Layout Typesetter::shape_plain(const ShapeKey& key, float size, float line_height, float weight,
                               float letter_spacing, float word_spacing, float width) {
  richtext::RangedBuilder b(plain_cx_, fonts_, key.text, kScale, kQuantize);
  b.push_default(richtext::FontSize{size});
  b.push_default(richtext::LineHeight{line_height});
  b.push_default(richtext::FontWeight{weight});
  if (key.italic) b.push_default(richtext::FontStyle::Italic);
  if (key.family) b.push_default(richtext::FontFamily{family_text(*key.family)});
  if (key.underline) b.push_default(richtext::Underline{true});
  if (key.strikethrough) b.push_default(richtext::Strikethrough{true});
  if (letter_spacing != 0) b.push_default(richtext::LetterSpacing{letter_spacing});
  if (word_spacing != 0) b.push_default(richtext::WordSpacing{word_spacing});
  if (key.break_anywhere) b.push_default(richtext::OverflowWrap::Anywhere);
  if (!key.features.empty()) b.push_default(richtext::FontFeatures{key.features});
  if (!key.variations.empty()) b.push_default(richtext::FontVariations{key.variations});
  if (std::fabs(width - 100.0f) > 0.01f) b.push_default(richtext::FontWidth{width / 100.0f});
  empujar_familia_emoji(b, key.text, shortcuts_);
  return b.build();
}

Layout Typesetter::layout(std::string_view text, float size, std::optional<float> max_width, std::uint8_t align,
                          float line_height, bool italic, std::optional<std::string_view> family, float weight,
                          bool underline, bool strikethrough, float letter_spacing, float word_spacing) {
  return layout_inner(text, size, max_width, align, line_height, italic, family, weight, underline, strikethrough,
                      letter_spacing, word_spacing, false, "", "", 100);
}

namespace {

// The lines of a layout, or of its extent, as the clamp reads them.
std::size_t line_count(const Layout& l) { return l.lines().size(); }
std::size_t line_end(const Layout& l, std::size_t k) { return l.lines()[k].text_end; }
std::size_t line_count(const richtext::Extent& e) { return e.line_ends.size(); }
std::size_t line_end(const richtext::Extent& e, std::size_t k) { return e.line_ends[k]; }

// At most `max_lines` lines of `text` as `lay` lays texts out (or measures
// them), ending in "…" when `ellipsis` is set: the text kept and what `lay`
// made of it.
template <class Lay>
auto clamp(const Lay& lay, std::string_view text, std::uint32_t max_lines, bool ellipsis)
    -> std::pair<std::string, decltype(lay(text))> {
  auto full = lay(text);
  if (line_count(full) <= max_lines) return {std::string(text), std::move(full)};
  const std::size_t n = max_lines;
  std::size_t end = std::min(line_end(full, n - 1), text.size());
  end = richtext::floor_char_boundary(text, end);
  std::string prefix(utf8::trim_end_space(text.substr(0, end)));
  if (!ellipsis) {
    auto l = lay(prefix);
    return {std::move(prefix), std::move(l)};
  }
  for (;;) {
    std::string kept = prefix + "\u2026";
    auto l = lay(kept);
    if (prefix.empty() || line_count(l) <= n) return {std::move(kept), std::move(l)};
    prefix.resize(richtext::floor_char_boundary(prefix, prefix.size() - 1));
    prefix.resize(utf8::trim_end_space(prefix).size());
  }
}

// Which bytes of the text of `l` lie in clusters that take room on their
// line (a hard break counts as taking room); a character the line holds no
// cluster for (a bidi control the engine drops) takes none.
std::vector<char> bytes_shown(const Layout& l) {
  std::vector<char> shows(l.text().size(), 0);
  for (const auto& line : l.lines()) {
    for (const auto& c : line.clusters) {
      if ((c.x1 == c.x0 && !c.line_break) || c.start >= c.end || c.end > shows.size()) continue;
      std::fill(shows.begin() + static_cast<std::ptrdiff_t>(c.start), shows.begin() + static_cast<std::ptrdiff_t>(c.end),
                1);
    }
  }
  return shows;
}

// A clamp to one line with "…" whose words may break anywhere fills its
// line: when `text` takes more than one line at `width` as `lay` lays texts
// out (or measures them) at a width, the text kept is the longest prefix
// cut between clusters, without its trailing white space, that takes one
// line with "…" after it as `probe` lays it out (the bare "…" when no
// cluster fits). Absent when the text takes one line. `unbroken(t)` is
// a text `t` laid out without a width, read for the room its clusters take.
//
// A prefix's width does not always grow with it: a letter that joins the
// next one, a ligature or a kerned pair can make a text narrower by one
// cluster more ("ل…" is wider than "لا…"). A cluster added reshapes only its
// neighbours, which is taken never to narrow a text by `slack` (the
// font's em) or more (a negative letter spacing, which narrows it with
// every cluster, is outside this): once a prefix is wider than the line
// by `slack`, no longer one fits. The halving finds such a prefix, one
// cluster past one that is not; the longest that fits is sought back from
// there, past the few whose width lies within `slack` of the line.
//
// Few, as long as the clusters passed take room. Below a prefix that does
// not fit, a run of prefixes that differ from it only by clusters that
// take no room in it (U+200B, U+2060, bidi marks and controls, marks
// standing alone) or by white space is halved instead, each of those
// clusters taken never to narrow a prefix: that they take no room in the
// longer prefix does not make the shorter ones as wide (the "…" after
// U+180E, which is Mongolian, is set in another font). Walked one at a
// time, each would shape a prefix as long as the text.
template <class Lay, class Probe, class Unbroken>
std::optional<std::string> cut_to_one_line(const Lay& lay, const Probe& probe, const Unbroken& unbroken,
                                           std::string_view text, std::optional<float> width, float slack) {
  if (line_count(lay(text, width)) <= 1) return std::nullopt;
  std::vector<std::size_t> ends{0};
  for (const auto& c : richtext::segment_clusters(text)) ends.push_back(c.end);
  // Where the prefix of k clusters ends without its trailing white space.
  std::vector<std::size_t> kept_end(ends.size(), 0);
  for (std::size_t k = 1; k < ends.size(); ++k) {
    const std::string_view cluster = utf8::trim_end_space(text.substr(ends[k - 1], ends[k] - ends[k - 1]));
    kept_end[k] = cluster.empty() ? kept_end[k - 1] : ends[k - 1] + cluster.size();
  }
  const auto kept = [&](std::size_t k) { return std::string(text.substr(0, kept_end[k])) + "\u2026"; };
  const auto one_line = [&](std::size_t k, std::optional<float> w) { return line_count(probe(kept(k), w)) <= 1; };
  const std::optional<float> wider = width ? std::optional<float>(*width + slack) : std::nullopt;
  // `lo` takes one line at the wider width (the bare "…" is kept whatever
  // its width); `hi` does not, past the last cluster taken not to.
  std::size_t lo = 0;
  std::size_t hi = ends.size();
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (one_line(mid, wider)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  while (lo > 0 && !one_line(lo, width)) {
    const std::vector<char> shows = bytes_shown(unbroken(kept(lo)));
    const auto silent = [&](std::size_t k) {
      return std::find(shows.begin() + static_cast<std::ptrdiff_t>(ends[k - 1]),
                       shows.begin() + static_cast<std::ptrdiff_t>(ends[k]), 1) ==
             shows.begin() + static_cast<std::ptrdiff_t>(ends[k]);
    };
    // The prefix of k - 1 clusters is the one of k without white space, or
    // without a cluster that takes no room.
    const auto as_next = [&](std::size_t k) {
      return kept_end[k - 1] == kept_end[k] || (kept_end[k] == ends[k] && kept_end[k - 1] == ends[k - 1] && silent(k));
    };
    std::size_t run = lo;
    while (run > 0 && as_next(run)) --run;
    if (run == lo) {
      --lo;
      continue;
    }
    // Within the run, a shorter prefix is taken to be no wider: halved,
    // from its first prefix (which fits) to `lo` (which does not).
    if (!one_line(run, width)) {
      lo = run;
      continue;
    }
    std::size_t fits = run;
    while (lo - fits > 1) {
      const std::size_t mid = fits + (lo - fits) / 2;
      if (one_line(mid, width)) {
        fits = mid;
      } else {
        lo = mid;
      }
    }
    return kept(fits);
  }
  return kept(lo);
}

bool fills_one_line(std::uint32_t max_lines, bool ellipsis, bool break_anywhere) {
  return max_lines == 1 && ellipsis && break_anywhere;
}

}  // namespace

std::optional<std::string> Typesetter::cut_on_extents(std::string_view text, float size,
                                                      std::optional<float> max_width, float line_height, bool italic,
                                                      std::optional<std::string_view> family, float weight,
                                                      bool underline, bool strikethrough, float letter_spacing,
                                                      float word_spacing, bool break_anywhere,
                                                      std::string_view features, std::string_view variations,
                                                      float width) {
  const auto measure_in = [&](ShapeCache& cache) {
    return [&](std::string_view t, std::optional<float> w) {
      return extent_of(cache, t, size, w, line_height, italic, family, weight, underline, strikethrough,
                       letter_spacing, word_spacing, break_anywhere, features, variations, width);
    };
  };
  // The prefixes tried are shaped apart: a resize tries new ones every
  // frame, which would push the texts laid out out of the cache.
  const auto unbroken = [&](std::string_view t) -> const Layout& {
    return shaped_in(probes_,
                     plain_key(t, size, std::nullopt, 0, line_height, italic, family, weight, underline,
                               strikethrough, letter_spacing, word_spacing, break_anywhere, features, variations,
                               width),
                     size, line_height, weight, letter_spacing, word_spacing, width);
  };
  return cut_to_one_line(measure_in(shaped_), measure_in(probes_), unbroken, text, max_width, size);
}

Layout Typesetter::layout_clamped(std::string_view text, float size, std::optional<float> max_width,
                                  std::uint8_t align, float line_height, bool italic,
                                  std::optional<std::string_view> family, float weight,
                                  std::optional<std::uint32_t> max_lines, bool ellipsis, bool underline,
                                  bool strikethrough, float letter_spacing, float word_spacing, bool break_anywhere,
                                  std::string_view features, std::string_view variations, float width) {
  const auto lay_at = [&](std::string_view t, std::optional<float> w) {
    return layout_inner(t, size, w, align, line_height, italic, family, weight, underline, strikethrough,
                        letter_spacing, word_spacing, break_anywhere, features, variations, width);
  };
  const auto lay = [&](std::string_view t) { return lay_at(t, max_width); };
  if (!max_lines || *max_lines == 0) return lay(text);
  // A clamped text is looked up once, not once per line count it tries.
  ShapeKey key = plain_key(text, size, max_width, align, line_height, italic, family, weight, underline,
                           strikethrough, letter_spacing, word_spacing, break_anywhere, features, variations, width);
  key.max_lines = *max_lines;
  key.ellipsis = ellipsis;
  if (auto hit = clamped_.get(key)) return std::move(*hit);
  const auto measure_at = [&](std::string_view t, std::optional<float> w) {
    return extent_of(shaped_, t, size, w, line_height, italic, family, weight, underline, strikethrough,
                     letter_spacing, word_spacing, break_anywhere, features, variations, width);
  };
  const auto measure = [&](std::string_view t) { return measure_at(t, max_width); };
  Layout l;
  if (fills_one_line(*max_lines, ellipsis, break_anywhere)) {
    const std::optional<std::string> cut =
        shortcuts_ ? cut_on_extents(text, size, max_width, line_height, italic, family, weight, underline,
                                    strikethrough, letter_spacing, word_spacing, break_anywhere, features, variations,
                                    width)
                   : cut_to_one_line(lay_at, lay_at, [&](std::string_view t) { return lay_at(t, std::nullopt); },
                                     text, max_width, size);
    // A cut line fills its width: laid out at its own width, it starts
    // where a text that fits starts, whatever the alignment.
    l = cut ? layout_inner(*cut, size, std::nullopt, align, line_height, italic, family, weight, underline,
                           strikethrough, letter_spacing, word_spacing, break_anywhere, features, variations, width)
            : lay(text);
  } else if (shortcuts_) {
    l = lay(clamp(measure, text, *max_lines, ellipsis).first);
  } else {
    l = clamp(lay, text, *max_lines, ellipsis).second;
  }
  clamped_.insert(std::move(key), l);
  return l;
}

TextExtent Typesetter::measure_clamped(std::string_view text, float size, std::optional<float> max_width,
                                       std::uint8_t align, float line_height, bool italic,
                                       std::optional<std::string_view> family, float weight,
                                       std::optional<std::uint32_t> max_lines, bool ellipsis, bool underline,
                                       bool strikethrough, float letter_spacing, float word_spacing,
                                       bool break_anywhere, std::string_view features, std::string_view variations,
                                       float width) {
  // Justification stretches lines, so their width is the layout's own.
  if (alignment_of(align) == richtext::Alignment::Justified) {
    return text_extent(layout_clamped(text, size, max_width, align, line_height, italic, family, weight, max_lines,
                                      ellipsis, underline, strikethrough, letter_spacing, word_spacing,
                                      break_anywhere, features, variations, width));
  }
  // Any other alignment moves lines without changing their sizes, so one
  // entry serves them all.
  const bool clamped = max_lines && *max_lines != 0;
  ShapeKey key = plain_key(text, size, max_width, 0, line_height, italic, family, weight, underline, strikethrough,
                           letter_spacing, word_spacing, break_anywhere, features, variations, width);
  key.max_lines = clamped ? *max_lines : 0;
  key.ellipsis = clamped && ellipsis;
  if (auto hit = extents_.get(key)) return *hit;
  ++measures_;
  const auto measure_at = [&](std::string_view t, std::optional<float> w) {
    return extent_of(shaped_, t, size, w, line_height, italic, family, weight, underline, strikethrough,
                     letter_spacing, word_spacing, break_anywhere, features, variations, width);
  };
  const auto measure = [&](std::string_view t) { return measure_at(t, max_width); };
  richtext::Extent e;
  if (clamped && fills_one_line(*max_lines, ellipsis, break_anywhere)) {
    const std::optional<std::string> cut =
        cut_on_extents(text, size, max_width, line_height, italic, family, weight, underline, strikethrough,
                       letter_spacing, word_spacing, break_anywhere, features, variations, width);
    e = cut ? measure_at(*cut, std::nullopt) : measure(text);
  } else {
    e = clamped ? clamp(measure, text, *max_lines, ellipsis).second : measure(text);
  }
  const TextExtent extent{e.width, e.full_width, e.height};
  extents_.insert(std::move(key), extent);
  return extent;
}

Layout Typesetter::layout_spans(std::string_view text, float size, RunBrush color, float weight, float line_height,
                                bool italic, std::optional<std::string_view> family, bool underline,
                                bool strikethrough, std::span<const TextSpan> spans, std::optional<float> max_width,
                                std::uint8_t align) {
  ++builds_;
  richtext::RangedBuilder b(brush_cx_, fonts_, text, kScale, kQuantize);
  b.push_default(richtext::FontSize{size});
  b.push_default(richtext::LineHeight{line_height});
  b.push_default(richtext::FontWeight{weight});
  if (italic) b.push_default(richtext::FontStyle::Italic);
  if (family) b.push_default(richtext::FontFamily{family_text(family)});
  b.push_default(brush_of(color));
  if (underline) b.push_default(richtext::Underline{true});
  if (strikethrough) b.push_default(richtext::Strikethrough{true});
  for (const auto& s : spans) {
    if (!(s.start < s.end && s.end <= text.size())) continue;
    if (s.size) b.push(richtext::FontSize{*s.size}, s.start, s.end);
    if (s.weight) b.push(richtext::FontWeight{*s.weight}, s.start, s.end);
    if (s.italic) b.push(*s.italic ? richtext::FontStyle::Italic : richtext::FontStyle::Normal, s.start, s.end);
    if (s.family) b.push(richtext::FontFamily{*s.family}, s.start, s.end);
    if (s.color) b.push(brush_of(*s.color), s.start, s.end);
    if (s.underline) b.push(richtext::Underline{*s.underline}, s.start, s.end);
    if (s.strikethrough) b.push(richtext::Strikethrough{*s.strikethrough}, s.start, s.end);
    if (s.locale) b.push(richtext::Locale{*s.locale}, s.start, s.end);
  }
  empujar_familia_emoji(b, text, shortcuts_);
  Layout l = b.build();
  break_and_align(l, max_width, align, shortcuts_);
  return l;
}

Layout Typesetter::layout_runs(std::string_view text, float size, RunBrush color, std::span<const ColorRun> runs,
                               std::uint8_t align, float line_height, float weight, bool underline,
                               bool strikethrough, std::optional<std::string_view> family) {
  ++builds_;
  richtext::RangedBuilder b(brush_cx_, fonts_, text, kScale, kQuantize);
  if (family) b.push_default(richtext::FontFamily{family_text(family)});
  b.push_default(richtext::FontSize{size});
  b.push_default(richtext::LineHeight{line_height});
  b.push_default(richtext::FontWeight{weight});
  b.push_default(brush_of(color));
  b.push_default(richtext::Underline{underline});
  b.push_default(richtext::Strikethrough{strikethrough});
  for (const auto& r : runs) {
    if (r.start < r.end && r.end <= text.size()) b.push(brush_of(r.brush), r.start, r.end);
  }
  empujar_familia_emoji(b, text, shortcuts_);
  Layout l = b.build();
  break_and_align(l, std::nullopt, align, shortcuts_);
  return l;
}

void Typesetter::set_build_shortcuts(bool on) {
  plain_cx_.set_build_shortcuts(on);
  brush_cx_.set_build_shortcuts(on);
  shortcuts_ = on;
}

richtext::FontCollection& Typesetter::font_context_mut() {
  cache_.clear();
  shaped_.clear();
  probes_.clear();
  clamped_.clear();
  extents_.clear();
  return fonts_;
}

bool Typesetter::hay_familia(std::string_view name) const {
  for (const auto& f : fonts_.family_names()) {
    if (base::ascii_iequals(f, name)) return true;
  }
  return false;
}

bool Typesetter::hay_fuente_de_emoji() const {
  return !fonts_.generic_families(richtext::Generic::Emoji).empty();
}

std::vector<std::string> Typesetter::familias_disponibles() const {
  auto names = fonts_.family_names();
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace sorvane_text
