/*
 * Turns wheel and track input into scroll deltas in pixels, and builds the styles that place a
 * list's viewport, content, rows, track and thumb. No state is kept: each result comes from the
 * arguments alone, and applying a delta to the offset is left to the caller.
 */
#include "sorvane_widget_lazy_list/lazy_list.hpp"

namespace sorvane_widget_lazy_list::detail {

using boxlayout::Dimension;
using boxlayout::Position;
using boxlayout::Style;

WheelStep wheel_step(float dy, float line, float offset, float largest) {
  const float a = dy * line;
  float d = 0.0f;
  // Goes no further than the room left in that direction: at offset 570 of 600, two 48-pixel lines
  // ask for 96, so d is 30 and 66 / 48 lines are handed back.
  if (a > 0.0f) d = base::min_f(a, base::max_f(largest - offset, 0.0f));
  else if (a < 0.0f) d = base::max_f(a, -base::max_f(offset, 0.0f));
  WheelStep out;
  if (std::fabs(d) > std::numeric_limits<float>::epsilon()) out.delta = d;
  out.rest_y = (a - d) / line;
  return out;
}

std::optional<float> track_click(float y, float thumb_position, float thumb_length, float viewport) {
  float amount = 0.0f;
  if (y < thumb_position) amount = -0.9f * viewport;
  else if (y > thumb_position + thumb_length) amount = 0.9f * viewport;
  // Still zero on the thumb, edges included, and for a zero viewport.
  if (amount == 0.0f) return std::nullopt;
  return amount;
}

Style viewport_style(float viewport_height) {
  Style s;
  s.size = {Dimension::percent(100), Dimension::length(viewport_height)};
  return s;
}

Style content_style(float top) {
  Style s;
  s.position = Position::Absolute;
  s.inset.left = Dimension::zero();
  s.inset.right = Dimension::zero();
  s.inset.top = Dimension::length(top);
  s.flex_direction = boxlayout::FlexDirection::Column;
  return s;
}

Style row_style(float row_height) {
  Style s;
  s.size = {Dimension::percent(100), Dimension::length(row_height)};
  // Shrinking would take rows off the multiples of row_height that the window arithmetic assumes.
  s.flex_shrink = 0;
  return s;
}

Style track_style(float width) {
  Style s;
  s.position = Position::Absolute;
  s.inset.right = Dimension::zero();
  s.inset.top = Dimension::zero();
  s.inset.bottom = Dimension::zero();
  s.size.width = Dimension::length(width);
  return s;
}

Style thumb_style(float top, float width, float length) {
  Style s;
  s.position = Position::Absolute;
  s.inset.right = Dimension::zero();
  s.inset.top = Dimension::length(top);
  s.size = {Dimension::length(width), Dimension::length(length)};
  return s;
}

}  // namespace sorvane_widget_lazy_list::detail
