// The ranged builder: resolves styles per range, then itemises the text by
// style, bidi level, script and font (with fallback per cluster) and shapes
// each item with HarfBuzz.

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>

#include "fallback.hpp"
#include "internal.hpp"

namespace richtext {
namespace {

// ---- what the steps of a build hand on ----------------------------------------
// (the steps themselves follow the builder's public face below)

// 1. Each code point's resolved style, an index into `styles`.
struct ResolvedStyles {
  std::vector<Style> styles;
  std::vector<std::uint32_t> of_cp;
};

// 3. Each code point's own script and its run's.
struct Scripts {
  std::vector<UScriptCode> own, run;
};

// 4. A grapheme cluster (code points [c0, c1)) and its face.
struct ClusterFace {
  std::uint32_t c0, c1;
  int face;
};

// 5. An item: clusters of one style, level, script and face.
struct ItemSpec {
  std::uint32_t c0, c1, style;
  int face;
  unsigned char level;
  UScriptCode script;
};

// 6. The glyphs of one shaping cluster.
struct GlyphGroup {
  std::size_t cluster;  // byte offset of the cluster's first character
  std::uint32_t g0, g1;
};

// The working vectors of a build. The context keeps them from one build to
// the next, so a short label allocates little beyond the layout it returns;
// every step clears what it fills.
struct Scratch {
  Decoded decoded;
  std::vector<std::size_t> cuts;
  std::vector<std::pair<std::size_t, std::uint32_t>> style_runs;  // (end byte, style)
  ResolvedStyles styles;
  std::vector<unsigned char> level;
  std::vector<std::size_t> first_cp, u16_of;
  Scripts scripts;
  std::vector<ClusterFace> clusters;
  std::vector<std::size_t> next_real;
  std::vector<ItemSpec> specs;
  std::vector<GlyphGroup> groups;
  FaceChooser chooser;
};

}  // namespace

class LayoutContextImpl {
 public:
  LayoutContextImpl() {
    buf = hb_buffer_create();
    UErrorCode err = U_ZERO_ERROR;
    chars = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
    err = U_ZERO_ERROR;
    bidi = ubidi_open();
  }
  ~LayoutContextImpl() {
    hb_buffer_destroy(buf);
    if (chars) ubrk_close(chars);
    if (bidi) ubidi_close(bidi);
  }
  LayoutContextImpl(const LayoutContextImpl&) = delete;
  LayoutContextImpl& operator=(const LayoutContextImpl&) = delete;
  hb_buffer_t* buf;
  UBreakIterator* chars;
  UBiDi* bidi;
  bool shortcuts = true;
  Scratch scratch;
};

LayoutContext::LayoutContext() : impl_(std::make_unique<LayoutContextImpl>()) {}
LayoutContext::~LayoutContext() = default;
LayoutContext::LayoutContext(LayoutContext&&) noexcept = default;
LayoutContext& LayoutContext::operator=(LayoutContext&&) noexcept = default;
void LayoutContext::set_build_shortcuts(bool on) { impl_->shortcuts = on; }
bool LayoutContext::build_shortcuts() const { return impl_->shortcuts; }

RangedBuilder::RangedBuilder(LayoutContext& cx, FontCollection& fonts, std::string_view text, float scale,
                             bool quantize)
    : cx_(cx), fonts_(fonts), shaped_(std::make_shared<ShapedText>()), scale_(scale), quantize_(quantize) {
  shaped_->text = text;
}

void RangedBuilder::push_default(StyleProperty p) { default_.apply(p); }

void RangedBuilder::push(StyleProperty p, std::size_t start, std::size_t end) {
  const std::string& text = shaped_->text;
  if (!(start < end && end <= text.size())) return;
  start = floor_char_boundary(text, start);
  end = ceil_char_boundary(text, end);
  pushed_.push_back({std::move(p), start, end});
}

namespace {

bool is_hard_break(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool may_be_rtl(std::span<const char32_t> cps) {
  for (char32_t c : cps) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
        (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x061C ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
      return true;
    }
  }
  return false;
}

// ICU's answers for the first 256 code points, asked once: most labels
// are made of them alone.
struct Latin1 {
  bool white_space[256];
  bool control[256];
  UScriptCode script[256];
};

const Latin1& latin1() {
  static const Latin1 table = [] {
    Latin1 t{};
    for (UChar32 c = 0; c < 256; ++c) {
      t.white_space[c] = u_isUWhiteSpace(c);
      t.control[c] = u_charType(c) == U_CONTROL_CHAR;
      UErrorCode err = U_ZERO_ERROR;
      t.script[c] = uscript_getScript(c, &err);
      if (U_FAILURE(err)) t.script[c] = USCRIPT_COMMON;
    }
    return t;
  }();
  return table;
}

bool is_white_space(char32_t c) { return c < 256 ? latin1().white_space[c] : u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_control(char32_t c) {
  return c < 256 ? latin1().control[c] : u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR;
}

UScriptCode script_of(char32_t c) {
  if (c < 256) return latin1().script[c];
  UErrorCode err = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &err);
  return U_FAILURE(err) ? USCRIPT_COMMON : s;
}

RunMetrics scaled_metrics(const ShapingFont* f, float px) {
  RunMetrics m;
  if (!f) {
    m.ascent = px * 0.8f;
    m.descent = px * 0.2f;
    m.underline_offset = -px * 0.1f;
    m.underline_size = m.strikethrough_size = px / 14.0f;
    m.strikethrough_offset = px * 0.25f;
    return m;
  }
  const float k = px / static_cast<float>(f->upem);
  m.ascent = f->ascent * k;
  m.descent = f->descent * k;
  m.leading = f->leading * k;
  m.underline_offset = f->underline_offset * k;
  m.underline_size = f->underline_size * k;
  m.strikethrough_offset = f->strikeout_offset * k;
  m.strikethrough_size = f->strikeout_size * k;
  return m;
}

void fill_item_style(Item& it, const Style& s, const ShapingFont* f, float scale) {
  it.face = f ? f->face : nullptr;
  it.font_size = s.font_size * scale;
  it.line_height_px = s.line_height * it.font_size;
  it.metrics = scaled_metrics(f, it.font_size);
  it.brush = s.brush;
  it.underline = s.underline;
  it.strikethrough = s.strikethrough;
}

// ---- the steps of a build, in order ------------------------------------------

// 1. Styles per range: every boundary of a pushed range starts a run; each
// code point gets the index of its run's resolved style.
template <class Pushed>
void resolve_styles(const Decoded& d, std::size_t length, const Style& defaults, const std::vector<Pushed>& pushed,
                    Scratch& scratch) {
  std::vector<std::size_t>& cuts = scratch.cuts;
  cuts.assign({0, length});
  for (const auto& p : pushed) cuts.push_back(p.start), cuts.push_back(p.end);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  ResolvedStyles& out = scratch.styles;
  out.styles.clear();
  auto& runs = scratch.style_runs;
  runs.clear();
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    Style s = defaults;
    for (const auto& p : pushed) {
      if (p.start <= cuts[i] && cuts[i + 1] <= p.end) s.apply(p.prop);
    }
    auto it = std::find(out.styles.begin(), out.styles.end(), s);
    const auto idx = static_cast<std::uint32_t>(it - out.styles.begin());
    if (it == out.styles.end()) out.styles.push_back(std::move(s));
    runs.emplace_back(cuts[i + 1], idx);
  }
  if (out.styles.empty()) out.styles.push_back(defaults);
  out.of_cp.assign(d.cps.size(), 0);
  std::size_t r = 0;
  for (std::size_t i = 0; i < d.cps.size(); ++i) {
    while (r + 1 < runs.size() && d.byte_of[i] >= runs[r].first) ++r;
    out.of_cp[i] = runs.empty() ? 0 : runs[r].second;
  }
}

// 2. Paragraphs and bidi levels. A hard line break ends a paragraph, so
// each paragraph takes its base direction from its own first strong
// character (one without any is left-to-right); levels are all 0 in a
// paragraph without right-to-left characters.
void bidi_levels(LayoutContextImpl& cx, const Decoded& d, std::vector<Paragraph>& paragraphs) {
  const std::size_t n = d.cps.size();
  std::vector<unsigned char>& level = cx.scratch.level;
  level.assign(n, 0);
  paragraphs.clear();
  // Without a right-to-left character every paragraph is at level 0, which
  // is what a text without paragraphs answers.
  const bool any_rtl = cx.bidi && may_be_rtl(d.cps);
  if (!any_rtl) return;
  std::vector<std::size_t>& first_cp = cx.scratch.first_cp;
  first_cp.assign(1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (is_hard_break(d.cps[i]) && !(d.cps[i] == '\r' && i + 1 < n && d.cps[i + 1] == '\n')) {
      first_cp.push_back(i + 1);
    }
  }
  first_cp.push_back(n);
  std::vector<std::size_t>& u16_of = cx.scratch.u16_of;  // UTF-16 offset of each code point, for ICU
  u16_of.assign(n + 1, d.u16.size());
  for (std::size_t u = d.u16.size(); u-- > 0;) u16_of[d.cp_of_u16[u]] = u;
  for (std::size_t p = 0; p + 1 < first_cp.size(); ++p) {
    const std::size_t c0 = first_cp[p], c1 = first_cp[p + 1];
    Paragraph para{d.byte_of[c0], 0};
    if (c1 > c0 && may_be_rtl(std::span(d.cps).subspan(c0, c1 - c0))) {
      const std::size_t u0 = u16_of[c0], u1 = u16_of[c1];
      UErrorCode err = U_ZERO_ERROR;
      ubidi_setPara(cx.bidi, reinterpret_cast<const UChar*>(d.u16.data() + u0), static_cast<int32_t>(u1 - u0),
                    UBIDI_DEFAULT_LTR, nullptr, &err);
      const UBiDiLevel* lv = U_SUCCESS(err) ? ubidi_getLevels(cx.bidi, &err) : nullptr;
      if (lv && U_SUCCESS(err)) {
        for (std::size_t u = u0; u < u1; ++u) level[d.cp_of_u16[u]] = lv[u - u0];
        para.level = ubidi_getParaLevel(cx.bidi);
      }
    }
    paragraphs.push_back(para);
  }
}

// 3. Scripts: each code point's own, and the run's, where common and
// inherited characters take the script before them (or after, at the start).
bool is_real_script(UScriptCode c) { return c != USCRIPT_COMMON && c != USCRIPT_INHERITED; }

void scripts_of(const Decoded& d, Scripts& s) {
  const std::size_t n = d.cps.size();
  s.own.resize(n);
  s.run.resize(n);
  UScriptCode last = USCRIPT_COMMON;
  for (std::size_t i = 0; i < n; ++i) {
    s.own[i] = script_of(d.cps[i]);
    if (is_real_script(s.own[i])) last = s.own[i];
    s.run[i] = last;
  }
  UScriptCode next = USCRIPT_COMMON;
  for (std::size_t i = n; i-- > 0;) {
    if (is_real_script(s.own[i])) next = s.own[i];
    if (s.run[i] == USCRIPT_COMMON) s.run[i] = next;
  }
}

// 4. Grapheme clusters, each with its face. A style change inside a
// cluster never splits it: the first character's style holds. A cluster of
// common or inherited characters (spaces, punctuation, digits) inside a run
// of another script keeps that run's face when the face maps it, so one
// word group of one script stays one run: the run's face is that of the
// nearest cluster of the run's script in the same style, before it or,
// at the run's start, after it.
void cluster_faces(LayoutContextImpl& cx, const Decoded& d, const ResolvedStyles& st, const Scripts& sc,
                   FaceChooser& chooser) {
  std::vector<ClusterFace>& out = cx.scratch.clusters;
  out.clear();
  if (cx.shortcuts && each_character_a_cluster(d.cps)) {
    for (std::uint32_t c = 0; c < d.cps.size(); ++c) out.push_back({c, c + 1, -2});
  } else {
    UErrorCode err = U_ZERO_ERROR;
    ubrk_setText(cx.chars, reinterpret_cast<const UChar*>(d.u16.data()), static_cast<int32_t>(d.u16.size()), &err);
    int32_t prev = ubrk_first(cx.chars);
    for (int32_t b = ubrk_next(cx.chars); b != UBRK_DONE; b = ubrk_next(cx.chars)) {
      const std::uint32_t c0 = d.cp_of_u16[static_cast<std::size_t>(prev)];
      const std::uint32_t c1 = d.cp_of_u16[static_cast<std::size_t>(b)];
      prev = b;
      if (c1 > c0) out.push_back({c0, c1, -2});
    }
  }
  const auto own = [&](std::size_t i) { return sc.own[out[i].c0]; };
  const auto style = [&](std::size_t i) { return st.of_cp[out[i].c0]; };
  // The next cluster of a real script, for common clusters at a run's start.
  std::vector<std::size_t>& next_real = cx.scratch.next_real;
  next_real.assign(out.size() + 1, out.size());
  for (std::size_t i = out.size(); i-- > 0;) next_real[i] = is_real_script(own(i)) ? i : next_real[i + 1];
  const auto face_of = [&](std::size_t i, int prev_face, int anchor) {
    if (out[i].face == -2) {
      const std::uint32_t c0 = out[i].c0;
      out[i].face = chooser.choose(style(i), &d.cps[c0], out[i].c1 - c0, own(i), sc.run[c0], prev_face, anchor);
    }
    return out[i].face;
  };
  int prev_face = -1;
  std::size_t last_real = out.size();  // none yet
  for (std::size_t i = 0; i < out.size(); ++i) {
    const UScriptCode run = sc.run[out[i].c0];
    int anchor = -1;
    if (!is_real_script(own(i)) && is_real_script(run)) {
      const auto same_run = [&](std::size_t j) { return j < out.size() && own(j) == run && style(j) == style(i); };
      if (last_real < out.size() && same_run(last_real)) {
        anchor = out[last_real].face;
      } else if (const std::size_t j = next_real[i]; same_run(j)) {
        anchor = face_of(j, -1, -1);
      }
    }
    prev_face = face_of(i, prev_face, anchor);
    if (is_real_script(own(i))) last_real = i;
  }
}

// 5. Items: runs of clusters with equal style, level, script and face.
void itemise(const std::vector<ClusterFace>& clusters, const ResolvedStyles& st,
             const std::vector<unsigned char>& level, const Scripts& sc, std::vector<ItemSpec>& specs) {
  specs.clear();
  for (const auto& c : clusters) {
    const std::uint32_t s = st.of_cp[c.c0];
    const unsigned char lv = level[c.c0];
    const UScriptCode script = sc.run[c.c0];
    if (!specs.empty()) {
      auto& b = specs.back();
      if (b.style == s && b.face == c.face && b.level == lv && b.script == script) {
        b.c1 = c.c1;
        continue;
      }
    }
    specs.push_back({c.c0, c.c1, s, c.face, lv, script});
  }
}

// 6. Shaping of one item: its glyphs (visual order) and their shaping
// clusters in logical order.
void shape_item(LayoutContextImpl& cx, std::string_view text, const ItemSpec& sp, const ShapingFont& font,
                const Style& style, Item& item, std::vector<GlyphGroup>& groups) {
  const bool rtl = (sp.level & 1) != 0;
  const float k = item.font_size / static_cast<float>(font.upem);
  hb_buffer_t* buf = cx.buf;
  hb_buffer_clear_contents(buf);
  // The whole text goes in as context, so shaping at item edges sees its neighbours.
  hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(item.start),
                     static_cast<int>(item.end - item.start));
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  const char* sname = uscript_getShortName(sp.script);
  hb_buffer_set_script(buf, sname ? hb_script_from_string(sname, -1) : HB_SCRIPT_COMMON);
  hb_buffer_set_language(buf, style.locale.empty() ? hb_language_get_default()
                                                  : hb_language_from_string(style.locale.c_str(), -1));
  const auto feats = parse_features(style.features);
  hb_shape(font.font, buf, feats.data(), static_cast<unsigned>(feats.size()));
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
  item.glyphs.reserve(count);
  for (unsigned g = 0; g < count; ++g) {
    item.glyphs.push_back({info[g].codepoint, static_cast<float>(pos[g].x_advance) * k,
                           static_cast<float>(pos[g].x_offset) * k, static_cast<float>(pos[g].y_offset) * k});
    if (groups.empty() || groups.back().cluster != info[g].cluster) {
      groups.push_back({info[g].cluster, g, g + 1});
    } else {
      groups.back().g1 = g + 1;
    }
  }
  if (rtl) std::reverse(groups.begin(), groups.end());
}

