#pragma once
// Start-up work that needs no window, begun on another thread before the
// window system is up, so that it runs while the window and the GPU stack
// are brought up instead of after them.

#include "sorvane_text/typesetter.hpp"

namespace sorvane_ui::eventloop::adelanto {

// Starts building the text service (the system fonts found, the built-in
// fonts registered); a second call does nothing.
void empezar_tipografia();

// The text service begun ahead, to its first taker (waiting for it if it is
// still being built); a new one to every other.
sorvane_text::Typesetter tipografia();

}  // namespace sorvane_ui::eventloop::adelanto
