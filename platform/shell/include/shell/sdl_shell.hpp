#pragma once
// The desktop shell, on SDL2. Only SDL's video subsystem is started: with the
// joystick or sensor subsystems up, SDL turns every timed wait into a 1 ms
// polling loop, and an idle window would wake a thousand times a second.

#include <memory>

#include "base/result.hpp"
#include "shell/error.hpp"
#include "shell/shell.hpp"

namespace shell {

// On the process's main thread, once per process: a second call fails with
// LoopExists, as does a call after a failed one. VideoInit when no display
// can be reached.
base::Result<std::shared_ptr<Shell>, ShellError> create_sdl_shell();

}  // namespace shell
