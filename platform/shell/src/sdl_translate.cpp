/*
 * Turns a batch of SDL events into shell outputs, appended to the caller's vector in the order the
 * events came. translate() sorts them by type and hands keys, window changes, fingers and gestures
 * to helpers, which look up the window's geometry and drop events for windows it does not know.
 * Modifiers, held keys, last scales and finger positions carry over between calls, so batches must
 * reach the same translator in order. finger() keeps the positions that gesture() measures a pinch
 * against, and it also ends the gesture.
 */
#include "sdl_translate.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "sdl_keymap.hpp"

namespace shell::sdl {
namespace {

WindowId id_of(std::uint32_t sdl_window) { return WindowId{sdl_window}; }

// A logical size of zero gives 1.0 rather than a division by zero. 3000 pixels over 1500 logical
// units gives 2.0.
double ratio(std::uint32_t pixels, std::uint32_t logical) {
  return logical == 0 ? 1.0 : static_cast<double>(pixels) / static_cast<double>(logical);
}

// SDL_FingerID is signed; the shell's finger ids are its bits.
std::uint64_t finger_id(SDL_FingerID id) { return static_cast<std::uint64_t>(id); }

}  // namespace

// The width alone decides a window's scale factor; pointer positions use a ratio for each axis
// instead.
double SdlTranslator::scale_of(const WindowGeometry& g) const {
  return ratio(g.pixel_width, g.logical_width);
}

// After this, the next scale check for the same id stores its scale as a new baseline and reports
// nothing.
void SdlTranslator::forget(std::uint32_t sdl_window) { scale_.erase(sdl_window); }

void SdlTranslator::translate(std::span<const SDL_Event> batch, std::vector<Output>& out) {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const SDL_Event& e = batch[i];
    switch (e.type) {
      case SDL_KEYDOWN: {
        // SDL sends what a press typed as the next event; join it.
        const char* text = nullptr;
        // The text joins the press only if it is the very next event, in the same batch and for
        // the same window. Skipping it with ++i keeps it from going out a second time as
        // TextInput.
        if (i + 1 < batch.size() && batch[i + 1].type == SDL_TEXTINPUT &&
            batch[i + 1].text.windowID == e.key.windowID) {
          text = batch[i + 1].text.text;
          ++i;
        }
        key(e.key, text, out);
        break;
      }
      case SDL_KEYUP: key(e.key, nullptr, out); break;
      case SDL_TEXTINPUT:
        // Text that no key press claimed, such as text opening a batch, goes out on its own; empty
        // text is dropped.
        if (lookup_(e.text.windowID) && e.text.text[0] != '\0') {
          out.push_back(Translated{id_of(e.text.windowID), TextInput{e.text.text}});
        }
        break;
      case SDL_WINDOWEVENT: window(e.window, out); break;
      case SDL_MOUSEMOTION: {
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        auto g = lookup_(e.motion.windowID);
        if (!g) break;
        // SDL gives logical units and the shell gets pixels. With 1500 pixels over 1000 logical
        // units, x = 200 becomes 300.
        out.push_back(
            Translated{id_of(e.motion.windowID),
                       PointerMoved{e.motion.x * ratio(g->pixel_width, g->logical_width),
                                    e.motion.y * ratio(g->pixel_height, g->logical_height)}});
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID || !lookup_(e.button.windowID)) break;
        MouseButton button = MouseButton::Other;
        // A button without a name here is still reported, as Other.
        switch (e.button.button) {
          case SDL_BUTTON_LEFT: button = MouseButton::Primary; break;
          case SDL_BUTTON_RIGHT: button = MouseButton::Secondary; break;
          case SDL_BUTTON_MIDDLE: button = MouseButton::Middle; break;
          case SDL_BUTTON_X1: button = MouseButton::Back; break;
          case SDL_BUTTON_X2: button = MouseButton::Forward; break;
          default: break;
        }
        out.push_back(Translated{id_of(e.button.windowID),
                                 MouseInput{button, e.type == SDL_MOUSEBUTTONDOWN}});
        break;
      }
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID || !lookup_(e.wheel.windowID)) break;
        // SDL's x is positive for "scroll right", which moves the content
        // left; the shell's deltas follow the content. Its y already does.
        const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        // A flipped wheel reports both axes reversed, and flip undoes that: preciseY = 2 goes out
        // as 2 normally and as -2 when flipped.
        out.push_back(
            Translated{id_of(e.wheel.windowID),
                       MouseWheel{LineDelta{-e.wheel.preciseX * flip, e.wheel.preciseY * flip}}});
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: finger(e.tfinger, out); break;
      case SDL_MULTIGESTURE: gesture(e.mgesture, out); break;
      case SDL_DROPFILE:
        // The path is read here but not freed, so releasing the string stays with whoever owns the
        // batch.
        if (e.drop.file != nullptr && lookup_(e.drop.windowID)) {
          out.push_back(Translated{id_of(e.drop.windowID), DroppedFile{e.drop.file}});
        }
        break;
      // These concern the whole application, so there is no window to look up.
      case SDL_APP_DIDENTERBACKGROUND: out.push_back(Suspend{}); break;
      case SDL_APP_DIDENTERFOREGROUND: out.push_back(Resume{}); break;
      default: break;
    }
  }
}

