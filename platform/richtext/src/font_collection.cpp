#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <tuple>

#include "internal.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <fontconfig/fcfreetype.h>

namespace richtext {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A fast 64-bit content hash (identity of a font file, not a secret).
std::uint64_t content_id(std::span<const std::uint8_t> b) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ b.size();
  std::size_t i = 0;
  for (; i + 8 <= b.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, b.data() + i, 8);
    h = (h ^ w) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  for (; i < b.size(); ++i) h = (h ^ b[i]) * 0x100000001B3ull;
  h ^= h >> 32;
  return h ? h : 1;
}

FontStyle style_of_slant(int slant) {
  if (slant >= FC_SLANT_OBLIQUE) return FontStyle::Oblique;
  if (slant >= FC_SLANT_ITALIC) return FontStyle::Italic;
  return FontStyle::Normal;
}

// Fills the description fields of a face from a fontconfig pattern.
bool describe(FcPattern* p, FaceEntry& e) {
  FcChar8* s = nullptr;
  for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &s) == FcResultMatch; ++i) {
    e.names.emplace_back(reinterpret_cast<const char*>(s));
  }
  if (e.names.empty()) return false;
  e.family = e.names.front();
  double w = FC_WEIGHT_REGULAR;
  FcRange* r = nullptr;
  if (FcPatternGetDouble(p, FC_WEIGHT, 0, &w) == FcResultMatch) {
    e.weight = e.weight_min = e.weight_max = static_cast<float>(FcWeightToOpenTypeDouble(w));
  } else if (FcPatternGetRange(p, FC_WEIGHT, 0, &r) == FcResultMatch) {
    double lo = 0, hi = 0;
    FcRangeGetDouble(r, &lo, &hi);
    e.weight_min = static_cast<float>(FcWeightToOpenTypeDouble(lo));
    e.weight_max = static_cast<float>(FcWeightToOpenTypeDouble(hi));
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
  e.width = static_cast<float>(width / 100.0);
  FcBool color = FcFalse;
  FcPatternGetBool(p, FC_COLOR, 0, &color);
  e.color = color != FcFalse;
  FcCharSet* cs = nullptr;
  if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch) e.charset = FcCharSetCopy(cs);
  int index = 0;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  e.index = static_cast<std::uint32_t>(index);
  return true;
}

const char* const kGenericNames[8] = {"serif", "sans-serif", "monospace", "cursive",
                                      "fantasy", "system-ui", "emoji", "math"};

FT_Library ft_library() {
  // One library for the process: used only under the registration mutex.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}
std::mutex& ft_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const FontBlob> read_file_blob(const std::string& path) {
  static std::mutex m;
  static std::map<std::string, std::weak_ptr<const FontBlob>> cache;
  std::lock_guard lock(m);
  if (auto it = cache.find(path); it != cache.end()) {
    if (auto live = it->second.lock()) return live;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return nullptr;
  const std::streamoff size = in.tellg();
  if (size <= 0) return nullptr;
  in.seekg(0);
  auto blob = std::make_shared<FontBlob>();
  blob->storage.resize(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(blob->storage.data()), size)) return nullptr;
  blob->bytes = blob->storage;
  blob->id = content_id(blob->bytes);
  cache[path] = blob;
  return blob;
}

}  // namespace

