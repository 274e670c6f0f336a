// The node store: slots with generations, parent and child relations kept
// consistent in both directions, and dirtiness that climbs to the root.

#include "boxlayout/layout_tree.hpp"

#include <algorithm>

#include "style_edge.hpp"
#include "tree_impl.hpp"

namespace boxlayout {

using detail::kNoSlot;
using detail::NodeRecord;
using detail::Slot;
using detail::TreeChange;

namespace {

base::Err<Error> unknown(NodeId id) { return base::Err{Error{ErrorKind::UnknownNode, id, 0}}; }

// The result caches' side of the hook: a change invalidates the node and
// every ancestor. The walk always reaches the root: an ancestor may have
// been computed since this node last went dirty.
void forget_results(LayoutTree::Impl& t, Slot slot) {
  while (slot != kNoSlot) {
    auto& n = t.nodes[slot];
    n.dirty = true;
    n.cache.clear();
    slot = n.parent;
  }
}

// A subtree laid out on its own keeps its results, but its ancestors'
// full layouts no longer match the layouts stored below them: each of them
// lays its children out again, while what it answers to size requests,
// which no stored layout decides, still holds. (From the subtree's parent
// up.)
void forget_full_layouts_from(LayoutTree::Impl& t, Slot slot) {
  for (; slot != kNoSlot; slot = t.nodes[slot].parent) {
    auto& n = t.nodes[slot];
    n.dirty = true;
    n.cache.final_layout.reset();
  }
}

// A child may join `parent` when it is live and either parentless or already
// one of `parent`'s children (set_children may keep children), and when it
// is not `parent` itself or one of its ancestors.
base::Result<void, Error> check_adoptable(const LayoutTree::Impl& t, Slot parent, NodeId child) {
  const NodeRecord* c = t.find(child);
  if (c == nullptr) return unknown(child);
  if (c->parent != kNoSlot && c->parent != parent) {
    return base::Err{Error{ErrorKind::ChildHasParent, child, 0}};
  }
  for (Slot s = parent; s != kNoSlot; s = t.nodes[s].parent) {
    if (s == child.slot()) return base::Err{Error{ErrorKind::WouldCreateCycle, child, 0}};
  }
  return {};
}

// Checks a list of children: `check` each, and no node twice (found in
// one pass by marking each node met, whatever the list's length). The
// first fault in the list's order is the error.
template <class Check>
base::Result<void, Error> check_children(LayoutTree::Impl& t, std::span<const NodeId> children, Check check) {
  base::Result<void, Error> result;
  std::size_t marked = 0;
  for (; marked < children.size(); ++marked) {
    const NodeId c = children[marked];
    if (result = check(c); !result) break;
    NodeRecord& record = t.nodes[c.slot()];
    if (record.listed) {
      result = base::Err{Error{ErrorKind::ChildHasParent, c, 0}};
      break;
    }
    record.listed = true;
  }
  for (std::size_t i = 0; i < marked; ++i) t.nodes[children[i].slot()].listed = false;
  return result;
}

// Whether `after` differs from `before` in its insets alone.
bool moves_only(const Style& before, const Style& after) {
  if (before.inset == after.inset) return false;
  Style same = before;
  same.inset = after.inset;
  return same == after;
}

}  // namespace

void LayoutTree::Impl::changed(Slot slot, TreeChange change) {
  auto& n = nodes[slot];
  if (change == TreeChange::Placement) {
    // The node's own results and the layouts stored below it still hold:
    // only the parent, which reads the insets, and what contains it place
    // anew.
    const Slot parent = n.parent;
    if (parent != kNoSlot) {
      detail::forget_stale_arrangements(TreeChange::Children, nodes[parent].grid_arrangement, nullptr);
      forget_results(*this, parent);
    }
  } else if (change == TreeChange::Layout) {
    // To the parent's kept grid arrangement it is a change of its children:
    // it would see the subtree's full layout still match and not place it
    // again, where that layout moved it. (The subtree's own serves only the
    // input it was made for.)
    const Slot parent = n.parent;
    if (parent != kNoSlot) {
      detail::forget_stale_arrangements(TreeChange::Children, nodes[parent].grid_arrangement, nullptr);
    }
    forget_full_layouts_from(*this, parent);
  } else {
    detail::forget_stale_arrangements(change, n.grid_arrangement,
                                      n.parent == kNoSlot ? nullptr : &nodes[n.parent].grid_arrangement);
    forget_results(*this, slot);
  }
  // The last rounding holds for the tree as it was.
  rounded_root = NodeId{};
}

LayoutTree::LayoutTree() : LayoutTree(kDefaultCapacity) {}

LayoutTree::LayoutTree(std::size_t capacity) : impl_(std::make_unique<Impl>()) {
  impl_->nodes.reserve(capacity);
}

LayoutTree::~LayoutTree() = default;
LayoutTree::LayoutTree(LayoutTree&&) noexcept = default;
LayoutTree& LayoutTree::operator=(LayoutTree&&) noexcept = default;

base::Result<NodeId, Error> LayoutTree::new_leaf(const Style& style) { return new_with_children(style, {}); }

base::Result<NodeId, Error> LayoutTree::new_with_children(const Style& style, std::span<const NodeId> children) {
  auto& t = *impl_;
  // Check before allocating, so a refused node leaves the tree untouched.
  const auto ok = check_children(t, children, [&](NodeId child) -> base::Result<void, Error> {
    const NodeRecord* c = t.find(child);
    if (c == nullptr) return unknown(child);
    if (c->parent != kNoSlot) return base::Err{Error{ErrorKind::ChildHasParent, child, 0}};
    return {};
  });
  if (!ok) return base::Err{ok.error()};
  Slot slot;
  if (!t.free_slots.empty()) {
    slot = t.free_slots.back();
    t.free_slots.pop_back();
  } else {
    slot = static_cast<Slot>(t.nodes.size());
    t.nodes.emplace_back();
  }
  auto& n = t.nodes[slot];
  n.live = true;
  n.parent = kNoSlot;
  n.style = style;
  detail::keep_finite(n.style);
  n.children.assign(children.begin(), children.end());
  n.unrounded = {};
  n.rounded = {};
  n.layout_runs = 0;
  for (NodeId c : children) t.nodes[c.slot()].parent = slot;
  ++t.live;
  t.changed(slot, TreeChange::Children);
  return t.id_of(slot);
}

base::Result<void, Error> LayoutTree::set_style(NodeId node, const Style& style) {
  NodeRecord* n = impl_->find(node);
  if (n == nullptr) return unknown(node);
  Style next = style;
  detail::keep_finite(next);
  const bool moved_only = moves_only(n->style, next);
  n->style = std::move(next);
  impl_->changed(node.slot(), moved_only ? TreeChange::Placement : TreeChange::Style);
  return {};
}

base::Result<const Style*, Error> LayoutTree::style(NodeId node) const {
  const NodeRecord* n = impl_->find(node);
  if (n == nullptr) return unknown(node);
  return &n->style;
}

base::Result<void, Error> LayoutTree::set_children(NodeId parent, std::span<const NodeId> children) {
  auto& t = *impl_;
  NodeRecord* p = t.find(parent);
  if (p == nullptr) return unknown(parent);
  if (auto ok = check_children(t, children, [&](NodeId child) { return check_adoptable(t, parent.slot(), child); });
      !ok) {
    return ok;
  }
  for (NodeId old : p->children) t.nodes[old.slot()].parent = kNoSlot;
  p->children.assign(children.begin(), children.end());
  for (NodeId c : children) t.nodes[c.slot()].parent = parent.slot();
  t.changed(parent.slot(), TreeChange::Children);
  return {};
}

base::Result<void, Error> LayoutTree::add_child(NodeId parent, NodeId child) {
  auto count = child_count(parent);
  if (!count) return base::Err{count.error()};
  return insert_child_at(parent, *count, child);
}

base::Result<void, Error> LayoutTree::insert_child_at(NodeId parent, std::size_t index, NodeId child) {
  auto& t = *impl_;
  NodeRecord* p = t.find(parent);
  if (p == nullptr) return unknown(parent);
  if (index > p->children.size()) return base::Err{Error{ErrorKind::ChildIndexOutOfBounds, parent, index}};
  const NodeRecord* c = t.find(child);
  if (c == nullptr) return unknown(child);
  if (c->parent != kNoSlot) return base::Err{Error{ErrorKind::ChildHasParent, child, 0}};
  if (auto ok = check_adoptable(t, parent.slot(), child); !ok) return ok;
  p->children.insert(p->children.begin() + static_cast<std::ptrdiff_t>(index), child);
  t.nodes[child.slot()].parent = parent.slot();
  t.changed(parent.slot(), TreeChange::Children);
  return {};
}

base::Result<void, Error> LayoutTree::remove_child(NodeId parent, NodeId child) {
  NodeRecord* p = impl_->find(parent);
  if (p == nullptr) return unknown(parent);
  auto it = std::find(p->children.begin(), p->children.end(), child);
  if (it == p->children.end()) return base::Err{Error{ErrorKind::NotAChild, child, 0}};
  auto removed = remove_child_at(parent, static_cast<std::size_t>(it - p->children.begin()));
  if (!removed) return base::Err{removed.error()};
  return {};
}

base::Result<NodeId, Error> LayoutTree::remove_child_at(NodeId parent, std::size_t index) {
  auto& t = *impl_;
  NodeRecord* p = t.find(parent);
  if (p == nullptr) return unknown(parent);
  if (index >= p->children.size()) return base::Err{Error{ErrorKind::ChildIndexOutOfBounds, parent, index}};
  const NodeId child = p->children[index];
  p->children.erase(p->children.begin() + static_cast<std::ptrdiff_t>(index));
  t.nodes[child.slot()].parent = kNoSlot;
  t.changed(parent.slot(), TreeChange::Children);
  return child;
}

base::Result<void, Error> LayoutTree::remove(NodeId node) {
  auto& t = *impl_;
  NodeRecord* n = t.find(node);
  if (n == nullptr) return unknown(node);
  if (n->parent != kNoSlot) {
    auto& siblings = t.nodes[n->parent].children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), node));
    t.changed(n->parent, TreeChange::Children);
  }
  for (NodeId c : n->children) t.nodes[c.slot()].parent = kNoSlot;
  n->children.clear();
  n->parent = kNoSlot;
  t.changed(node.slot(), TreeChange::Children);
  n->live = false;
  --t.live;
  if (++n->generation < detail::kGenerationLimit) t.free_slots.push_back(node.slot());
  return {};
}