void SdlTranslator::key(const SDL_KeyboardEvent& e, const char* text, std::vector<Output>& out) {
  if (!lookup_(e.windowID)) return;
  const WindowId id = id_of(e.windowID);
  const Modifiers mods = modifiers_from(e.keysym.mod);
  // The change goes out before the key itself, so a handler already has the new modifiers when the
  // key arrives. The last value is shared by all windows.
  if (mods != modifiers_) {
    modifiers_ = mods;
    out.push_back(Translated{id, ModifiersChanged{mods}});
  }
  const auto scancode = static_cast<std::uint32_t>(e.keysym.scancode);
  KeyInput input;
  input.keycode = e.keysym.sym;
  input.scancode = scancode;
  input.pressed = e.state == SDL_PRESSED;
  input.repeat = e.repeat != 0;
  input.modifiers = mods;
  // A string_view must not be built from a null pointer, so a missing text becomes an empty view.
  const std::string_view typed = text != nullptr ? std::string_view(text) : std::string_view();
  if (input.pressed) {
    input.key = logical_key(e.keysym.sym, typed);
    if (!typed.empty()) {
      input.text = std::string(typed);
    } else {
      // No text came with the press, so it is derived from the logical key.
      input.text = synthesised_text(input.key);
    }
    // A repeat overwrites the entry, so the release names the key of the latest press.
    held_[scancode] = input.key;
  } else {
    auto it = held_.find(scancode);
    if (it != held_.end()) {
      input.key = std::move(it->second);
      held_.erase(it);
    } else {
      // No press was recorded for this scancode, so the key symbol alone has to name the key.
      input.key = logical_key(e.keysym.sym, {});
    }
  }
  out.push_back(Translated{id, KeyboardInput{std::move(input)}});
}

void SdlTranslator::window(const SDL_WindowEvent& e, std::vector<Output>& out) {
  auto g = lookup_(e.windowID);
  if (!g) return;
  const WindowId id = id_of(e.windowID);
  // The first check of a window stores its scale silently; later ones report only a difference.
  // Checks at 1.0, 2.0 and 2.0 produce a single ScaleFactorChanged, with 2.0.
  auto scale_check = [&] {
    const double now = scale_of(*g);
    auto [it, fresh] = scale_.try_emplace(e.windowID, now);
    if (!fresh && it->second != now) {
      it->second = now;
      out.push_back(Translated{id, ScaleFactorChanged{now}});
    }
  };
  switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED: out.push_back(Translated{id, Occluded{false}}); break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED: out.push_back(Translated{id, Occluded{true}}); break;
    case SDL_WINDOWEVENT_EXPOSED: out.push_back(Expose{id}); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // The scale goes out before the size, so a handler laying out for the new size already knows
      // its scale. The size comes from the looked-up geometry in pixels, not from the event's
      // data.
      scale_check();
      out.push_back(Translated{id, Resized{g->pixel_width, g->pixel_height}});
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: scale_check(); break;
    case SDL_WINDOWEVENT_MOVED: out.push_back(Translated{id, Moved{e.data1, e.data2}}); break;
    case SDL_WINDOWEVENT_ENTER: out.push_back(Translated{id, PointerEntered{}}); break;
    case SDL_WINDOWEVENT_LEAVE: out.push_back(Translated{id, PointerLeft{}}); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back(Translated{id, Focused{true}}); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: out.push_back(Translated{id, Focused{false}}); break;
    case SDL_WINDOWEVENT_CLOSE: out.push_back(Translated{id, CloseRequested{}}); break;
    default: break;
  }
}

