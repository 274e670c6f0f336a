#include "shell/sdl_shell.hpp"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>

#include "base/env.hpp"
#include "sdl_keymap.hpp"
#include "sdl_native.hpp"
#include "sdl_translate.hpp"

namespace shell {
namespace {

// Wake-ups travel as one registered SDL event type; SDL_PushEvent may be
// called from any thread and rouses SDL's blocking wait.
class SdlWaker final : public Waker {
 public:
  explicit SdlWaker(Uint32 type) : type_(type) {}

 protected:
  void signal() override {
    SDL_Event e{};
    e.type = type_;
    SDL_PushEvent(&e);
  }

 private:
  Uint32 type_;
};

struct WindowRecord {
  SDL_Window* window = nullptr;
  CursorShape cursor = CursorShape::Default;
};

class SdlShell final : public Shell {
 public:
  SdlShell(std::shared_ptr<Waker> waker, SDL_Window* wake_window)
      : Shell(std::move(waker)),
        wake_window_(wake_window),
        translator_([this](std::uint32_t id) { return geometry(id); }) {}

  ~SdlShell() override {
    // Senders must be unable to reach SDL before it goes.
    waker()->disable();
    for (auto& [id, rec] : windows_) SDL_DestroyWindow(rec.window);
    windows_.clear();
    for (auto& [kind, cursor] : cursors_) SDL_FreeCursor(cursor);
    SDL_DestroyWindow(wake_window_);
    SDL_Quit();
  }

  Instant now() const override { return Clock::now(); }

  bool is_open(WindowId id) const override { return find(id) != nullptr; }

  void show_window(WindowId id) override {
    if (auto* rec = find(id)) SDL_ShowWindow(rec->window);
  }

  PhysicalSize inner_size(WindowId id) const override {
    const auto* rec = find(id);
    if (rec == nullptr) return {};
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(rec->window, &w, &h);
    return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  }

  ScreenPosition inner_position(WindowId id) const override {
    const auto* rec = find(id);
    if (rec == nullptr) return {};
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(rec->window, &x, &y);
    return {x, y};
  }

  double scale_factor(WindowId id) const override {
    const auto g = geometry(static_cast<std::uint32_t>(id.value));
    if (!g || g->logical_width == 0) return 1.0;
    return static_cast<double>(g->pixel_width) / g->logical_width;
  }

  void set_cursor(WindowId id, CursorShape shape) override {
    auto* rec = find(id);
    if (rec == nullptr) return;
    rec->cursor = shape;
    // SDL's cursor belongs to the whole process; it is the window's only
    // while the pointer is over it, and set again each time it enters.
    if (SDL_GetMouseFocus() == rec->window) apply_cursor(shape);
  }

  void set_title(WindowId id, std::string_view title) override {
    if (auto* rec = find(id)) {
      const std::string t(title);
      SDL_SetWindowTitle(rec->window, t.c_str());
      sdl::set_legacy_title(rec->window, t.c_str());
    }
  }

  void set_minimized(WindowId id, bool minimized) override {
    auto* rec = find(id);
    if (rec == nullptr) return;
    if (minimized) {
      SDL_MinimizeWindow(rec->window);
    } else {
      SDL_RestoreWindow(rec->window);
    }
  }