// 7. The units of one item: advances with spacing, white space, breaks.
// Controls draw nothing; a tab is as wide as four spaces.
void append_units(const Decoded& d, const std::vector<GlyphGroup>& groups, const ShapingFont* font,
                  const Style& style, float scale, std::uint32_t item_index,
                  Item& item, std::size_t& cp_cursor, std::vector<Unit>& units) {
  const std::size_t n = d.cps.size();
  const float k = font ? item.font_size / static_cast<float>(font->upem) : 0;
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const std::size_t start = gi == 0 ? item.start : groups[gi].cluster;
    const std::size_t end = gi + 1 < groups.size() ? groups[gi + 1].cluster : item.end;
    if (end <= start) continue;  // a cluster the shaper reordered: merged into its neighbour
    Unit& u = units.emplace_back();
    u.start = start;
    u.end = end;
    u.item = item_index;
    u.g0 = groups[gi].g0;
    u.g1 = groups[gi].g1;
    bool all_space = true, space = false, hard = false, control = false, tab = false;
    while (cp_cursor < n && d.byte_of[cp_cursor] < u.start) ++cp_cursor;
    for (std::size_t c = cp_cursor; c < n && d.byte_of[c] < u.end; ++c) {
      const char32_t ch = d.cps[c];
      if (!is_white_space(ch)) all_space = false;
      if (ch == ' ' || ch == 0xA0) space = true;
      if (is_hard_break(ch)) hard = true;
      if (is_control(ch)) control = true;
      if (ch == '\t') tab = true;
    }
    float adv = 0;
    if (hard || control) {
      for (std::uint32_t g = u.g0; g < u.g1; ++g) item.glyphs[g] = {0, 0, 0, 0};
      if (tab && font && u.g1 > u.g0) {
        item.glyphs[u.g0] = {font->space_glyph, font->space_advance * k * 4, 0, 0};
        adv = item.glyphs[u.g0].x_advance;
      }
      if (hard || !tab) u.g1 = u.g0;
    } else {
      for (std::uint32_t g = u.g0; g < u.g1; ++g) adv += item.glyphs[g].x_advance;
    }
    u.extra = 0;
    if (!hard) u.extra += style.letter_spacing * scale;
    if (space) u.extra += style.word_spacing * scale;
    u.advance = adv + u.extra;
    u.whitespace = all_space;
    u.space = space;
    u.hard_break = hard;
    u.anywhere = style.wrap == OverflowWrap::Anywhere && u.start > 0;
  }
}

}  // namespace