SystemSnapshot::~SystemSnapshot() {
  for (auto& f : faces) {
    if (f.charset) FcCharSetDestroy(f.charset);
  }
}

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
          rank.try_emplace({reinterpret_cast<const char*>(file), index & 0xFFFF}, i);
        }
        FcFontSetDestroy(sorted);
      }
      FcPatternDestroy(q);
    }
    const auto rank_of = [&](const FaceEntry& f) {
      auto it = rank.find({f.path, static_cast<int>(f.index)});
      return it == rank.end() ? INT32_MAX : it->second;
    };
    std::stable_sort(snap->faces.begin(), snap->faces.end(), [&](const FaceEntry& a, const FaceEntry& b) {
      const int ra = rank_of(a), rb = rank_of(b);
      if (ra != rb) return ra < rb;
      if (a.family != b.family) return a.family < b.family;
      return a.path < b.path || (a.path == b.path && a.index < b.index);
    });
    // Generic stacks: the families the configuration substitutes for each
    // generic name, kept when the collection has them.
    for (int g = 0; g < 8; ++g) {
      FcPattern* q = FcNameParse(reinterpret_cast<const FcChar8*>(kGenericNames[g]));
      FcConfigSubstitute(cfg, q, FcMatchPattern);
      FcChar8* s = nullptr;
      for (int i = 0; FcPatternGetString(q, FC_FAMILY, i, &s) == FcResultMatch; ++i) {
        const std::string name = reinterpret_cast<const char*>(s);
        const std::string low = lower(name);
        auto& list = snap->generics[g];
        // The configuration appends sans-serif to names it does not know as
        // generic: the emoji stack keeps colour fonts only.
        const bool emoji_stack = g == static_cast<int>(Generic::Emoji);
        const bool exists = std::any_of(snap->faces.begin(), snap->faces.end(), [&](const FaceEntry& f) {
          return lower(f.family) == low && (!emoji_stack || f.color);
        });
        const bool dup = std::any_of(list.begin(), list.end(), [&](const std::string& n) { return lower(n) == low; });
        if (exists && !dup) list.push_back(name);
      }
      FcPatternDestroy(q);
    }
    // Colour fonts serve emoji even when the configuration names none.
    auto& emoji = snap->generics[static_cast<int>(Generic::Emoji)];
    for (const auto& f : snap->faces) {
      if (f.color && std::find(emoji.begin(), emoji.end(), f.family) == emoji.end()) emoji.push_back(f.family);
    }
    FcConfigDestroy(cfg);
  }
  cache[key] = snap;
  return snap;
}

std::optional<Generic> generic_from_name(std::string_view name) {
  const std::string low = lower(name);
  for (int g = 0; g < 8; ++g) {
    if (low == kGenericNames[g]) return static_cast<Generic>(g);
  }
  if (low == "ui-sans-serif") return Generic::SansSerif;
  if (low == "ui-serif") return Generic::Serif;
  if (low == "ui-monospace") return Generic::Monospace;
  return std::nullopt;
}

std::vector<FamilyName> parse_family_list(std::string_view list) {
  std::vector<FamilyName> out;
  std::size_t i = 0;
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < list.size()) {
    while (i < list.size() && (is_space(list[i]) || list[i] == ',')) ++i;
    if (i >= list.size()) break;
    if (list[i] == '"' || list[i] == '\'') {
      const char q = list[i++];
      const std::size_t close = list.find(q, i);
      const std::size_t end = close == std::string_view::npos ? list.size() : close;
      if (end > i) out.push_back({std::string(list.substr(i, end - i)), std::nullopt});
      i = end + 1;
      while (i < list.size() && list[i] != ',') ++i;
      continue;
    }
    std::size_t end = list.find(',', i);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = list.substr(i, end - i);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    if (!name.empty()) out.push_back({std::string(name), generic_from_name(name)});
    i = end;
  }
  return out;
}

// ---- the collection ---------------------------------------------------------

FontCollectionImpl::FontCollectionImpl(SystemFonts which) {
  if (which.enabled) {
    system_ = system_snapshot(which);
    for (const auto& f : system_->faces) add_face(&f);
    for (int g = 0; g < 8; ++g) generics[g] = system_->generics[g];
  }
}

FontCollectionImpl::~FontCollectionImpl() {
  for (auto& [k, sf] : shaping_) hb_font_destroy(sf->font);
  for (auto& lf : loaded_) {
    if (!lf) continue;
    hb_face_destroy(lf->face);
    hb_blob_destroy(lf->hb_blob);
  }
  for (auto& f : registered_) {
    if (f.charset) FcCharSetDestroy(f.charset);
  }
}

void FontCollectionImpl::add_face(const FaceEntry* e) {
  const std::size_t idx = faces_.size();
  faces_.push_back(e);
  loaded_.emplace_back();
  for (const auto& name : e->names) {
    const std::string low = lower(name);
    auto [it, fresh] = family_index_.try_emplace(low, families_.size());
    if (fresh) families_.push_back({name, {}});
    families_[it->second].faces.push_back(idx);
  }
}

