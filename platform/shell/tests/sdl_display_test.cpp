// The SDL shell on a real X server: a window created hidden, shown at the
// requested size, a close request and keys from outside, the clipboard read
// back by another X client, and an idle loop that does not wake.
//
// One test, because the window system allows one event loop per process.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "shell/channel.hpp"
#include "shell/sdl_shell.hpp"

// Last: X11's macros (None, CursorShape, ...) collide with names above.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

using namespace std::chrono_literals;
using shell::ControlFlow;
using shell::Shell;
using shell::WindowEvent;
using shell::WindowId;

enum class Cmd { SetClipboard, MarkIdle, EndIdle, EndWindowless };

constexpr const char* kCopied = "copiado ✓ «ormel»";

bool wait_for(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string run_command(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// How often the calling thread went to sleep and was woken: SDL's polling
// fallback sleeps 1 ms at a time inside one wait, which no pass count shows.
long voluntary_switches() {
  FILE* f = std::fopen("/proc/thread-self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long n = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) break;
  }
  std::fclose(f);
  return n;
}

int map_state(Display* dpy, unsigned long xid, int* w = nullptr, int* h = nullptr) {
  XWindowAttributes a{};
  if (XGetWindowAttributes(dpy, xid, &a) == 0) return -1;
  if (w != nullptr) *w = a.width;
  if (h != nullptr) *h = a.height;
  return a.map_state;
}

// The program's other windows: every top-level window made by the same
// X client as `xid` (the client part of a window id is what the server's
// resource mask leaves out), with the properties of `names` each carries.
struct OtherWindow {
  unsigned long id = 0;
  bool override_redirect = false;
  int map_state = -1;
  std::vector<std::string> properties;
};
std::vector<std::string> properties_of(Display* dpy, unsigned long w, const std::vector<std::string>& names);
std::vector<OtherWindow> other_windows_of_client(Display* dpy, unsigned long xid,
                                                 const std::vector<std::string>& names) {
  std::uint32_t mask = 0;
  if (xcb_connection_t* c = xcb_connect(nullptr, nullptr); c != nullptr) {
    if (xcb_connection_has_error(c) == 0) mask = xcb_get_setup(c)->resource_id_mask;
    xcb_disconnect(c);
  }
  std::vector<OtherWindow> out;
  if (mask == 0) return out;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n) == 0) return out;
  for (unsigned int i = 0; i < n; ++i) {
    const unsigned long w = children[i];
    if (w == xid || (w & ~static_cast<unsigned long>(mask)) != (xid & ~static_cast<unsigned long>(mask))) continue;
    OtherWindow o;
    o.id = w;
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, w, &a) != 0) {
      o.override_redirect = a.override_redirect != 0;
      o.map_state = a.map_state;
    }
    o.properties = properties_of(dpy, w, names);
    out.push_back(std::move(o));
  }
  if (children != nullptr) XFree(children);
  return out;
}

// Which of the named properties the window carries.
std::vector<std::string> properties_of(Display* dpy, unsigned long w, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  int n = 0;
  Atom* atoms = XListProperties(dpy, w, &n);
  for (int i = 0; i < n; ++i) {
    char* name = XGetAtomName(dpy, atoms[i]);
    if (name == nullptr) continue;
    if (std::find(names.begin(), names.end(), name) != names.end()) out.emplace_back(name);
    XFree(name);
  }
  if (atoms != nullptr) XFree(atoms);
  std::sort(out.begin(), out.end());
  return out;
}

// What the driving thread does from outside, as another X client would.
struct Outside {
  std::atomic<bool> shown{false};
  std::atomic<bool> close_seen{false};
  std::atomic<bool> key_seen{false};
  std::atomic<bool> clipboard_set{false};
  // Results, read after the loop ended.
  int mapped_before_show = -1;
  int mapped_after_show = -1;
  int x_width = 0;
  int x_height = 0;
  bool closed_in_time = false;
  bool keys_tried = false;
  bool key_in_time = false;
  bool paste_tried = false;
  std::string pasted;
  std::vector<std::string> titled_properties;
  std::vector<OtherWindow> others;
  std::optional<std::string> found_by_pid;  // without xdotool, not looked for
};

