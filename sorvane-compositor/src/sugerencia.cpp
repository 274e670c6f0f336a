/*
 * Watches successive frames for subtrees that stay the same and could become repaint boundaries.
 * Each frame it walks the node list, hashes the subtrees that qualify and compares them with the
 * previous frame's record, counting how long each has held still. Those that reach the minimum
 * count are returned as suggestions, which can be turned into a line of text.
 */
#include "sorvane_compositor/sugerencia.hpp"

#include <algorithm>
#include <cstdio>

#include "sorvane_compositor/render/cache.hpp"

namespace sorvane_compositor::sugerencia {

namespace {

// Nodes whose pictures the content hash cannot see.
bool is_static(const MountedNode& n) {
  // A single node failing this rules out every subtree that contains it.
  return !n.paint && !n.gpu_painter && !n.over_painter && !n.mask && !n.anim && !n.ripple && !n.hero;
}

bool inside(std::optional<std::size_t> index, std::size_t start, std::size_t end) {
  return index && start <= *index && *index < end;
}

// Ends are nested with the innermost at the back, so checking the back is enough.
void pop_until(std::vector<std::size_t>& ends, std::size_t i) {
  while (!ends.empty() && ends.back() <= i) ends.pop_back();
}

std::optional<std::string> first_text(std::span<const MountedNode> nodes, std::size_t start, std::size_t end) {
  for (std::size_t i = start; i < end; ++i)
    if (nodes[i].text) return nodes[i].text->text;
  return std::nullopt;
}

// The first `n` characters (not bytes) of a UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool lead = (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    // Stops at the lead byte of character n + 1, so no character is cut in half. For "añb" and n =
    // 2 that is byte 3, and the result is "añ".
    if (lead && count++ == n) return s.substr(0, i);
  }
  return s;
}

std::string rounded(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(v));
  return buf;
}

}  // namespace

DetectorBoundaries DetectorBoundaries::con(std::size_t min_nodos, std::uint32_t min_cuadros) {
  DetectorBoundaries d;
  d.min_nodos_ = min_nodos;
  d.min_cuadros_ = min_cuadros;
  return d;
}

// Forgets the history, so every count starts again at 1.
void DetectorBoundaries::clear() {
  anterior_.clear();
  actual_.clear();
}

std::vector<SugerenciaBoundary> DetectorBoundaries::observar(std::span<const MountedNode> nodes,
                                                             const sorvane_layout::ComputedLayout& layout,
                                                             std::optional<std::size_t> hover,
                                                             std::optional<std::size_t> drop) {
  actual_.clear();
  layer_ends_.clear();
  covered_ends_.clear();
  std::vector<SugerenciaBoundary> out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const MountedNode& node = nodes[i];
    // Keeps the end within the list and at least one past the node, so the range is never empty.
    const std::size_t n = std::min(std::max(node.subtree_end, i + 1), nodes.size());
    pop_until(layer_ends_, i);
    const bool in_layer = !layer_ends_.empty();
    pop_until(covered_ends_, i);
    // Nothing inside an existing or just suggested boundary is examined. Such subtrees go
    // unrecorded for the frame, so their counts start over if they are looked at later.
    if (!covered_ends_.empty()) {
      if (node.repaint_boundary) covered_ends_.push_back(n);
    } else if (node.repaint_boundary) {
      // The cheap tests come first, and hashing runs only for subtrees that pass them all. One
      // that holds the hovered or drop node is left out.
      covered_ends_.assign(1, n);
    } else if (!in_layer && n - i >= min_nodos_ && !inside(hover, i, n) && !inside(drop, i, n) &&
               std::all_of(nodes.begin() + static_cast<std::ptrdiff_t>(i),
                           nodes.begin() + static_cast<std::ptrdiff_t>(n), is_static)) {
      const std::optional<sorvane_layout::Rect> r = layout.get(node.layout_node);
      const sorvane_layout::Rect rect = r.value_or(sorvane_layout::Rect{});
      const std::uint64_t hash = render::cache::boundary_hash(nodes, layout, i, n, rect.x, rect.y);
      auto prev = anterior_.find({i, n});
      // Counts consecutive frames with the same range and hash. With a minimum of 3, the third
      // equal frame gives a suggestion; a changed hash, a shifted index or a missed frame brings
      // the count back to 1.
      const std::uint32_t count = prev != anterior_.end() && prev->second.hash == hash ? prev->second.count + 1 : 1;
      actual_[{i, n}] = Seen{hash, count};
      if (count >= min_cuadros_) {
        out.push_back({first_text(nodes, i, n), i, n - i, {rect.x, rect.y, rect.w, rect.h}, count});
        covered_ends_.assign(1, n);
      }
    }
    // A candidate root may make a layer itself; only layer-making ancestors
    // keep a subtree out.
    if (render::cache::is_layer_making(node)) layer_ends_.push_back(n);
  }
  // This frame's record becomes the one to compare with next time; the old one is cleared at the
  // start of the next call.
  std::swap(anterior_, actual_);
  return out;
}

std::string describir(const SugerenciaBoundary& s) {
  std::string line = "  nodo " + std::to_string(s.nodo) + " · " + std::to_string(s.nodos) + " nodos · (" +
                     rounded(s.rect[0]) + "," + rounded(s.rect[1]) + " " + rounded(s.rect[2]) + "×" +
                     rounded(s.rect[3]) + ") · " + std::to_string(s.cuadros) + " cuadros quieto";
  if (s.etiqueta) line += " «" + first_chars(*s.etiqueta, 28) + "»";
  return line;
}

}  // namespace sorvane_compositor::sugerencia
