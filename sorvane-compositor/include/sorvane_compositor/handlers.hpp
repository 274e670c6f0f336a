#pragma once
// The message-carrying part of a view: its messages (held by value) and the
// handlers that return one. Handler arguments follow the runtime's pointer
// input: positions local to the node come with the node's width and height.

#include <cstdint>
#include <optional>

#include "sorvane_compositor/node_props.hpp"
#include "sorvane_compositor/shared_fn.hpp"

namespace sorvane_compositor {

template <class Msg>
struct View;

// (x, y, node width, node height) -> message. For on_click_screen and
// on_right_click_screen x, y are window pixels.
template <class Msg>
using PositionHandler = SharedFn<std::optional<Msg>(float, float, float, float)>;
// (dx, dy) of the wheel.
template <class Msg>
using ScrollHandler = SharedFn<std::optional<Msg>(float, float)>;

// What a scroll-take handler returns: its message and the part of the delta
// it did not use.
template <class Msg>
struct ScrollTake {
  std::optional<Msg> message;
  float rest_x = 0;
  float rest_y = 0;
};
template <class Msg>
using ScrollTakeHandler = SharedFn<ScrollTake<Msg>(float, float)>;

// (phase, dx, dy); phase 0 moved, 1 ended.
template <class Msg>
using DragHandler = SharedFn<std::optional<Msg>(std::uint8_t, float, float)>;
// (phase, dx, dy, press x, press y).
template <class Msg>
using DragOriginHandler = SharedFn<std::optional<Msg>(std::uint8_t, float, float, float, float)>;
// (phase, dx, dy, vx, vy); the velocity is 0 while moving.
template <class Msg>
using DragVelocityHandler = SharedFn<std::optional<Msg>(std::uint8_t, float, float, float, float)>;
// (payload of the drag released over the node).
template <class Msg>
using DropHandler = SharedFn<std::optional<Msg>(std::uint64_t)>;
// (phase, angle in radians, local x, local y).
template <class Msg>
using RotateHandler = SharedFn<std::optional<Msg>(std::uint8_t, float, float, float)>;
// (phase, scale factor, local x, local y).
template <class Msg>
using PinchHandler = SharedFn<std::optional<Msg>(std::uint8_t, float, float, float)>;
// (width, height) -> the view built for that size.
template <class Msg>
using LayoutBuilder = SharedFn<View<Msg>(float, float)>;
template <class Msg>
using MemoBuilder = SharedFn<View<Msg>()>;

// The handlers of the rare part, in its order. Mounting moves them whole.
template <class Msg>
struct RareHandlers {
  PositionHandler<Msg> on_click_at;
  PositionHandler<Msg> on_click_screen;
  std::optional<Msg> on_right_click;
  PositionHandler<Msg> on_right_click_at;
  PositionHandler<Msg> on_right_click_screen;  // tried first
  std::optional<Msg> on_middle_click;
  DragHandler<Msg> draggable;
  DragOriginHandler<Msg> drag_with_origin;
  DragVelocityHandler<Msg> drag_with_velocity;
  DropHandler<Msg> on_drop;
  std::optional<Msg> on_hover_enter;
  std::optional<Msg> on_hover_leave;
  PositionHandler<Msg> on_pointer_move;
  ScrollHandler<Msg> on_scroll;
  ScrollTakeHandler<Msg> on_scroll_take;
  PinchHandler<Msg> on_pinch;
  RotateHandler<Msg> on_rotate;
  std::optional<Msg> on_double_click;
  PositionHandler<Msg> on_double_click_at;
  std::optional<Msg> on_long_press;
  PositionHandler<Msg> on_long_press_at;

  void add_to(HandlerMask& m) const {
    m.set(Handler::ClickAt, bool(on_click_at));
    m.set(Handler::ClickScreen, bool(on_click_screen));
    m.set(Handler::RightClick, on_right_click.has_value());
    m.set(Handler::RightClickAt, bool(on_right_click_at));
    m.set(Handler::RightClickScreen, bool(on_right_click_screen));
    m.set(Handler::MiddleClick, on_middle_click.has_value());
    m.set(Handler::Draggable, bool(draggable));
    m.set(Handler::DragWithOrigin, bool(drag_with_origin));
    m.set(Handler::DragWithVelocity, bool(drag_with_velocity));
    m.set(Handler::Drop, bool(on_drop));
    m.set(Handler::HoverEnter, on_hover_enter.has_value());
    m.set(Handler::HoverLeave, on_hover_leave.has_value());
    m.set(Handler::PointerMove, bool(on_pointer_move));
    m.set(Handler::Scroll, bool(on_scroll));
    m.set(Handler::ScrollTake, bool(on_scroll_take));
    m.set(Handler::Pinch, bool(on_pinch));
    m.set(Handler::Rotate, bool(on_rotate));
    m.set(Handler::DoubleClick, on_double_click.has_value());
    m.set(Handler::DoubleClickAt, bool(on_double_click_at));
    m.set(Handler::LongPress, on_long_press.has_value());
    m.set(Handler::LongPressAt, bool(on_long_press_at));
  }
};

// The message part of one mounted node: the view's click message and the
// handlers of its rare part. Kept in a vector parallel to the mounted nodes.
template <class Msg>
struct MountedHandlers : RareHandlers<Msg> {
  std::optional<Msg> on_click;

  HandlerMask mask() const {
    HandlerMask m;
    m.set(Handler::Click, on_click.has_value());
    this->add_to(m);
    return m;
  }
};

}  // namespace sorvane_compositor
