#pragma once
// How the tree model reads in AT-SPI terms: role numbers and names, and the
// state set of a node. Pure tables, shared by the bridge and its tests.

#include <array>
#include <cstdint>
#include <string_view>

#include "a11y/tree.hpp"

namespace a11y::atspi {

// AT-SPI role numbers used here (the values readers compare against).
enum class AtspiRole : std::uint32_t {
  Invalid = 0, Alert = 2, CheckBox = 7, ColumnHeader = 10, Dialog = 16, Frame = 23, Image = 27,
  Label = 29, List = 31, ListItem = 32, Menu = 33, MenuBar = 34, MenuItem = 35,
  PageTab = 37, PageTabList = 38, Panel = 39, ProgressBar = 42, PushButton = 43,
  Separator = 50, Slider = 51, StatusBar = 54, Table = 55, TableCell = 56,
  Terminal = 60, Text = 61, ToggleButton = 62, ToolBar = 63, ToolTip = 64, Tree = 65,
  Application = 75, Entry = 79, Heading = 83, Link = 88, TableRow = 90, TreeItem = 91,
  Grouping = 99,
};

AtspiRole role_of(Role r);
AtspiRole role_of_application();
// The reader-facing name of an AT-SPI role ("push button", "frame", ...).
std::string_view role_name(AtspiRole r);

enum class State : std::uint32_t {
  Active = 1, Checked = 4, Defunct = 6, Enabled = 8, Expandable = 9, Expanded = 10, Focusable = 11,
  Focused = 12, Sensitive = 24, Showing = 25, Visible = 30, Required = 33,
  Checkable = 41, ReadOnly = 43,
};

// The two 32-bit words AT-SPI carries a state set in.
struct StateSet {
  std::array<std::uint32_t, 2> words{};
  void add(State s);
  bool has(State s) const;
  bool operator==(const StateSet&) const = default;
};

// The name a state-changed event carries ("focused", "read-only", ...).
std::string_view state_name(State s);
inline constexpr State kAllStates[] = {
    State::Active, State::Checked, State::Enabled, State::Expandable, State::Expanded,
    State::Focusable, State::Focused, State::Sensitive, State::Showing, State::Visible,
    State::Required, State::Checkable, State::ReadOnly,
};

struct NodeContext {
  bool focused = false;         // the tree's focus is this node
  bool window_active = false;   // only read for the window role (active, focused)
};
StateSet states_of(const Node& n, NodeContext ctx);

}  // namespace a11y::atspi
