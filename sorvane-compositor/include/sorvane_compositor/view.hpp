#pragma once
// View<Msg>: one node of the declarative tree the application builds afresh
// every frame. Inline: its layout style, click message, children and the
// frequent paint properties (ViewProps); everything else lives in the boxed
// rare part, created on first use. Builders take the view by value and
// return it: std::move(v).text(...).children(...).
//
// The message-free halves (ViewProps, RareProps) hold most fields; only the
// messages, handlers, layout builder and memo depend on Msg, which keeps
// this template thin.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sorvane_compositor/handlers.hpp"
#include "sorvane_compositor/node_props.hpp"
#include "sorvane_layout/layout_tree.hpp"

namespace sorvane_compositor {

using sorvane_layout::LayoutStyle;

// The view stands for a memoised subtree built by `builder`, rebuilt only
// when its key is new, its version changed or its space changed.
template <class Msg>
struct MemoNode {
  MemoBuilder<Msg> builder;
  std::uint64_t key = 0;
  std::uint64_t version = 0;
};

template <class Msg>
struct ViewRare : RareProps, RareHandlers<Msg> {
  LayoutBuilder<Msg> layout_builder;
  std::optional<MemoNode<Msg>> memo;
};

template <class Msg>
struct View : ViewProps {
  LayoutStyle style;
  std::optional<Msg> click_msg;    // built by on_click()
  std::vector<View> child_views;   // built by children()
  std::unique_ptr<ViewRare<Msg>> rare;

  View() = default;
  View(View&&) noexcept = default;
  View& operator=(View&&) noexcept = default;

  // The text field; the name text() is the builder's.
  std::optional<TextSpec>& text_spec() { return ViewProps::text; }
  const std::optional<TextSpec>& text_spec() const { return ViewProps::text; }

  // The rare part, created with its defaults when absent.
  ViewRare<Msg>& rare_mut() {
    if (!rare) rare = std::make_unique<ViewRare<Msg>>();
    return *rare;
  }

  View text(std::string s, float size, scene::Color color) && {
    ViewProps::text = TextSpec::plain(std::move(s), size, color, kAlignCenter);
    return std::move(*this);
  }
  View text_aligned(std::string s, float size, scene::Color color, std::uint8_t align) && {
    ViewProps::text = TextSpec::plain(std::move(s), size, color, align);
    return std::move(*this);
  }
  View children(std::vector<View> kids) && {
    child_views = std::move(kids);
    return std::move(*this);
  }
  View on_click(Msg m) && {
    click_msg = std::move(m);
    return std::move(*this);
  }
  View paint_with(PaintFn f) && {
    paint = std::move(f);
    return std::move(*this);
  }
  View aria_label(std::string label) && {
    semantics_mut().label = shared_text(std::move(label));
    return std::move(*this);
  }
  View role(std::uint8_t code) && {
    semantics_mut().role = code;
    return std::move(*this);
  }
  View aria_checked(bool on) && {
    semantics_mut().checked = on ? tri::kTrue : tri::kFalse;
    return std::move(*this);
  }
  View on_click_at(PositionHandler<Msg> h) && {
    rare_mut().on_click_at = std::move(h);
    return std::move(*this);
  }
  View on_right_click(Msg m) && {
    rare_mut().on_right_click = std::move(m);
    return std::move(*this);
  }
  View draggable(DragHandler<Msg> h) && {
    rare_mut().draggable = std::move(h);
    return std::move(*this);
  }
  View drag_with_origin(DragOriginHandler<Msg> h) && {
    rare_mut().drag_with_origin = std::move(h);
    return std::move(*this);
  }
  View drag_with_velocity(DragVelocityHandler<Msg> h) && {
    rare_mut().drag_with_velocity = std::move(h);
    return std::move(*this);
  }
  View hold_click_for_double(bool on) && {
    rare_mut().hold_click_for_double = on;
    return std::move(*this);
  }
  View drag_payload(std::uint64_t payload) && {
    rare_mut().drag_payload = payload;
    return std::move(*this);
  }
  View on_drop(DropHandler<Msg> h) && {
    rare_mut().on_drop = std::move(h);
    return std::move(*this);
  }
  View drop_hover_fill(scene::Color c) && {
    rare_mut().drop_hover_fill = c;
    return std::move(*this);
  }
  View on_scroll(ScrollHandler<Msg> h) && {
    rare_mut().on_scroll = std::move(h);
    return std::move(*this);
  }
  View on_scroll_take(ScrollTakeHandler<Msg> h) && {
    rare_mut().on_scroll_take = std::move(h);
    return std::move(*this);
  }
  View border(double width, scene::Color color) && {
    rare_mut().border = Border{color, width};
    return std::move(*this);
  }
  View shadow(Shadow s) && {
    rare_mut().shadow = s;
    return std::move(*this);
  }
  View repaint_boundary(std::uint64_t key) && {
    rare_mut().repaint_boundary = key;
    return std::move(*this);
  }

 private:
  SemanticsSpec& semantics_mut() {
    if (!semantics) semantics.emplace();
    return *semantics;
  }
};

// Adds 1 to counters[0] for every view of the tree and 1 to counters[1] for
// every view that has a rare part.
template <class Msg>
void censo_rec(const View<Msg>& view, std::array<std::uint64_t, 2>& counters) {
  ++counters[0];
  if (view.rare) ++counters[1];
  for (const View<Msg>& c : view.child_views) censo_rec(c, counters);
}

}  // namespace sorvane_compositor
