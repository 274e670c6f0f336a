// The system's fonts as fontconfig lists them, read once per process and
// configuration, and the description of a face from its fontconfig pattern.

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "base/archivo.hpp"
#include "base/text.hpp"
#include "internal.hpp"

namespace richtext {
namespace {

// Fontconfig's oblique value is above its italic one, so the larger threshold has to be tested
// first.
FontStyle style_of_slant(int slant) {
  if (slant >= FC_SLANT_OBLIQUE) return FontStyle::Oblique;
  if (slant >= FC_SLANT_ITALIC) return FontStyle::Italic;
  return FontStyle::Normal;
}

}  // namespace

// The position in this table is also the index into a snapshot's generics, and the Generic enum is
// cast to that same index, so the orders must agree: emoji is entry 6 in both.
const char* const kGenericNames[8] = {"serif", "sans-serif", "monospace", "cursive",
                                      "fantasy", "system-ui", "emoji", "math"};

// A fast 64-bit content hash (identity of a font file, not a secret).
std::uint64_t content_id(std::span<const std::uint8_t> b) {
  // Mixing in the size sets apart inputs that differ only in length.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ b.size();
  std::size_t i = 0;
  for (; i + 8 <= b.size(); i += 8) {
    std::uint64_t w;
    // memcpy reads a word at any alignment. The words are in the machine's byte order, so ids are
    // not portable between machines of different endianness.
    std::memcpy(&w, b.data() + i, 8);
    h = (h ^ w) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  for (; i < b.size(); ++i) h = (h ^ b[i]) * 0x100000001B3ull;
  h ^= h >> 32;
  // Zero is mapped to 1, so no content ever has the id 0.
  return h ? h : 1;
}

// Fills the entry from the pattern and fails only when there is no family name. That check comes
// before the charset is taken, so a failed call leaves nothing to release; after success the entry
// holds a charset reference that its holder must drop.
bool describe(FcPattern* p, FaceEntry& e) {
  FcChar8* s = nullptr;
  for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &s) == FcResultMatch; ++i) {
    e.names.emplace_back(reinterpret_cast<const char*>(s));
  }
  if (e.names.empty()) return false;
  e.family = e.names.front();
  double w = FC_WEIGHT_REGULAR;
  FcRange* r = nullptr;
  // A static font has a single weight, a variable one a range, for which the first getter fails.
  // Both are converted from fontconfig's scale to OpenType's, where regular 80 becomes 400 and
  // bold 200 becomes 700.
  if (FcPatternGetDouble(p, FC_WEIGHT, 0, &w) == FcResultMatch) {
    e.weight = e.weight_min = e.weight_max = static_cast<float>(FcWeightToOpenTypeDouble(w));
  } else if (FcPatternGetRange(p, FC_WEIGHT, 0, &r) == FcResultMatch) {
    double lo = 0, hi = 0;
    FcRangeGetDouble(r, &lo, &hi);
    e.weight_min = static_cast<float>(FcWeightToOpenTypeDouble(lo));
    e.weight_max = static_cast<float>(FcWeightToOpenTypeDouble(hi));
    // The default weight is the one nearest to regular that the font can reach: a range of 500 to
    // 900 gives 500.
    e.weight = std::clamp(400.0f, e.weight_min, e.weight_max);
  }
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(p, FC_SLANT, 0, &slant);
  e.style = style_of_slant(slant);
  double width = FC_WIDTH_NORMAL;
  if (FcPatternGetDouble(p, FC_WIDTH, 0, &width) != FcResultMatch) {
    int wi = FC_WIDTH_NORMAL;
    if (FcPatternGetInteger(p, FC_WIDTH, 0, &wi) == FcResultMatch) width = wi;
  }
  // Fontconfig counts width in percent, so normal 100 becomes 1.0 and condensed 75 becomes 0.75.
  e.width = static_cast<float>(width / 100.0);
  FcBool color = FcFalse;
  FcPatternGetBool(p, FC_COLOR, 0, &color);
  e.color = color != FcFalse;
  FcCharSet* cs = nullptr;
  // The pattern owns the set it returns. The copy takes a reference of its own, which keeps the
  // charset alive once the font list is destroyed.
  if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch) e.charset = FcCharSetCopy(cs);
  int index = 0;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  e.index = static_cast<std::uint32_t>(index);
  return true;
}

namespace {

// A font file's identity from its state on disk, in a space of its own
// (a leading tag) beside the content ids of fonts registered from memory.
std::uint64_t file_id(const base::FileIdentity& f) {
  // Device, inode, size and modification time stand in for the contents, so a large font gets its
  // id without being read through, and a file whose size or time changes gets another id.
  const std::uint64_t words[5] = {0x666F6E7466696C65ull /* "fontfile" */, f.device, f.inode, f.size,
                                  static_cast<std::uint64_t>(f.mtime_ns)};
  return content_id({reinterpret_cast<const std::uint8_t*>(words), sizeof words});
}

}  // namespace

