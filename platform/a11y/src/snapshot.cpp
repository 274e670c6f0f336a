/*
 * Builds the indexed tree once and answers lookups from it without changing it. make takes over
 * the pushed tree, keeps the first of the nodes sharing an id, drops unusable child links and
 * fills the lookup tables, which rely on tree.nodes keeping its order afterwards. find, parent_of
 * and at_point return pointers into the snapshot, so these last only as long as it does.
 */
#include "snapshot.hpp"

namespace a11y {
namespace {

// Right and bottom edges are outside: with x0 = 0 and x1 = 960, 959.5 is in and 960 is not, so
// rectangles that merely touch share no point.
bool holds(const Rect& r, double x, double y) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; }

}  // namespace

std::shared_ptr<const Snapshot> Snapshot::make(TreeUpdate tree, bool window_active, WindowFrame frame) {
  auto s = std::make_shared<Snapshot>();
  s->window_active = window_active;
  s->frame = frame;
  std::vector<Node> kept;
  kept.reserve(tree.nodes.size());
  for (auto& n : tree.nodes)
    if (s->index.emplace(n.id, kept.size()).second) kept.push_back(std::move(n));
  tree.nodes = std::move(kept);
  s->tree = std::move(tree);

  auto& nodes = s->tree.nodes;
  s->parent.assign(nodes.size(), std::nullopt);
  s->index_in_parent.assign(nodes.size(), -1);
  std::vector<bool> placed(nodes.size(), false);
  if (auto r = s->index.find(s->tree.root); r != s->index.end()) placed[r->second] = true;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::vector<NodeId> children;
    for (NodeId c : nodes[i].children) {
      auto it = s->index.find(c);
      if (it == s->index.end() || placed[it->second]) continue;
      placed[it->second] = true;
      s->parent[it->second] = i;
      // Counts only the children kept so far: if the second of three is dropped, the third gets
      // index 1.
      s->index_in_parent[it->second] = static_cast<int>(children.size());
      children.push_back(c);
    }
    nodes[i].children = std::move(children);
  }
  return s;
}

const Node* Snapshot::find(NodeId id) const {
  auto it = index.find(id);
  return it == index.end() ? nullptr : &tree.nodes[it->second];
}

// A node whose id is not in this snapshot makes at() throw.
const Node* Snapshot::parent_of(const Node& n) const {
  auto p = parent[index.at(n.id)];
  return p ? &tree.nodes[*p] : nullptr;
}

atspi::StateSet Snapshot::states(const Node& n) const {
  return atspi::states_of(n, {.focused = n.id == tree.focus, .window_active = window_active});
}

const Node* Snapshot::at_point(const Node& from, double x, double y) const {
  // Nodes without bounds (the window) pass the search on to their children.
  if (from.bounds && !holds(*from.bounds, x, y)) return nullptr;
  const Node* hit = from.bounds ? &from : nullptr;
  const Node* cur = &from;
  // Each step goes one level down; a parent is unique, so the walk ends.
  for (std::size_t depth = 0; depth < tree.nodes.size(); ++depth) {
    const Node* next = nullptr;
    // The walk never backs out of the child it picks, and a child without bounds is skipped with
    // its whole subtree.
    for (auto c = cur->children.rbegin(); c != cur->children.rend() && !next; ++c) {
      const Node* child = find(*c);
      if (child && child->bounds && !child->offscreen && holds(*child->bounds, x, y)) next = child;
    }
    if (!next) break;
    hit = cur = next;
  }
  return hit;
}

}  // namespace a11y