std::vector<std::string> FontCollectionImpl::register_blob(std::shared_ptr<const FontBlob> blob) {
  std::vector<std::string> added;
  std::lock_guard lock(ft_mutex());
  FT_Face probe = nullptr;
  if (FT_New_Memory_Face(ft_library(), blob->bytes.data(), static_cast<FT_Long>(blob->bytes.size()), -1,
                         &probe) != 0) {
    return added;
  }
  const FT_Long count = probe->num_faces;
  FT_Done_Face(probe);
  for (FT_Long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(ft_library(), blob->bytes.data(), static_cast<FT_Long>(blob->bytes.size()), i,
                           &face) != 0) {
      continue;
    }
    FcPattern* p = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(""), static_cast<unsigned>(i),
                                       nullptr);
    FaceEntry e;
    if (p && describe(p, e)) {
      // FreeType's family name first: fontconfig may list localised names before it.
      if (face->family_name) {
        const std::string ft_name = face->family_name;
        auto it = std::find(e.names.begin(), e.names.end(), ft_name);
        if (it != e.names.end()) e.names.erase(it);
        e.names.insert(e.names.begin(), ft_name);
        e.family = ft_name;
      }
      if (FT_HAS_MULTIPLE_MASTERS(face)) {
        // fontconfig reports the default instance: take the weight range from the axis.
        FT_MM_Var* mm = nullptr;
        if (FT_Get_MM_Var(face, &mm) == 0) {
          for (FT_UInt a = 0; a < mm->num_axis; ++a) {
            if (mm->axis[a].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) {
              e.weight_min = static_cast<float>(mm->axis[a].minimum) / 65536.0f;
              e.weight_max = static_cast<float>(mm->axis[a].maximum) / 65536.0f;
            }
          }
          FT_Done_MM_Var(ft_library(), mm);
        }
      }
      e.index = static_cast<std::uint32_t>(i);
      e.blob = blob;
      if (std::find(added.begin(), added.end(), e.family) == added.end()) added.push_back(e.family);
      registered_.push_back(std::move(e));
    } else if (e.charset) {
      FcCharSetDestroy(e.charset);
    }
    if (p) FcPatternDestroy(p);
    FT_Done_Face(face);
  }
  // Registered faces come before the system's: rebuild the order.
  std::vector<const FaceEntry*> sys;
  if (system_) {
    for (const auto& f : system_->faces) sys.push_back(&f);
  }
  std::vector<std::unique_ptr<LoadedFace>> old_loaded = std::move(loaded_);
  std::vector<const FaceEntry*> old_faces = std::move(faces_);
  faces_.clear();
  loaded_.clear();
  families_.clear();
  family_index_.clear();
  for (const auto& f : registered_) add_face(&f);
  for (const auto* f : sys) add_face(f);
  for (std::size_t i = 0; i < old_faces.size(); ++i) {
    if (!old_loaded[i]) continue;
    auto it = std::find(faces_.begin(), faces_.end(), old_faces[i]);
    loaded_[static_cast<std::size_t>(it - faces_.begin())] = std::move(old_loaded[i]);
  }
  // Shaping fonts are keyed by face index, which just moved.
  for (auto& [k, sf] : shaping_) hb_font_destroy(sf->font);
  shaping_.clear();
  return added;
}

bool FontCollectionImpl::covers(std::size_t face, char32_t cp) const {
  const FcCharSet* cs = faces_[face]->charset;
  return cs && FcCharSetHasChar(cs, cp);
}

const std::vector<std::size_t>* FontCollectionImpl::family_faces(std::string_view name) const {
  auto it = family_index_.find(lower(name));
  return it == family_index_.end() ? nullptr : &families_[it->second].faces;
}

std::vector<std::string> FontCollectionImpl::families_in_order() const {
  std::vector<std::string> out;
  out.reserve(families_.size());
  for (const auto& f : families_) out.push_back(f.name);
  return out;
}

