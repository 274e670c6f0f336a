/*
 * Prints the message to stderr and aborts the process, so a call does not return.
 */
#include "sorvane_compositor/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace sorvane_compositor {

void invariant_violation(std::string_view what) {
  // The precision bounds the read, as a string_view need not end in a null character.
  std::fprintf(stderr, "sorvane-compositor: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace sorvane_compositor
