// wm-close: asks a top-level X window to close, the way a window manager
// does (a WM_DELETE_WINDOW client message). Xvfb has no window manager, so
// the window tests use this to send the close request themselves.
//
//   wm-close WINDOW_ID        (decimal or 0x hex, as xdotool prints it)

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wm-close WINDOW_ID\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "wm-close: not a window id: %s\n", argv[1]);
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "wm-close: cannot open the display\n");
    return 1;
  }
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(id);
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(dpy, static_cast<Window>(id), False, NoEventMask, &ev);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return sent != 0 ? 0 : 1;
}