namespace {

int style_rank(FontStyle want, FontStyle have) {
  static const FontStyle order[3][3] = {
      {FontStyle::Normal, FontStyle::Oblique, FontStyle::Italic},
      {FontStyle::Italic, FontStyle::Oblique, FontStyle::Normal},
      {FontStyle::Oblique, FontStyle::Italic, FontStyle::Normal},
  };
  const auto& row = order[static_cast<int>(want)];
  for (int i = 0; i < 3; ++i) {
    if (row[i] == have) return i;
  }
  return 3;
}

// CSS weight matching as a sort key: smaller is better.
float weight_rank(float want, const FaceEntry& f) {
  if (want >= f.weight_min && want <= f.weight_max) return 0;
  const float have = want < f.weight_min ? f.weight_min : f.weight_max;
  const float d = std::fabs(have - want);
  bool preferred_side;
  if (want >= 400 && want <= 500) {
    preferred_side = have > want && have <= 500;
    if (!preferred_side && have < want) return 1000 + d;
    if (!preferred_side) return 2000 + d;
    return d;
  }
  preferred_side = want < 400 ? have < want : have > want;
  return preferred_side ? d : 1000 + d;
}

}  // namespace

std::optional<std::size_t> FontCollectionImpl::match_face(std::string_view family, const FontQuery& q) const {
  const auto* list = family_faces(family);
  if (!list || list->empty()) return std::nullopt;
  std::size_t best = list->front();
  std::tuple<int, float, float> best_key{99, 1e9f, 1e9f};
  for (std::size_t i : *list) {
    const FaceEntry& f = *faces_[i];
    const std::tuple<int, float, float> key{style_rank(q.style, f.style), std::fabs(f.width - q.width),
                                            weight_rank(q.weight, f)};
    if (key < best_key) best_key = key, best = i;
  }
  return best;
}

