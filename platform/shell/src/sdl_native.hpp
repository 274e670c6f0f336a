#pragma once
// A window's native handles, read through SDL's window-manager info. Apart
// from the rest of the SDL shell because SDL_syswm.h pulls in X11's macros.

#include <SDL.h>

#include "base/result.hpp"
#include "shell/error.hpp"
#include "shell/raw_handles.hpp"

namespace shell::sdl {

base::Result<RawHandles, ShellError> native_handles(SDL_Window* window);

// Sets the window's legacy title (WM_NAME) from the UTF-8 title: as
// Latin-1 text when every character has a Latin-1 form, as compound text
// otherwise, so that readers of WM_NAME see the title SDL set in
// _NET_WM_NAME. (SDL writes the UTF-8 bytes into WM_NAME labelled as
// Latin-1.) Nothing on other window systems.
void set_legacy_title(SDL_Window* window, const char* title);

// Takes from the window what makes a window manager or a tool take it for
// one of the program's windows: its class (WM_CLASS), its process
// (_NET_WM_PID) and the protocols it answers (WM_PROTOCOLS). Nothing on
// other window systems.
void drop_program_properties(SDL_Window* window);

// From now on a broken connection to the X display calls `fin` with a
// LoopFailed error naming the display (and, were it to return, the handler
// that stood before). Nothing on other window systems.
void watch_display(void (*fin)(const ShellError&));

}  // namespace shell::sdl
