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

}  // namespace sorvane_ui::eventloop::seams
