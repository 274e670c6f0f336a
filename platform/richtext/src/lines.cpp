// Line breaking, line metrics, visual order and alignment.

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>

#include "internal.hpp"

namespace richtext {
namespace {

// The units before which a line may break (UAX #14). Found only when a
// width breaks the text: a layout broken at mandatory breaks alone, as
// every label is, never asks the segmenter.
void break_opportunities(const ShapedText& st, std::vector<bool>& before) {
  before.assign(st.units.size(), false);
  // The thread's iterator, with the decoded text and the flags by byte it
  // fills kept beside it.
  UBreakIterator* lines = thread_break_iterator(UBRK_LINE);
  thread_local Decoded d;
  thread_local std::vector<bool> at;
  if (!lines || st.units.empty()) return;
  decode(st.text, d);
  at.assign(st.text.size() + 1, false);
  UErrorCode err = U_ZERO_ERROR;
  ubrk_setText(lines, reinterpret_cast<const UChar*>(d.u16.data()), static_cast<int32_t>(d.u16.size()), &err);
  if (U_FAILURE(err)) return;
  ubrk_first(lines);
  for (int32_t b = ubrk_next(lines); b != UBRK_DONE; b = ubrk_next(lines)) {
    const auto u = static_cast<std::size_t>(b);
    if (u < d.u16.size()) at[d.byte_of[d.cp_of_u16[u]]] = true;
  }
  for (std::size_t j = 0; j < st.units.size(); ++j) before[j] = st.units[j].start > 0 && at[st.units[j].start];
}

// Whether the lines of the text at its mandatory breaks reach past
// `max_width` where the greedy breaking of Layout::breaks_at would look for
// a soft break: the same test on the same running widths, so where it never
// holds that breaking keeps the mandatory lines.
bool overflows(const std::vector<Unit>& units, float max_width) {
  float width = 0;
  bool line_start = true;
  for (const Unit& x : units) {
    if (!line_start && !x.whitespace && width + x.advance > max_width) return true;
    width += x.advance;
    line_start = x.hard_break;
    if (x.hard_break) width = 0;
  }
  return false;
}

// Whether alignment offsets and justification (empty where no line moves)
// leave every line where it starts unaligned.
bool none_moves(const std::vector<float>& offsets, const std::vector<float>& justify) {
  const auto zero = [](float f) { return f == 0; };
  return std::all_of(offsets.begin(), offsets.end(), zero) && std::all_of(justify.begin(), justify.end(), zero);
}

// Where a line of units [first, end) begins and ends in the text; an empty
// line sits where its unit would start.
std::pair<std::size_t, std::size_t> line_text(const ShapedText& st, std::size_t first, std::size_t end) {
  if (first < end) return {st.units[first].start, st.units[end - 1].end};
  const std::size_t at = first < st.units.size() ? st.units[first].start : st.length;
  return {at, at};
}

// A line's content (its units before the trailing white space) and the
// white space that hangs after it.
struct LineContent {
  std::size_t end = 0;  // the first unit of the trailing white space
  float advance = 0;
  float trailing = 0;
};

LineContent line_content(const std::vector<Unit>& units, std::size_t first, std::size_t end,
                         float extra_per_space) {
  LineContent c;
  c.end = end;
  while (c.end > first && units[c.end - 1].whitespace) {
    c.trailing += units[c.end - 1].advance;
    --c.end;
  }
  // Summed over the content only, so a text measures the same with or
  // without trailing spaces, to the bit.
  for (std::size_t j = first; j < c.end; ++j) c.advance += units[j].advance + (units[j].space ? extra_per_space : 0);
  return c;
}

// The CSS line box over the items on a line, half-leading split above and
// below, placed at `y`.
struct LineBox {
  float ascent = 0;
  float descent = 0;
  float above = 0;
  float below = 0;
  float baseline = 0;
  float bottom = 0;
};

LineBox line_box(const ShapedText& st, std::size_t first, std::size_t end, float y) {
  LineBox b;
  const auto take = [&](const Item& it) {
    const float ad = it.metrics.ascent + it.metrics.descent;
    const float half = (it.line_height_px - ad) / 2;
    b.above = std::max(b.above, it.metrics.ascent + half);
    b.below = std::max(b.below, it.metrics.descent + half);
    b.ascent = std::max(b.ascent, it.metrics.ascent);
    b.descent = std::max(b.descent, it.metrics.descent);
  };
  if (first == end) {
    take(st.empty_line);
  } else {
    std::uint32_t last_item = UINT32_MAX;
    for (std::size_t j = first; j < end; ++j) {
      if (st.units[j].item != last_item) take(st.items[st.units[j].item]);
      last_item = st.units[j].item;
    }
  }
  b.baseline = y + b.above;
  b.bottom = b.baseline + b.below;
  if (st.quantize) {
    b.baseline = std::round(b.baseline);
    b.bottom = std::round(b.bottom);
  }
  return b;
}

}  // namespace

Layout::Layout() = default;
Layout::~Layout() = default;
Layout::Layout(const Layout&) = default;
Layout& Layout::operator=(const Layout&) = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;

std::size_t Layout::text_length() const { return shaped_ ? shaped_->length : 0; }
bool Layout::operator==(const Layout& o) const {
  return text() == o.text() && lines() == o.lines() && width_ == o.width_ && full_width_ == o.full_width_ &&
         height_ == o.height_;
}

const std::vector<Line>& Layout::lines() const {
  static const std::vector<Line> none;
  return placed_ ? placed_->lines : none;
}

std::string_view Layout::text() const { return shaped_ ? std::string_view(shaped_->text) : std::string_view(); }
bool Layout::is_rtl() const { return shaped_ && (shaped_->paragraph_level(0) & 1) != 0; }

unsigned char ShapedText::paragraph_level(std::size_t byte) const {
  auto it = std::upper_bound(paragraphs.begin(), paragraphs.end(), byte,
                             [](std::size_t b, const Paragraph& p) { return b < p.start; });
  return it == paragraphs.begin() ? 0 : std::prev(it)->level;
}

void Layout::break_all_lines(std::optional<float> max_width) {
  if (!shaped_) {
    placed_.reset();
    return;
  }
  place_lines(breaks_at(max_width), {}, {});
}

Extent Layout::measure(std::optional<float> max_width) const {
  Extent e;
  if (!shaped_) return e;
  const ShapedText& st = *shaped_;
  float y = 0;
  // The sizes place_lines gives, from the same helpers in the same order.
  for (const Break& br : breaks_at(max_width)) {
    const LineContent c = line_content(st.units, br.first_unit, br.end_unit, 0);
    e.width = std::max(e.width, c.advance);
    e.full_width = std::max(e.full_width, c.advance + c.trailing);
    y = line_box(st, br.first_unit, br.end_unit, y).bottom;
    e.line_ends.push_back(line_text(st, br.first_unit, br.end_unit).second);
  }
  e.height = y;
  return e;
}

std::vector<Layout::Break> Layout::breaks_at(std::optional<float> width_asked) const {
  std::vector<Break> breaks;
  const auto& u = shaped_->units;
  // Where no line would reach past the width, the loop below never breaks
  // softly, so the break opportunities are not looked for.
  const std::optional<float> max_width =
      width_asked && (!shaped_->shortcuts || overflows(u, *width_asked)) ? width_asked : std::nullopt;
  thread_local std::vector<bool> opportunity;  // per unit: a break may come before it
  if (max_width) break_opportunities(*shaped_, opportunity);
  std::size_t start = 0;
  while (start < u.size()) {
    float width = 0;
    std::size_t last_opportunity = 0;  // 0: none on this line yet
    std::size_t end = u.size();
    bool hard = false;
    for (std::size_t j = start; j < u.size(); ++j) {
      const Unit& x = u[j];
      if (max_width && j > start && opportunity[j]) last_opportunity = j;
      // White space never overflows: it hangs past the width.
      if (max_width && !x.whitespace && j > start && width + x.advance > *max_width) {
        if (last_opportunity > start) {
          end = last_opportunity;
          break;
        }
        if (x.anywhere) {
          end = j;
          break;
        }
      }
      width += x.advance;
      if (x.hard_break) {
        end = j + 1;
        hard = true;
        break;
      }
    }
    breaks.push_back({start, end, hard});
    start = end;
  }
  // A text that is empty or ends in a mandatory break has a last, empty line.
  if (breaks.empty() || breaks.back().hard) breaks.push_back({u.size(), u.size(), false});
  return breaks;
}

void Layout::align(std::optional<float> container_width, Alignment alignment) {
  if (!shaped_) return;
  const float cw = container_width ? *container_width : width_;
  std::vector<float> advances;
  advances.reserve(lines().size());
  for (const Line& line : lines()) advances.push_back(line.metrics.advance);
  std::vector<float> offsets, justify;
  alignment_offsets(placed_->breaks, advances, cw, alignment, offsets, justify);
  // Lines already placed without offsets stay as they are when every line
  // would start where it does now.
  if (unshifted_ && none_moves(offsets, justify)) return;
  place_lines(placed_->breaks, offsets, justify);
}

void Layout::break_and_align(std::optional<float> max_width, Alignment alignment) {
  if (!shaped_) {
    if (max_width) placed_.reset();
    return;
  }
  std::vector<Break> breaks = max_width ? breaks_at(max_width) : placed_->breaks;
  // The lines' advances as break_all_lines would place them, and the width
  // align would then take for a container without one.
  std::vector<float> advances;
  advances.reserve(breaks.size());
  float width = 0;
  for (const Break& br : breaks) {
    advances.push_back(line_content(shaped_->units, br.first_unit, br.end_unit, 0).advance);
    width = std::max(width, advances.back());
  }
  std::vector<float> offsets, justify;
  alignment_offsets(breaks, advances, max_width ? *max_width : width, alignment, offsets, justify);
  const auto same = [](const Break& a, const Break& b) {
    return a.first_unit == b.first_unit && a.end_unit == b.end_unit && a.hard == b.hard;
  };
  // Lines placed from the same breaks without offsets are what placing them
  // again would make.
  if (unshifted_ && none_moves(offsets, justify) &&
      std::equal(breaks.begin(), breaks.end(), placed_->breaks.begin(), placed_->breaks.end(), same)) {
    return;
  }
  place_lines(std::move(breaks), offsets, justify);
}

void Layout::alignment_offsets(const std::vector<Break>& breaks, const std::vector<float>& advances, float cw,
                               Alignment alignment, std::vector<float>& offsets, std::vector<float>& justify) const {
  // Made only when some line moves: most layouts stay where they are.
  const auto set = [&](std::vector<float>& v, std::size_t k, float value) {
    if (v.empty()) v.assign(breaks.size(), 0);
    v[k] = value;
  };
  const ShapedText& st = *shaped_;
  const auto& u = st.units;
  for (std::size_t k = 0; k < breaks.size(); ++k) {
    const std::size_t text_start = line_text(st, breaks[k].first_unit, breaks[k].end_unit).first;
    const bool rtl = (st.paragraph_level(text_start) & 1) != 0;
    const float free = cw - advances[k];
    // An overflowing line is left where it starts.
    if (!(free > 0)) continue;
    Alignment a = alignment;
    if (a == Alignment::Justified) {
      const bool last = k + 1 == breaks.size() || breaks[k].hard;
      std::size_t spaces = 0;
      std::size_t end = breaks[k].end_unit;
      while (end > breaks[k].first_unit && u[end - 1].whitespace) --end;
      for (std::size_t j = breaks[k].first_unit; j < end; ++j) spaces += u[j].space ? 1 : 0;
      if (last || spaces == 0) {
        a = Alignment::Start;
      } else {
        set(justify, k, free / static_cast<float>(spaces));
        continue;
      }
    }
    switch (a) {
      case Alignment::Start:
        if (rtl) set(offsets, k, free);
        break;
      case Alignment::Middle: set(offsets, k, free / 2); break;
      case Alignment::End:
        if (!rtl) set(offsets, k, free);
        break;
      case Alignment::Justified: break;
    }
  }
}

void Layout::place_lines(std::vector<Break> breaks, const std::vector<float>& offsets,
                         const std::vector<float>& justify) {
  auto placed = std::make_shared<Placed>();
  std::vector<Line>& lines = placed->lines;
  lines.reserve(breaks.size());
  width_ = full_width_ = height_ = 0;
  const auto zero = [](float f) { return f == 0; };
  unshifted_ = std::all_of(offsets.begin(), offsets.end(), zero) && std::all_of(justify.begin(), justify.end(), zero);
  const ShapedText& st = *shaped_;
  const auto& units = st.units;
  // The working vectors of the line loop, kept by the thread from one
  // placement to the next.
  struct Seg {
    std::size_t a, b;
    std::uint32_t item;
    unsigned char level;
  };
  struct Scratch {
    std::vector<Seg> segs;
    std::vector<int32_t> order;
    std::vector<UBiDiLevel> levels;
  };
  thread_local Scratch scratch;
  float y = 0;
  for (std::size_t k = 0; k < breaks.size(); ++k) {
    const Break& br = breaks[k];
    Line line;
    line.hard_break = br.hard;
    std::tie(line.text_start, line.text_end) = line_text(st, br.first_unit, br.end_unit);
    const float extra_per_space = k < justify.size() ? justify[k] : 0;
    const LineContent content = line_content(units, br.first_unit, br.end_unit, extra_per_space);
    const std::size_t content_end = content.end;
    const float trailing = content.trailing;
    line.metrics.trailing_whitespace = trailing;
    line.metrics.advance = content.advance;
    line.metrics.offset = k < offsets.size() ? offsets[k] : 0;

    const LineBox box = line_box(st, br.first_unit, br.end_unit, y);
    const float baseline = box.baseline;
    const float bottom = box.bottom;
    line.metrics.ascent = box.ascent;
    line.metrics.descent = box.descent;
    line.metrics.leading = (box.above + box.below) - (box.ascent + box.descent);
    line.metrics.baseline = baseline;
    line.metrics.min_coord = y;
    line.metrics.max_coord = bottom;
    line.metrics.line_height = bottom - y;

    // Visual order: segments of one item and level, reordered by level.
    // The line's trailing white space takes the paragraph's level, so it
    // hangs at the line's end whatever the direction of the word before it.
    const unsigned char para_level = st.paragraph_level(line.text_start);
    std::vector<Seg>& segs = scratch.segs;
    segs.clear();
    for (std::size_t j = br.first_unit; j < br.end_unit; ++j) {
      const unsigned char lv = j < content_end ? st.items[units[j].item].level : para_level;
      if (!segs.empty() && segs.back().item == units[j].item && segs.back().level == lv) {
        segs.back().b = j + 1;
      } else {
        segs.push_back({j, j + 1, units[j].item, lv});
      }
    }
    std::vector<int32_t>& order = scratch.order;
    order.resize(segs.size());
    for (std::size_t s = 0; s < segs.size(); ++s) order[s] = static_cast<int32_t>(s);
    bool any_rtl = false;
    for (const auto& s : segs) any_rtl = any_rtl || s.level > 0;
    if (any_rtl && segs.size() > 1) {
      std::vector<UBiDiLevel>& lv = scratch.levels;
      lv.resize(segs.size());
      for (std::size_t s = 0; s < segs.size(); ++s) lv[s] = segs[s].level;
      ubidi_reorderVisual(lv.data(), static_cast<int32_t>(lv.size()), order.data());
    }
    line.runs.reserve(segs.size());
    line.clusters.reserve(br.end_unit - br.first_unit);
    float x = line.metrics.offset - ((para_level & 1) ? trailing : 0);
    for (int32_t oi : order) {
      const Seg& s = segs[static_cast<std::size_t>(oi)];
      const Item& it = st.items[s.item];
      const bool rtl = (s.level & 1) != 0;
      GlyphRun run;
      if (it.face) {
        run.font = it.face->handle;
        run.variations = it.face->variations;
        run.normalized_coords = it.face->normalized_coords;
        run.color_bitmap = it.face->color_bitmap;
        run.synthetic_skew = it.face->synthetic_skew;
      }
      run.font_size = it.font_size;
      run.offset = x;
      run.baseline = baseline;
      run.metrics = it.metrics;
      run.brush = it.brush;
      run.underline = it.underline;
      run.strikethrough = it.strikethrough;
      run.bidi_level = s.level;
      run.text_start = units[s.a].start;
      run.text_end = units[s.b - 1].end;
      std::size_t glyph_count = 0;
      for (std::size_t j = s.a; j < s.b; ++j) glyph_count += units[j].g1 - units[j].g0;
      run.glyphs.reserve(glyph_count);
      bool has_glyphs = false;
      for (std::size_t step = 0; step < s.b - s.a; ++step) {
        const std::size_t j = rtl ? s.b - 1 - step : s.a + step;
        const Unit& un = units[j];
        const float x0 = x;
        for (std::uint32_t g = un.g0; g < un.g1; ++g) {
          const ShapedGlyph& sg = it.glyphs[g];
          run.glyphs.push_back({sg.id, x + sg.x_offset, baseline - sg.y_offset, sg.x_advance});
          x += sg.x_advance;
        }
        if (un.g1 > un.g0) has_glyphs = true;
        if (un.hard_break) {
          x = x0;
        } else {
          x = x0 + un.advance + (un.space && j < content_end ? extra_per_space : 0);
        }
        line.clusters.push_back({un.start, un.end, x0, x, rtl, un.hard_break});
        if (j >= content_end) run.hanging += x - x0;
      }
      run.advance = x - run.offset;
      if (has_glyphs) line.runs.push_back(std::move(run));
    }
    width_ = std::max(width_, line.metrics.advance);
    full_width_ = std::max(full_width_, line.metrics.advance + trailing);
    y = bottom;
    lines.push_back(std::move(line));
  }
  height_ = y;
  placed->breaks = std::move(breaks);
  placed_ = std::move(placed);
}

}  // namespace richtext
