/*
 * Maps a cursor shape to its CSS cursor keyword through one switch, with no state. The returned
 * views point at string literals, so they stay valid for the whole run.
 */
#include "shell/cursor.hpp"

namespace shell {

std::string_view css_name(CursorShape shape) {
  switch (shape) {
    case CursorShape::Default: return "default";
    case CursorShape::Pointer: return "pointer";
    case CursorShape::Text: return "text";
    case CursorShape::Crosshair: return "crosshair";
    case CursorShape::Move: return "move";
    case CursorShape::Grab: return "grab";
    case CursorShape::Grabbing: return "grabbing";
    case CursorShape::NotAllowed: return "not-allowed";
    case CursorShape::Wait: return "wait";
    case CursorShape::Progress: return "progress";
    case CursorShape::Help: return "help";
    case CursorShape::ColResize: return "col-resize";
    case CursorShape::RowResize: return "row-resize";
    case CursorShape::EwResize: return "ew-resize";
    case CursorShape::NsResize: return "ns-resize";
    case CursorShape::NeswResize: return "nesw-resize";
    case CursorShape::NwseResize: return "nwse-resize";
    case CursorShape::ZoomIn: return "zoom-in";
    case CursorShape::ZoomOut: return "zoom-out";
    // An undeclared shape reads the same as Default, so the two can't be told apart by name.
    case CursorShape::NotDeclared: return "default";
  }
  // Reached only by a value with no case above.
  return "default";
}

}  // namespace shell
