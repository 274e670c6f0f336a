/*
 * Turns two consecutive snapshots into the list of events that brings a reader from the first to
 * the second. diff_trees starts with the application's single child, the root, then walks the
 * nodes of the new tree and ends with the window's activation. A node is compared field by field
 * only when its ObjectKey is unchanged; otherwise the child lists that hold it differ, and
 * children_changed reports it there. A vanished node is likewise seen only through a child list.
 */
#include "events.hpp"

namespace a11y {
namespace {

// What makes a node the same object to a reader from one tree to the next.
struct ObjectKey {
  NodeId id = 0;
  std::uint64_t since = 0;
  bool clickable = false;
  bool operator==(const ObjectKey&) const = default;
};

ObjectKey key_of(const Node& n) { return {n.id, n.since, n.clickable}; }

std::vector<ObjectKey> keys_of(const Snapshot& s, const std::vector<NodeId>& ids) {
  std::vector<ObjectKey> out;
  out.reserve(ids.size());
  for (NodeId id : ids)
    if (const Node* n = s.find(id)) out.push_back(key_of(*n));
  return out;
}

void children_changed(std::vector<Event>& out, NodeId source, std::uint64_t source_since,
                      const std::vector<ObjectKey>& before, const std::vector<ObjectKey>& after) {
  // One difference resends the whole list: from [A, B] to [A, C] come remove 1 (B), remove 0 (A),
  // add 0 (A), add 1 (C).
  if (before == after) return;
  // Removals first, last index first, so every index names the list as it
  // stands at that event; then the additions in order.
  for (std::size_t i = before.size(); i-- > 0;)
    out.push_back({.kind = Event::Kind::ChildrenChanged, .source = source, .detail = "remove",
                   .detail1 = static_cast<int>(i), .child = before[i].id, .source_since = source_since,
                   .child_since = before[i].since});
  for (std::size_t i = 0; i < after.size(); ++i)
    out.push_back({.kind = Event::Kind::ChildrenChanged, .source = source, .detail = "add",
                   .detail1 = static_cast<int>(i), .child = after[i].id, .source_since = source_since,
                   .child_since = after[i].since});
}

// Without a root the application has no children, so a first root yields one add at index 0 and a
// lost root one remove.
std::vector<ObjectKey> app_children(const Snapshot& s) {
  if (const Node* root = s.root()) return {key_of(*root)};
  return {};
}

void node_changed(std::vector<Event>& out, const Snapshot& before, const Node& was, const Snapshot& after,
                  const Node& now) {
  const auto event = [&](Event e) {
    e.source_since = now.since;
    out.push_back(std::move(e));
  };
  if (was.role != now.role)
    event({.kind = Event::Kind::PropertyChange, .source = now.id, .detail = "accessible-role",
           .value = static_cast<std::uint32_t>(atspi::role_of(now.role))});
  if (was.label != now.label)
    event({.kind = Event::Kind::PropertyChange, .source = now.id, .detail = "accessible-name", .value = now.label});
  if (was.description != now.description)
    event({.kind = Event::Kind::PropertyChange, .source = now.id, .detail = "accessible-description",
           .value = now.description});
  // States depend on the snapshot's focus and window activity as well as on the node, so they can
  // differ although the node itself is the same.
  auto s0 = before.states(was);
  auto s1 = after.states(now);
  if (s0 != s1)
    for (auto st : atspi::kAllStates)
      if (s0.has(st) != s1.has(st))
        event({.kind = Event::Kind::StateChanged, .source = now.id, .detail = std::string(atspi::state_name(st)),
               .detail1 = s1.has(st) ? 1 : 0});
  // Comparing keys and not bare ids makes a child replaced at the same id count as a change.
  children_changed(out, now.id, now.since, keys_of(before, was.children), keys_of(after, now.children));
}

}  // namespace

std::vector<Event> diff_trees(const Snapshot& before, const Snapshot& after) {
  std::vector<Event> out;
  children_changed(out, kApplicationId, 0, app_children(before), app_children(after));
  for (const auto& now : after.tree.nodes)
    if (const Node* was = before.find(now.id); was && key_of(*was) == key_of(now))
      node_changed(out, before, *was, after, now);
  // Comes after the add that introduces a new root, so the reader has heard of the source by then.
  if (const Node* root = after.root(); root && before.window_active != after.window_active)
    out.push_back({.kind = after.window_active ? Event::Kind::WindowActivate : Event::Kind::WindowDeactivate,
                   .source = root->id, .value = root->label, .source_since = root->since});
  return out;
}

}  // namespace a11y