  void set_fullscreen(WindowId id, bool fullscreen) override {
    if (auto* rec = find(id)) {
      SDL_SetWindowFullscreen(rec->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
  }

  void focus_window(WindowId id) override {
    auto* rec = find(id);
    if (rec == nullptr) return;
    SDL_RaiseWindow(rec->window);
    if ((SDL_GetWindowFlags(rec->window) & SDL_WINDOW_SHOWN) != 0) {
      SDL_SetWindowInputFocus(rec->window);
    }
  }

  base::Result<RawHandles, ShellError> raw_handles(WindowId id) const override {
    const auto* rec = find(id);
    if (rec == nullptr) return base::Err{ShellError{ShellErrc::NoSuchWindow, {}}};
    return sdl::native_handles(rec->window);
  }

  base::Result<void, ShellError> set_clipboard_text(std::string_view text) override {
    if (SDL_SetClipboardText(std::string(text).c_str()) != 0) {
      return base::Err{ShellError{ShellErrc::Clipboard, SDL_GetError()}};
    }
    return {};
  }

 protected:
  base::Result<WaitOutcome, ShellError> wait_for_items(const ControlFlow& flow, bool immediate,
                                                       std::vector<Item>& out) override {
    const std::optional<std::int32_t> sleep = immediate ? 0 : sleep_ms(flow, now());
    SDL_Event first;
    int got = 0;
    if (!sleep) {
      got = SDL_WaitEvent(&first);
      // An unbounded wait returns only with an event; without one SDL failed.
      if (got == 0) return base::Err{ShellError{ShellErrc::LoopFailed, SDL_GetError()}};
    } else if (*sleep == 0) {
      got = SDL_PollEvent(&first);
    } else {
      got = SDL_WaitEventTimeout(&first, *sleep);
    }
    events_.clear();
    if (got == 1) {
      events_.push_back(first);
      // Take what is queued now and no more, so a stream of pointer motion
      // cannot hold a pass open.
      SDL_PumpEvents();
      SDL_Event chunk[64];
      int n = 0;
      while ((n = SDL_PeepEvents(chunk, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
        events_.insert(events_.end(), chunk, chunk + n);
        if (n < 64) break;
      }
    }
    translated_.clear();
    translator_.translate(events_, translated_);
    for (SDL_Event& e : events_) {
      if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
    }
    for (sdl::Output& o : translated_) {
      if (auto* t = std::get_if<sdl::Translated>(&o)) {
        if (std::holds_alternative<PointerEntered>(t->event)) {
          if (const auto* rec = find(t->window)) apply_cursor(rec->cursor);
        }
        out.push_back(WindowItem{t->window, std::move(t->event)});
      } else if (auto* x = std::get_if<sdl::Expose>(&o)) {
        out.push_back(ExposeItem{x->window});
      } else if (std::holds_alternative<sdl::Suspend>(o)) {
        out.push_back(SuspendItem{});
      } else {
        out.push_back(ResumeItem{});
      }
    }
    return WaitOutcome::Items;
  }

  base::Result<WindowId, ShellError> open_window(const WindowAttributes& a) override {
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= a.resizable ? SDL_WINDOW_RESIZABLE : 0;
    flags |= a.decorated ? 0 : SDL_WINDOW_BORDERLESS;
    flags |= a.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    // Within what any window system accepts, and never zero.
    auto side = [](std::uint32_t v) {
      return static_cast<int>(std::clamp<std::uint32_t>(v, 1, 16384));
    };
    SDL_Window* w = SDL_CreateWindow(a.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                     SDL_WINDOWPOS_UNDEFINED, side(a.width), side(a.height), flags);
    if (w == nullptr) return base::Err{ShellError{ShellErrc::CreateWindow, SDL_GetError()}};
    sdl::set_legacy_title(w, a.title.c_str());
    const WindowId id{SDL_GetWindowID(w)};
    windows_[id.value] = WindowRecord{w, CursorShape::Default};
    return id;
  }

  void destroy_window(WindowId id) override {
    auto it = windows_.find(id.value);
    if (it == windows_.end()) return;
    SDL_DestroyWindow(it->second.window);
    translator_.forget(static_cast<std::uint32_t>(id.value));
    windows_.erase(it);
  }

 private:
  WindowRecord* find(WindowId id) {
    auto it = windows_.find(id.value);
    return it == windows_.end() ? nullptr : &it->second;
  }
  const WindowRecord* find(WindowId id) const {
    auto it = windows_.find(id.value);
    return it == windows_.end() ? nullptr : &it->second;
  }

  std::optional<sdl::WindowGeometry> geometry(std::uint32_t sdl_id) const {
    const auto* rec = find(WindowId{sdl_id});
    if (rec == nullptr) return std::nullopt;
    int lw = 0;
    int lh = 0;
    int pw = 0;
    int ph = 0;
    SDL_GetWindowSize(rec->window, &lw, &lh);
    SDL_GetWindowSizeInPixels(rec->window, &pw, &ph);
    return sdl::WindowGeometry{static_cast<std::uint32_t>(lw), static_cast<std::uint32_t>(lh),
                               static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph)};
  }

  void apply_cursor(CursorShape shape) {
    const SDL_SystemCursor kind = sdl::system_cursor(shape);
    auto it = cursors_.find(kind);
    if (it == cursors_.end()) {
      SDL_Cursor* c = SDL_CreateSystemCursor(kind);
      if (c == nullptr) return;
      it = cursors_.emplace(kind, c).first;
    }
    SDL_SetCursor(it->second);
  }

  SDL_Window* wake_window_;
  std::map<std::uint64_t, WindowRecord> windows_;
  std::map<SDL_SystemCursor, SDL_Cursor*> cursors_;
  sdl::SdlTranslator translator_;
  std::vector<SDL_Event> events_;
  std::vector<sdl::Output> translated_;
};

// What set_display_lost set, for the next shell made.
std::atomic<DisplayLost> g_display_lost{nullptr};

}  // namespace

void set_display_lost(DisplayLost fin) { g_display_lost.store(fin); }

base::Result<std::shared_ptr<Shell>, ShellError> create_sdl_shell() {
  if (gettid() != getpid()) return base::Err{ShellError{ShellErrc::NotMainThread, {}}};
  static std::atomic<bool> created{false};
  if (created.exchange(true)) return base::Err{ShellError{ShellErrc::LoopExists, {}}};

  // Ctrl+C and SIGTERM end the program as they end any other; the loop
  // never sees an SDL quit event it would have to interpret.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // An ordinary desktop program: the screensaver and the compositor stay on.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The click that focuses a window still counts as a click.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // The mouse never makes up touches; touches are turned into pointer input
  // by the runtime, so SDL's own mouse copies of them are dropped.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");

  // Only a real window system: SDL would otherwise fall back to its
  // offscreen driver and "open" invisible windows where no display exists.
  // Each is tried only where its variable says it runs (a Wayland client
  // probed without one complains on standard error). SDL_VIDEODRIVER in
  // the environment still overrides this.
  std::string drivers;
  if (base::env_raw("DISPLAY")) drivers = "x11";
  if (base::env_raw("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.empty() ? "x11" : drivers.c_str());

  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    return base::Err{ShellError{ShellErrc::VideoInit, SDL_GetError()}};
  }
  const Uint32 wake_type = SDL_RegisterEvents(1);
  // SDL sleeps in the window system only while some window exists (it polls
  // every millisecond otherwise), and its wake-up is a message to a window:
  // the loop keeps one hidden window of its own for both.
  // A tooltip-type window is override-redirect on X11: no window manager
  // takes it for a top-level window of the program (nor offers to close it).
  // Without the class, process and protocols SDL gives every window, no
  // tool that looks for the program's windows finds it either.
  SDL_Window* wake_window =
      SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_TOOLTIP | SDL_WINDOW_SKIP_TASKBAR);
  if (wake_type == static_cast<Uint32>(-1) || wake_window == nullptr) {
    std::string why = SDL_GetError();
    if (wake_window != nullptr) SDL_DestroyWindow(wake_window);
    SDL_Quit();
    return base::Err{ShellError{ShellErrc::VideoInit, why}};
  }
  sdl::drop_program_properties(wake_window);
  sdl::watch_display(g_display_lost.load());
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_StartTextInput();
  return std::shared_ptr<Shell>(
      std::make_shared<SdlShell>(std::make_shared<SdlWaker>(wake_type), wake_window));
}

}  // namespace shell
