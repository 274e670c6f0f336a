#include "window_fixture.hpp"

#include <SDL_syswm.h>

// X11's macros (None, Always, Bool, Cursor) clash with the toolkit's names:
// the X library is seen here only.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bench {

void put_image_frames(benchmark::State& state) {
  const auto w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  SDL_Window* sdl = nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 ||
      !(sdl = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_SHOWN)) || !SDL_GetWindowWMInfo(sdl, &info) ||
      info.subsystem != SDL_SYSWM_X11) {
    if (sdl) SDL_DestroyWindow(sdl);
    state.SkipWithError("no X display");
    return;
  }
  for (int i = 0; i < 10; ++i) SDL_PumpEvents(), SDL_Delay(5);
  Display* dpy = info.info.x11.display;
  const ::Window win = info.info.x11.window;
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, win, &attrs);
  std::vector<char> pixels(std::size_t(w) * std::size_t(h) * 4, 0x40);
  XImage* image = XCreateImage(dpy, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap, 0, pixels.data(),
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, w * 4);
  GC gc = XCreateGC(dpy, win, 0, nullptr);
  for (auto _ : state) {
    pixels[0]++;
    XPutImage(dpy, win, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(dpy, 0);
  }
  XFreeGC(dpy, gc);
  image->data = nullptr;  // the vector owns the pixels
  XDestroyImage(image);
  SDL_DestroyWindow(sdl);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace bench