// What makes a window one of the program's to a window manager or a tool.
const std::vector<std::string> kProgramProperties = {"WM_CLASS", "WM_PROTOCOLS", "_NET_WM_PID"};

class TestApp : public shell::LoopHandler {
 public:
  TestApp(shell::Receiver<Cmd> rx, shell::Proxy<Cmd> tx, Outside& out)
      : rx_(std::move(rx)), tx_(std::move(tx)), out_(out) {}

  void resumed(Shell& s) override {
    ++resumes;
    open_and_show(s);
    // Without the window nothing would ever end the loop.
    if (::testing::Test::HasFatalFailure()) s.exit();
  }

  void open_and_show(Shell& s) {
    auto w = s.create_window({.title = "shell-display-test", .width = 640, .height = 360});
    ASSERT_TRUE(w.ok()) << shell::to_string(w.error());
    window.emplace(std::move(*w));
    size_at_creation = window->inner_size();
    auto handles = window->raw_handles();
    ASSERT_TRUE(handles.ok()) << shell::to_string(handles.error());
    EXPECT_EQ(handles->system, shell::RawHandles::System::X11);
    EXPECT_NE(handles->display, nullptr);
    xid = handles->window;
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    out_.mapped_before_show = map_state(x_, xid);
    window->show();
    driver_ = std::thread([this] { drive(); });
  }

  void window_event(Shell&, WindowId id, const WindowEvent& e) override {
    if (!window) return;
    EXPECT_EQ(id, window->id());
    pass_had_input = true;
    if (std::holds_alternative<shell::RedrawRequested>(e)) {
      ++redraws;
      out_.shown.store(true);
    } else if (std::holds_alternative<shell::CloseRequested>(e)) {
      out_.close_seen.store(true);
    } else if (auto* k = std::get_if<shell::KeyboardInput>(&e)) {
      if (k->key.pressed && k->key.key.kind == shell::LogicalKey::Kind::Character) {
        key = k->key;
        out_.key_seen.store(true);
      }
    } else if (auto* m = std::get_if<shell::ModifiersChanged>(&e)) {
      if (m->modifiers.shift) shift_reported = true;
    }
  }

  void woken(Shell& s) override {
    pass_had_input = true;
    rx_.drain([&](Cmd c) {
      switch (c) {
        case Cmd::SetClipboard:
          clipboard_ok = s.set_clipboard_text(kCopied).ok();
          out_.clipboard_set.store(true);
          break;
        case Cmd::MarkIdle:
          idle_from = s.passes();
          switches_from = voluntary_switches();
          idle = true;
          break;
        case Cmd::EndIdle:
          // This wake-up itself is the one pass the idle stretch may show.
          idle_passes = s.passes() - idle_from - 1;
          idle_switches = voluntary_switches() - switches_from;
          idle = false;
          timed_until = s.now() + 1000ms;
          switches_from = voluntary_switches();
          timed = true;
          break;
        case Cmd::EndWindowless:
          windowless_switches = voluntary_switches() - switches_from;
          s.exit();
          break;
      }
    });
  }

  // Passes that brought nothing are wake-ups of the loop's own: timeouts,
  // or (while idle) wake-ups for no reason. Passes with input may come from
  // other clients of a shared X server and are not counted.
  void about_to_wait(Shell& s) override {
    const bool empty = !pass_had_input;
    pass_had_input = false;
    if (idle && empty) ++idle_empty_passes;
    if (!timed) return;
    if (empty) ++timed_empty_passes;
    if (s.now() >= timed_until) {
      timed_switches = voluntary_switches() - switches_from;
      timed = false;
      // Last stretch: no window of the application's at all.
      window.reset();
      s.set_control_flow(ControlFlow::wait());
      switches_from = voluntary_switches();
      return;
    }
    s.set_control_flow(ControlFlow::wait_until(std::min(s.now() + 250ms, timed_until)));
  }