void LayoutTree::clear() {
  auto& t = *impl_;
  t.free_slots.clear();
  // Reused from the lowest slot up, so a cleared tree hands out ids in the
  // same slot order as a new one.
  for (std::size_t i = t.nodes.size(); i-- > 0;) {
    auto& n = t.nodes[i];
    if (n.live) {
      n.live = false;
      ++n.generation;
    }
    n.parent = kNoSlot;
    n.children.clear();
    t.changed(static_cast<Slot>(i), TreeChange::Children);
    if (n.generation < detail::kGenerationLimit) t.free_slots.push_back(static_cast<Slot>(i));
  }
  t.live = 0;
}

base::Result<void, Error> LayoutTree::mark_dirty(NodeId node) {
  if (impl_->find(node) == nullptr) return unknown(node);
  impl_->changed(node.slot(), TreeChange::Content);
  return {};
}

base::Result<bool, Error> LayoutTree::dirty(NodeId node) const {
  const NodeRecord* n = impl_->find(node);
  if (n == nullptr) return unknown(node);
  return n->dirty;
}

bool LayoutTree::contains(NodeId node) const { return impl_->find(node) != nullptr; }

std::size_t LayoutTree::size() const { return impl_->live; }

base::Result<std::size_t, Error> LayoutTree::child_count(NodeId node) const {
  const NodeRecord* n = impl_->find(node);
  if (n == nullptr) return unknown(node);
  return n->children.size();
}

