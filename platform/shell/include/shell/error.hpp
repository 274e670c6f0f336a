#pragma once
// ShellError: why the window shell could not do what was asked. The display
// texts are fixed in one table (error.cpp); the detail carries the window
// system's own words where it gave any.

#include <cstdint>
#include <string>

namespace shell {

enum class ShellErrc : std::uint8_t {
  VideoInit,      // the window system could not be reached
  NotMainThread,  // an event loop belongs to the process's main thread
  LoopExists,     // one event loop per process, and it runs once
  CreateWindow,
  NoSuchWindow,
  NativeHandle,
  Clipboard,
  LoopFailed,
};

struct ShellError {
  ShellErrc code;
  std::string detail;  // may be empty

  bool operator==(const ShellError&) const = default;
};

// "<fixed text>" or "<fixed text>: <detail>".
std::string to_string(const ShellError& e);

}  // namespace shell
