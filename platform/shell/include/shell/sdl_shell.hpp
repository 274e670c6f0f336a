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

// What ends the process when its connection to the display breaks (the
// window system's fatal I/O error): it gets the error and must not return,
// since the window library exits with status 1 once its handler does.
// Without it, the library's own message and exit stand. Set before
// create_sdl_shell, which hands it to the window library on X11.
using DisplayLost = void (*)(const ShellError&);
void set_display_lost(DisplayLost fin);

}  // namespace shell
