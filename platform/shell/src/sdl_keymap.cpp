/*
 * Translates SDL key codes, modifier bits and cursor shapes into the shell's terms and back, using
 * constant tables and switches with no changing state. A key press goes through logical_key, which
 * tries the named keys, the typed text, the keypad's navigation meaning and the key's own
 * character, in that order. Its result can then go to synthesised_text, which supplies the text of
 * a few named keys.
 */
#include "sdl_keymap.hpp"

#include <array>

namespace shell::sdl {
namespace {

using enum TeclaNombrada;

// Several key codes may share one entry's meaning, as both Shift keys do, so the left or right
// side is lost here. Keys with the code Other differ only by name, so the name must be kept along
// with the code.
constexpr std::array kNamed = {
    NamedKey{SDLK_RETURN, Enter, "Enter"},
    NamedKey{SDLK_RETURN2, Enter, "Enter"},
    NamedKey{SDLK_KP_ENTER, Enter, "Enter"},
    NamedKey{SDLK_ESCAPE, Escape, "Escape"},
    NamedKey{SDLK_BACKSPACE, Backspace, "Backspace"},
    NamedKey{SDLK_TAB, Tab, "Tab"},
    NamedKey{SDLK_SPACE, Space, "Space"},
    NamedKey{SDLK_DELETE, Delete, "Delete"},
    NamedKey{SDLK_INSERT, Insert, "Insert"},
    NamedKey{SDLK_HOME, Home, "Home"},
    NamedKey{SDLK_END, End, "End"},
    NamedKey{SDLK_PAGEUP, PageUp, "PageUp"},
    NamedKey{SDLK_PAGEDOWN, PageDown, "PageDown"},
    NamedKey{SDLK_UP, ArrowUp, "ArrowUp"},
    NamedKey{SDLK_DOWN, ArrowDown, "ArrowDown"},
    NamedKey{SDLK_LEFT, ArrowLeft, "ArrowLeft"},
    NamedKey{SDLK_RIGHT, ArrowRight, "ArrowRight"},
    NamedKey{SDLK_LSHIFT, Shift, "Shift"},
    NamedKey{SDLK_RSHIFT, Shift, "Shift"},
    NamedKey{SDLK_LCTRL, Control, "Control"},
    NamedKey{SDLK_RCTRL, Control, "Control"},
    NamedKey{SDLK_LALT, Alt, "Alt"},
    NamedKey{SDLK_RALT, Alt, "Alt"},
    NamedKey{SDLK_CAPSLOCK, CapsLock, "CapsLock"},
    NamedKey{SDLK_F1, F1, "F1"},
    NamedKey{SDLK_F2, F2, "F2"},
    NamedKey{SDLK_F3, F3, "F3"},
    NamedKey{SDLK_F4, F4, "F4"},
    NamedKey{SDLK_F5, F5, "F5"},
    NamedKey{SDLK_F6, F6, "F6"},
    NamedKey{SDLK_F7, F7, "F7"},
    NamedKey{SDLK_F8, F8, "F8"},
    NamedKey{SDLK_F9, F9, "F9"},
    NamedKey{SDLK_F10, F10, "F10"},
    NamedKey{SDLK_F11, F11, "F11"},
    NamedKey{SDLK_F12, F12, "F12"},
    // Named keys outside the runtime's table: code 32, with their names.
    NamedKey{SDLK_LGUI, Other, "Super"},
    NamedKey{SDLK_RGUI, Other, "Super"},
    NamedKey{SDLK_MODE, Other, "AltGraph"},
    NamedKey{SDLK_APPLICATION, Other, "ContextMenu"},
    NamedKey{SDLK_MENU, Other, "ContextMenu"},
    NamedKey{SDLK_NUMLOCKCLEAR, Other, "NumLock"},
    NamedKey{SDLK_SCROLLLOCK, Other, "ScrollLock"},
    NamedKey{SDLK_PRINTSCREEN, Other, "PrintScreen"},
    NamedKey{SDLK_PAUSE, Other, "Pause"},
    NamedKey{SDLK_F13, Other, "F13"},
    NamedKey{SDLK_F14, Other, "F14"},
    NamedKey{SDLK_F15, Other, "F15"},
    NamedKey{SDLK_F16, Other, "F16"},
    NamedKey{SDLK_F17, Other, "F17"},
    NamedKey{SDLK_F18, Other, "F18"},
    NamedKey{SDLK_F19, Other, "F19"},
    NamedKey{SDLK_F20, Other, "F20"},
    NamedKey{SDLK_F21, Other, "F21"},
    NamedKey{SDLK_F22, Other, "F22"},
    NamedKey{SDLK_F23, Other, "F23"},
    NamedKey{SDLK_F24, Other, "F24"},
    NamedKey{SDLK_HELP, Other, "Help"},
    NamedKey{SDLK_UNDO, Other, "Undo"},
    NamedKey{SDLK_CUT, Other, "Cut"},
    NamedKey{SDLK_COPY, Other, "Copy"},
    NamedKey{SDLK_PASTE, Other, "Paste"},
    NamedKey{SDLK_FIND, Other, "Find"},
    NamedKey{SDLK_AUDIONEXT, Other, "MediaTrackNext"},
    NamedKey{SDLK_AUDIOPREV, Other, "MediaTrackPrevious"},
    NamedKey{SDLK_AUDIOSTOP, Other, "MediaStop"},
    NamedKey{SDLK_AUDIOPLAY, Other, "MediaPlayPause"},
    NamedKey{SDLK_AUDIOMUTE, Other, "AudioVolumeMute"},
    NamedKey{SDLK_VOLUMEUP, Other, "AudioVolumeUp"},
    NamedKey{SDLK_VOLUMEDOWN, Other, "AudioVolumeDown"},
};

// Keypad keys that type nothing (Num Lock off) act as the keys printed on
// them.
constexpr std::array kKeypadNavigation = {
    NamedKey{SDLK_KP_8, ArrowUp, "ArrowUp"},     NamedKey{SDLK_KP_2, ArrowDown, "ArrowDown"},
    NamedKey{SDLK_KP_4, ArrowLeft, "ArrowLeft"}, NamedKey{SDLK_KP_6, ArrowRight, "ArrowRight"},
    NamedKey{SDLK_KP_7, Home, "Home"},           NamedKey{SDLK_KP_1, End, "End"},
    NamedKey{SDLK_KP_9, PageUp, "PageUp"},       NamedKey{SDLK_KP_3, PageDown, "PageDown"},
    NamedKey{SDLK_KP_0, Insert, "Insert"},       NamedKey{SDLK_KP_PERIOD, Delete, "Delete"},
};

// Returns the first match in a linear scan, or null. The pointer leads into the table passed in,
// and both tables here live for the whole run.
const NamedKey* find(std::span<const NamedKey> table, SDL_Keycode keycode) {
  for (const NamedKey& k : table) {
    if (k.keycode == keycode) return &k;
  }
  return nullptr;
}

// SDL gives character keys their code point (unshifted) as key code.
std::optional<std::string> utf8_of(SDL_Keycode keycode) {
  // Control characters and delete are no printable text, and SDL marks keys without a character by
  // setting the scancode bit, so none of them yields a string.
  if (keycode < 0x20 || keycode == 0x7f || (keycode & SDLK_SCANCODE_MASK) != 0) return std::nullopt;
  const auto cp = static_cast<std::uint32_t>(keycode);
  // Values past the Unicode range and the surrogates have no valid UTF-8 form.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  std::string out;
  // The length follows from the code point's size: the first byte carries the top bits behind a
  // length mark, and each later byte carries six bits behind 0x80.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For é, 0xE9, the top bits give 0xC3 and the low six give 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For the euro sign, 0x20AC, the three bytes are 0xE2, 0x82 and 0xAC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // For 0x1F600 the four bytes are 0xF0, 0x9F, 0x98 and 0x80.
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

// The keypad's navigation keys are left out, since their meaning depends on whether the press
// typed text.
std::span<const NamedKey> named_keys() { return kNamed; }

LogicalKey logical_key(SDL_Keycode keycode, std::string_view text) {
  // Named keys come before the text, so the space key stays Named(Space) even when the press also
  // typed a space.
  if (const NamedKey* k = find(kNamed, keycode)) {
    return LogicalKey::named_key(k->code, std::string(k->name));
  }
  // What the key typed wins over its code: Shift+A is "A", a composed
  // accent is "é".
  if (!text.empty()) return LogicalKey::character(std::string(text));
  // This must follow the text check: keypad 8 that typed "8" is a character, and without text it
  // is ArrowUp. These codes carry the scancode bit, so utf8_of could not name them.
  if (const NamedKey* k = find(kKeypadNavigation, keycode)) {
    return LogicalKey::named_key(k->code, std::string(k->name));
  }
  // No text, as with Ctrl held: the key's own character, so Ctrl+C is "c".
  if (auto ch = utf8_of(keycode)) return LogicalKey::character(std::move(*ch));
  // Keypad 5 without text ends here, as it has no navigation entry and no character of its own.
  return LogicalKey::unidentified();
}

std::optional<std::string> synthesised_text(const LogicalKey& key) {
  // Character keys get nothing here, because their text is already in the key's value.
  if (key.kind != LogicalKey::Kind::Named) return std::nullopt;
  switch (key.named) {
    case TeclaNombrada::Tab: return std::string("\t");
    // Enter yields a carriage return, not a line feed. Other named keys, such as Escape or
    // Backspace, yield no text.
    case TeclaNombrada::Enter: return std::string("\r");
    case TeclaNombrada::Space: return std::string(" ");
    default: return std::nullopt;
  }
}

// Each KMOD mask covers the left and right key, so either one sets the flag. Lock states such as
// Caps Lock are dropped.
Modifiers modifiers_from(Uint16 mod) {
  return Modifiers{
      .shift = (mod & KMOD_SHIFT) != 0,
      .ctrl = (mod & KMOD_CTRL) != 0,
      .alt = (mod & KMOD_ALT) != 0,
      .logo = (mod & KMOD_GUI) != 0,
  };
}

// Several shapes share one system cursor, as ColResize and EwResize do, so the shape can't be
// recovered from the result.
SDL_SystemCursor system_cursor(CursorShape shape) {
  switch (shape) {
    case CursorShape::Default: return SDL_SYSTEM_CURSOR_ARROW;
    case CursorShape::Pointer: return SDL_SYSTEM_CURSOR_HAND;
    case CursorShape::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorShape::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorShape::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorShape::Grab: return SDL_SYSTEM_CURSOR_HAND;         // nearest: open hand
    case CursorShape::Grabbing: return SDL_SYSTEM_CURSOR_SIZEALL;  // nearest: moving
    case CursorShape::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
    case CursorShape::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case CursorShape::Progress: return SDL_SYSTEM_CURSOR_WAITARROW;
    case CursorShape::Help: return SDL_SYSTEM_CURSOR_ARROW;  // nearest: plain arrow
    case CursorShape::ColResize: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorShape::RowResize: return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorShape::EwResize: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorShape::NsResize: return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorShape::NeswResize: return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorShape::NwseResize: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorShape::ZoomIn: return SDL_SYSTEM_CURSOR_CROSSHAIR;  // nearest: aiming at a point
    case CursorShape::ZoomOut: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorShape::NotDeclared: return SDL_SYSTEM_CURSOR_ARROW;
  }
  // A value with no case above falls back to the arrow.
  return SDL_SYSTEM_CURSOR_ARROW;
}

}  // namespace shell::sdl
