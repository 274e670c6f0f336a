/*
 * Reaches below SDL to the native window system for handles, legacy X11 properties and the loss of
 * the display connection. The window functions first ask SDL for its window-manager info and act
 * on the subsystem it reports. Only watch_display keeps state: two atomics that the Xlib error
 * handler reads when the connection breaks.
 */
#include "sdl_native.hpp"

#include <SDL_syswm.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace shell::sdl {

base::Result<RawHandles, ShellError> native_handles(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks this version against its own layout of the struct, so it must be filled in before
  // the query.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
    return base::Err{ShellError{ShellErrc::NativeHandle, SDL_GetError()}};
  }
  switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWM_X11:
      // X11 identifies a window by number, so the surface pointer stays null.
      return RawHandles{RawHandles::System::X11, info.info.x11.display,
                        static_cast<std::uint64_t>(info.info.x11.window), nullptr};
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    case SDL_SYSWM_WAYLAND:
      // Wayland has a surface pointer and no window number, hence the 0.
      return RawHandles{RawHandles::System::Wayland, info.info.wl.display, 0, info.info.wl.surface};
#endif
    default: return base::Err{ShellError{ShellErrc::NativeHandle, "unsupported window system"}};
  }
}

void set_legacy_title(SDL_Window* window, const char* title) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  char* list[] = {const_cast<char*>(title)};
  XTextProperty prop{};
  if (Xutf8TextListToTextProperty(info.info.x11.display, list, 1, XStdICCTextStyle, &prop) != Success) return;
  XSetWMName(info.info.x11.display, info.info.x11.window, &prop);
  // Xlib allocated the converted text, so it must be released with XFree.
  XFree(prop.value);
  XFlush(info.info.x11.display);
#else
  (void)window;
  (void)title;
#endif
}

void drop_program_properties(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* d = info.info.x11.display;
  for (const char* name : {"WM_CLASS", "_NET_WM_PID", "WM_PROTOCOLS"}) {
    // With False the atom is created if it doesn't exist yet; deleting a property the window lacks
    // changes nothing.
    XDeleteProperty(d, info.info.x11.window, XInternAtom(d, name, False));
  }
  // Xlib buffers requests, so the flush sends the deletions now.
  XFlush(d);
#else
  (void)window;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

std::atomic<void (*)(const ShellError&)> g_display_lost{nullptr};
// The handler that display_lost replaced, null until watch_display stores one.
std::atomic<XIOErrorHandler> g_before{nullptr};

int display_lost(Display* d) {
  std::string why = "the connection to the display";
  if (d != nullptr && DisplayString(d) != nullptr) {
    why += " ";
    why += DisplayString(d);
  }
  why += " was lost";
  // The callback runs before the earlier handler, which may end the process, as Xlib's default one
  // does.
  if (const auto fin = g_display_lost.load()) fin(ShellError{ShellErrc::LoopFailed, why});
  if (const XIOErrorHandler before = g_before.load()) return before(d);
  return 0;
}

}  // namespace
#endif

void watch_display(void (*fin)(const ShellError&)) {
#if defined(SDL_VIDEO_DRIVER_X11)
  // SDL gives no driver name before video starts; that counts as not being X11.
  if (fin == nullptr || std::string_view(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "") != "x11")
    return;
  // Stored before the handler is installed, so display_lost finds the callback from its first
  // call.
  g_display_lost.store(fin);
  const XIOErrorHandler before = XSetIOErrorHandler(display_lost);
  // On a second call Xlib returns display_lost itself; storing that would make the handler call
  // itself without end.
  if (before != display_lost) g_before.store(before);
#else
  (void)fin;
#endif
}

}  // namespace shell::sdl
