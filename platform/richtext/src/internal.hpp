#pragma once
// Internals shared by the collection, the builder and the line breaker.

#include <fontconfig/fontconfig.h>
#include <unicode/ubrk.h>
#include <hb-ot.h>
#include <hb.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "richtext/font_collection.hpp"
#include "richtext/layout.hpp"
#include "richtext/utf8.hpp"

namespace richtext {

// ---- UTF-8 ------------------------------------------------------------------

// The text decoded once: code points with their byte offsets, and the same
// text in UTF-16 for ICU with a map back to code points. An invalid byte
// decodes to U+FFFD of length one, so offsets stay exact.
struct Decoded {
  std::vector<char32_t> cps;
  std::vector<std::uint32_t> byte_of;  // byte offset of each code point, plus the length
  std::u16string u16;
  std::vector<std::uint32_t> cp_of_u16;  // code point of each UTF-16 unit, plus the count
};
// Decodes into `out`, reusing its storage.
void decode(std::string_view text, Decoded& out);

// This thread's ICU break iterator of `type` (UBRK_CHARACTER or UBRK_LINE),
// opened at its first use and kept: opening one costs more than segmenting
// a label. Null where ICU cannot open it.
UBreakIterator* thread_break_iterator(UBreakIteratorType type);

// Whether every code point is a grapheme cluster of its own, so that the
// segmenter need not be asked.
bool each_character_a_cluster(std::span<const char32_t> cps);


// ---- family lists -------------------------------------------------------------

// Calls f(name, generic) for each entry of a CSS family list, in order:
// the entries of parse_family_list without making them.
template <class F>
void for_each_family(std::string_view list, F&& f) {
  std::size_t i = 0;
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < list.size()) {
    while (i < list.size() && (is_space(list[i]) || list[i] == ',')) ++i;
    if (i >= list.size()) break;
    if (list[i] == '"' || list[i] == '\'') {
      const char q = list[i++];
      const std::size_t close = list.find(q, i);
      const std::size_t end = close == std::string_view::npos ? list.size() : close;
      if (end > i) f(list.substr(i, end - i), std::nullopt);
      i = end + 1;
      while (i < list.size() && list[i] != ',') ++i;
      continue;
    }
    std::size_t end = list.find(',', i);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = list.substr(i, end - i);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    if (!name.empty()) f(name, generic_from_name(name));
    i = end;
  }
}

// ---- faces ------------------------------------------------------------------

struct FaceEntry {
  std::string family;               // first family name
  std::vector<std::string> names;   // every family name the face declares
  float weight = 400;
  float weight_min = 400, weight_max = 400;  // range of a variable face
  FontStyle style = FontStyle::Normal;
  float width = 1;  // stretch ratio
  bool color = false;
  FcCharSet* charset = nullptr;  // shared, owned by the snapshot or the collection
  std::string path;              // system faces: the file
  std::uint32_t index = 0;
  std::shared_ptr<const FontBlob> blob;  // registered faces: their bytes
};

// Fills the description fields of a face from a fontconfig pattern.
bool describe(FcPattern* p, FaceEntry& e);
// A 64-bit identity of a font file's contents (not a secret).
std::uint64_t content_id(std::span<const std::uint8_t> bytes);
// A system font file, mapped once per process while anything holds it;
// null when it cannot be mapped or is empty.
std::shared_ptr<const FontBlob> map_file_blob(const std::string& path);
extern const char* const kGenericNames[8];

// The system fonts as one fontconfig configuration lists them; read once
// per process and configuration, shared by every collection.
struct SystemSnapshot {
  std::vector<FaceEntry> faces;
  std::vector<std::string> generics[8];
  FcConfig* config = nullptr;  // kept for the fallback lists, made on demand
  ~SystemSnapshot();

  // The families fontconfig prefers for sans-serif text in a language
  // (a fontconfig language: "ar", "ja", "zh-tw"), best first, keeping
  // those whose faces declare the language. Made once per language.
  const std::vector<std::string>& language_fallback(const std::string& lang) const;

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::vector<std::string>, std::less<>> language_fallbacks_;
};
std::shared_ptr<const SystemSnapshot> system_snapshot(const SystemFonts& which);

// What a glyph run needs of its face: shared by the layouts made with it,
// so a layout stays whole after its collection changes or goes away.
struct RunFace {
  Font handle;
  std::vector<Variation> variations;
  std::vector<std::int16_t> normalized_coords;
  bool color_bitmap = false;
  float synthetic_skew = 0;
};