Layout RangedBuilder::build() {
  // Another holder (a layout of an earlier build, a copy of this builder)
  // keeps the text it has: this build starts from a copy.
  if (built_ || shaped_.use_count() > 1) {
    auto fresh = std::make_shared<ShapedText>();
    fresh->text = shaped_->text;
    shaped_ = std::move(fresh);
  }
  built_ = true;
  const std::shared_ptr<ShapedText>& st = shaped_;
  const std::string& text = st->text;
  st->length = text.size();
  st->quantize = quantize_;
  st->shortcuts = cx_.build_shortcuts();
  FontCollectionImpl& fc = fonts_.impl();
  LayoutContextImpl& cx = cx_.impl();
  Scratch& scratch = cx.scratch;
  const Decoded& d = scratch.decoded;
  decode(text, scratch.decoded);

  resolve_styles(d, text.size(), default_, pushed_, scratch);
  const ResolvedStyles& styles = scratch.styles;
  FaceChooser& chooser = scratch.chooser;
  chooser.start(fc, styles.styles, cx.shortcuts);
  const auto shaping = [&](int face, std::uint32_t style) -> const ShapingFont* {
    if (face < 0) return nullptr;
    return fc.shaping_font(static_cast<std::size_t>(face), chooser.query(style), styles.styles[style].variations);
  };
  // The line without characters (an empty text, the line after a final
  // break) takes its height from the default style's first font.
  fill_item_style(st->empty_line, styles.styles[0], shaping(chooser.primary(0), 0), scale_);

  if (!d.cps.empty()) {
    bidi_levels(cx, d, st->paragraphs);
    scripts_of(d, scratch.scripts);
    cluster_faces(cx, d, styles, scratch.scripts, chooser);
    const std::vector<ClusterFace>& clusters = scratch.clusters;
    itemise(clusters, styles, scratch.level, scratch.scripts, scratch.specs);
    const std::vector<ItemSpec>& specs = scratch.specs;
    st->items.reserve(specs.size());
    st->units.reserve(clusters.size());
    std::size_t cp_cursor = 0;  // walks the code points along with the units
    for (const auto& sp : specs) {
      const Style& style = styles.styles[sp.style];
      const ShapingFont* font = shaping(sp.face, sp.style);
      Item item;
      fill_item_style(item, style, font, scale_);
      item.level = sp.level;
      item.start = d.byte_of[sp.c0];
      item.end = d.byte_of[sp.c1];
      std::vector<GlyphGroup>& groups = scratch.groups;
      groups.clear();
      if (font) shape_item(cx, text, sp, *font, style, item, groups);
      if (groups.empty()) {
        // No font at all: the characters are kept as empty clusters, so
        // offsets, lines and selection still work.
        for (std::uint32_t c = sp.c0; c < sp.c1; ++c) groups.push_back({d.byte_of[c], 0, 0});
      }
      append_units(d, groups, font, style, scale_, static_cast<std::uint32_t>(st->items.size()), item, cp_cursor,
                   st->units);
      st->items.push_back(std::move(item));
    }
  }

  Layout out;
  out.shaped_ = st;
  out.break_all_lines(std::nullopt);
  return out;
}

}  // namespace richtext
