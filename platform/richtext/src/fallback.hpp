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

// Made for one build at a time: `start` begins a build, forgetting what
// the last one found but keeping the storage.
class FaceChooser {
 public:
  // `cache_faces`: remember, for the build, each style's primary face, the
  // face of each character that forms a cluster alone (by style and class
  // of cluster), the faces each class of cluster may take and the system's
  // fallback lists it looked up; off, none of these is read or kept and
  // every cluster searches the family lists anew (the same faces, found
  // slower). The collection and the styles must outlive the build.
  void start(FontCollectionImpl& fc, const std::vector<Style>& styles, bool cache_faces = true);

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
  // The faces a cluster of one style and class (its own script and its
  // run's) may take, in the order they are tried: the style's families, the
  // fallback lists of the scripts, the sans-serif stack. Names are matched
  // to faces only as the walk reaches them, and a face is listed once (it
  // maps the same characters wherever it comes up again).
  struct Candidates {
    std::uint32_t style;
    UScriptCode own, run;
    std::vector<int> faces;
    int stage = 0;                                    // the list being matched
    const std::vector<std::string>* list = nullptr;  // that list, once looked up
    std::size_t pos = 0;                              // the next name in it
  };
  // The `i`-th face of the candidates (matching further names as needed),
  // or -1 past the last.
  int candidate(Candidates& c, std::size_t i, const FontQuery& q);
  const std::vector<std::string>* stage_list(const Candidates& c);
  int search_primary(std::uint32_t style);

  const std::vector<std::string>& families(std::uint32_t style);
  bool covers_all(std::size_t face, const char32_t* need, std::size_t k) const;
  int search(std::uint32_t style, const char32_t* need, std::size_t k, UScriptCode own, UScriptCode run);
  const std::vector<std::string>& system_list(std::uint32_t style, const std::string& key);

  // For the characters below kLow, the memo is a table indexed by style
  // and character, so a Latin label's letters are looked up without hashing.
  static constexpr char32_t kLow = 0x300;

  FontCollectionImpl* fc_ = nullptr;
  const std::vector<Style>* styles_ = nullptr;
  bool cache_faces_ = true;
  std::vector<std::vector<std::string>> families_;
  std::vector<bool> resolved_;
  // (style, character, own script, run script) -> face, for clusters that
  // need one character, with the cache on: characters below kLow in
  // `low_memo_`, one class each, valid when made in this build (`build`);
  // the others, and those met in a second class, in `memo_`.
  struct MemoKey {
    std::uint32_t style;
    char32_t c;
    std::int32_t own, run;
    bool operator==(const MemoKey&) const = default;
  };
  struct MemoKeyHash {
    std::size_t operator()(const MemoKey& k) const {
      const std::uint64_t a = (std::uint64_t(k.style) << 32) | k.c;
      const std::uint64_t b = (std::uint64_t(static_cast<std::uint32_t>(k.own)) << 32) |
                              static_cast<std::uint32_t>(k.run);
      return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
  };
  struct LowSlot {
    std::uint32_t build = 0;
    std::int32_t own = 0, run = 0;
    int face = -1;
  };
  std::uint32_t build_ = 0;
  std::vector<LowSlot> low_memo_;
  std::unordered_map<MemoKey, int, MemoKeyHash> memo_;
  // (style, own script, run script) -> its candidates, with the cache on;
  // a build meets few classes, so they are searched in a line. The first
  // `candidates_used_` are this build's.
  std::vector<std::pair<std::uint64_t, Candidates>> candidates_;
  std::size_t candidates_used_ = 0;
  // style -> its primary face (-2 until found), with the cache on.
  std::vector<int> primary_;
  // (style, script key) -> the system's fallback families, with the cache on.
  std::map<std::pair<std::uint32_t, std::string>, const std::vector<std::string>*> system_lists_;
};

}  // namespace richtext
