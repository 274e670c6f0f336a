#pragma once
// SDL's key codes and system cursors in the shell's vocabulary. Internal:
// only the SDL shell and its tests include SDL.

#include <SDL.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/cursor.hpp"
#include "shell/key.hpp"

namespace shell::sdl {

struct NamedKey {
  SDL_Keycode keycode;
  TeclaNombrada code;
  std::string_view name;  // W3C key value name
};

// Every SDL key code the shell names; any other is a character key (when
// SDL gives it a printable code point) or unidentified.
std::span<const NamedKey> named_keys();

// The logical key of a press or release. `text` is what the press typed
// (already joined from SDL's separate text event), empty when none.
LogicalKey logical_key(SDL_Keycode keycode, std::string_view text);

// Text SDL does not deliver for a named key that types it: Tab, Enter and
// the space key.
std::optional<std::string> synthesised_text(const LogicalKey& key);

Modifiers modifiers_from(Uint16 mod);

// SDL has no help, zoom or grab cursors; each maps to the nearest it has.
SDL_SystemCursor system_cursor(CursorShape shape);

}  // namespace shell::sdl
