#include "sorvane_widget_navigator/view.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace sorvane_widget_navigator {
namespace {

// Lightening of the selected node's descendants.
constexpr float kDescendantLift = 0.14f;

// Floats equal bit for bit: the memo hands out a frame only for inputs that
// cannot give another one (0 and -0 differ, a NaN is never equal).
bool same_bits(float a, float b) {
  return !std::isnan(a) && std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
bool same_bits(const scene::Color& a, const scene::Color& b) {
  return same_bits(a.r, b.r) && same_bits(a.g, b.g) && same_bits(a.b, b.b) && same_bits(a.a, b.a);
}
bool same_bits(const Stored& a, const Stored& b) {
  return a.first == b.first && same_bits(a.second[0], b.second[0]) && same_bits(a.second[1], b.second[1]);
}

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

const ng::ViewIndex* LazyViewIndex::shown(const Positioned& positioned, const ng::NodegraphMetrics& metrics) const {
  const std::lock_guard lock(mutex_);
  if (!shown_) {
    shown_ = true;
    return nullptr;
  }
  if (!index_) index_ = ng::index_view(positioned.nodes, {}, positioned.edges, metrics);
  return &*index_;
}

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
  if (e.first < kind_color.size() && same_bits(palette.accent, accent)) return kind_color[e.first];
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
  f.accent = palette.accent;
  f.header.reserve(flat.size());
  f.kind_color.reserve(flat.size());
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    const scene::Color c = color_de_nodo(f.kinds[i], index, palette.accent);
    f.kind_color.push_back(c);
    f.header.push_back(f.highlighted(index) && f.selected != index ? aclarar(c, kDescendantLift) : c);
  }
  return f;
}

namespace {

// The last inputs of nav_frame_memo on this thread and the frame they gave.
// Keyed on: the selection, the palette's accent and the direction, with
// either the graph's and the positions' revision numbers (when the call
// has both and the fast view is on) or the flat nodes, the edges and the
// stored positions themselves, bit for bit.
struct LastFrame {
  std::vector<NavFlatNode> flat;
  std::vector<grafo_nav::Arista> edges;
  std::optional<std::uint64_t> selected;
  scene::Color accent;
  bool vertical = false;
  std::vector<Stored> stored;
  std::shared_ptr<const NavFrame> frame;
  // The revisions the frame was last asked for under; 0 when it was asked
  // for without them, or with the fast view off.
  std::uint64_t graph_revision = 0, positions_revision = 0;

  bool same_settings(std::optional<std::uint64_t> sel, const NavPalette& palette, bool vert) const {
    return frame && sel == selected && same_bits(palette.accent, accent) && vert == vertical;
  }

  // Only the accent of the palette reaches the frame. `same_node` tells
  // whether a node of the call is the kept flat node.
  template <class Node, class SameNode>
  bool same(std::span<const Node> f, std::span<const grafo_nav::Arista> e, std::optional<std::uint64_t> sel,
            const NavPalette& palette, bool vert, std::span<const Stored> st, const SameNode& same_node) const {
    const auto bits = [](const Stored& a, const Stored& b) { return same_bits(a, b); };
    return same_settings(sel, palette, vert) &&
           std::equal(f.begin(), f.end(), flat.begin(), flat.end(), same_node) &&
           std::equal(e.begin(), e.end(), edges.begin(), edges.end()) &&
           std::equal(st.begin(), st.end(), stored.begin(), stored.end(), bits);
  }

  void keep(std::vector<NavFlatNode> f, std::span<const grafo_nav::Arista> e, std::optional<std::uint64_t> sel,
            const NavPalette& palette, bool vert, std::span<const Stored> st) {
    frame = std::make_shared<const NavFrame>(nav_frame(f, e, sel, palette, vert, st));
    flat = std::move(f);
    edges.assign(e.begin(), e.end());
    selected = sel;
    accent = palette.accent;
    vertical = vert;
    stored.assign(st.begin(), st.end());
  }
};

// The last inputs on this thread, whichever form the nodes came in.
LastFrame& last_frame() {
  thread_local LastFrame last;
  return last;
}

std::atomic<bool>& fast_view_switch() {
  static std::atomic<bool> on{true};
  return on;
}

}  // namespace

void set_fast_view(bool on) { fast_view_switch().store(on, std::memory_order_relaxed); }
bool fast_view() { return fast_view_switch().load(std::memory_order_relaxed); }

Revision Revision::next() {
  static std::atomic<std::uint64_t> last{0};
  return {last.fetch_add(1, std::memory_order_relaxed) + 1};
}

std::shared_ptr<const NavFrame> nav_frame_memo(std::span<const NavFlatNode> flat,
                                               std::span<const grafo_nav::Arista> edges,
                                               std::optional<std::uint64_t> selected, const NavPalette& palette,
                                               bool vertical, std::span<const Stored> stored) {
  LastFrame& last = last_frame();
  if (!last.same(flat, edges, selected, palette, vertical, stored, std::equal_to<>{}))
    last.keep({flat.begin(), flat.end()}, edges, selected, palette, vertical, stored);
  last.graph_revision = last.positions_revision = 0;
  return last.frame;
}

std::shared_ptr<const NavFrame> nav_frame_memo(std::span<const grafo_nav::Nodo> nodos,
                                               std::span<const grafo_nav::Arista> edges,
                                               std::optional<std::uint64_t> selected, const NavPalette& palette,
                                               bool vertical, std::span<const Stored> stored) {
  LastFrame& last = last_frame();
  const auto same_node = [](const grafo_nav::Nodo& n, const NavFlatNode& f) {
    return n.id == f.id && kind_de_marca(n.marca) == f.kind && n.etiqueta == f.label;
  };
  if (!last.same(nodos, edges, selected, palette, vertical, stored, same_node))
    last.keep(flat_from_nodos(nodos), edges, selected, palette, vertical, stored);
  last.graph_revision = last.positions_revision = 0;
  return last.frame;
}

std::shared_ptr<const NavFrame> nav_frame_memo(Revision graph, Revision positions,
                                               std::span<const grafo_nav::Nodo> nodos,
                                               std::span<const grafo_nav::Arista> edges,
                                               std::optional<std::uint64_t> selected, const NavPalette& palette,
                                               bool vertical, std::span<const Stored> stored) {
  const bool keyed = fast_view() && graph.number != 0 && positions.number != 0;
  {
    const LastFrame& last = last_frame();
    if (keyed && last.graph_revision == graph.number && last.positions_revision == positions.number &&
        last.same_settings(selected, palette, vertical))
      return last.frame;
  }
  auto frame = nav_frame_memo(nodos, edges, selected, palette, vertical, stored);
  if (keyed) {
    LastFrame& last = last_frame();
    last.graph_revision = graph.number;
    last.positions_revision = positions.number;
  }
  return frame;
}

}  // namespace sorvane_widget_navigator
