/*
 * Measures how long the X server takes to receive a frame of pixels. `put_image_frames` opens an
 * SDL window, borrows its X display and window handles, and hands them to an `Imagen`, which holds
 * the pixels and sends them by socket or shared segment. After untimed warm-up puts, each
 * iteration times one put with its round trip. The image must go before the window and display do,
 * so it lives in an inner scope.
 */
#include "window_fixture.hpp"

#include <SDL_syswm.h>

#include <algorithm>

// X11's macros (None, Always, Bool, Cursor) clash with the toolkit's names:
// the X library is seen here only.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace bench {

namespace {

// The image a put sends, its pixels in a vector or in a shared segment.
class Imagen {
 public:
  // Failure does not throw: it leaves `image_` null, which `ok()` reports.
  Imagen(Display* dpy, const XWindowAttributes& attrs, int w, int h, bool shm) : dpy_(dpy) {
    if (!shm) {
      pixels_.assign(std::size_t(w) * std::size_t(h) * 4, 0x40);
      image_ = XCreateImage(dpy, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap, 0, pixels_.data(),
                            static_cast<unsigned>(w), static_cast<unsigned>(h), 32, w * 4);
      return;
    }
    if (!XShmQueryExtension(dpy)) return;
    // Only the header is made here. X chooses the row length, so the segment is sized from
    // `bytes_per_line` afterwards, not from w * 4.
    image_ = XShmCreateImage(dpy, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap, nullptr, &segment_,
                             static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!image_) return;
    // Owner-only: the segment is for this process and the server.
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                            IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
      drop();
      return;
    }
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    // Marked for removal now: it goes with the last detach, even on a crash.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    // `shmat` reports failure as -1, not null; the address is cleared so that `drop` does not try
    // to detach it.
    if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
      segment_.shmaddr = nullptr;
      drop();
      return;
    }
    segment_.readOnly = True;
    // The server attaches by id after the removal mark, which Linux allows while this process is
    // still attached.
    if (!XShmAttach(dpy, &segment_)) {
      drop();
      return;
    }
    XSync(dpy, False);
    attached_ = true;
    std::fill_n(image_->data, static_cast<std::size_t>(image_->bytes_per_line) * image_->height, char{0x40});
  }
  ~Imagen() { drop(); }
  Imagen(const Imagen&) = delete;
  Imagen& operator=(const Imagen&) = delete;

  bool ok() const { return image_ != nullptr; }
  // Needs `ok()`, and a size no larger than the image. Changing one byte makes each frame differ
  // from the last, and the closing `XSync` waits until the server has handled the put.
  void put(::Window win, GC gc, unsigned w, unsigned h) {
    image_->data[0]++;
    if (attached_) XShmPutImage(dpy_, win, gc, image_, 0, 0, 0, 0, w, h, False);
    else XPutImage(dpy_, win, gc, image_, 0, 0, 0, 0, w, h);
    XSync(dpy_, 0);
  }

 private:
  // The server lets go first, then this process unmaps, then the header is freed. Every step
  // resets its field, so the destructor may run this again after a failed constructor did.
  void drop() {
    if (attached_) XShmDetach(dpy_, &segment_), XSync(dpy_, False);
    attached_ = false;
    if (segment_.shmaddr) shmdt(segment_.shmaddr);
    segment_.shmaddr = nullptr;
    if (image_) {
      image_->data = nullptr;  // the vector or the segment owns the pixels
      XDestroyImage(image_);
    }
    image_ = nullptr;
  }

  Display* dpy_;
  std::vector<char> pixels_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
};

}  // namespace

void put_image_frames(benchmark::State& state, bool shm) {
  const auto w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  SDL_Window* sdl = nullptr;
  SDL_SysWMinfo info;
  // `SDL_GetWindowWMInfo` reads this version to know the struct's layout, so it is filled in
  // first.
  SDL_VERSION(&info.version);
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 ||
      !(sdl = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_SHOWN)) || !SDL_GetWindowWMInfo(sdl, &info) ||
      info.subsystem != SDL_SYSWM_X11) {
    if (sdl) SDL_DestroyWindow(sdl);
    state.SkipWithError("no X display");
    return;
  }
  // About 50 ms of event handling, to let the window get mapped.
  for (int i = 0; i < 10; ++i) SDL_PumpEvents(), SDL_Delay(5);
  Display* dpy = info.info.x11.display;
  const ::Window win = info.info.x11.window;
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, win, &attrs);
  {
    Imagen image(dpy, attrs, w, h, shm);
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    if (!image.ok()) {
      state.SkipWithError("no shared-memory image");
    } else {
      const auto uw = static_cast<unsigned>(w), uh = static_cast<unsigned>(h);
      for (int i = 0; i < kWarmUpFrames; ++i) image.put(win, gc, uw, uh);
      std::vector<Clock::duration> puts;
      for (auto _ : state) {
        const auto t0 = Clock::now();
        image.put(win, gc, uw, uh);
        puts.push_back(Clock::now() - t0);
      }
      // The median keeps a few slow puts from moving `put_ms`, while `fps` is a rate over the
      // whole run.
      state.counters["put_ms"] = median_ms(puts);
      state.counters["fps"] =
          benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    XFreeGC(dpy, gc);
  }
  SDL_DestroyWindow(sdl);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace bench
