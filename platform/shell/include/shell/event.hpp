#pragma once
// The shell's own window events. The runtime sees only these, never a
// window system's event, so a scripted shell can drive it in tests.

#include <cstdint>
#include <string>
#include <variant>

#include "shell/key.hpp"

namespace shell {

// Identifies a window for as long as it is open; ids are never reused.
struct WindowId {
  std::uint64_t value = 0;
  bool operator==(const WindowId&) const = default;
};

struct CloseRequested {
  bool operator==(const CloseRequested&) const = default;
};
// New inner size in physical pixels.
struct Resized {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Resized&) const = default;
};
// The window's inner area moved; its top-left corner on the screen.
struct Moved {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Moved&) const = default;
};
struct ScaleFactorChanged {
  double scale = 1.0;
  bool operator==(const ScaleFactorChanged&) const = default;
};
struct Focused {
  bool focused = false;
  bool operator==(const Focused&) const = default;
};
// Delivered once per loop pass for a window that asked for a redraw (or was
// exposed or resized), after the other events of the pass.
struct RedrawRequested {
  bool operator==(const RedrawRequested&) const = default;
};
// The window became invisible (minimised, hidden) or visible again.
struct Occluded {
  bool occluded = false;
  bool operator==(const Occluded&) const = default;
};
struct KeyboardInput {
  KeyInput key;
  bool operator==(const KeyboardInput&) const = default;
};
// Sent before the key event that changed them.
struct ModifiersChanged {
  Modifiers modifiers;
  bool operator==(const ModifiersChanged&) const = default;
};
// Text that arrived without a key press of its own (an input method's commit).
struct TextInput {
  std::string text;
  bool operator==(const TextInput&) const = default;
};
// Pointer position in physical pixels of the window's inner area.
struct PointerMoved {
  double x = 0;
  double y = 0;
  bool operator==(const PointerMoved&) const = default;
};
struct PointerEntered {
  bool operator==(const PointerEntered&) const = default;
};
struct PointerLeft {
  bool operator==(const PointerLeft&) const = default;
};

enum class MouseButton : std::uint8_t { Primary, Secondary, Middle, Back, Forward, Other };

struct MouseInput {
  MouseButton button = MouseButton::Primary;
  bool pressed = true;
  bool operator==(const MouseInput&) const = default;
};

// Wheel deltas are positive when the content should move right and down
// (the wheel turned away from the user gives a positive y).
struct LineDelta {
  float x = 0;
  float y = 0;
  bool operator==(const LineDelta&) const = default;
};
struct PixelDelta {
  double x = 0;
  double y = 0;
  bool operator==(const PixelDelta&) const = default;
};
struct MouseWheel {
  std::variant<LineDelta, PixelDelta> delta;
  bool operator==(const MouseWheel&) const = default;
};

enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };

struct Touch {
  TouchPhase phase = TouchPhase::Started;
  std::uint64_t finger = 0;
  double x = 0;  // physical pixels of the window
  double y = 0;
  bool operator==(const Touch&) const = default;
};

enum class GesturePhase : std::uint8_t { Started, Moved, Ended, Cancelled };

// Two-finger pinch: `delta` is the relative change of the fingers' spread
// since the previous step (0.1 = ten percent wider).
struct PinchGesture {
  GesturePhase phase = GesturePhase::Started;
  double delta = 0;
  bool operator==(const PinchGesture&) const = default;
};
// Two-finger rotation: `delta` in degrees since the previous step.
struct RotationGesture {
  GesturePhase phase = GesturePhase::Started;
  float delta = 0;
  bool operator==(const RotationGesture&) const = default;
};

struct DroppedFile {
  std::string path;
  bool operator==(const DroppedFile&) const = default;
};

using WindowEvent = std::variant<CloseRequested, Resized, ScaleFactorChanged, Focused,
                                 RedrawRequested, Occluded, KeyboardInput, ModifiersChanged,
                                 TextInput, PointerMoved, PointerEntered, PointerLeft, MouseInput,
                                 MouseWheel, Touch, PinchGesture, RotationGesture, DroppedFile, Moved>;

}  // namespace shell
