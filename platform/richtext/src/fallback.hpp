#pragma once
// Font choice per cluster: the style's families, then the fallback lists
// of the cluster's script, of the run's script and of the common script,
// then the sans-serif stack, then any face that maps the characters.

#include <unicode/uscript.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.hpp"

namespace richtext {

class FaceChooser {
 public:
  FaceChooser(FontCollectionImpl& fc, const std::vector<Style>& styles);

  // The face for one cluster, or `prev` (else the style's first face) when
  // none of its characters needs a glyph. -1 when the collection is empty.
  int choose(std::uint32_t style, const char32_t* cps, std::size_t n, UScriptCode own, UScriptCode run, int prev);
  // The first face of the style's families.
  int primary(std::uint32_t style);
  FontQuery query(std::uint32_t style) const;

 private:
  const std::vector<std::string>& families(std::uint32_t style);
  bool covers_all(std::size_t face, const char32_t* need, std::size_t k) const;
  int try_family(const std::string& name, const FontQuery& q, const char32_t* need, std::size_t k) const;
  int search(std::uint32_t style, const char32_t* need, std::size_t k, UScriptCode own, UScriptCode run);

  FontCollectionImpl& fc_;
  const std::vector<Style>& styles_;
  std::vector<std::vector<std::string>> families_;
  std::vector<bool> resolved_;
  // (style, character) -> face, for clusters of one character.
  std::unordered_map<std::uint64_t, int> memo_;
};

}  // namespace richtext
