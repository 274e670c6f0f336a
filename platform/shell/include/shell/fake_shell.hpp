#pragma once
// FakeShell: the loop of the real shell with a script in place of the window
// system and a virtual clock in place of time. Events are scripted at times
// after the start; a sleep advances the clock to the next scripted time or
// to the (rounded-up) deadline, whichever comes first, and every sleep is
// recorded so tests can read how the loop waited. When nothing is scripted
// and the loop would wait for ever, run() ends, unless the shell was told to
// wait for wake-ups from other threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace shell {

class FakeShell final : public Shell {
 public:
  struct Options {
    // The synthetic resume that opens run(); off to script the first one.
    bool resume_at_start = true;
    // An unbounded wait with nothing scripted blocks (for real) until another
    // thread wakes the loop, instead of ending run().
    bool block_for_wakes = false;
    // How long such a real wait may take before run() fails.
    std::chrono::milliseconds real_wait_limit{10000};
    // run() fails after this many passes (a runaway poll in a test).
    std::uint64_t max_passes = 100000;
  };

  struct FakeWindow {
    WindowAttributes attributes;
    std::string title;
    PhysicalSize size;  // physical pixels
    ScreenPosition position;  // moved by a scripted Moved event
    double scale = 1.0;
    bool open = true;
    bool visible = false;
    bool minimized = false;
    bool fullscreen = false;
    CursorShape cursor = CursorShape::Default;
    int shows = 0;
    int focus_requests = 0;
    int pre_presents = 0;
  };

  // One sleep of the loop: the control flow it followed, and the virtual
  // times it fell asleep and woke.
  struct Sleep {
    ControlFlow flow;
    bool immediate = false;  // a redraw was pending: no sleep at all
    Instant from;
    Instant until;
  };

  static std::shared_ptr<FakeShell> create(Options options);
  static std::shared_ptr<FakeShell> create() { return create(Options{}); }

  // --- script (loop thread, before or during run) ---
  Instant start() const { return start_; }
  void at(Clock::duration after_start, WindowId window, WindowEvent event);
  void call_at(Clock::duration after_start, std::function<void()> call);
  // The window system exposes the window (it asks for a redraw).
  void expose_at(Clock::duration after_start, WindowId window);
  void suspend_at(Clock::duration after_start);
  void resume_at(Clock::duration after_start);
  // The next window creation fails with this detail.
  void fail_next_window(std::string detail) { fail_window_ = std::move(detail); }
  void fail_clipboard(bool fail) { fail_clipboard_ = fail; }
  // As a monitor change would (the window's pixel size follows).
  void set_window_scale(WindowId id, double scale);

  // --- observation ---
  const FakeWindow* window(WindowId id) const;  // closed windows stay listed
  std::vector<WindowId> windows() const;        // in creation order
  const std::string& clipboard() const { return clipboard_; }
  const std::vector<Sleep>& sleeps() const { return sleeps_; }
  // Wake-ups that reached the (fake) window system.
  std::uint64_t wake_signals() const;

  // --- Shell ---
  Instant now() const override { return now_; }
  bool is_open(WindowId id) const override;
  void show_window(WindowId id) override;
  PhysicalSize inner_size(WindowId id) const override;
  ScreenPosition inner_position(WindowId id) const override;
  double scale_factor(WindowId id) const override;
  void set_cursor(WindowId id, CursorShape shape) override;
  void set_title(WindowId id, std::string_view title) override;
  void set_minimized(WindowId id, bool minimized) override;
  void set_fullscreen(WindowId id, bool fullscreen) override;
  void focus_window(WindowId id) override;
  void pre_present_notify(WindowId id) override;
  base::Result<RawHandles, ShellError> raw_handles(WindowId id) const override;
  base::Result<void, ShellError> set_clipboard_text(std::string_view text) override;

  class FakeWaker;
  FakeShell(Options options, std::shared_ptr<FakeWaker> waker);

 protected:
  base::Result<WaitOutcome, ShellError> wait_for_items(const ControlFlow& flow, bool immediate,
                                                       std::vector<Item>& out) override;
  base::Result<WindowId, ShellError> open_window(const WindowAttributes& attributes) override;
  void destroy_window(WindowId id) override;
  bool resume_at_start() const override { return options_.resume_at_start; }

 private:
  void script(Clock::duration after_start, Item item);
  FakeWindow* find(WindowId id);
  const FakeWindow* find(WindowId id) const;
  bool block_for_wake();

  Options options_;
  std::shared_ptr<FakeWaker> fake_waker_;
  Instant start_;
  Instant now_;
  std::multimap<Instant, Item> script_;  // equal times keep their order
  std::map<std::uint64_t, FakeWindow> windows_;
  std::uint64_t next_id_ = 1;
  std::optional<std::string> fail_window_;
  bool fail_clipboard_ = false;
  std::string clipboard_;
  std::vector<Sleep> sleeps_;
  std::uint64_t waits_ = 0;
};

}  // namespace shell
