#include "sdl_native.hpp"

#include <SDL_syswm.h>

#include <cstdint>

namespace shell::sdl {

base::Result<RawHandles, ShellError> native_handles(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
    return base::Err{ShellError{ShellErrc::NativeHandle, SDL_GetError()}};
  }
  switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWM_X11:
      return RawHandles{RawHandles::System::X11, info.info.x11.display,
                        static_cast<std::uint64_t>(info.info.x11.window), nullptr};
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    case SDL_SYSWM_WAYLAND:
      return RawHandles{RawHandles::System::Wayland, info.info.wl.display, 0, info.info.wl.surface};
#endif
    default: return base::Err{ShellError{ShellErrc::NativeHandle, "unsupported window system"}};
  }
}

}  // namespace shell::sdl