  void join() {
    if (driver_.joinable()) driver_.join();
    if (x_ != nullptr) XCloseDisplay(x_);
    x_ = nullptr;
  }

  int resumes = 0;
  int redraws = 0;
  std::optional<shell::Window> window;
  shell::PhysicalSize size_at_creation;
  unsigned long xid = 0;
  std::optional<shell::KeyInput> key;
  bool shift_reported = false;
  bool clipboard_ok = false;
  std::uint64_t idle_from = 0;
  std::uint64_t idle_passes = 99;
  bool idle = false;
  long switches_from = 0;
  long idle_switches = -1;
  long timed_switches = -1;
  long windowless_switches = -1;
  bool pass_had_input = false;
  std::uint64_t idle_empty_passes = 0;
  bool timed = false;
  shell::Instant timed_until{};
  std::uint64_t timed_empty_passes = 0;

 private:
  void drive() {
    const bool shown = wait_for(out_.shown, 5000ms);
    if (shown) out_.mapped_after_show = map_state(x_, xid, &out_.x_width, &out_.x_height);
    out_.titled_properties = properties_of(x_, xid, kProgramProperties);
    out_.others = other_windows_of_client(x_, xid, kProgramProperties);
    if (std::system("command -v xdotool >/dev/null 2>&1") == 0)
      out_.found_by_pid = run_command("xdotool search --pid " + std::to_string(::getpid()));

    // The close request a window manager sends.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, xid, False, NoEventMask, &ev);
    XFlush(x_);
    out_.closed_in_time = wait_for(out_.close_seen, 5000ms);

    if (std::system("command -v xdotool >/dev/null 2>&1") == 0) {
      out_.keys_tried = true;
      const std::string id = std::to_string(xid);
      // Other tests share the X server and may take the focus in between:
      // a few tries.
      for (int attempt = 0; attempt < 3 && !out_.key_in_time; ++attempt) {
        (void)std::system(("xdotool windowfocus --sync " + id + " key shift+a").c_str());
        out_.key_in_time = wait_for(out_.key_seen, 2000ms);
      }
    }

    if (std::system("command -v xclip >/dev/null 2>&1") == 0) {
      out_.paste_tried = true;
      // The clipboard is the X server's, shared with other tests: a few tries.
      for (int attempt = 0; attempt < 3 && out_.pasted != kCopied; ++attempt) {
        out_.clipboard_set.store(false);
        (void)tx_.post(Cmd::SetClipboard);
        if (!wait_for(out_.clipboard_set, 5000ms)) break;
        // Another client asks for the selection; the loop must answer it.
        out_.pasted = run_command("timeout 5 xclip -o -selection clipboard");
      }
    }

    (void)tx_.post(Cmd::MarkIdle);
    std::this_thread::sleep_for(2000ms);
    (void)tx_.post(Cmd::EndIdle);
    std::this_thread::sleep_for(2000ms);  // the timed second, then one windowless
    (void)tx_.post(Cmd::EndWindowless);
  }

  shell::Receiver<Cmd> rx_;
  shell::Proxy<Cmd> tx_;
  Outside& out_;
  Display* x_ = nullptr;
  std::thread driver_;
};

