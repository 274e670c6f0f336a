// UTF-8 decoding, style application and cluster segmentation.

#include <unicode/brkiter.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <memory>

#include "base/text.hpp"
#include "internal.hpp"
#include "richtext/clusters.hpp"

namespace richtext {
namespace {

// An invalid byte is one character of its own (U+FFFD), so byte offsets
// stay exact.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) {
  const base::Utf8Char c = base::decode_utf8(s, i);
  if (c.len == 0) {
    out = 0xFFFD;
    return 1;
  }
  out = c.cp;
  return c.len;
}

bool is_continuation(std::string_view s, std::size_t i) {
  return i < s.size() && (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80;
}

}  // namespace

DecodedChar decode_char(std::string_view s, std::size_t i) {
  char32_t cp;
  const std::size_t n = decode_one(s, i, cp);
  return {cp, n};
}

void decode(std::string_view text, Decoded& d) {
  d.cps.clear();
  d.byte_of.clear();
  d.u16.clear();
  d.cp_of_u16.clear();
  d.cps.reserve(text.size());
  d.byte_of.reserve(text.size() + 1);
  d.u16.reserve(text.size());
  d.cp_of_u16.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    const std::size_t n = decode_one(text, i, cp);
    const auto idx = static_cast<std::uint32_t>(d.cps.size());
    d.cps.push_back(cp);
    d.byte_of.push_back(static_cast<std::uint32_t>(i));
    if (cp >= 0x10000) {
      d.u16.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      d.u16.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      d.cp_of_u16.push_back(idx);
      d.cp_of_u16.push_back(idx);
    } else {
      d.u16.push_back(static_cast<char16_t>(cp));
      d.cp_of_u16.push_back(idx);
    }
    i += n;
  }
  d.byte_of.push_back(static_cast<std::uint32_t>(text.size()));
  d.cp_of_u16.push_back(static_cast<std::uint32_t>(d.cps.size()));
}

// A boundary is a byte that does not continue a sequence; a lone
// continuation byte (invalid) counts as its own character, as decode() says.
std::size_t floor_char_boundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  std::size_t j = i;
  for (int k = 0; k < 3 && j > 0 && is_continuation(s, j); ++k) --j;
  char32_t cp;
  if (decode_one(s, j, cp) > i - j) return j;
  return i;
}

std::size_t ceil_char_boundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  const std::size_t f = floor_char_boundary(s, i);
  if (f == i) return i;
  char32_t cp;
  return f + decode_one(s, f, cp);
}

void Style::apply(const StyleProperty& p) {
  struct V {
    Style& s;
    void operator()(const FontSize& v) { s.font_size = v.px; }
    void operator()(const LineHeight& v) { s.line_height = v.factor; }
    void operator()(const FontWeight& v) { s.weight = v.value; }
    void operator()(FontStyle v) { s.style = v; }
    void operator()(const FontFamily& v) { s.family = v.list; }
    void operator()(const Brush& v) { s.brush = v; }
    void operator()(const Underline& v) { s.underline = v.on; }
    void operator()(const Strikethrough& v) { s.strikethrough = v.on; }
    void operator()(const LetterSpacing& v) { s.letter_spacing = v.px; }
    void operator()(const WordSpacing& v) { s.word_spacing = v.px; }
    void operator()(OverflowWrap v) { s.wrap = v; }
    void operator()(const FontFeatures& v) { s.features = v.css; }
    void operator()(const FontVariations& v) { s.variations = v.css; }
    void operator()(const FontWidth& v) { s.width = v.ratio; }
    void operator()(const Locale& v) { s.locale = v.tag; }
  };
  std::visit(V{*this}, p);
}

// ---- clusters ---------------------------------------------------------------

