#pragma once
// The keyboard's vocabulary, free of any window-system header: the named key
// codes the runtime hands to applications (`TeclaNombrada`), the modifier
// flags, and the shell's own key event with its logical key.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace shell {

// Named key codes, one byte; 32 stands for every other named key (AltGraph,
// the logo key "Super", media keys, ...), for unidentified and for dead keys.
enum class TeclaNombrada : std::uint8_t {
  Enter = 0,
  Escape = 1,
  Backspace = 2,
  Tab = 3,
  Space = 4,
  Delete = 5,
  Insert = 6,
  Home = 7,
  End = 8,
  PageUp = 9,
  PageDown = 10,
  ArrowUp = 11,
  ArrowDown = 12,
  ArrowLeft = 13,
  ArrowRight = 14,
  Shift = 15,
  Control = 16,
  Alt = 17,
  Meta = 18,
  CapsLock = 19,
  F1 = 20,
  F2 = 21,
  F3 = 22,
  F4 = 23,
  F5 = 24,
  F6 = 25,
  F7 = 26,
  F8 = 27,
  F9 = 28,
  F10 = 29,
  F11 = 30,
  F12 = 31,
  Other = 32,
};

// Held modifier keys; `logo` is the Super/Windows key.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool logo = false;

  bool operator==(const Modifiers&) const = default;
};

// The key as the layout names it: a named key by its W3C key value name, a
// character key by its character text, or a key the layout gives no meaning.
struct LogicalKey {
  enum class Kind : std::uint8_t { Named, Character, Unidentified, Dead };

  Kind kind = Kind::Unidentified;
  // Named: the code of the W3C name, or Other for names outside the table.
  TeclaNombrada named = TeclaNombrada::Other;
  // Named: the W3C name ("ArrowUp", "Super"); Character: the character text.
  std::string value;

  static LogicalKey named_key(TeclaNombrada code, std::string name) {
    return {Kind::Named, code, std::move(name)};
  }
  static LogicalKey character(std::string text) {
    return {Kind::Character, TeclaNombrada::Other, std::move(text)};
  }
  static LogicalKey unidentified() { return {}; }

  bool operator==(const LogicalKey&) const = default;
};

// Debug form of a logical key: Named(ArrowUp), Character("a"),
// Unidentified, Dead.
std::string debug_form(const LogicalKey& key);

// One key press or release of a window.
struct KeyInput {
  LogicalKey key;
  std::int32_t keycode = 0;         // the window system's key code
  std::uint32_t scancode = 0;       // the physical key (USB usage)
  std::optional<std::string> text;  // what the press typed; none on release
  bool pressed = true;
  bool repeat = false;  // the window system's own auto-repeat
  Modifiers modifiers;  // held at the time of the event

  bool operator==(const KeyInput&) const = default;
};

}  // namespace shell
