#pragma once
// Invariant violations inside the compositor end the program with a message
// naming the invariant: they are faults of the code, never of the input.

#include <string_view>

namespace sorvane_compositor {

[[noreturn]] void invariant_violation(std::string_view what);

}  // namespace sorvane_compositor
