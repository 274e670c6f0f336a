#pragma once
// SdlTranslator: one pumped batch of SDL events into the shell's events.
// It joins a key press and the text SDL sends apart from it, tracks the
// modifiers from the key state, drops the mouse events SDL makes up from
// touches (the runtime makes its own from the touches, so each touch counts
// once), and builds pinch and rotation phases from SDL's multi-finger
// gesture. Pure translation: it asks nothing of SDL, so it is tested with
// made-up events.

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "shell/event.hpp"

namespace shell::sdl {

struct WindowGeometry {
  std::uint32_t logical_width = 0;
  std::uint32_t logical_height = 0;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
};

struct Translated {
  WindowId window;
  WindowEvent event;
};
struct Expose {
  WindowId window;
};
struct Suspend {};
struct Resume {};
using Output = std::variant<Translated, Expose, Suspend, Resume>;

class SdlTranslator {
 public:
  // The geometry of an open window of ours, by SDL window id; none for a
  // window we do not report (closed, or the loop's own hidden window).
  using Lookup = std::function<std::optional<WindowGeometry>(std::uint32_t)>;

  explicit SdlTranslator(Lookup lookup) : lookup_(std::move(lookup)) {}

  void translate(std::span<const SDL_Event> batch, std::vector<Output>& out);

  // The window is gone: forget what was kept for it.
  void forget(std::uint32_t sdl_window);

 private:
  struct Finger {
    float x = 0;
    float y = 0;
  };

  void key(const SDL_KeyboardEvent& e, const char* text, std::vector<Output>& out);
  void window(const SDL_WindowEvent& e, std::vector<Output>& out);
  void finger(const SDL_TouchFingerEvent& e, std::vector<Output>& out);
  void gesture(const SDL_MultiGestureEvent& e, std::vector<Output>& out);
  double scale_of(const WindowGeometry& g) const;

  Lookup lookup_;
  Modifiers modifiers_;
  // The logical key each held key was pressed as, by scancode, so its
  // release names the same key even when Shift was let go in between.
  std::map<std::uint32_t, LogicalKey> held_;
  std::map<std::uint32_t, double> scale_;  // last reported, by window
  std::map<SDL_FingerID, Finger> fingers_;
  std::uint32_t gesture_window_ = 0;
  bool gesture_active_ = false;
};

}  // namespace shell::sdl
