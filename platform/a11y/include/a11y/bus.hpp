#pragma once
// The session bus as the process finds it at start. Libraries below the
// program (the window system's, D-Bus itself) use the session bus on their
// own: with no address in the environment libdbus starts a bus of its own
// (autolaunch) that outlives the program, and a bus that never answers
// holds each of their calls for D-Bus's 25-second default. Run once at
// start, before any thread and before those libraries, this decides
// whether the session bus may be used and, when not, points the
// environment at an address that fails at once.

#include <chrono>
#include <cstdint>

namespace a11y {

enum class SessionBus : std::uint8_t {
  Usable,  // the bus in the environment answered in time
  Absent,  // no address (nothing is started in its place)
  Silent,  // it did not answer in time, or could not be reached
};

// The address put in DBUS_SESSION_BUS_ADDRESS when the bus is not used.
inline constexpr const char* kDisabledBusAddress = "disabled:";

SessionBus prepare_session_bus(std::chrono::milliseconds within);

}  // namespace a11y
