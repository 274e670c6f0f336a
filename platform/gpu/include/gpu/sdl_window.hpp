#pragma once
// An SDL2 window as a NativeWindow: its X11 or Wayland handles, taken from
// SDL's window-manager information, so the window needs no Vulkan flag.

#include <memory>

#include "gpu/window.hpp"

struct SDL_Window;

namespace gpu {

// The caller keeps the SDL window alive for as long as the result is used;
// `owned` hands it over (SDL_DestroyWindow when the last handle goes).
std::shared_ptr<NativeWindow> sdl_window(SDL_Window* window, bool owned = false);

}  // namespace gpu
