#pragma once
// A window's native handles, read through SDL's window-manager info. Apart
// from the rest of the SDL shell because SDL_syswm.h pulls in X11's macros.

#include <SDL.h>

#include "base/result.hpp"
#include "shell/error.hpp"
#include "shell/raw_handles.hpp"

namespace shell::sdl {

base::Result<RawHandles, ShellError> native_handles(SDL_Window* window);

}  // namespace shell::sdl