LoadedFace* FontCollectionImpl::load(std::size_t i) {
  if (loaded_[i]) return loaded_[i].get();
  const FaceEntry& e = *faces_[i];
  auto blob = e.blob ? e.blob : read_file_blob(e.path);
  if (!blob) return nullptr;
  auto lf = std::make_unique<LoadedFace>();
  lf->blob = blob;
  lf->hb_blob = hb_blob_create(reinterpret_cast<const char*>(blob->bytes.data()),
                               static_cast<unsigned>(blob->bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  lf->face = hb_face_create(lf->hb_blob, e.index);
  const auto has_table = [&](hb_tag_t t) {
    hb_blob_t* b = hb_face_reference_table(lf->face, t);
    const bool present = hb_blob_get_length(b) > 0;
    hb_blob_destroy(b);
    return present;
  };
  const bool outlines = has_table(HB_TAG('g', 'l', 'y', 'f')) || has_table(HB_TAG('C', 'F', 'F', ' ')) ||
                        has_table(HB_TAG('C', 'F', 'F', '2'));
  lf->color_bitmap = !outlines && (has_table(HB_TAG('C', 'B', 'D', 'T')) || has_table(HB_TAG('s', 'b', 'i', 'x')));
  unsigned n = hb_ot_var_get_axis_count(lf->face);
  lf->axes.resize(n);
  if (n) hb_ot_var_get_axis_infos(lf->face, 0, &n, lf->axes.data());
  loaded_[i] = std::move(lf);
  return loaded_[i].get();
}

Font FontCollectionImpl::font_of(std::size_t i) {
  LoadedFace* lf = load(i);
  return Font{lf ? lf->blob : nullptr, faces_[i]->index};
}

const ShapingFont* FontCollectionImpl::shaping_font(std::size_t i, const FontQuery& q, std::string_view variations) {
  LoadedFace* lf = load(i);
  if (!lf) return nullptr;
  const FaceEntry& e = *faces_[i];
  std::vector<hb_variation_t> vars;
  float skew = 0;
  const auto axis = [&](hb_tag_t tag) -> const hb_ot_var_axis_info_t* {
    for (const auto& a : lf->axes) {
      if (a.tag == tag) return &a;
    }
    return nullptr;
  };
  if (const auto* a = axis(HB_TAG('w', 'g', 'h', 't'))) {
    vars.push_back({a->tag, std::clamp(q.weight, a->min_value, a->max_value)});
  }
  if (q.style != FontStyle::Normal && e.style == FontStyle::Normal) {
    if (const auto* a = axis(HB_TAG('i', 't', 'a', 'l')); a && q.style == FontStyle::Italic) {
      vars.push_back({a->tag, a->max_value});
    } else if (const auto* s = axis(HB_TAG('s', 'l', 'n', 't'))) {
      vars.push_back({s->tag, s->min_value < 0 ? s->min_value : s->max_value});
    } else {
      skew = 14;
    }
  }
  if (const auto* a = axis(HB_TAG('w', 'd', 't', 'h'))) {
    vars.push_back({a->tag, std::clamp(q.width * 100.0f, a->min_value, a->max_value)});
  }
  for (const auto& v : parse_variations(variations)) {
    if (!axis(v.tag)) continue;
    auto it = std::find_if(vars.begin(), vars.end(), [&](const hb_variation_t& x) { return x.tag == v.tag; });
    if (it != vars.end()) {
      it->value = v.value;
    } else {
      vars.push_back(v);
    }
  }
  // Keyed on the face and the exact axis values, as raw bytes.
  std::string key;
  const auto put = [&](const void* p, std::size_t n) { key.append(static_cast<const char*>(p), n); };
  put(&i, sizeof i);
  put(&skew, sizeof skew);
  for (const auto& v : vars) {
    put(&v.tag, sizeof v.tag);
    put(&v.value, sizeof v.value);
  }
  if (auto it = shaping_.find(key); it != shaping_.end()) return it->second.get();

  auto sf = std::make_unique<ShapingFont>();
  sf->font = hb_font_create(lf->face);
  sf->upem = hb_face_get_upem(lf->face);
  hb_font_set_scale(sf->font, static_cast<int>(sf->upem), static_cast<int>(sf->upem));
  if (!vars.empty()) hb_font_set_variations(sf->font, vars.data(), static_cast<unsigned>(vars.size()));
  auto rf = std::make_shared<RunFace>();
  rf->handle = Font{lf->blob, e.index};
  for (const auto& v : vars) rf->variations.push_back({v.tag, v.value});
  if (!lf->axes.empty()) {
    unsigned len = 0;
    const int* coords = hb_font_get_var_coords_normalized(sf->font, &len);
    rf->normalized_coords.assign(lf->axes.size(), 0);
    for (unsigned a = 0; a < len && a < lf->axes.size(); ++a) {
      rf->normalized_coords[a] = static_cast<std::int16_t>(std::clamp(coords[a], -16384, 16384));
    }
  }
  rf->color_bitmap = lf->color_bitmap;
  rf->synthetic_skew = skew;
  sf->face = std::move(rf);
  const auto metric = [&](hb_ot_metrics_tag_t tag, float fallback) {
    hb_position_t v = 0;
    return hb_ot_metrics_get_position(sf->font, tag, &v) ? static_cast<float>(v) : fallback;
  };
  const float upem = static_cast<float>(sf->upem);
  sf->ascent = metric(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, upem * 0.8f);
  sf->descent = -metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -upem * 0.2f);
  sf->leading = metric(HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, 0);
  sf->underline_size = metric(HB_OT_METRICS_TAG_UNDERLINE_SIZE, 0);
  if (sf->underline_size <= 0) sf->underline_size = upem / 14.0f;
  sf->underline_offset = metric(HB_OT_METRICS_TAG_UNDERLINE_OFFSET, -upem / 10.0f);
  sf->strikeout_size = metric(HB_OT_METRICS_TAG_STRIKEOUT_SIZE, 0);
  if (sf->strikeout_size <= 0) sf->strikeout_size = sf->underline_size;
  sf->strikeout_offset = metric(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, 0);
  if (sf->strikeout_offset <= 0) sf->strikeout_offset = sf->ascent * 0.3f;
  hb_codepoint_t g = 0;
  if (hb_font_get_nominal_glyph(sf->font, ' ', &g)) {
    sf->space_glyph = g;
    sf->space_advance = static_cast<float>(hb_font_get_glyph_h_advance(sf->font, g));
  } else {
    sf->space_advance = upem / 4.0f;
  }
  return shaping_.emplace(key, std::move(sf)).first->second.get();
}

// ---- feature and variation settings -------------------------------------------

namespace {

// Splits a CSS settings list into (tag, rest) pairs.
template <class F>
void each_setting(std::string_view css, F&& f) {
  std::size_t i = 0;
  while (i < css.size()) {
    std::size_t end = css.find(',', i);
    if (end == std::string_view::npos) end = css.size();
    std::string_view item = css.substr(i, end - i);
    i = end + 1;
    const auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      return s;
    };
    item = trim(item);
    if (item.size() < 6 || (item[0] != '"' && item[0] != '\'') || item[5] != item[0]) continue;
    f(item.substr(1, 4), trim(item.substr(6)));
  }
}

}  // namespace

