/*
 * Runs the shell without a window system: time is a stored instant that a wait moves forward, and
 * windows are plain records. Callers script items at offsets from the start; wait_for_items
 * decides how far to jump, moves the clock there and hands over what has come due. Real blocking
 * happens only in block_for_wake, when nothing is scripted, the flow sets no deadline and the
 * options allow it; a signal through FakeWaker ends it.
 */
#include "shell/fake_shell.hpp"

#include <cmath>

namespace shell {

// Wakes a real wait of the fake loop. The flag is an atomic so the waiting
// side never takes the waker's lock while it holds its own.
class FakeShell::FakeWaker final : public Waker {
 public:
  // Loop thread: waits until signalled or the limit passes.
  bool wait_for_signal(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping and after each wake-up, so an earlier signal returns
    // at once and a spurious one doesn't end the wait.
    return cv_.wait_for(lock, limit, [&] { return signalled_.load(); });
  }
  void reset() { signalled_.store(false); }
  std::uint64_t signals() const { return signals_.load(); }

 protected:
  void signal() override {
    signals_.fetch_add(1);
    // The flag is set first, then the mutex is taken and released. That waits out a thread that
    // has tested the flag but is not yet asleep; without it the notify could fall into that gap
    // and be lost.
    signalled_.store(true);
    { std::lock_guard lock(mutex_); }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<bool> signalled_{false};
  std::atomic<std::uint64_t> signals_{0};
};

std::shared_ptr<FakeShell> FakeShell::create(Options options) {
  return std::make_shared<FakeShell>(options, std::make_shared<FakeWaker>());
}

// The base gets a copy of the pointer and fake_waker_ takes the original, so both share one waker.
// The base is initialised first, which is why the move may come after it.
FakeShell::FakeShell(Options options, std::shared_ptr<FakeWaker> waker)
    : Shell(waker),
      options_(options),
      fake_waker_(std::move(waker)),
      // Far from the clock's zero, so "an instant before the start" exists.
      start_(Instant{} + std::chrono::hours(24)),
      now_(start_) {}

// Offsets count from start_, not from the current time, so an item scripted at an offset already
// passed is due on the next wait.
void FakeShell::script(Clock::duration after_start, Item item) {
  script_.emplace(start_ + after_start, std::move(item));
}

void FakeShell::at(Clock::duration after_start, WindowId window, WindowEvent event) {
  script(after_start, WindowItem{window, std::move(event)});
}
void FakeShell::call_at(Clock::duration after_start, std::function<void()> call) {
  script(after_start, CallItem{std::move(call)});
}
void FakeShell::expose_at(Clock::duration after_start, WindowId window) {
  script(after_start, ExposeItem{window});
}
void FakeShell::suspend_at(Clock::duration after_start) { script(after_start, SuspendItem{}); }
void FakeShell::resume_at(Clock::duration after_start) { script(after_start, ResumeItem{}); }

std::uint64_t FakeShell::wake_signals() const { return fake_waker_->signals(); }

bool FakeShell::block_for_wake() {
  // Reset comes before the pending check. A wake-up from before the reset still shows as pending,
  // and a later one sets the flag again; in the other order a wake-up between the two steps would
  // be erased and the wait would run to its limit.
  fake_waker_->reset();
  if (waker()->pending()) return true;
  return fake_waker_->wait_for_signal(options_.real_wait_limit);
}

base::Result<Shell::WaitOutcome, ShellError> FakeShell::wait_for_items(const ControlFlow& flow,
                                                                       bool immediate,
                                                                       std::vector<Item>& out) {
  // A loop that never ends fails here instead of hanging: with max_passes at 100, pass 101 returns
  // the error.
  if (++waits_ > options_.max_passes) {
    return base::Err{ShellError{ShellErrc::LoopFailed, "fake shell: pass limit reached"}};
  }
  const bool due = !script_.empty() && script_.begin()->first <= now_;
  // With something to do already, the wait takes no fake time and until stays at now_.
  const bool ready = immediate || due || waker()->pending();
  Instant until = now_;
  if (!ready) {
    const std::optional<Instant> next =
        script_.empty() ? std::nullopt : std::optional<Instant>(script_.begin()->first);
    if (const auto ms = sleep_ms(flow, now_)) {
      const Instant deadline = now_ + std::chrono::milliseconds(*ms);
      // The earlier of deadline and next item wins: with a deadline 50 ms away and an item 20 ms
      // away, the clock moves 20 ms. Poll gives a deadline of now_, so it doesn't move at all.
      until = next && *next < deadline ? *next : deadline;
    } else if (next) {
      until = *next;
    } else if (!options_.block_for_wakes) {
      // Nothing scripted, no deadline and no blocking allowed: time has nowhere to go, so the pass
      // ends without recording a sleep.
      return WaitOutcome::Idle;
    } else if (!block_for_wake()) {
      return base::Err{ShellError{ShellErrc::LoopFailed, "fake shell: no wake-up came"}};
    }
  }
  // Passes that did not sleep are recorded too, with equal start and end.
  sleeps_.push_back(Sleep{flow, immediate, now_, until});
  now_ = until;
  while (!script_.empty() && script_.begin()->first <= now_) {
    // Extracting the node lets the item be moved out while its entry leaves the script.
    auto node = script_.extract(script_.begin());
    Item& item = node.mapped();
    // The window record takes the new size or position before the event is handed over, so a
    // handler that asks for it sees what the event says. If the window is closed the record stays
    // as it is, but the event is still delivered.
    if (auto* w = std::get_if<WindowItem>(&item)) {
      if (auto* r = std::get_if<Resized>(&w->event)) {
        if (FakeWindow* fw = find(w->window)) fw->size = {r->width, r->height};
      } else if (auto* m = std::get_if<Moved>(&w->event)) {
        if (FakeWindow* fw = find(w->window)) fw->position = {m->x, m->y};
      }
    }
    out.push_back(std::move(item));
  }
  return WaitOutcome::Items;
}

base::Result<WindowId, ShellError> FakeShell::open_window(const WindowAttributes& attributes) {
  // A planned failure is used up by one call and takes no id; the next call opens a window as
  // usual.
  if (fail_window_) {
    std::string why = std::move(*fail_window_);
    fail_window_.reset();
    return base::Err{ShellError{ShellErrc::CreateWindow, std::move(why)}};
  }
  const WindowId id{next_id_++};
  FakeWindow w;
  w.attributes = attributes;
  w.title = attributes.title;
  w.size = {attributes.width, attributes.height};
  w.visible = attributes.visible;
  windows_[id.value] = std::move(w);
  return id;
}

// The record is kept and only marked closed, so window() and windows() still show it while find()
// no longer does.
void FakeShell::destroy_window(WindowId id) {
  if (FakeWindow* w = find(id)) {
    w->open = false;
    w->visible = false;
  }
}

// Finds open windows only, so the setters and queries built on it treat a closed window like an
// unknown one.
FakeShell::FakeWindow* FakeShell::find(WindowId id) {
  auto it = windows_.find(id.value);
  return it == windows_.end() || !it->second.open ? nullptr : &it->second;
}
const FakeShell::FakeWindow* FakeShell::find(WindowId id) const {
  auto it = windows_.find(id.value);
  return it == windows_.end() || !it->second.open ? nullptr : &it->second;
}

const FakeShell::FakeWindow* FakeShell::window(WindowId id) const {
  auto it = windows_.find(id.value);
  return it == windows_.end() ? nullptr : &it->second;
}

std::vector<WindowId> FakeShell::windows() const {
  std::vector<WindowId> out;
  for (const auto& [id, w] : windows_) out.push_back(WindowId{id});
  return out;
}

void FakeShell::set_window_scale(WindowId id, double scale) {
  FakeWindow* w = find(id);
  if (w == nullptr) return;
  // The size is computed from the requested attributes, not the current size, so repeated changes
  // don't add up and an earlier Resized is overwritten: 800x600 at scale 1.5 gives 1200x900.
  w->scale = scale;
  w->size = {static_cast<std::uint32_t>(std::lround(w->attributes.width * scale)),
             static_cast<std::uint32_t>(std::lround(w->attributes.height * scale))};
}

bool FakeShell::is_open(WindowId id) const { return find(id) != nullptr; }

void FakeShell::show_window(WindowId id) {
  FakeWindow* w = find(id);
  if (w == nullptr) return;
  w->visible = true;
  ++w->shows;
  // A window system exposes a window it maps.
  request_redraw(id);
}

PhysicalSize FakeShell::inner_size(WindowId id) const {
  const FakeWindow* w = find(id);
  return w == nullptr ? PhysicalSize{} : w->size;
}
ScreenPosition FakeShell::inner_position(WindowId id) const {
  const FakeWindow* w = find(id);
  return w == nullptr ? ScreenPosition{} : w->position;
}
double FakeShell::scale_factor(WindowId id) const {
  const FakeWindow* w = find(id);
  return w == nullptr ? 1.0 : w->scale;
}
void FakeShell::set_cursor(WindowId id, CursorShape shape) {
  if (FakeWindow* w = find(id)) w->cursor = shape;
}
void FakeShell::set_title(WindowId id, std::string_view title) {
  if (FakeWindow* w = find(id)) w->title = std::string(title);
}
void FakeShell::set_minimized(WindowId id, bool minimized) {
  if (FakeWindow* w = find(id)) w->minimized = minimized;
}
void FakeShell::set_fullscreen(WindowId id, bool fullscreen) {
  if (FakeWindow* w = find(id)) w->fullscreen = fullscreen;
}
void FakeShell::focus_window(WindowId id) {
  if (FakeWindow* w = find(id)) ++w->focus_requests;
}
void FakeShell::pre_present_notify(WindowId id) {
  if (FakeWindow* w = find(id)) ++w->pre_presents;
}

base::Result<RawHandles, ShellError> FakeShell::raw_handles(WindowId id) const {
  // Both paths fail, but an unknown or closed window is told apart from the lack of native
  // handles.
  if (find(id) == nullptr) return base::Err{ShellError{ShellErrc::NoSuchWindow, {}}};
  return base::Err{ShellError{ShellErrc::NativeHandle, "the fake shell has no window system"}};
}

base::Result<void, ShellError> FakeShell::set_clipboard_text(std::string_view text) {
  // A failed write leaves the earlier clipboard text in place, and the flag is not used up here as
  // fail_window_ is.
  if (fail_clipboard_) return base::Err{ShellError{ShellErrc::Clipboard, "fake failure"}};
  clipboard_ = std::string(text);
  return {};
}

}  // namespace shell
