#pragma once
// Why the adapter was refused or its bridge went off.

#include <cstdint>
#include <string_view>

namespace a11y {

enum class Error : std::uint8_t {
  WindowVisible,       // the adapter must be attached before the window shows
  NoBus,               // neither an accessibility bus nor a session bus
  BusUnreachable,      // the bus address did not answer
  RegistrationFailed,  // the registry refused or did not answer the embedding
  Disconnected,        // the accessibility bus went away
};

std::string_view message(Error e);

}  // namespace a11y
