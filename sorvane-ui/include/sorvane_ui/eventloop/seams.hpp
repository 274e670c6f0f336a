#pragma once
// Where the runtime calls the input handling and secondary windows. Each
// does nothing yet; the parts that fill them replace these bodies and keep
// the names.

#include <cstdint>

#include "sorvane_ui/user_event.hpp"

namespace sorvane_ui::eventloop::seams {

// Wheel input held back while no frame was retained.
template <class State, class H>
void process_wheel(State&, H&, float, float) {}
// Pointer, touch and the window events the keyboard handling does not take.
template <class State>
void input_window_event(State&, const shell::WindowEvent&) {}

// Timers of about-to-wait. The key-repeat step returns whether it wants one
// more pass at once. Each clears what it fired, so a passed deadline never
// keeps the loop awake.
template <class State, class R>
bool paso_repeticion(State& s, R&) {
  s.repeat_deadline.reset();
  return false;
}
template <class State, class R>
void disparar_long_press(State& s, R&) {
  s.gesture.reset();
}
template <class State, class R>
void entregar_click_pendiente(State& s, R&) {
  s.pending_click_deadline.reset();
}

}  // namespace sorvane_ui::eventloop::seams
