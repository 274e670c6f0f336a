#pragma once
// Font choice per cluster: the face of its run's script when a common
// character sits in such a run, then the style's families, then the
// fallback lists of the cluster's script, of the run's script (each the
// collection's own list, then the system's for the script's language in
// the style's locale) and of the common script, then the sans-serif stack,
// then any face that maps the characters.

#include <unicode/uscript.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal.hpp"

namespace richtext {

// The fontconfig language whose fonts serve a script key ("Hani") for text
// in a locale (a BCP 47 tag; empty: the system's): the locale's own when it
// writes that script, else the script's likely language. Empty when none.
std::string fallback_language(const std::string& script_key, const std::string& locale);

class FaceChooser {
 public:
  FaceChooser(FontCollectionImpl& fc, const std::vector<Style>& styles);

  // The face for one cluster, or `prev` (else the style's first face) when
  // none of its characters needs a glyph. `anchor` (or -1) is the face of
  // the run a common cluster sits in: it keeps the cluster when it maps
  // all of its characters. -1 when the collection is empty.
  int choose(std::uint32_t style, const char32_t* cps, std::size_t n, UScriptCode own, UScriptCode run, int prev,
             int anchor);
  // The first face of the style's families.
  int primary(std::uint32_t style);
  FontQuery query(std::uint32_t style) const;

 private:
  const std::vector<std::string>& families(std::uint32_t style);
  bool covers_all(std::size_t face, const char32_t* need, std::size_t k) const;
  int try_family(const std::string& name, const FontQuery& q, const char32_t* need, std::size_t k) const;
  int search(std::uint32_t style, const char32_t* need, std::size_t k, UScriptCode own, UScriptCode run);
  const std::vector<std::string>& system_list(std::uint32_t style, const std::string& key);

  FontCollectionImpl& fc_;
  const std::vector<Style>& styles_;
  std::vector<std::vector<std::string>> families_;
  std::vector<bool> resolved_;
  // (style, character) -> face, for clusters of one character.
  std::unordered_map<std::uint64_t, int> memo_;
  // (style, script key) -> the system's fallback families.
  std::map<std::pair<std::uint32_t, std::string>, const std::vector<std::string>*> system_lists_;
};

}  // namespace richtext
