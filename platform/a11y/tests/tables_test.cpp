/*
 * Checks the mappings from the toolkit's own terms to AT-SPI: role codes to role numbers and
 * names, node fields with their context to state sets, and errors to texts. Roles and states are
 * driven by tables, where a loop runs each row through the real functions and SCOPED_TRACE names
 * the row that failed. The expected role numbers are plain literals, so a renumbered enum fails
 * here.
 */
#include <gtest/gtest.h>

#include "a11y/atspi.hpp"
#include "a11y/error.hpp"

namespace a11y {
namespace {

using atspi::AtspiRole;
using atspi::State;

struct RoleCase {
  std::uint8_t code;
  std::uint32_t atspi;  // the number readers compare against
  std::string_view name;
};

// Every role code of the toolkit, 0..32, with the AT-SPI role it becomes.
constexpr RoleCase kRoleCases[] = {
    {0, 43, "push button"},   {1, 79, "entry"},          {2, 83, "heading"},
    {3, 7, "check box"},      {4, 29, "label"},          {5, 88, "link"},
    {6, 35, "menu item"},     {7, 37, "page tab"},       {8, 27, "image"},
    {9, 51, "slider"},        {10, 99, "grouping"},      {11, 38, "page tab list"},
    {12, 63, "tool bar"},     {13, 34, "menu bar"},      {14, 33, "menu"},
    {15, 31, "list"},         {16, 32, "list item"},     {17, 65, "tree"},
    {18, 91, "tree item"},    {19, 55, "table"},         {20, 90, "table row"},
    {21, 56, "table cell"},   {22, 10, "column header"}, {23, 42, "progress bar"},
    {24, 2, "alert"},         {25, 54, "status bar"},    {26, 64, "tool tip"},
    {27, 62, "toggle button"}, {28, 16, "dialog"},       {29, 61, "text"},
    {30, 60, "terminal"},     {31, 50, "separator"},     {32, 39, "panel"},
};

TEST(RoleTable, EveryRoleCodeMapsToItsAtspiRoleAndName) {
  // Codes 0 to 32 make 33 rows; a row lost or added by mistake fails before the loop.
  ASSERT_EQ(std::size(kRoleCases), 33u);
  for (const auto& c : kRoleCases) {
    // Cast to int because an 8-bit code would be printed as a character.
    SCOPED_TRACE(int(c.code));
    auto role = atspi::role_of(role_from_code(c.code));
    EXPECT_EQ(static_cast<std::uint32_t>(role), c.atspi);
    EXPECT_EQ(atspi::role_name(role), c.name);
  }
}

TEST(RoleTable, WindowIsAFrameAndCodesPastTheTableAreGeneric) {
  // Neither 23 nor 75 occurs in kRoleCases: no role code leads to the window or the application,
  // so they are checked directly.
  EXPECT_EQ(static_cast<std::uint32_t>(atspi::role_of(Role::Window)), 23u);
  EXPECT_EQ(atspi::role_name(atspi::role_of(Role::Window)), "frame");
  EXPECT_EQ(static_cast<std::uint32_t>(atspi::role_of_application()), 75u);
  // 33 is the first code past the table and 255 the largest that fits in the byte.
  for (int code : {33, 34, 200, 255}) EXPECT_EQ(role_from_code(std::uint8_t(code)), Role::GenericContainer);
}

// One row of the state table. The order of expected does not matter, since the states are gathered
// into a bit set before comparing.
struct StateCase {
  const char* behaviour;
  Node node;
  atspi::NodeContext ctx;
  std::vector<State> expected;
};

Rect box() { return {10, 20, 110, 60}; }

TEST(StateTable, StatesFollowTheNodeFields) {
  const std::vector<State> shown = {State::Enabled, State::Sensitive, State::Visible, State::Showing};
  // Copies the base set and appends to the copy, so shown stays the same for the other rows.
  auto with = [&](std::vector<State> extra) {
    auto v = shown;
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  };
  // Designated initializers must follow the declaration order of Node, which is why .disabled
  // stands before .bounds and .focusable after it.
  Node plain{.bounds = box()};
  Node off_screen{};
  Node disabled{.disabled = true, .bounds = box()};
  Node focusable{.bounds = box(), .focusable = true};
  Node checked{.toggled = true, .bounds = box()};
  // toggled has three values: unset, as in plain, gives no Checkable; false gives Checkable alone;
  // true adds Checked. expanded works the same way with Expandable and Expanded.
  Node unchecked{.toggled = false, .bounds = box()};
  Node expanded{.expanded = true, .bounds = box()};
  Node collapsed{.expanded = false, .bounds = box()};
  Node form{.read_only = true, .required = true, .bounds = box()};
  Node window{.role = Role::Window};
  // Unlike off_screen, this node has bounds; the offscreen flag alone takes away both Visible and
  // Showing.
  Node clipped{.bounds = box(), .offscreen = true};

  // Focus follows two rules. An ordinary node is Focused as soon as ctx.focused is set, while the
  // window also needs window_active: with focused alone it keeps just the base states, and with
  // both it gains Active and Focused.
  const StateCase cases[] = {
      {"a node with bounds is enabled and showing", plain, {}, shown},
      {"a node without bounds is not showing", off_screen, {}, {State::Enabled, State::Sensitive}},
      {"a disabled node is neither enabled nor sensitive", disabled, {}, {State::Visible, State::Showing}},
      {"a focus key makes it focusable", focusable, {}, with({State::Focusable})},
      {"the tree's focus is focused", focusable, {.focused = true}, with({State::Focusable, State::Focused})},
      {"toggled on is checkable and checked", checked, {}, with({State::Checkable, State::Checked})},
      {"toggled off is checkable only", unchecked, {}, with({State::Checkable})},
      {"expanded is expandable and expanded", expanded, {}, with({State::Expandable, State::Expanded})},
      {"collapsed is expandable only", collapsed, {}, with({State::Expandable})},
      {"read-only and required", form, {}, with({State::ReadOnly, State::Required})},
      {"the window shows without bounds", window, {}, shown},
      {"the focused window is active", window, {.window_active = true}, with({State::Active})},
      {"only the window becomes active", plain, {.window_active = true}, shown},
      {"a node clipped out of view is not showing", clipped, {}, {State::Enabled, State::Sensitive}},
      {"the window holding the tree's focus is focused only while active", window, {.focused = true}, shown},
      {"and focused once active", window, {.focused = true, .window_active = true},
       with({State::Active, State::Focused})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto set = atspi::states_of(c.node, c.ctx);
    atspi::StateSet want;
    for (auto s : c.expected) want.add(s);
    // Comparing whole words catches a state too many as well as one missing.
    EXPECT_EQ(set.words, want.words);
  }
}

TEST(StateTable, StatesPastBit31LandInTheSecondWord) {
  atspi::StateSet s;
  s.add(State::ReadOnly);  // 43
  s.add(State::Enabled);   // 8
  // A state's number picks the word by dividing by 32 and the bit by the remainder: 8 is bit 8 of
  // word 0, and 43 is bit 11 of word 1.
  EXPECT_EQ(s.words[0], 1u << 8);
  EXPECT_EQ(s.words[1], 1u << (43 - 32));
  EXPECT_TRUE(s.has(State::ReadOnly));
  EXPECT_FALSE(s.has(State::Required));
}

TEST(StateTable, EveryStateHasItsEventName) {
  // "invalid" is treated as the name of a state that has none of its own. Only states listed in
  // kAllStates are covered.
  for (auto s : atspi::kAllStates) EXPECT_NE(atspi::state_name(s), "invalid");
  EXPECT_EQ(atspi::state_name(State::ReadOnly), "read-only");
  EXPECT_EQ(atspi::state_name(State::Focused), "focused");
}

TEST(Errors, EveryErrorHasItsText) {
  // The list is written by hand, so a new Error value is covered only once it is added here. The
  // text compared against is the generic one, which none of these may fall back to.
  for (auto e : {Error::WindowVisible, Error::NoBus, Error::BusUnreachable, Error::RegistrationFailed,
                 Error::Disconnected})
    EXPECT_NE(message(e), "error de accesibilidad");
}

}  // namespace
}  // namespace a11y
