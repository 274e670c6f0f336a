#pragma once
// Where the runtime would call parts built after it; each of them is in
// place now, so no seam is left.

#include <cstdint>

#include "sorvane_ui/user_event.hpp"

namespace sorvane_ui::eventloop::seams {

}  // namespace sorvane_ui::eventloop::seams