base::Result<NodeId, Error> LayoutTree::child_at(NodeId node, std::size_t index) const {
  const NodeRecord* n = impl_->find(node);
  if (n == nullptr) return unknown(node);
  if (index >= n->children.size()) return base::Err{Error{ErrorKind::ChildIndexOutOfBounds, node, index}};
  return n->children[index];
}

base::Result<std::span<const NodeId>, Error> LayoutTree::children(NodeId node) const {
  const NodeRecord* n = impl_->find(node);
  if (n == nullptr) return unknown(node);
  return std::span<const NodeId>(n->children);
}

base::Result<std::optional<NodeId>, Error> LayoutTree::parent(NodeId node) const {
  const NodeRecord* n = impl_->find(node);
  if (n == nullptr) return unknown(node);
  if (n->parent == kNoSlot) return std::optional<NodeId>{};
  return std::optional<NodeId>{impl_->id_of(n->parent)};
}

base::Result<Layout, Error> LayoutTree::layout(NodeId node) const {
  const NodeRecord* n = impl_->find(node);
  if (n == nullptr) return unknown(node);
  return impl_->rounding ? n->rounded : n->unrounded;
}

base::Result<Layout, Error> LayoutTree::unrounded_layout(NodeId node) const {
  const NodeRecord* n = impl_->find(node);
  if (n == nullptr) return unknown(node);
  return n->unrounded;
}

void LayoutTree::set_rounding(bool on) {
  impl_->rounding = on;
  impl_->rounded_root = NodeId{};
}
bool LayoutTree::rounding() const { return impl_->rounding; }

base::Result<std::uint64_t, Error> LayoutTree::layout_runs(NodeId node) const {
  const NodeRecord* n = impl_->find(node);
  if (n == nullptr) return unknown(node);
  return n->layout_runs;
}

base::Result<void, Error> LayoutTree::compute(NodeId root, Size<AvailableSpace> available) {
  auto nothing = [](NodeId, KnownDimensions, Size<AvailableSpace>) { return Size<float>{0, 0}; };
  return compute(root, available, nothing);
}

}  // namespace boxlayout
