#pragma once
// Repaint-boundary suggestions, a developer aid: watches the painted node
// list frame after frame and names the subtrees that are large enough, could
// be cached, and have not changed for a number of consecutive frames, but
// carry no repaint boundary. Nothing in the system acts on the suggestions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sorvane_compositor/mounted.hpp"
#include "sorvane_layout/computed_layout.hpp"

namespace sorvane_compositor::sugerencia {

struct SugerenciaBoundary {
  std::optional<std::string> etiqueta;  // text of the subtree's first node with text
  std::size_t nodo = 0;                 // index of the subtree's root
  std::size_t nodos = 0;                // nodes in the subtree, root included
  std::array<float, 4> rect{};          // the root's x, y, width, height; zero without one
  std::uint32_t cuadros = 0;            // consecutive frames with an unchanged content hash
  bool operator==(const SugerenciaBoundary&) const = default;
};

class DetectorBoundaries {
 public:
  DetectorBoundaries() = default;
  static DetectorBoundaries con(std::size_t min_nodos, std::uint32_t min_cuadros);

  void clear();
  // Once per painted frame, after the tree was painted, with the hover and
  // drop targets the painter was given. The suggestions in pre-order.
  std::vector<SugerenciaBoundary> observar(std::span<const MountedNode> nodes,
                                           const sorvane_layout::ComputedLayout& layout,
                                           std::optional<std::size_t> hover, std::optional<std::size_t> drop);
  template <class Msg>
  std::vector<SugerenciaBoundary> observar(const Mounted<Msg>& mounted, const sorvane_layout::ComputedLayout& layout,
                                           std::optional<std::size_t> hover, std::optional<std::size_t> drop) {
    return observar(mounted.view(), layout, hover, drop);
  }

  std::size_t min_nodos() const { return min_nodos_; }
  std::uint32_t min_cuadros() const { return min_cuadros_; }

 private:
  // A candidate is keyed on its node-index range [start, end): a subtree that
  // moves within the list counts as a new one.
  using Range = std::pair<std::size_t, std::size_t>;
  struct RangeHash {
    std::size_t operator()(const Range& r) const noexcept {
      return std::hash<std::size_t>{}(r.first * 0x9E3779B97F4A7C15ull ^ r.second);
    }
  };
  struct Seen {
    std::uint64_t hash = 0;
    std::uint32_t count = 0;
  };
  using Candidates = std::unordered_map<Range, Seen, RangeHash>;

  Candidates anterior_;
  Candidates actual_;
  std::size_t min_nodos_ = 16;
  std::uint32_t min_cuadros_ = 30;
  std::vector<std::size_t> layer_ends_;
  std::vector<std::size_t> covered_ends_;
};

// "  nodo 12 · 40 nodos · (10,20 301×48) · 31 cuadros quieto «Cuenta»".
std::string describir(const SugerenciaBoundary& s);

}  // namespace sorvane_compositor::sugerencia