TEST(SdlShellDisplay, RealWindowLoopClipboardAndIdleWakeUps) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  auto created = shell::create_sdl_shell();
  ASSERT_TRUE(created.ok()) << shell::to_string(created.error());
  std::shared_ptr<Shell> sh = std::move(*created);

  auto [tx, rx] = shell::make_channel<Cmd>(*sh);
  Outside out;
  TestApp app(std::move(rx), tx, out);
  auto ran = sh->run(app);
  app.join();
  ASSERT_TRUE(ran.ok()) << shell::to_string(ran.error());

  std::printf(
      "idle over 2 s: %ld thread wake-ups, %llu passes, %llu with nothing in them; "
      "timed wait: %llu timeouts, %ld thread wake-ups in 1 s; windowless: %ld wake-ups\n",
      app.idle_switches, static_cast<unsigned long long>(app.idle_passes),
      static_cast<unsigned long long>(app.idle_empty_passes),
      static_cast<unsigned long long>(app.timed_empty_passes), app.timed_switches,
      app.windowless_switches);
  EXPECT_EQ(app.resumes, 1);  // the one synthetic resume
  EXPECT_EQ(app.size_at_creation, (shell::PhysicalSize{640, 360}));
  EXPECT_EQ(out.mapped_before_show, IsUnmapped);
  EXPECT_EQ(out.mapped_after_show, IsViewable);
  EXPECT_EQ(out.x_width, 640);
  EXPECT_EQ(out.x_height, 360);
  EXPECT_GE(app.redraws, 1);  // showing exposed it
  // Only the titled window looks like the program's: the loop's hidden
  // window (override-redirect, never mapped) has no class, process or
  // protocols, so a search by process finds the titled window alone.
  EXPECT_EQ(out.titled_properties, kProgramProperties);
  ASSERT_FALSE(out.others.empty()) << "the loop's hidden window";
  for (const OtherWindow& o : out.others) {
    EXPECT_TRUE(o.override_redirect) << o.id;
    EXPECT_EQ(o.map_state, IsUnmapped) << o.id;
    EXPECT_EQ(o.properties, std::vector<std::string>{}) << o.id;
  }
  if (out.found_by_pid) {
    EXPECT_EQ(*out.found_by_pid, std::to_string(app.xid) + "\n");
  }
  EXPECT_TRUE(out.closed_in_time);
  if (out.keys_tried) {
    ASSERT_TRUE(out.key_in_time);
    ASSERT_TRUE(app.key.has_value());
    EXPECT_EQ(app.key->key, shell::LogicalKey::character("A"));
    EXPECT_EQ(app.key->text, std::optional<std::string>("A"));
    EXPECT_TRUE(app.key->modifiers.shift);
    EXPECT_TRUE(app.shift_reported);
  }
  if (out.paste_tried) {
    EXPECT_TRUE(app.clipboard_ok);
    EXPECT_EQ(out.pasted, kCopied);
  }
  // An idle window over two seconds: no wake-up of its own (none at all when
  // alone on the server, as printed above). A polling loop would show two
  // thousand; the slack of two allows for another client of a shared server
  // remapping the keyboard, which every client hears (other window tests
  // run beside this one on the test command's server).
  EXPECT_LE(app.idle_empty_passes, 10u);
  // The thread itself: SDL's 1 ms polling would wake it two thousand times;
  // the bound leaves room for a loaded machine and a shared server.
  EXPECT_GE(app.idle_switches, 0);
  EXPECT_LE(app.idle_switches, 150);
  // A timed wait of 250 ms over one second times out about four times, not
  // the thousand a 1 ms polling loop would.
  EXPECT_GE(app.timed_empty_passes, 3u);
  EXPECT_LE(app.timed_empty_passes, 8u);
  EXPECT_GE(app.timed_switches, 0);
  EXPECT_LE(app.timed_switches, 200);
  // With no window of its own left, SDL would poll every millisecond; the
  // loop's hidden window keeps the wait a real one.
  EXPECT_GE(app.windowless_switches, 0);
  EXPECT_LE(app.windowless_switches, 150);

  // After the loop: posting fails, nothing reaches SDL.
  EXPECT_FALSE(tx.post(Cmd::MarkIdle).ok());
  // One event loop per process.
  auto second = shell::create_sdl_shell();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, shell::ShellErrc::LoopExists);
  app.window.reset();
}

}  // namespace
