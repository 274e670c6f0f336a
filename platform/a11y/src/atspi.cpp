/*
 * Translates tree nodes into AT-SPI role numbers, role names and state bits. Role numbers come
 * from an array indexed by the Role value, names from a linear search, and states_of fills a
 * two-word bit set through StateSet::add. Nothing here keeps mutable state, so a result depends on
 * the arguments alone.
 */
#include "a11y/atspi.hpp"

namespace a11y::atspi {
namespace {

using R = AtspiRole;
// Indexed by the toolkit's role order.
constexpr std::array<AtspiRole, kRoleCount> kRoles = {
    R::PushButton,   R::Entry,       R::Heading,     R::CheckBox,    R::Label,
    R::Link,         R::MenuItem,    R::PageTab,     R::Image,       R::Slider,
    R::Grouping,     R::PageTabList, R::ToolBar,     R::MenuBar,     R::Menu,
    R::List,         R::ListItem,    R::Tree,        R::TreeItem,    R::Table,
    R::TableRow,     R::TableCell,   R::ColumnHeader, R::ProgressBar, R::Alert,
    R::StatusBar,    R::ToolTip,     R::ToggleButton, R::Dialog,     R::Text,
    R::Terminal,     R::Separator,   R::Panel,
    R::Frame,
};

struct Named {
  AtspiRole role;
  std::string_view name;
};
// Searched by value, so the order is free. AtspiRole::Invalid has no row and reads as "unknown".
constexpr Named kNames[] = {
    {R::Alert, "alert"},           {R::CheckBox, "check box"},
    {R::ColumnHeader, "column header"}, {R::Dialog, "dialog"},
    {R::Frame, "frame"},           {R::Image, "image"},
    {R::Label, "label"},           {R::List, "list"},
    {R::ListItem, "list item"},    {R::Menu, "menu"},
    {R::MenuBar, "menu bar"},      {R::MenuItem, "menu item"},
    {R::PageTab, "page tab"},      {R::PageTabList, "page tab list"},
    {R::Panel, "panel"},           {R::ProgressBar, "progress bar"},
    {R::PushButton, "push button"}, {R::Separator, "separator"},
    {R::Slider, "slider"},         {R::StatusBar, "status bar"},
    {R::Table, "table"},           {R::TableCell, "table cell"},
    {R::Terminal, "terminal"},     {R::Text, "text"},
    {R::ToggleButton, "toggle button"}, {R::ToolBar, "tool bar"},
    {R::ToolTip, "tool tip"},      {R::Tree, "tree"},
    {R::Application, "application"}, {R::Entry, "entry"},
    {R::Heading, "heading"},       {R::Link, "link"},
    {R::TableRow, "table row"},    {R::TreeItem, "tree item"},
    {R::Grouping, "grouping"},
};

}  // namespace

AtspiRole role_of(Role r) {
  auto i = static_cast<std::size_t>(r);
  // The bound catches a value cast from outside the enum. It does not catch a Role added without
  // its row in kRoles: the array is sized by kRoleCount, so the missing last entry would be zero,
  // which is Invalid, and the rows after the gap would be off by one.
  return i < kRoles.size() ? kRoles[i] : R::Panel;
}

AtspiRole role_of_application() { return R::Application; }

std::string_view role_name(AtspiRole r) {
  for (const auto& n : kNames)
    if (n.role == r) return n.name;
  return "unknown";
}

void StateSet::add(State s) {
  auto b = static_cast<std::uint32_t>(s);
  // The state's number is its bit position across both words: ReadOnly, 43, lands in word 1 at bit
  // 11, and Focused, 12, in word 0 at bit 12. A state numbered 64 or more would index past the
  // array.
  words[b / 32] |= 1u << (b % 32);
}

bool StateSet::has(State s) const {
  auto b = static_cast<std::uint32_t>(s);
  return (words[b / 32] >> (b % 32)) & 1u;
}

std::string_view state_name(State s) {
  switch (s) {
    case State::Active: return "active";
    case State::Checked: return "checked";
    case State::Defunct: return "defunct";
    case State::Enabled: return "enabled";
    case State::Expandable: return "expandable";
    case State::Expanded: return "expanded";
    case State::Focusable: return "focusable";
    case State::Focused: return "focused";
    case State::Sensitive: return "sensitive";
    case State::Showing: return "showing";
    case State::Visible: return "visible";
    case State::Required: return "required";
    case State::Checkable: return "checkable";
    case State::ReadOnly: return "read-only";
  }
  return "invalid";
}

// Each state is decided on its own, so a disabled node can still be focusable or focused. Focus
// comes from the context because the node does not record it.
StateSet states_of(const Node& n, NodeContext ctx) {
  StateSet s;
  if (!n.disabled) {
    s.add(State::Enabled);
    s.add(State::Sensitive);
  }
  // Readers skip what is not showing; a node without bounds is not on screen.
  if ((n.bounds && !n.offscreen) || n.role == Role::Window) {
    s.add(State::Visible);
    s.add(State::Showing);
  }
  if (n.role == Role::Window && ctx.window_active) s.add(State::Active);
  if (n.focusable) s.add(State::Focusable);
  // The window holds the focus only while the window system gives it.
  if (ctx.focused && (n.role != Role::Window || ctx.window_active)) s.add(State::Focused);
  // The optional carries two facts: having a value makes the node checkable, and the value says
  // whether it is checked. A toggled of false gives Checkable alone, an empty one neither.
  if (n.toggled) {
    s.add(State::Checkable);
    if (*n.toggled) s.add(State::Checked);
  }
  // Same scheme as toggled: a collapsed node is Expandable without Expanded, while a leaf with no
  // value gets neither.
  if (n.expanded) {
    s.add(State::Expandable);
    if (*n.expanded) s.add(State::Expanded);
  }
  if (n.read_only) s.add(State::ReadOnly);
  if (n.required) s.add(State::Required);
  return s;
}

}  // namespace a11y::atspi
