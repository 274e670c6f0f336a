#include "sorvane_widget_navigator/view.hpp"

#include <algorithm>
#include <unordered_map>

namespace sorvane_widget_navigator {
namespace {

// Lightening of the selected node's descendants.
constexpr float kDescendantLift = 0.14f;

// Step 2: the selected id's last index, when it names a node.
std::optional<std::uint32_t> selected_index(std::span<const NavFlatNode> flat,
                                            std::optional<std::uint64_t> selected) {
  if (!selected) return std::nullopt;
  std::optional<std::uint32_t> last;
  for (std::size_t i = 0; i < flat.size(); ++i)
    if (flat[i].id == *selected) last = static_cast<std::uint32_t>(i);
  return last;
}

}  // namespace

bool NavFrame::highlighted(std::uint32_t index) const {
  return std::binary_search(highlight.begin(), highlight.end(), index);
}

std::optional<std::uint64_t> NavFrame::id_of(std::uint32_t index) const {
  if (index >= ids.size()) return std::nullopt;
  return ids[index];
}

// Inside the cone an edge takes the accent; elsewhere the colour of its
// source's kind and index (ordinary when the source is not a node).
scene::Color NavFrame::edge_color(const ng::Edge& e, const NavPalette& palette) const {
  if (highlighted(e.first) && highlighted(e.second)) return palette.accent;
  const std::uint8_t kind = e.first < kinds.size() ? kinds[e.first] : 1;
  return color_de_nodo(kind, e.first, palette.accent);
}

NavFrame nav_frame(std::span<const NavFlatNode> flat, std::span<const grafo_nav::Arista> edges,
                   std::optional<std::uint64_t> selected, const NavPalette& palette, bool vertical,
                   std::span<const Stored> stored) {
  NavFrame f;
  f.metrics = nav_metrics(vertical);
  f.positioned = dag_positioned_nodes(flat, edges, f.metrics, vertical, stored);
  f.ids.reserve(flat.size());
  f.kinds.reserve(flat.size());
  for (const NavFlatNode& n : flat) {
    f.ids.push_back(n.id);
    f.kinds.push_back(n.kind);
  }
  f.selected = selected_index(flat, selected);
  if (f.selected) f.highlight = ng::cono_descendente(f.positioned.edges, *f.selected);
  // The selected node keeps its colour and shows the border instead.
  f.header.reserve(flat.size());
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    scene::Color c = color_de_nodo(f.kinds[i], index, palette.accent);
    if (f.highlighted(index) && f.selected != index) c = aclarar(c, kDescendantLift);
    f.header.push_back(c);
  }
  return f;
}

}  // namespace sorvane_widget_navigator
