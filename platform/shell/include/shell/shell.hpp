#pragma once
// Shell: windows and the event loop behind one interface, served by SDL on a
// desktop and by a scripted fake in tests. The loop itself (what a pass
// delivers, in which order, and how it waits) is written once here; the two
// shells only supply the waiting and the windows.
//
// A pass: the window events that arrived, the user-event wake-up and the
// injected suspend/resume, then one RedrawRequested per window that asked for
// one, then about_to_wait. After the pass the loop sleeps as the control flow
// says, but never while a redraw is still pending.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "shell/control_flow.hpp"
#include "shell/cursor.hpp"
#include "shell/error.hpp"
#include "shell/event.hpp"
#include "shell/raw_handles.hpp"
#include "shell/waker.hpp"

namespace shell {

class Shell;

struct WindowAttributes {
  std::string title;
  std::uint32_t width = 800;  // inner size, logical pixels
  std::uint32_t height = 600;
  bool resizable = true;
  bool decorated = true;
  bool visible = false;  // hidden windows are shown later with show()
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
// A point on the screen.
struct ScreenPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPosition&) const = default;
};

// The runtime's side of the loop. Every call runs on the loop's thread.
class LoopHandler {
 public:
  virtual ~LoopHandler() = default;
  // Windows may be created. Sent once at the start of run() (a desktop never
  // suspends) and after every suspend.
  virtual void resumed(Shell& shell) = 0;
  // Windows must be given up.
  virtual void suspended(Shell& /*shell*/) {}
  virtual void window_event(Shell& shell, WindowId window, const WindowEvent& event) = 0;
  // Something was posted to a channel of this shell: drain the receivers.
  virtual void woken(Shell& /*shell*/) {}
  // The pass is over; set the control flow for the sleep that follows.
  virtual void about_to_wait(Shell& /*shell*/) {}
};

// An open window; closes when dropped. Keeps its shell alive, so a window
// never outlives the window system it was made on.
class Window {
 public:
  Window(std::shared_ptr<Shell> shell, WindowId id) : shell_(std::move(shell)), id_(id) {}
  Window(Window&& other) noexcept;
  Window& operator=(Window&& other) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  WindowId id() const { return id_; }
  void show();
  // Coalesced: any number of requests before the next pass give one
  // RedrawRequested.
  void request_redraw();
  PhysicalSize inner_size() const;
  ScreenPosition inner_position() const;
  double scale_factor() const;
  void set_cursor(CursorShape shape);
  void set_title(std::string_view title);
  void set_minimized(bool minimized);
  // Borderless full screen on the monitor the window is on, or windowed.
  void set_fullscreen(bool fullscreen);
  void focus();
  // Right before a present; nothing on the desktop shells.
  void pre_present_notify();
  // The system clipboard, as the window's shell serves it.
  base::Result<void, ShellError> set_clipboard_text(std::string_view text);
  base::Result<RawHandles, ShellError> raw_handles() const;
  void close();

 private:
  std::shared_ptr<Shell> shell_;
  WindowId id_;
};

class Shell : public std::enable_shared_from_this<Shell> {
 public:
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  virtual ~Shell();

  // --- the loop (its thread only, unless said otherwise) ---

  // Runs until exit() is called from a handler (or, for the fake, until its
  // script is spent). Once per shell. When it returns, every channel made on
  // the shell is closed and the waker disabled.
  base::Result<void, ShellError> run(LoopHandler& handler);
  void set_control_flow(ControlFlow flow) { flow_ = flow; }
  ControlFlow control_flow() const { return flow_; }
  // The loop ends after the handler call that asked for it returns.
  void exit() { exit_ = true; }
  bool exiting() const { return exit_; }
  bool ended() const { return ended_; }
  // Monotonic time (virtual in the fake).
  virtual Instant now() const = 0;
  // Loop passes so far: each return from a sleep (or a poll) counts one.
  std::uint64_t passes() const { return passes_; }

  // Test hooks, any thread: a suspend or resume notification on the next pass.
  void inject_suspend();
  void inject_resume();

  std::shared_ptr<Waker> waker() const { return waker_; }
  void adopt_channel(std::shared_ptr<detail::ChannelBase> channel);

  // --- windows (loop thread) ---
  base::Result<Window, ShellError> create_window(const WindowAttributes& attributes);
  void request_redraw(WindowId id);
  void close_window(WindowId id);
  virtual bool is_open(WindowId id) const = 0;
  virtual void show_window(WindowId id) = 0;
  virtual PhysicalSize inner_size(WindowId id) const = 0;
  // Where the window's inner area's top-left corner is on the screen.
  virtual ScreenPosition inner_position(WindowId /*id*/) const { return {}; }
  virtual double scale_factor(WindowId id) const = 0;
  virtual void set_cursor(WindowId id, CursorShape shape) = 0;
  virtual void set_title(WindowId id, std::string_view title) = 0;
  virtual void set_minimized(WindowId id, bool minimized) = 0;
  virtual void set_fullscreen(WindowId id, bool fullscreen) = 0;
  virtual void focus_window(WindowId id) = 0;
  virtual void pre_present_notify(WindowId /*id*/) {}
  virtual base::Result<RawHandles, ShellError> raw_handles(WindowId id) const = 0;

  // --- clipboard (loop thread) ---
  virtual base::Result<void, ShellError> set_clipboard_text(std::string_view text) = 0;

 protected:
  explicit Shell(std::shared_ptr<Waker> waker) : waker_(std::move(waker)) {}

  struct WindowItem {
    WindowId window;
    WindowEvent event;
  };
  // The window system wants the window drawn again (exposed).
  struct ExposeItem {
    WindowId window;
  };
  struct SuspendItem {};
  struct ResumeItem {};
  // Run on the loop thread in order with the other items (scripted tests).
  struct CallItem {
    std::function<void()> call;
  };
  using Item = std::variant<WindowItem, ExposeItem, SuspendItem, ResumeItem, CallItem>;

  enum class WaitOutcome : std::uint8_t { Items, Idle };

  // Sleeps as `flow` says (not at all when `immediate`) and appends what
  // arrived to `out`. Idle ends the loop normally (the fake's spent script).
  virtual base::Result<WaitOutcome, ShellError> wait_for_items(const ControlFlow& flow,
                                                               bool immediate,
                                                               std::vector<Item>& out) = 0;
  virtual base::Result<WindowId, ShellError> open_window(const WindowAttributes& attributes) = 0;
  virtual void destroy_window(WindowId id) = 0;
  // Whether the synthetic resume opens run(); the fake can defer it.
  virtual bool resume_at_start() const { return true; }

 private:
  void dispatch(LoopHandler& handler, Item& item);
  void deliver_injections(LoopHandler& handler);
  void deliver_redraws(LoopHandler& handler);
  void finish();

  std::shared_ptr<Waker> waker_;
  ControlFlow flow_ = ControlFlow::wait();
  bool exit_ = false;
  bool ran_ = false;
  bool ended_ = false;
  std::uint64_t passes_ = 0;
  std::vector<WindowId> pending_redraws_;  // in request order, each once

  std::mutex side_mutex_;         // guards the two members below
  std::vector<bool> injections_;  // true = resume, false = suspend
  std::vector<std::weak_ptr<detail::ChannelBase>> channels_;
};

}  // namespace shell
