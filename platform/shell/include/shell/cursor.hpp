#pragma once
// Cursor shapes by their CSS names, with the one-byte codes view nodes
// declare (19: no cursor declared, which shows the default arrow).
// X11's <X11/X.h> defines a macro named CursorShape: include it after this.

#include <cstdint>
#include <string_view>

namespace shell {

enum class CursorShape : std::uint8_t {
  Default = 0,
  Pointer = 1,
  Text = 2,
  Crosshair = 3,
  Move = 4,
  Grab = 5,
  Grabbing = 6,
  NotAllowed = 7,
  Wait = 8,
  Progress = 9,
  Help = 10,
  ColResize = 11,
  RowResize = 12,
  EwResize = 13,
  NsResize = 14,
  NeswResize = 15,
  NwseResize = 16,
  ZoomIn = 17,
  ZoomOut = 18,
  NotDeclared = 19,
};

// A declared code as a shape; codes past 19 are treated as "none declared".
constexpr CursorShape cursor_from_code(std::uint8_t code) {
  return code <= 19 ? static_cast<CursorShape>(code) : CursorShape::NotDeclared;
}

// The CSS name ("default", "pointer", ..., "zoom-out"); "default" for NotDeclared.
std::string_view css_name(CursorShape shape);

}  // namespace shell
