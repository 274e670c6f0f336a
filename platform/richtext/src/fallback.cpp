#include "fallback.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>

namespace richtext {
namespace {

std::string script_key(UScriptCode s) {
  if (s == USCRIPT_COMMON || s == USCRIPT_INHERITED || s == USCRIPT_INVALID_CODE) return "Zyyy";
  const char* name = uscript_getShortName(s);
  return name ? name : "Zyyy";
}

// Characters a font need not map for a cluster to be shown with it.
bool needs_no_glyph(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return false;  // printable ASCII, the bulk of most labels
  const auto u = static_cast<UChar32>(c);
  return u_charType(u) == U_CONTROL_CHAR || u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// The families tried for a style, generic names expanded, in order.
void expand_families(const FontCollectionImpl& fc, const std::string& list, std::vector<std::string>& out) {
  out.clear();
  for_each_family(list, [&](std::string_view name, std::optional<Generic> generic) {
    if (generic) {
      for (const auto& g : fc.generics[static_cast<int>(*generic)]) out.push_back(g);
    } else {
      out.emplace_back(name);
    }
  });
}

}  // namespace

void FaceChooser::start(FontCollectionImpl& fc, const std::vector<Style>& styles, bool cache_faces) {
  fc_ = &fc;
  styles_ = &styles;
  cache_faces_ = cache_faces;
  if (families_.size() < styles.size()) families_.resize(styles.size());
  resolved_.assign(styles.size(), false);
  primary_.assign(cache_faces_ ? styles.size() : 0, -2);
  // Entries of earlier builds carry an older stamp: nothing to wipe.
  if (++build_ == 0) {
    low_memo_.clear();
    build_ = 1;
  }
  if (cache_faces_ && low_memo_.size() < styles.size() * kLow) low_memo_.resize(styles.size() * kLow, LowSlot{});
  memo_.clear();
  candidates_used_ = 0;
  system_lists_.clear();
}

int FaceChooser::choose(std::uint32_t style, const char32_t* cps, std::size_t n, UScriptCode own, UScriptCode run,
                        int prev, int anchor) {
  char32_t need[16];
  std::size_t k = 0;
  for (std::size_t i = 0; i < n && k < 16; ++i) {
    if (!needs_no_glyph(cps[i])) need[k++] = cps[i];
  }
  if (k == 0) return prev >= 0 ? prev : primary(style);
  if (anchor >= 0 && covers_all(static_cast<std::size_t>(anchor), need, k)) return anchor;
  if (!cache_faces_ || k != 1) return search(style, need, k, own, run);
  // The search reads the scripts as well as the character: a common
  // character met in runs of two scripts may take a face in each.
  const MemoKey key{style, need[0], static_cast<std::int32_t>(own), static_cast<std::int32_t>(run)};
  if (need[0] < kLow) {
    auto& slot = low_memo_[style * kLow + need[0]];
    if (slot.build != build_) {
      slot = {build_, key.own, key.run, search(style, need, k, own, run)};
      return slot.face;
    }
    if (slot.own == key.own && slot.run == key.run) return slot.face;
    // Met before in another class: the rarer classes share the map.
  }
  if (auto it = memo_.find(key); it != memo_.end()) return it->second;
  const int face = search(style, need, k, own, run);
  memo_.emplace(key, face);
  return face;
}

int FaceChooser::primary(std::uint32_t style) {
  if (!cache_faces_) return search_primary(style);
  if (primary_[style] == -2) primary_[style] = search_primary(style);
  return primary_[style];
}

int FaceChooser::search_primary(std::uint32_t style) {
  const FontQuery q = query(style);
  for (const auto& name : families(style)) {
    if (auto f = fc_->match_face(name, q)) return static_cast<int>(*f);
  }
  for (const auto& name : fc_->generics[static_cast<int>(Generic::SansSerif)]) {
    if (auto f = fc_->match_face(name, q)) return static_cast<int>(*f);
  }
  return fc_->face_count() ? 0 : -1;
}

FontQuery FaceChooser::query(std::uint32_t style) const {
  const Style& s = (*styles_)[style];
  return FontQuery{s.weight, s.style, s.width};
}

const std::vector<std::string>& FaceChooser::families(std::uint32_t style) {
  if (!resolved_[style]) {
    expand_families(*fc_, (*styles_)[style].family, families_[style]);
    resolved_[style] = true;
  }
  return families_[style];
}

const std::vector<std::string>& FaceChooser::system_list(std::uint32_t style, const std::string& key) {
  static const std::vector<std::string> none;
  const auto look_up = [&]() -> const std::vector<std::string>* {
    const std::string lang = fallback_language(key, (*styles_)[style].locale);
    return lang.empty() ? &none : &fc_->system_fallback(lang);
  };
  if (!cache_faces_) return *look_up();
  auto [it, fresh] = system_lists_.try_emplace({style, key}, nullptr);
  if (fresh) it->second = look_up();
  return *it->second;
}

bool FaceChooser::covers_all(std::size_t face, const char32_t* need, std::size_t k) const {
  for (std::size_t i = 0; i < k; ++i) {
    if (!fc_->covers(face, need[i])) return false;
  }
  return true;
}

// The lists of the candidates, by stage: 0 the style's families; then, for
// each of the script keys of the cluster, of its run and the common script
// (a key equal to an earlier one is skipped), the collection's fallback list
// and the system's for the key's language (none for the common script,
// which has no language of its own to ask fontconfig about); last the
// sans-serif stack. Null past the last stage.
const std::vector<std::string>* FaceChooser::stage_list(const Candidates& c) {
  static const std::vector<std::string> none;
  constexpr int kKeys = 3;
  if (c.stage == 0) return &families(c.style);
  if (c.stage == 1 + 2 * kKeys) return &fc_->generics[static_cast<int>(Generic::SansSerif)];
  if (c.stage > 1 + 2 * kKeys) return nullptr;
  const std::string keys[kKeys] = {script_key(c.own), script_key(c.run), "Zyyy"};
  const int i = (c.stage - 1) / 2;
  if ((i > 0 && keys[i] == keys[0]) || (i > 1 && keys[i] == keys[1])) return &none;
  if ((c.stage - 1) % 2 == 0) {
    auto it = fc_->fallbacks.find(keys[i]);
    return it == fc_->fallbacks.end() ? &none : &it->second;
  }
  return keys[i] == "Zyyy" ? &none : &system_list(c.style, keys[i]);
}

int FaceChooser::candidate(Candidates& c, std::size_t i, const FontQuery& q) {
  while (c.faces.size() <= i) {
    if (!c.list) {
      c.list = stage_list(c);
      if (!c.list) return -1;
    }
    if (c.pos == c.list->size()) {
      ++c.stage;
      c.list = nullptr;
      c.pos = 0;
      continue;
    }
    if (auto f = fc_->match_face((*c.list)[c.pos++], q)) {
      const int face = static_cast<int>(*f);
      if (std::find(c.faces.begin(), c.faces.end(), face) == c.faces.end()) c.faces.push_back(face);
    }
  }
  return c.faces[i];
}

int FaceChooser::search(std::uint32_t style, const char32_t* need, std::size_t k, UScriptCode own,
                        UScriptCode run) {
  const FontQuery q = query(style);
  Candidates fresh{style, own, run, {}};
  Candidates* cand = &fresh;
  if (cache_faces_) {
    const std::uint64_t key = (std::uint64_t(style) << 32) | (std::uint64_t(static_cast<std::uint16_t>(own)) << 16) |
                              static_cast<std::uint16_t>(run);
    const auto used = candidates_.begin() + static_cast<std::ptrdiff_t>(candidates_used_);
    auto it = std::find_if(candidates_.begin(), used, [&](const auto& e) { return e.first == key; });
    if (it == used) {
      // A slot of an earlier build is taken over with its face list's storage.
      if (candidates_used_ == candidates_.size()) candidates_.emplace_back();
      auto& slot = candidates_[candidates_used_++];
      fresh.faces = std::move(slot.second.faces);
      fresh.faces.clear();
      slot = {key, std::move(fresh)};
      cand = &slot.second;
    } else {
      cand = &it->second;
    }
  }
  for (std::size_t i = 0;; ++i) {
    const int f = candidate(*cand, i, q);
    if (f < 0) break;
    if (covers_all(static_cast<std::size_t>(f), need, k)) return f;
  }
  // Any face of the collection: all characters first, then the first one.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < fc_->face_count(); ++i) {
      if (pass == 0 ? covers_all(i, need, k) : fc_->covers(i, need[0])) {
        auto best = fc_->match_face(fc_->face(i).family, q);
        if (best && (pass == 0 ? covers_all(*best, need, k) : fc_->covers(*best, need[0]))) {
          return static_cast<int>(*best);
        }
        return static_cast<int>(i);
      }
    }
  }
  return primary(style);
}

}  // namespace richtext
