/*
 * Wraps an SDL window so that surface creation can read its X11 or Wayland handles and its size in
 * pixels, and destroys it at the end if told it owns it.
 */
#include "gpu/sdl_window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace gpu {

namespace {

class SdlWindow final : public NativeWindow {
 public:
  SdlWindow(SDL_Window* w, bool owned) : window_(w), owned_(owned) {}
  ~SdlWindow() override {
    if (owned_ && window_) SDL_DestroyWindow(window_);
  }
  SurfaceTarget surface_target() const override {
    SDL_SysWMinfo info;
    // SDL wants the caller's version filled in before the query; it refuses one it can't match.
    SDL_VERSION(&info.version);
    if (window_ && SDL_GetWindowWMInfo(window_, &info)) {
#if defined(SDL_VIDEO_DRIVER_X11)
      if (info.subsystem == SDL_SYSWM_X11) return XlibHandles{info.info.x11.display, info.info.x11.window};
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
      if (info.subsystem == SDL_SYSWM_WAYLAND) return WaylandHandles{info.info.wl.display, info.info.wl.surface};
#endif
    }
    // Empty handles stand for a failed query or another window system.
    return XlibHandles{};
  }
  Extent client_size() const override {
    int w = 0, h = 0;
    if (window_) SDL_GetWindowSizeInPixels(window_, &w, &h);
    // Negative sizes become 0 instead of wrapping to huge unsigned values.
    return {static_cast<uint32_t>(w < 0 ? 0 : w), static_cast<uint32_t>(h < 0 ? 0 : h)};
  }

 private:
  SDL_Window* window_;
  bool owned_;
};

}  // namespace

std::shared_ptr<NativeWindow> sdl_window(SDL_Window* window, bool owned) {
  return std::make_shared<SdlWindow>(window, owned);
}

}  // namespace gpu