// A face ready for shaping at one set of axis values.
struct ShapingFont {
  hb_font_t* font = nullptr;
  std::shared_ptr<const RunFace> face;
  unsigned upem = 1000;
  // In font units.
  float ascent = 0, descent = 0, leading = 0;
  float underline_offset = 0, underline_size = 0;
  float strikeout_offset = 0, strikeout_size = 0;
  std::uint32_t space_glyph = 0;
  float space_advance = 0;
};

struct LoadedFace {
  std::shared_ptr<const FontBlob> blob;
  hb_blob_t* hb_blob = nullptr;
  hb_face_t* face = nullptr;
  bool color_bitmap = false;
  std::vector<hb_ot_var_axis_info_t> axes;
};

class FontCollectionImpl {
 public:
  explicit FontCollectionImpl(SystemFonts which);
  ~FontCollectionImpl();

  std::vector<std::string> register_blob(std::shared_ptr<const FontBlob> blob);

  std::size_t face_count() const { return faces_.size(); }
  const FaceEntry& face(std::size_t i) const { return *faces_[i]; }
  bool covers(std::size_t face, char32_t cp) const;

  // Faces of a family, ignoring ASCII case; null when absent.
  const std::vector<std::size_t>* family_faces(std::string_view name) const;
  std::optional<std::size_t> match_face(std::string_view family, const FontQuery& q) const;

  // The face shaped at the query's weight, slant and width plus the CSS
  // variation settings; cached for the collection's life.
  const ShapingFont* shaping_font(std::size_t face, const FontQuery& q, std::string_view variations);

  Font font_of(std::size_t face);

  std::vector<std::string> families_in_order() const;
  std::vector<std::string> generics[8];
  std::map<std::string, std::vector<std::string>, std::less<>> fallbacks;
  // The system's fallback families for a fontconfig language; empty
  // without system fonts.
  const std::vector<std::string>& system_fallback(const std::string& lang) const;

 private:
  void add_face(const FaceEntry* e);
  LoadedFace* load(std::size_t face);

  std::shared_ptr<const SystemSnapshot> system_;
  std::deque<FaceEntry> registered_;
  std::vector<const FaceEntry*> faces_;
  struct Family {
    std::string name;
    std::vector<std::size_t> faces;
  };
  std::vector<Family> families_;
  std::unordered_map<std::string, std::size_t> family_index_;  // ASCII-lowered name
  std::vector<std::unique_ptr<LoadedFace>> loaded_;
  std::unordered_map<std::string, std::unique_ptr<ShapingFont>> shaping_;
  // The axis values and the key of the last shaping font asked for, kept
  // so that a lookup that finds its font allocates nothing.
  std::vector<hb_variation_t> vars_;
  std::string key_;
};

std::vector<hb_feature_t> parse_features(std::string_view css);
std::vector<hb_variation_t> parse_variations(std::string_view css);

// ---- shaped text --------------------------------------------------------------

struct ShapedGlyph {
  std::uint32_t id;
  float x_advance;
  float x_offset;
  float y_offset;
};

struct Item {
  std::shared_ptr<const RunFace> face;  // null when the collection has no font at all
  float font_size = 0;
  float line_height_px = 0;
  RunMetrics metrics;
  std::optional<Brush> brush;
  bool underline = false;
  bool strikethrough = false;
  unsigned char level = 0;
  std::size_t start = 0, end = 0;
  std::vector<ShapedGlyph> glyphs;  // visual order
};

// The smallest unbreakable piece: one shaping cluster (one or more grapheme
// clusters joined by the shaper), in logical order.
struct Unit {
  std::size_t start, end;
  std::uint32_t item;
  std::uint32_t g0, g1;  // glyph range in the item's visual-order glyphs
  float advance;         // glyph advances plus letter and word spacing
  float extra;           // the spacing part of `advance`
  bool whitespace;
  bool space;            // a word separator, stretched by justification
  bool hard_break;       // a mandatory break character: the line ends after it
  bool anywhere;         // overflow wrapping allows a break before it
};

// A paragraph of the text: from a byte offset to the next paragraph's
// start (a hard line break ends one), with its base bidi level.
struct Paragraph {
  std::size_t start = 0;
  unsigned char level = 0;
};

struct ShapedText {
  std::string text;
  std::size_t length = 0;
  // In text order; empty when no paragraph holds a right-to-left
  // character (all are left-to-right at level 0), so an empty text too.
  std::vector<Paragraph> paragraphs;
  bool quantize = true;
  // Built with the context's shortcuts: line breaking at a width that no
  // line reaches past skips the search for break opportunities.
  bool shortcuts = true;
  std::vector<Item> items;
  std::vector<Unit> units;
  Item empty_line;  // metrics for a line without units

  // The base level of the paragraph holding this byte offset.
  unsigned char paragraph_level(std::size_t byte) const;
};

}  // namespace richtext
