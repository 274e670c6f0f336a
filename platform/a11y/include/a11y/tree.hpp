#pragma once
// The accessibility tree model: what a toolkit hands the platform adapter.
// One complete tree per update; the adapter keeps no node of the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace a11y {

using NodeId = std::uint64_t;

// The toolkit's role codes 0..32 in their order (32 is "no explicit role"),
// then the window role the tree's root carries.
enum class Role : std::uint8_t {
  Button, TextInput, Heading, CheckBox, Label, Link, MenuItem, Tab, Image, Slider,
  Group, TabList, Toolbar, MenuBar, Menu, List, ListItem, Tree, TreeItem, Table,
  Row, Cell, ColumnHeader, ProgressIndicator, Alert, Status, Tooltip, Switch,
  Dialog, MultilineTextInput, Terminal, Splitter, GenericContainer,
  Window,
};
inline constexpr int kRoleCount = static_cast<int>(Role::Window) + 1;

// A role code outside 0..32 is treated as "no explicit role".
Role role_from_code(std::uint8_t code);

enum class Action : std::uint8_t { Click, Focus };

// Window pixels, edges rather than origin and size.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Rect&) const = default;
};

struct Node {
  NodeId id = 0;
  Role role = Role::GenericContainer;
  std::string label;
  std::string description;
  std::string value;
  std::optional<bool> toggled;
  std::optional<bool> expanded;
  bool disabled = false;
  bool read_only = false;
  bool required = false;
  std::optional<Rect> bounds;
  bool offscreen = false;  // clipped out of view: neither visible nor showing
  std::vector<NodeId> children;
  bool clickable = false;  // offers Action::Click
  bool focusable = false;  // offers Action::Focus
  // The generation at which the thing this id shows first appeared there.
  // Ids are reused (they are list positions); the pair (id, since) names one
  // node for its whole life, and the bridge's object path carries both, so a
  // reader's kept object never comes to name another node.
  std::uint64_t since = 0;

  bool operator==(const Node&) const = default;
};

struct TreeUpdate {
  std::vector<Node> nodes;  // any order; ids unique
  NodeId root = 1;
  NodeId focus = 1;
  // Echoed in every request answered from this tree, so the caller can
  // tell a request about an older tree from one about the current tree.
  std::uint64_t generation = 0;
};

}  // namespace a11y
