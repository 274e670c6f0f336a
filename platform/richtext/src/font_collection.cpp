// The font collection: system faces and faces registered from memory,
// families, CSS matching and the shaping fonts made from them.

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "base/text.hpp"
#include "internal.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <fontconfig/fcfreetype.h>

namespace richtext {
namespace {

// Keeps one indexed list of faces and turns a family name and a query into a matched face, then
// into a HarfBuzz font. Construction adds the shared system faces; registration reads memory with
// FreeType and fontconfig, then rebuilds the list with registered faces in front. faces_ and
// loaded_ run in parallel and families_ holds indices into them, so an index is good only until
// the next registration. match_face picks an index, load opens its bytes at first use, and
// shaping_font caches one font per face and set of axis values.
FT_Library ft_library() {
  // One library for the process: used only under the registration mutex.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}
// FreeType needs face creation and destruction on one library to be serialised, so register_blob
// holds this for its whole run.
std::mutex& ft_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

FontCollectionImpl::FontCollectionImpl(SystemFonts which) {
  if (which.enabled) {
    // Holding the snapshot keeps its entries alive: faces_ points into them instead of copying.
    system_ = system_snapshot(which);
    for (const auto& f : system_->faces) add_face(&f);
    for (int g = 0; g < 8; ++g) generics[g] = system_->generics[g];
  }
}

// Frees the charsets of registered faces only; those of system faces belong to the snapshot. The
// HarfBuzz objects are raw pointers that LoadedFace and ShapingFont do not release themselves.
FontCollectionImpl::~FontCollectionImpl() {
  for (auto& [k, sf] : shaping_) hb_font_destroy(sf->font);
  for (auto& lf : loaded_) {
    // A slot is null until load has opened its face.
    if (!lf) continue;
    hb_face_destroy(lf->face);
    hb_blob_destroy(lf->hb_blob);
  }
  for (auto& f : registered_) {
    if (f.charset) FcCharSetDestroy(f.charset);
  }
}

// Stores the pointer, so the entry must not move: registered_ is a deque, whose push_back leaves
// existing elements in place. A face with two family names has its index listed under both.
void FontCollectionImpl::add_face(const FaceEntry* e) {
  const std::size_t idx = faces_.size();
  faces_.push_back(e);
  loaded_.emplace_back();
  for (const auto& name : e->names) {
    const std::string low = base::ascii_lower(name);
    // Offers the position a new family would take; a known family keeps its own position and the
    // spelling first seen.
    auto [it, fresh] = family_index_.try_emplace(low, families_.size());
    if (fresh) families_.push_back({name, {}});
    families_[it->second].faces.push_back(idx);
  }
}

// Returns the family of each face added, in file order and without repeats. Data that FreeType
// cannot open returns empty before anything in the collection has changed.
std::vector<std::string> FontCollectionImpl::register_blob(std::shared_ptr<const FontBlob> blob) {
  std::vector<std::string> added;
  std::lock_guard lock(ft_mutex());
  FT_Face probe = nullptr;
  // Face index -1 opens the data only to learn how many faces it holds, so a font collection file
  // yields each of them below.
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
      // One unreadable face does not stop the others in the same file.
      continue;
    }
    FcPattern* p = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(""), static_cast<unsigned>(i),
                                       nullptr);
    FaceEntry e;
    if (p && describe(p, e)) {
      // FreeType's family name first: fontconfig may list localised names before it.
      if (face->family_name) {
        const std::string ft_name = face->family_name;
        // A name already in the list is moved to the front rather than listed twice.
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
              // Axis limits are 16.16 fixed point: 58982400 / 65536 gives a weight of 900.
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
      // On success the charset passes to registered_ and is freed by the destructor; here the
      // entry is dropped, so a charset that describe had already set must be freed now.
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
  // Opened faces are set aside and moved to their new slots, so the rebuild does not open them
  // again.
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
    // Found by entry address: after two faces are registered, a system face at index 0 moves to 2.
    // The search succeeds for each old face, since entries are only added to registered_ and the
    // snapshot stays the same.
    auto it = std::find(faces_.begin(), faces_.end(), old_faces[i]);
    loaded_[static_cast<std::size_t>(it - faces_.begin())] = std::move(old_loaded[i]);
  }
  // Shaping fonts are keyed by face index, which just moved.
  for (auto& [k, sf] : shaping_) hb_font_destroy(sf->font);
  // ShapingFont pointers handed out earlier end here. A RunFace is reference counted, so whoever
  // shares one keeps it.
  shaping_.clear();
  return added;
}

// The static empty list lets this return a reference even without a snapshot.
const std::vector<std::string>& FontCollectionImpl::system_fallback(const std::string& lang) const {
  static const std::vector<std::string> none;
  return system_ ? system_->language_fallback(lang) : none;
}

// A face without a charset counts as covering nothing.
bool FontCollectionImpl::covers(std::size_t face, char32_t cp) const {
  const FcCharSet* cs = faces_[face]->charset;
  return cs && FcCharSetHasChar(cs, cp);
}

// The pointer leads into families_, which the next registration rebuilds, so it must not be kept
// past that.
const std::vector<std::size_t>* FontCollectionImpl::family_faces(std::string_view name) const {
  auto it = family_index_.find(base::ascii_lower(name));
  return it == family_index_.end() ? nullptr : &families_[it->second].faces;
}

std::vector<std::string> FontCollectionImpl::families_in_order() const {
  std::vector<std::string> out;
  out.reserve(families_.size());
  for (const auto& f : families_) out.push_back(f.name);
  return out;
}

namespace {

// Distance of a face's style from the wanted one, 0 for the same. The rows are picked by enum
// value, so they must stand in the order of FontStyle. Wanting Italic ranks Oblique 1 and Normal
// 2.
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
  // A variable face whose range holds the weight is as good as an exact static one.
  if (want >= f.weight_min && want <= f.weight_max) return 0;
  // Outside the range, the nearer end is the closest weight the face can give.
  const float have = want < f.weight_min ? f.weight_min : f.weight_max;
  const float d = std::fabs(have - want);
  bool preferred_side;
  // Three bands: heavier up to 500, then lighter, then above 500. For 450, a face of 500 scores
  // 50, one of 400 scores 1050 and one of 600 scores 2150. The steps of 1000 keep the bands apart
  // for weights from 1 to 1000.
  if (want >= 400 && want <= 500) {
    preferred_side = have > want && have <= 500;
    if (!preferred_side && have < want) return 1000 + d;
    if (!preferred_side) return 2000 + d;
    return d;
  }
  // Below 400 lighter faces win, above 500 heavier ones: for 700, a face of 900 scores 200 and one
  // of 600 scores 1100.
  preferred_side = want < 400 ? have < want : have > want;
  return preferred_side ? d : 1000 + d;
}

}  // namespace

// Compares style first, then width, then weight, so weight only decides between faces equal in the
// other two. Empty only when the family is unknown or has no faces.
std::optional<std::size_t> FontCollectionImpl::match_face(std::string_view family, const FontQuery& q) const {
  const auto* list = family_faces(family);
  if (!list || list->empty()) return std::nullopt;
  std::size_t best = list->front();
  std::tuple<int, float, float> best_key{99, 1e9f, 1e9f};
  for (std::size_t i : *list) {
    const FaceEntry& f = *faces_[i];
    const std::tuple<int, float, float> key{style_rank(q.style, f.style), std::fabs(f.width - q.width),
                                            weight_rank(q.weight, f)};
    // The strict comparison keeps the earlier face on a tie, which puts registered faces ahead of
    // system ones.
    if (key < best_key) best_key = key, best = i;
  }
  return best;
}

// Opens a face at its first use and keeps it. A failure is not remembered: the slot stays null and
// the next call tries again.
LoadedFace* FontCollectionImpl::load(std::size_t i) {
  if (loaded_[i]) return loaded_[i].get();
  const FaceEntry& e = *faces_[i];
  auto blob = e.blob ? e.blob : map_file_blob(e.path);
  if (!blob) return nullptr;
  auto lf = std::make_unique<LoadedFace>();
  // HarfBuzz reads these bytes in place, without a copy or a destroy callback, so the blob must
  // live as long as the face.
  lf->blob = blob;
  lf->hb_blob = hb_blob_create(reinterpret_cast<const char*>(blob->bytes.data()),
                               static_cast<unsigned>(blob->bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  lf->face = hb_face_create(lf->hb_blob, e.index);
  // The table reference must be released each time; a missing table comes back as an empty blob.
  const auto has_table = [&](hb_tag_t t) {
    hb_blob_t* b = hb_face_reference_table(lf->face, t);
    const bool present = hb_blob_get_length(b) > 0;
    hb_blob_destroy(b);
    return present;
  };
  const bool outlines = has_table(HB_TAG('g', 'l', 'y', 'f')) || has_table(HB_TAG('C', 'F', 'F', ' ')) ||
                        has_table(HB_TAG('C', 'F', 'F', '2'));
  // Bitmaps count only when the face has no outlines to draw from.
  lf->color_bitmap = !outlines && (has_table(HB_TAG('C', 'B', 'D', 'T')) || has_table(HB_TAG('s', 'b', 'i', 'x')));
  unsigned n = hb_ot_var_get_axis_count(lf->face);
  lf->axes.resize(n);
  if (n) hb_ot_var_get_axis_infos(lf->face, 0, &n, lf->axes.data());
  loaded_[i] = std::move(lf);
  return loaded_[i].get();
}

// When the face cannot be loaded, the handle has a null blob but still carries the index.
Font FontCollectionImpl::font_of(std::size_t i) {
  LoadedFace* lf = load(i);
  return Font{lf ? lf->blob : nullptr, faces_[i]->index};
}

// Builds the axis values in order: weight, slant, width, then the CSS settings, which override
// them. Those values form the cache key, so queries that clamp to the same values share one font.
// Null when the face cannot be loaded.
const ShapingFont* FontCollectionImpl::shaping_font(std::size_t i, const FontQuery& q, std::string_view variations) {
  LoadedFace* lf = load(i);
  if (!lf) return nullptr;
  const FaceEntry& e = *faces_[i];
  std::vector<hb_variation_t>& vars = vars_;
  vars.clear();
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
  // Only an upright face needs slanting; one that is already italic or oblique is used as it is.
  if (q.style != FontStyle::Normal && e.style == FontStyle::Normal) {
    if (const auto* a = axis(HB_TAG('i', 't', 'a', 'l')); a && q.style == FontStyle::Italic) {
      vars.push_back({a->tag, a->max_value});
    } else if (const auto* s = axis(HB_TAG('s', 'l', 'n', 't'))) {
      // Takes the slanted end of the axis: a range of -10 to 0 gives -10, and 0 to 10 gives 10.
      vars.push_back({s->tag, s->min_value < 0 ? s->min_value : s->max_value});
    } else {
      // With no axis to slant by, the run carries a synthetic skew instead.
      skew = 14;
    }
  }
  if (const auto* a = axis(HB_TAG('w', 'd', 't', 'h'))) {
    // The query's width is a ratio and the axis a percentage: 0.75 becomes 75 before clamping.
    vars.push_back({a->tag, std::clamp(q.width * 100.0f, a->min_value, a->max_value)});
  }
  for (const auto& v : parse_variations(variations)) {
    // A setting for an axis the face lacks is dropped, so it cannot split the cache.
    if (!axis(v.tag)) continue;
    auto it = std::find_if(vars.begin(), vars.end(), [&](const hb_variation_t& x) { return x.tag == v.tag; });
    if (it != vars.end()) {
      it->value = v.value;
    } else {
      vars.push_back(v);
    }
  }
  // Keyed on the face and the exact axis values, as raw bytes.
  std::string& key = key_;
  key.clear();
  const auto put = [&](const void* p, std::size_t n) { key.append(static_cast<const char*>(p), n); };
  // The skew belongs in the key because it differs between upright and slanted queries whose axis
  // values are the same.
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
  // With the scale set to the units per em, the positions HarfBuzz returns are in font units.
  hb_font_set_scale(sf->font, static_cast<int>(sf->upem), static_cast<int>(sf->upem));
  // Must come before the metrics and advances below are read, as they can vary with the axes.
  if (!vars.empty()) hb_font_set_variations(sf->font, vars.data(), static_cast<unsigned>(vars.size()));
  auto rf = std::make_shared<RunFace>();
  rf->handle = Font{lf->blob, e.index};
  for (const auto& v : vars) rf->variations.push_back({v.tag, v.value});
  if (!lf->axes.empty()) {
    unsigned len = 0;
    const int* coords = hb_font_get_var_coords_normalized(sf->font, &len);
    // Copied before the coordinates are reset below, since the pointer belongs to the font. Values
    // are 2.14 fixed point, so 16384 is 1.0 and fits the 16-bit type.
    rf->normalized_coords.assign(lf->axes.size(), 0);
    for (unsigned a = 0; a < len && a < lf->axes.size(); ++a) {
      rf->normalized_coords[a] = static_cast<std::int16_t>(std::clamp(coords[a], -16384, 16384));
    }
    // At the default instance every variation delta is zero; a font
    // without coordinates skips evaluating them, so shapes the same faster.
    if (std::all_of(coords, coords + len, [](int c) { return c == 0; })) {
      hb_font_set_var_coords_normalized(sf->font, nullptr, 0);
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
  // The font's descender is negative below the baseline and is stored as a positive depth: -200
  // becomes 200.
  sf->descent = -metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -upem * 0.2f);
  sf->leading = metric(HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, 0);
  sf->underline_size = metric(HB_OT_METRICS_TAG_UNDERLINE_SIZE, 0);
  // Zero or less counts as missing; at 1000 units per em the underline is then about 71 units
  // thick.
  if (sf->underline_size <= 0) sf->underline_size = upem / 14.0f;
  sf->underline_offset = metric(HB_OT_METRICS_TAG_UNDERLINE_OFFSET, -upem / 10.0f);
  sf->strikeout_size = metric(HB_OT_METRICS_TAG_STRIKEOUT_SIZE, 0);
  if (sf->strikeout_size <= 0) sf->strikeout_size = sf->underline_size;
  sf->strikeout_offset = metric(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, 0);
  // An ascent of 800 puts the fallback strikeout 240 units above the baseline.
  if (sf->strikeout_offset <= 0) sf->strikeout_offset = sf->ascent * 0.3f;
  hb_codepoint_t g = 0;
  if (hb_font_get_nominal_glyph(sf->font, ' ', &g)) {
    sf->space_glyph = g;
    sf->space_advance = static_cast<float>(hb_font_get_glyph_h_advance(sf->font, g));
  } else {
    // Without a space glyph, space_glyph stays 0 and the advance is a quarter em.
    sf->space_advance = upem / 4.0f;
  }
  // Copies the key, so key_ keeps its storage for the next lookup.
  return shaping_.emplace(key, std::move(sf)).first->second.get();
}

// ---- public face ----------------------------------------------------------

FontCollection::FontCollection() : FontCollection(SystemFonts{}) {}
FontCollection::FontCollection(SystemFonts system) : impl_(std::make_unique<FontCollectionImpl>(std::move(system))) {}
// Defaulted here, where FontCollectionImpl is a complete type, because unique_ptr needs that to
// delete it.
FontCollection::~FontCollection() = default;
FontCollection::FontCollection(FontCollection&&) noexcept = default;
FontCollection& FontCollection::operator=(FontCollection&&) noexcept = default;

// Takes its own copy, so the caller may free the data on return. The blob's bytes point into that
// copy and owner keeps it alive.
std::vector<std::string> FontCollection::register_fonts(std::span<const std::uint8_t> data) {
  auto copy = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
  auto blob = std::make_shared<FontBlob>();
  blob->bytes = *copy;
  blob->id = content_id(blob->bytes);
  blob->owner = std::move(copy);
  return impl_->register_blob(std::move(blob));
}

// Does not copy: the blob points at the caller's data and the static map holds it until the
// process ends, so the data must stay in place and unchanged until then.
std::vector<std::string> FontCollection::register_static_fonts(std::span<const std::uint8_t> data) {
  // Embedded fonts are shared by every collection of the process: one blob per address.
  static std::mutex m;
  static std::map<const std::uint8_t*, std::shared_ptr<const FontBlob>> blobs;
  std::shared_ptr<const FontBlob> blob;
  {
    std::lock_guard lock(m);
    auto& slot = blobs[data.data()];
    // The same address with another size gets a new blob; collections using the old one keep it
    // through their own references.
    if (!slot || slot->bytes.size() != data.size()) {
      auto b = std::make_shared<FontBlob>();
      b->bytes = data;
      b->id = content_id(data);
      slot = b;
    }
    blob = slot;
  }
  // Runs after the map's lock is released, so the two mutexes are never held together here.
  return impl_->register_blob(std::move(blob));
}

std::vector<std::string> FontCollection::family_names() const { return impl_->families_in_order(); }

bool FontCollection::has_family(std::string_view name) const { return impl_->family_faces(name) != nullptr; }

// Returns a copy, so later changes to the list do not reach the caller.
std::vector<std::string> FontCollection::generic_families(Generic g) const {
  return impl_->generics[static_cast<int>(g)];
}
void FontCollection::set_generic_families(Generic g, std::vector<std::string> families) {
  impl_->generics[static_cast<int>(g)] = std::move(families);
}

// An unknown key gives an empty list and adds no entry.
std::vector<std::string> FontCollection::fallback_families(std::string_view key) const {
  auto it = impl_->fallbacks.find(key);
  return it == impl_->fallbacks.end() ? std::vector<std::string>{} : it->second;
}
// Creates the list at the first use of a key; set_fallback replaces the whole list instead.
void FontCollection::append_fallback(std::string_view key, std::string family) {
  impl_->fallbacks[std::string(key)].push_back(std::move(family));
}
void FontCollection::set_fallback(std::string_view key, std::vector<std::string> families) {
  impl_->fallbacks[std::string(key)] = std::move(families);
}

// Although const, this may open the face and cache it in the collection. Empty only when
// match_face finds nothing; a face that fails to load still returns a Font, with a null blob.
std::optional<Font> FontCollection::match(std::string_view family, const FontQuery& q) const {
  auto face = impl_->match_face(family, q);
  if (!face) return std::nullopt;
  return impl_->font_of(*face);
}

}  // namespace richtext