// Shares one mapping among all current users of a path. The cache holds weak pointers, so the
// mapping goes away with its last user and a later call maps the file anew; while a blob lives, it
// is returned without looking at the file again.
std::shared_ptr<const FontBlob> map_file_blob(const std::string& path) {
  static std::mutex m;
  static std::map<std::string, std::weak_ptr<const FontBlob>> cache;
  std::lock_guard lock(m);
  if (auto it = cache.find(path); it != cache.end()) {
    if (auto live = it->second.lock()) return live;
  }
  auto mapped = base::map_regular_file(path);
  // A failure is not cached, so the next call for this path tries again.
  if (!mapped || mapped->bytes().empty()) return nullptr;
  auto file = std::make_shared<const base::MappedFile>(std::move(mapped).value());
  auto blob = std::make_shared<FontBlob>();
  // The bytes are a view into the mapping, which the owner field keeps alive. The view and the id
  // must be taken before file is moved into owner.
  blob->bytes = file->bytes();
  blob->id = file_id(file->identity());
  blob->owner = std::move(file);
  cache[path] = blob;
  return blob;
}


// Drops the charset references that describe took and the configuration taken over in
// system_snapshot. Copies of a face must not release its charset themselves.
SystemSnapshot::~SystemSnapshot() {
  for (auto& f : faces) {
    if (f.charset) FcCharSetDestroy(f.charset);
  }
  if (config) FcConfigDestroy(config);
}

// Lists the families that support a language, in the configuration's order of preference. The
// answer is kept per language under the mutex, even when it is empty, so the costly sort runs once
// for each.
const std::vector<std::string>& SystemSnapshot::language_fallback(const std::string& lang) const {
  std::lock_guard lock(mutex_);
  if (auto it = language_fallbacks_.find(lang); it != language_fallbacks_.end()) return it->second;
  std::vector<std::string> families;
  if (config) {
    // The configuration's rules for a language are written against a
    // generic family (its preferred Han forms for "ja" or "zh-tw" are
    // prepended to sans-serif), so the pattern names one.
    FcPattern* q = FcPatternCreate();
    FcPatternAddString(q, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddString(q, FC_LANG, reinterpret_cast<const FcChar8*>(lang.c_str()));
    // Both substitutions have to be done before sorting: the first applies the configuration's
    // rules, the second fills in the properties still unset.
    FcConfigSubstitute(config, q, FcMatchPattern);
    FcDefaultSubstitute(q);
    FcResult res = FcResultNoMatch;
    // Sorting without trimming keeps fonts whose characters earlier ones already cover; they may
    // still be the ones that support the language.
    FcFontSet* sorted = FcFontSort(config, q, FcFalse, nullptr, &res);
    if (sorted) {
      const auto* want = reinterpret_cast<const FcChar8*>(lang.c_str());
      for (int i = 0; i < sorted->nfont; ++i) {
        FcPattern* p = sorted->fonts[i];
        FcLangSet* langs = nullptr;
        FcChar8* family = nullptr;
        // Only a different language is rejected, so a font for the same language in another
        // territory still counts.
        if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) != FcResultMatch ||
            FcLangSetHasLang(langs, want) == FcLangDifferentLang ||
            FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch) {
          continue;
        }
        std::string name = reinterpret_cast<const char*>(family);
        // A family has several faces, and its first, best-placed one decides its position.
        if (std::find(families.begin(), families.end(), name) == families.end()) families.push_back(std::move(name));
      }
      FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(q);
  }
  return language_fallbacks_.emplace(lang, std::move(families)).first->second;
}