std::vector<hb_feature_t> parse_features(std::string_view css) {
  std::vector<hb_feature_t> out;
  each_setting(css, [&](std::string_view tag, std::string_view rest) {
    unsigned value = 1;
    if (rest == "off") {
      value = 0;
    } else if (rest.empty() || rest == "on") {
      value = 1;
    } else {
      value = 0;
      for (char c : rest) {
        if (c < '0' || c > '9') return;  // not a CSS value: the setting is dropped
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
    }
    out.push_back({hb_tag_from_string(tag.data(), 4), value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  });
  return out;
}

std::vector<hb_variation_t> parse_variations(std::string_view css) {
  std::vector<hb_variation_t> out;
  each_setting(css, [&](std::string_view tag, std::string_view rest) {
    std::string num(rest);
    char* end = nullptr;
    const float v = std::strtof(num.c_str(), &end);
    if (num.empty() || end != num.c_str() + num.size() || !std::isfinite(v)) return;
    out.push_back({hb_tag_from_string(tag.data(), 4), v});
  });
  return out;
}

// ---- public face ---------------------------------------------------------------

FontCollection::FontCollection() : FontCollection(SystemFonts{}) {}
FontCollection::FontCollection(SystemFonts system) : impl_(std::make_unique<FontCollectionImpl>(std::move(system))) {}
FontCollection::~FontCollection() = default;
FontCollection::FontCollection(FontCollection&&) noexcept = default;
FontCollection& FontCollection::operator=(FontCollection&&) noexcept = default;

std::vector<std::string> FontCollection::register_fonts(std::span<const std::uint8_t> data) {
  auto blob = std::make_shared<FontBlob>();
  blob->storage.assign(data.begin(), data.end());
  blob->bytes = blob->storage;
  blob->id = content_id(blob->bytes);
  return impl_->register_blob(std::move(blob));
}

std::vector<std::string> FontCollection::register_static_fonts(std::span<const std::uint8_t> data) {
  // Embedded fonts are shared by every collection of the process: one blob per address.
  static std::mutex m;
  static std::map<const std::uint8_t*, std::shared_ptr<const FontBlob>> blobs;
  std::shared_ptr<const FontBlob> blob;
  {
    std::lock_guard lock(m);
    auto& slot = blobs[data.data()];
    if (!slot || slot->bytes.size() != data.size()) {
      auto b = std::make_shared<FontBlob>();
      b->bytes = data;
      b->id = content_id(data);
      slot = b;
    }
    blob = slot;
  }
  return impl_->register_blob(std::move(blob));
}

std::vector<std::string> FontCollection::family_names() const { return impl_->families_in_order(); }

bool FontCollection::has_family(std::string_view name) const { return impl_->family_faces(name) != nullptr; }

std::vector<std::string> FontCollection::generic_families(Generic g) const {
  return impl_->generics[static_cast<int>(g)];
}
void FontCollection::set_generic_families(Generic g, std::vector<std::string> families) {
  impl_->generics[static_cast<int>(g)] = std::move(families);
}

std::vector<std::string> FontCollection::fallback_families(std::string_view key) const {
  auto it = impl_->fallbacks.find(key);
  return it == impl_->fallbacks.end() ? std::vector<std::string>{} : it->second;
}
void FontCollection::append_fallback(std::string_view key, std::string family) {
  impl_->fallbacks[std::string(key)].push_back(std::move(family));
}
void FontCollection::set_fallback(std::string_view key, std::vector<std::string> families) {
  impl_->fallbacks[std::string(key)] = std::move(families);
}

std::optional<Font> FontCollection::match(std::string_view family, const FontQuery& q) const {
  auto face = impl_->match_face(family, q);
  if (!face) return std::nullopt;
  return impl_->font_of(*face);
}

}  // namespace richtext