// A cluster joins characters only through CR LF, Hangul syllable parts,
// extending marks, ZWJ, spacing marks, prepended characters and regional
// indicator pairs; a text with none of these breaks between every two
// characters. Below U+0300 there are none but CR, so those are told apart
// without asking ICU.
bool each_character_a_cluster(std::span<const char32_t> cps) {
  for (const char32_t c : cps) {
    if (c < 0x300) {
      if (c == '\r') return false;
      continue;
    }
    const auto gcb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    if (gcb != U_GCB_OTHER && gcb != U_GCB_CONTROL && gcb != U_GCB_LF) return false;
  }
  return true;
}

namespace {

// ICU does not report a presentation class, so it is derived here from the
// cluster's characters, strongest evidence first:
//   U+FE0F, a keycap (U+20E3), a ZWJ sequence starting with an emoji, an
//   emoji modifier after a base, or a regional-indicator pair -> emoji;
//   U+FE0E -> text;
//   a first character with the Emoji property -> default;
//   anything else -> none.
EmojiPresentation classify(const char32_t* cps, std::size_t n) {
  if (n == 0) return EmojiPresentation::None;
  const bool first_emoji = u_hasBinaryProperty(static_cast<UChar32>(cps[0]), UCHAR_EMOJI);
  int regional = 0;
  bool fe0e = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = cps[i];
    if (c == 0xFE0F || c == 0x20E3) return EmojiPresentation::Emoji;
    if (c == 0x200D && first_emoji) return EmojiPresentation::Emoji;
    if (i > 0 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER)) return EmojiPresentation::Emoji;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_REGIONAL_INDICATOR)) ++regional;
    if (c == 0xFE0E) fe0e = true;
  }
  if (regional >= 2) return EmojiPresentation::Emoji;
  if (fe0e) return EmojiPresentation::Text;
  return first_emoji ? EmojiPresentation::Default : EmojiPresentation::None;
}

}  // namespace

UBreakIterator* thread_break_iterator(UBreakIteratorType type) {
  struct Closer {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
  };
  thread_local std::unique_ptr<UBreakIterator, Closer> chars, lines;
  auto& kept = type == UBRK_LINE ? lines : chars;
  if (!kept) {
    UErrorCode err = U_ZERO_ERROR;
    kept.reset(ubrk_open(type, "", nullptr, 0, &err));
    if (U_FAILURE(err)) kept.reset();
  }
  return kept.get();
}

std::vector<CharCluster> segment_clusters(std::string_view text) {
  std::vector<CharCluster> out;
  if (text.empty()) return out;
  // Kept by the thread, as the iterator is, so a label decodes without allocating.
  thread_local Decoded d;
  decode(text, d);
  out.reserve(d.cps.size());
  if (each_character_a_cluster(d.cps)) {
    for (std::size_t i = 0; i < d.cps.size(); ++i) {
      out.push_back({d.byte_of[i], d.byte_of[i + 1], classify(&d.cps[i], 1)});
    }
    return out;
  }
  UBreakIterator* it = thread_break_iterator(UBRK_CHARACTER);
  UErrorCode err = U_ZERO_ERROR;
  if (it) ubrk_setText(it, reinterpret_cast<const UChar*>(d.u16.data()), static_cast<int32_t>(d.u16.size()), &err);
  if (!it || U_FAILURE(err)) {
    // No segmenter: every character is its own cluster.
    for (std::size_t i = 0; i < d.cps.size(); ++i) {
      out.push_back({d.byte_of[i], d.byte_of[i + 1], classify(&d.cps[i], 1)});
    }
    return out;
  }
  int32_t prev = ubrk_first(it);
  for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
    const std::uint32_t c0 = d.cp_of_u16[static_cast<std::size_t>(prev)];
    const std::uint32_t c1 = d.cp_of_u16[static_cast<std::size_t>(b)];
    if (c1 > c0) out.push_back({d.byte_of[c0], d.byte_of[c1], classify(&d.cps[c0], c1 - c0)});
    prev = b;
  }
  return out;
}

}  // namespace richtext