// Loads the fonts of a configuration on first use and returns the same snapshot from then on. The
// lock is held during the load, so concurrent first callers wait for one result. A configuration
// that fails to load is cached as well, as a snapshot with no faces and a null config.
std::shared_ptr<const SystemSnapshot> system_snapshot(const SystemFonts& which) {
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<const SystemSnapshot>> cache;
  const std::string key = which.config_file.value_or(std::string());
  std::lock_guard lock(m);
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  auto snap = std::make_shared<SystemSnapshot>();
  FcConfig* cfg = nullptr;
  if (which.config_file) {
    cfg = FcConfigCreate();
    if (!FcConfigParseAndLoad(cfg, reinterpret_cast<const FcChar8*>(which.config_file->c_str()),
                              FcTrue) ||
        !FcConfigBuildFonts(cfg)) {
      FcConfigDestroy(cfg);
      cfg = nullptr;
    }
  } else {
    cfg = FcInitLoadConfigAndFonts();
  }
  if (cfg) {
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_FILE, FC_INDEX,
                                       FC_CHARSET, FC_COLOR, FC_FONTFORMAT, nullptr);
    // The empty pattern matches every font; the object set limits which properties the results
    // carry, so a property that describe reads must be named in it.
    FcFontSet* set = FcFontList(cfg, pat, os);
    if (set) {
      for (int i = 0; i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        FcChar8* file = nullptr;
        FcChar8* format = nullptr;
        if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
        if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0 &&
            std::strcmp(reinterpret_cast<const char*>(format), "CFF") != 0) {
          continue;  // bitmap and Type 1 fonts cannot be shaped
        }
        FaceEntry e;
        if (!describe(p, e)) continue;
        if (e.index >> 16) {  // named instances of a variable font: the font itself is listed too
          // This entry never reaches the snapshot, whose destructor releases the charsets, so its
          // reference is dropped here.
          if (e.charset) FcCharSetDestroy(e.charset);
          continue;
        }
        e.path = reinterpret_cast<const char*>(file);
        snap->faces.push_back(std::move(e));
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    // fontconfig's list order follows its directory scan. The collection
    // order (which the last-resort fallback walks) is the configuration's
    // preference for sans-serif text instead, then family and file.
    std::map<std::pair<std::string, int>, int> rank;
    {
      FcPattern* q = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
      FcConfigSubstitute(cfg, q, FcMatchPattern);
      FcDefaultSubstitute(q);
      FcResult res = FcResultNoMatch;
      FcFontSet* sorted = FcFontSort(cfg, q, FcFalse, nullptr, &res);
      if (sorted) {
        for (int i = 0; i < sorted->nfont; ++i) {
          FcChar8* file = nullptr;
          int index = 0;
          if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
          FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
          // The mask strips the named-instance number, so index 0x20000 counts for face 0 of the
          // file. try_emplace keeps the first and therefore best position when several instances
          // map to one face.
          rank.try_emplace({reinterpret_cast<const char*>(file), index & 0xFFFF}, i);
        }
        FcFontSetDestroy(sorted);
      }
      FcPatternDestroy(q);
    }
    const auto rank_of = [&](const FaceEntry& f) {
      auto it = rank.find({f.path, static_cast<int>(f.index)});
      // Faces absent from the sorted list go after all ranked ones.
      return it == rank.end() ? INT32_MAX : it->second;
    };
    std::stable_sort(snap->faces.begin(), snap->faces.end(), [&](const FaceEntry& a, const FaceEntry& b) {
      const int ra = rank_of(a), rb = rank_of(b);
      if (ra != rb) return ra < rb;
      // Equal ranks arise mainly among unranked faces; family, path and index then give an order
      // independent of the directory scan.
      if (a.family != b.family) return a.family < b.family;
      return a.path < b.path || (a.path == b.path && a.index < b.index);
    });
    // Generic stacks: the families the configuration substitutes for each
    // generic name, kept when the collection has them.
    for (int g = 0; g < 8; ++g) {
      FcPattern* q = FcNameParse(reinterpret_cast<const FcChar8*>(kGenericNames[g]));
      FcConfigSubstitute(cfg, q, FcMatchPattern);
      FcChar8* s = nullptr;
      // The families are read in the order the rules left them, which becomes the order of the
      // stack. The generic name itself is among them and drops out unless a face really bears it.
      for (int i = 0; FcPatternGetString(q, FC_FAMILY, i, &s) == FcResultMatch; ++i) {
        const std::string name = reinterpret_cast<const char*>(s);
        const std::string low = base::ascii_lower(name);
        auto& list = snap->generics[g];
        // The configuration appends sans-serif to names it does not know as
        // generic: the emoji stack keeps colour fonts only.
        const bool emoji_stack = g == static_cast<int>(Generic::Emoji);
        const bool exists = std::any_of(snap->faces.begin(), snap->faces.end(), [&](const FaceEntry& f) {
          return base::ascii_lower(f.family) == low && (!emoji_stack || f.color);
        });
        const bool dup = std::any_of(list.begin(), list.end(), [&](const std::string& n) { return base::ascii_lower(n) == low; });
        if (exists && !dup) list.push_back(name);
      }
      FcPatternDestroy(q);
    }
    // Colour fonts serve emoji even when the configuration names none.
    auto& emoji = snap->generics[static_cast<int>(Generic::Emoji)];
    // The faces are already sorted, so the colour families added here follow those the
    // configuration named, in collection order.
    for (const auto& f : snap->faces) {
      if (f.color && std::find(emoji.begin(), emoji.end(), f.family) == emoji.end()) emoji.push_back(f.family);
    }
    // The snapshot now owns the configuration, which language_fallback needs for its later
    // queries.
    snap->config = cfg;
  }
  cache[key] = snap;
  return snap;
}

}  // namespace richtext
