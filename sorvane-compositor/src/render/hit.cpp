/*
 * Finds which node under a point answers a given kind of input, and steps keyboard focus through
 * the nodes. Each predicate in pred says whether a node takes part in one kind of input, and the
 * macro below turns most of them into a hit test by passing them to hit_test_pred. The cursor and
 * focus tests use predicates of their own and then read the value off the node found. For the
 * keyboard, focus_order collects keys in list order and next_focus moves within that list.
 */
#include "sorvane_compositor/render/hit.hpp"

#include <algorithm>

namespace sorvane_compositor::render::hit {

namespace pred {
// Draggable nodes count as clickable, so one test finds the target of a press whether it turns
// into a click or a drag.
bool click(const MountedNode& n) {
  return n.handlers.any({Handler::Click, Handler::ClickAt, Handler::ClickScreen, Handler::Draggable,
                         Handler::DragWithOrigin, Handler::DragWithVelocity});
}
bool selectable(const MountedNode& n) { return n.selectable.has_value(); }
bool hover(const MountedNode& n) { return n.hover_background.has_value(); }
bool pointer_move(const MountedNode& n) { return n.handlers.has(Handler::PointerMove); }
bool double_click(const MountedNode& n) { return n.handlers.any({Handler::DoubleClick, Handler::DoubleClickAt}); }
bool long_press(const MountedNode& n) { return n.handlers.any({Handler::LongPress, Handler::LongPressAt}); }
bool ripple(const MountedNode& n) { return n.ripple.has_value(); }
bool drop(const MountedNode& n) { return n.handlers.has(Handler::Drop); }
bool right_click(const MountedNode& n) {
  return n.handlers.any({Handler::RightClick, Handler::RightClickAt, Handler::RightClickScreen});
}
bool middle_click(const MountedNode& n) { return n.handlers.has(Handler::MiddleClick); }
bool pinch(const MountedNode& n) { return n.handlers.has(Handler::Pinch); }
bool rotate(const MountedNode& n) { return n.handlers.has(Handler::Rotate); }
bool scroll(const MountedNode& n) { return n.handlers.any({Handler::Scroll, Handler::ScrollTake}); }
}  // namespace pred

// The name serves twice, for the function and for its predicate in pred, so a new entry needs a
// predicate of the same name. pred::scroll has no entry because hit_test_scroll_chain uses it
// directly.
#define SORVANE_HIT_TEST(name)                                                   \
  NodeIndex hit_test_##name(Nodes nodes, const ComputedLayout& layout, float x, float y) { \
    return hit_test_pred(nodes, layout, x, y, pred::name);                       \
  }
SORVANE_HIT_TEST(click)
SORVANE_HIT_TEST(selectable)
SORVANE_HIT_TEST(hover)
SORVANE_HIT_TEST(pointer_move)
SORVANE_HIT_TEST(double_click)
SORVANE_HIT_TEST(long_press)
SORVANE_HIT_TEST(ripple)
SORVANE_HIT_TEST(drop)
SORVANE_HIT_TEST(right_click)
SORVANE_HIT_TEST(middle_click)
SORVANE_HIT_TEST(pinch)
SORVANE_HIT_TEST(rotate)
#undef SORVANE_HIT_TEST

std::optional<std::uint8_t> hit_test_cursor(Nodes nodes, const ComputedLayout& layout, float x, float y) {
  // A node whose code is "none" declares no cursor.
  NodeIndex i = hit_test_pred(nodes, layout, x, y,
                              [](const MountedNode& n) { return n.cursor && *n.cursor != kCursorNone; });
  if (!i) return std::nullopt;
  // The predicate accepted this node because its cursor is set, so the value returned here is
  // present.
  return nodes[*i].cursor;
}

std::optional<std::uint64_t> hit_test_focusable(Nodes nodes, const ComputedLayout& layout, float x, float y) {
  NodeIndex i = hit_test_pred(nodes, layout, x, y, [](const MountedNode& n) { return n.focusable.has_value(); });
  if (!i) return std::nullopt;
  return nodes[*i].focusable;
}

std::vector<std::uint64_t> focus_order(Nodes nodes, const ComputedLayout& layout) {
  std::vector<std::uint64_t> out;
  for (const MountedNode& n : nodes)
    if (std::optional<std::uint64_t> k = rango::focus_key(n, layout)) out.push_back(*k);
  return out;
}

// Wraps around at both ends. With no current key, or one that has left the order, it starts from
// the first key, or from the last when going backwards.
std::optional<std::uint64_t> next_focus(std::span<const std::uint64_t> order, std::optional<std::uint64_t> current,
                                        bool backwards) {
  if (order.empty()) return std::nullopt;
  const std::size_t n = order.size();
  if (current) {
    auto it = std::find(order.begin(), order.end(), *current);
    if (it != order.end()) {
      const std::size_t p = static_cast<std::size_t>(it - order.begin());
      // Adding n before taking 1 away keeps the unsigned index from wrapping: with n = 3 and p =
      // 0, going backwards gives (0 + 3 - 1) % 3 = 2.
      return backwards ? order[(p + n - 1) % n] : order[(p + 1) % n];
    }
  }
  return backwards ? order.back() : order.front();
}

// Gathers each scroll node that walk reports instead of a single one. The list is reversed at the
// end, so the node reported last leads the chain.
std::vector<std::size_t> hit_test_scroll_chain(Nodes nodes, const ComputedLayout& layout, float x, float y) {
  std::vector<std::size_t> chain;
  detail::walk(nodes, layout, x, y, [&](std::size_t i, bool) {
    if (pred::scroll(nodes[i])) chain.push_back(i);
  });
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Limits r to the span between 0 and q, whichever side of 0 q lies on: r = 50 with q = 30 gives
// 30, and r = 10 with q = -30 gives 0. std::clamp needs its low bound first, hence the two cases.
// NaN is dealt with beforehand because it would slip through the comparisons.
float clamp_rest(float r, float q) {
  if (std::isnan(r)) r = 0;
  if (std::isnan(q)) return 0;
  return q >= 0 ? std::clamp(r, 0.0f, q) : std::clamp(r, q, 0.0f);
}

}  // namespace sorvane_compositor::render::hit
