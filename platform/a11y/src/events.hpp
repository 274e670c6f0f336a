#pragma once
// The events readers need to keep their per-object caches true, computed
// from the difference between two consecutive snapshots.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "snapshot.hpp"

namespace a11y {

// The application object above the window has no id in the tree.
inline constexpr NodeId kApplicationId = 0;

struct Event {
  enum class Kind : std::uint8_t { ChildrenChanged, PropertyChange, StateChanged, WindowActivate, WindowDeactivate };
  Kind kind = Kind::PropertyChange;
  NodeId source = 0;
  std::string detail;  // "add"/"remove", the property or the state name
  int detail1 = 0;     // child index, or 1/0 for a state
  NodeId child = 0;    // the child added or removed
  std::variant<std::monostate, std::string, std::uint32_t> value;
  // The `since` of the source and of the child: with the ids they make the
  // objects' paths.
  std::uint64_t source_since = 0;
  std::uint64_t child_since = 0;
  bool operator==(const Event&) const = default;
};

// A node that changed identity (another `since`, or another set of actions,
// which readers cache with the object's interfaces) is not compared with
// what stood at its id: its parent reports the old object removed and the
// new one added.
std::vector<Event> diff_trees(const Snapshot& before, const Snapshot& after);

}  // namespace a11y
