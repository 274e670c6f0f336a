#include "sorvane_widget_navigator/view.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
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

void LazyViewIndex::moved(std::uint32_t node) {
  // Past this many nodes moved, every query answers for as many more
  // nodes and curves than a rebuild's share of the frames costs.
  constexpr std::size_t kMostMoved = 32;
  const std::lock_guard lock(mutex_);
  if (!index_) return;
  index_->moved_node(node);
  if (index_->moved > kMostMoved) index_.reset();
}

bool NavFrame::highlighted(std::uint32_t index) const {
  return std::binary_search(highlight.begin(), highlight.end(), index);
}

std::optional<std::uint64_t> NavFrame::id_of(std::uint32_t index) const { return ids.of(index); }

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
  std::tie(f.positioned, f.layout_bounds) = dag_positioned_and_bounds(flat, edges, f.metrics, vertical, stored);
  std::vector<std::uint64_t> ids;
  ids.reserve(flat.size());
  f.kinds.reserve(flat.size());
  for (const NavFlatNode& n : flat) {
    ids.push_back(n.id);
    f.kinds.push_back(n.kind);
  }
  f.ids = NodeIds(std::move(ids));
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
  std::shared_ptr<NavFrame> frame;
  // The revisions the frame was last asked for under; 0 when it was asked
  // for without them, or with the fast view off.
  std::uint64_t graph_revision = 0, positions_revision = 0;
  // Where a stored position lands, made the first time one moves: the
  // node index of each id (its last, as the layout resolves a repeated
  // id) and the last stored entry of each id, which is the one that wins.
  std::optional<std::pair<std::unordered_map<std::uint64_t, std::uint32_t>,
                          std::unordered_map<std::uint64_t, std::size_t>>>
      landing;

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
    frame = std::make_shared<NavFrame>(nav_frame(f, e, sel, palette, vert, st));
    landing.reset();
    flat = std::move(f);
    edges.assign(e.begin(), e.end());
    selected = sel;
    accent = palette.accent;
    vertical = vert;
    stored.assign(st.begin(), st.end());
  }

  // Brings the kept frame to the stored positions `st` where only a few of
  // the kept ones moved, the rest of the inputs being the kept ones; false
  // (nothing changed) where more moved, or an entry's id changed, or the
  // count. Equal bytes are equal positions: a NaN kept is not moved.
  bool move_stored(std::span<const Stored> st) {
    constexpr std::size_t kMostMoved = 8, kBlock = 64;
    static_assert(sizeof(Stored) == sizeof(std::uint64_t) + sizeof(ng::Vec2), "Stored compared as bytes");
    if (st.size() != stored.size()) return false;
    std::size_t moved[kMostMoved];
    std::size_t count = 0;
    for (std::size_t from = 0; from < st.size(); from += kBlock) {
      const std::size_t n = std::min(kBlock, st.size() - from);
      if (std::memcmp(&st[from], &stored[from], n * sizeof(Stored)) == 0) continue;
      for (std::size_t k = from; k < from + n; ++k) {
        if (std::memcmp(&st[k], &stored[k], sizeof(Stored)) == 0) continue;
        if (st[k].first != stored[k].first || count == kMostMoved) return false;
        moved[count++] = k;
      }
    }
    if (count == 0) return true;
    // A frame some view still holds stays as it is: the move goes to a copy.
    if (frame.use_count() > 1) frame = std::make_shared<NavFrame>(*frame);
    if (!landing) {
      landing.emplace();
      for (std::size_t i = 0; i < flat.size(); ++i)
        landing->first.insert_or_assign(flat[i].id, static_cast<std::uint32_t>(i));
      for (std::size_t k = 0; k < stored.size(); ++k) landing->second.insert_or_assign(stored[k].first, k);
    }
    for (std::size_t j = 0; j < count; ++j) stored[moved[j]] = st[moved[j]];
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint64_t id = st[moved[j]].first;
      const auto node = landing->first.find(id);
      if (node == landing->first.end()) continue;
      frame->positioned.nodes[node->second].pos = stored[landing->second.at(id)].second;
      frame->index.moved(node->second);
    }
    return true;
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
    LastFrame& last = last_frame();
    if (keyed && last.graph_revision == graph.number && last.same_settings(selected, palette, vertical) &&
        (last.positions_revision == positions.number || last.move_stored(stored))) {
      last.positions_revision = positions.number;
      return last.frame;
    }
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
