#pragma once
// A virtualised vertical list of rows of one height: only the rows inside
// the viewport (plus the overscan) are built each frame. The caller keeps
// the offset; every scroll gesture comes back as a pixel delta.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/num.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_widget_lazy_list/window.hpp"
#include "sorvane_widget_scroll/scroll.hpp"

namespace sorvane_widget_lazy_list {

namespace detail {

// The wheel: takes what fits between the offset and its limits, hands back
// the rest in wheel units.
struct WheelStep {
  std::optional<float> delta;  // pixels to scroll, when it is more than rounding noise
  float rest_y = 0.0f;
};
WheelStep wheel_step(float dy, float line, float offset, float largest);

// A track click pages by 0.9 of the viewport towards the click.
std::optional<float> track_click(float y, float thumb_position, float thumb_length, float viewport);

boxlayout::Style viewport_style(float viewport_height);
boxlayout::Style content_style(float top);
boxlayout::Style row_style(float row_height);
boxlayout::Style track_style(float width);
boxlayout::Style thumb_style(float top, float width, float length);

}  // namespace detail

template <class Msg, class RowBuilder>
sorvane_compositor::View<Msg> lazy_list_fixed(std::size_t count, float row_height, float offset,
                                              float viewport_height, std::size_t overscan,
                                              RowBuilder&& row_builder,
                                              const sorvane_widget_scroll::ScrollPalette& palette,
                                              sorvane_compositor::SharedFn<Msg(float)> scroll_msg) {
  using sorvane_compositor::View;
  // The rows are built and placed for the offset as shown; the scrollbar and
  // the handlers keep the exact one.
  const float shown = shown_offset(offset);
  const Window w = visible_window(count, row_height, shown, viewport_height, overscan);

  std::vector<View<Msg>> rows;
  rows.reserve(w.count);
  for (std::size_t i = w.first; i < w.first + w.count; ++i) {
    View<Msg> row;
    row.style = detail::row_style(row_height);
    std::vector<View<Msg>> one;
    one.push_back(row_builder(i));
    rows.push_back(std::move(row).children(std::move(one)));
  }
  View<Msg> content;
  content.style = detail::content_style(w.top - shown);
  std::vector<View<Msg>> kids;
  kids.push_back(std::move(content).children(std::move(rows)));

  const float content_height = base::max_f(row_height, 0.0f) * static_cast<float>(count);
  const float largest = base::max_f(content_height - viewport_height, 0.0f);
  const float line = palette.line;
  if (largest > 0.0f) {
    const auto g = sorvane_widget_scroll::thumb_geometry(offset, content_height, viewport_height);
    View<Msg> thumb;
    thumb.style = detail::thumb_style(g.position, palette.width, g.length);
    thumb.background = palette.thumb.multiply_alpha(base::clamp_f(palette.thumb_alpha, 0.0f, 1.0f));
    thumb.hover_background = palette.thumb_hover;
    thumb.corner_radius = palette.width / 2.0f;
    const float ratio = g.ratio;
    thumb = std::move(thumb).draggable([scroll_msg, ratio](std::uint8_t phase, float, float dy) -> std::optional<Msg> {
      if (phase != 0) return std::nullopt;  // the drag ended
      return scroll_msg(dy * ratio);
    });

    View<Msg> track;
    track.style = detail::track_style(palette.width);
    track.background = palette.track;
    const float position = g.position, length = g.length;
    track = std::move(track).on_click_at(
        [scroll_msg, position, length, viewport_height](float, float y, float, float) -> std::optional<Msg> {
          const auto d = detail::track_click(y, position, length, viewport_height);
          if (!d) return std::nullopt;
          return scroll_msg(*d);
        });
    std::vector<View<Msg>> one;
    one.push_back(std::move(thumb));
    kids.push_back(std::move(track).children(std::move(one)));
  }

  View<Msg> viewport;
  viewport.style = detail::viewport_style(viewport_height);
  viewport.clip = true;
  viewport = std::move(viewport).on_scroll_take(
      [scroll_msg, line, offset, largest](float dx, float dy) -> sorvane_compositor::ScrollTake<Msg> {
        const auto step = detail::wheel_step(dy, line, offset, largest);
        sorvane_compositor::ScrollTake<Msg> out;
        if (step.delta) out.message = scroll_msg(*step.delta);
        out.rest_x = dx;
        out.rest_y = step.rest_y;
        return out;
      });
  return std::move(viewport).children(std::move(kids));
}

}  // namespace sorvane_widget_lazy_list