// Updates the tracked fingers, closes a gesture that has lost its fingers, then reports the touch
// in pixels: e.x = 0.25 in a window 1600 pixels wide gives 400. When a lifted finger ends a
// gesture, the gesture's end therefore precedes that finger's own Ended.
void SdlTranslator::finger(const SDL_TouchFingerEvent& e, std::vector<Output>& out) {
  if (e.touchId == SDL_MOUSE_TOUCHID) return;  // made up from the mouse
  auto g = lookup_(e.windowID);
  if (!g) return;
  const WindowId id = id_of(e.windowID);
  TouchPhase phase = TouchPhase::Moved;
  if (e.type == SDL_FINGERDOWN) {
    phase = TouchPhase::Started;
    fingers_[e.fingerId] = Finger{e.x, e.y};
    // The window touched last receives the gesture outputs.
    gesture_window_ = e.windowID;
  } else if (e.type == SDL_FINGERMOTION) {
    fingers_[e.fingerId] = Finger{e.x, e.y};
  } else {
    phase = TouchPhase::Ended;
    fingers_.erase(e.fingerId);
    // A gesture needs two fingers. Lifting one of three leaves it running; lifting the next ends
    // it. The flag is cleared even if the window has gone, so the next gesture begins with Started
    // again.
    if (gesture_active_ && fingers_.size() < 2) {
      gesture_active_ = false;
      const WindowId gid = id_of(gesture_window_);
      if (lookup_(gesture_window_)) {
        out.push_back(Translated{gid, PinchGesture{GesturePhase::Ended, 0.0}});
        out.push_back(Translated{gid, RotationGesture{GesturePhase::Ended, 0.0f}});
      }
    }
  }
  // SDL's finger positions are fractions of the window.
  out.push_back(Translated{
      id, Touch{phase, finger_id(e.fingerId), e.x * g->pixel_width, e.y * g->pixel_height}});
}

// SDL's multi-finger event names no window, so the one remembered by finger() is used.
void SdlTranslator::gesture(const SDL_MultiGestureEvent& e, std::vector<Output>& out) {
  if (e.touchId == SDL_MOUSE_TOUCHID || !lookup_(gesture_window_)) return;
  const WindowId id = id_of(gesture_window_);
  // Started goes out once per gesture, with zero change, and the Moved pair below follows in the
  // same call.
  if (!gesture_active_) {
    gesture_active_ = true;
    out.push_back(Translated{id, PinchGesture{GesturePhase::Started, 0.0}});
    out.push_back(Translated{id, RotationGesture{GesturePhase::Started, 0.0f}});
  }
  // SDL reports the change of the fingers' mean distance from their centre;
  // the shell reports the relative change, so it needs the spread before it.
  double spread = 0;
  // Spread is the fingers' mean distance from their centre, in window fractions. Fingers at x =
  // 0.3 and 0.7 on one height have their centre at 0.5 and a spread of 0.2. With no fingers
  // tracked it stays 0, which avoids dividing by zero.
  if (!fingers_.empty()) {
    double cx = 0;
    double cy = 0;
    for (const auto& [fid, f] : fingers_) {
      cx += f.x;
      cy += f.y;
    }
    const auto n = static_cast<double>(fingers_.size());
    cx /= n;
    cy /= n;
    for (const auto& [fid, f] : fingers_) spread += std::hypot(f.x - cx, f.y - cy);
    spread /= n;
  }
  // The stored positions already include the movement, so taking dDist off gives the earlier
  // spread. A spread of 0.2 with dDist 0.04 was 0.16 before, so delta is 0.25. A tiny or negative
  // earlier spread yields 0 instead of a huge or reversed change.
  const double before = spread - e.dDist;
  const double delta = before > 1e-6 ? e.dDist / before : 0.0;
  out.push_back(Translated{id, PinchGesture{GesturePhase::Moved, delta}});
  // SDL's angle is in radians and the shell's in degrees: 0.1 becomes about 5.73.
  out.push_back(
      Translated{id, RotationGesture{GesturePhase::Moved,
                                     static_cast<float>(e.dTheta * 180.0 / std::numbers::pi)}});
}

}  // namespace shell::sdl
