#include "events.hpp"

namespace a11y {
namespace {

void children_changed(std::vector<Event>& out, NodeId source, const std::vector<NodeId>& before,
                      const std::vector<NodeId>& after) {
  if (before == after) return;
  // Removals first, last index first, so every index names the list as it
  // stands at that event; then the additions in order.
  for (std::size_t i = before.size(); i-- > 0;)
    out.push_back({.kind = Event::Kind::ChildrenChanged, .source = source, .detail = "remove",
                   .detail1 = static_cast<int>(i), .child = before[i]});
  for (std::size_t i = 0; i < after.size(); ++i)
    out.push_back({.kind = Event::Kind::ChildrenChanged, .source = source, .detail = "add",
                   .detail1 = static_cast<int>(i), .child = after[i]});
}

std::vector<NodeId> app_children(const Snapshot& s) {
  if (s.root()) return {s.tree.root};
  return {};
}

void node_changed(std::vector<Event>& out, const Snapshot& before, const Node& was, const Snapshot& after,
                  const Node& now) {
  if (was.role != now.role)
    out.push_back({.kind = Event::Kind::PropertyChange, .source = now.id, .detail = "accessible-role",
                   .value = static_cast<std::uint32_t>(atspi::role_of(now.role))});
  if (was.label != now.label)
    out.push_back({.kind = Event::Kind::PropertyChange, .source = now.id, .detail = "accessible-name",
                   .value = now.label});
  if (was.description != now.description)
    out.push_back({.kind = Event::Kind::PropertyChange, .source = now.id,
                   .detail = "accessible-description", .value = now.description});
  auto s0 = before.states(was);
  auto s1 = after.states(now);
  if (s0 != s1)
    for (auto st : atspi::kAllStates)
      if (s0.has(st) != s1.has(st))
        out.push_back({.kind = Event::Kind::StateChanged, .source = now.id,
                       .detail = std::string(atspi::state_name(st)), .detail1 = s1.has(st) ? 1 : 0});
  children_changed(out, now.id, was.children, now.children);
}

}  // namespace

std::vector<Event> diff_trees(const Snapshot& before, const Snapshot& after) {
  std::vector<Event> out;
  children_changed(out, kApplicationId, app_children(before), app_children(after));
  for (const auto& now : after.tree.nodes)
    if (const Node* was = before.find(now.id)) node_changed(out, before, *was, after, now);
  if (const Node* root = after.root(); root && before.window_active != after.window_active)
    out.push_back({.kind = after.window_active ? Event::Kind::WindowActivate : Event::Kind::WindowDeactivate,
                   .source = root->id, .value = root->label});
  return out;
}

}  // namespace a11y
