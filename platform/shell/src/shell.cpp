/*
 * Runs the event loop and backs the Window handles that forward to it. Each pass of run() waits
 * for items, dispatches them, delivers injections and the wake-up, then redraws, and ends with
 * about_to_wait. Injections, the channel list and the ended flag sit behind side_mutex_ because
 * other threads may touch them; pending redraws have no lock and belong to the loop's thread.
 * finish() closes the channels on the way out, so later posts are refused.
 */
#include "shell/shell.hpp"

#include <algorithm>
#include <type_traits>

namespace shell {

// --- Window ---

Window::Window(Window&& other) noexcept : shell_(std::move(other.shell_)), id_(other.id_) {}

// The window held so far is closed before the new one is taken over, and the self-check keeps an
// object from closing its own window. The source is left without a shell, so its destructor does
// nothing.
Window& Window::operator=(Window&& other) noexcept {
  if (this != &other) {
    close();
    shell_ = std::move(other.shell_);
    id_ = other.id_;
  }
  return *this;
}

Window::~Window() { close(); }

// Calling it twice is harmless, because the first call empties shell_. Dropping that reference may
// destroy the Shell if it was the last one, so it comes after close_window().
void Window::close() {
  if (shell_) {
    shell_->close_window(id_);
    shell_.reset();
  }
}

void Window::show() {
  if (shell_) shell_->show_window(id_);
}
void Window::request_redraw() {
  if (shell_) shell_->request_redraw(id_);
}
// A closed or moved-from handle answers with defaults instead of failing.
PhysicalSize Window::inner_size() const {
  return shell_ ? shell_->inner_size(id_) : PhysicalSize{};
}
double Window::scale_factor() const { return shell_ ? shell_->scale_factor(id_) : 1.0; }
ScreenPosition Window::inner_position() const { return shell_ ? shell_->inner_position(id_) : ScreenPosition{}; }
void Window::set_cursor(CursorShape shape) {
  if (shell_) shell_->set_cursor(id_, shape);
}
void Window::set_title(std::string_view title) {
  if (shell_) shell_->set_title(id_, title);
}
void Window::set_minimized(bool minimized) {
  if (shell_) shell_->set_minimized(id_, minimized);
}
void Window::set_fullscreen(bool fullscreen) {
  if (shell_) shell_->set_fullscreen(id_, fullscreen);
}
void Window::focus() {
  if (shell_) shell_->focus_window(id_);
}
void Window::pre_present_notify() {
  if (shell_) shell_->pre_present_notify(id_);
}
// The clipboard call takes no window id, but a closed handle still has no shell to reach it
// through and gets NoSuchWindow.
base::Result<void, ShellError> Window::set_clipboard_text(std::string_view text) {
  if (!shell_) return base::Err{ShellError{ShellErrc::NoSuchWindow, {}}};
  return shell_->set_clipboard_text(text);
}
base::Result<RawHandles, ShellError> Window::raw_handles() const {
  if (!shell_) return base::Err{ShellError{ShellErrc::NoSuchWindow, {}}};
  return shell_->raw_handles(id_);
}

// --- Shell ---

// A shell dropped without running (or the SDL shell after shutting SDL
// down) still refuses posts from threads that hold its proxies.
Shell::~Shell() { finish(); }

// The Window shares ownership of the shell and keeps it alive, so the Shell itself must be owned
// by a shared_ptr.
base::Result<Window, ShellError> Shell::create_window(const WindowAttributes& attributes) {
  auto id = open_window(attributes);
  if (!id) return base::Err{std::move(id).error()};
  return Window(shared_from_this(), *id);
}

void Shell::request_redraw(WindowId id) {
  if (!is_open(id)) return;
  // Requests are merged per window: three before the next delivery give one RedrawRequested.
  if (std::find(pending_redraws_.begin(), pending_redraws_.end(), id) == pending_redraws_.end()) {
    pending_redraws_.push_back(id);
  }
}

// Pending redraws go first, so none outlives the window. An id that is no longer open is ignored.
void Shell::close_window(WindowId id) {
  std::erase(pending_redraws_, id);
  if (is_open(id)) destroy_window(id);
}

void Shell::inject_suspend() {
  {
    std::lock_guard lock(side_mutex_);
    // False stands for suspend and true for resume. The entry is queued before the wake, so the
    // loop finds it once woken.
    injections_.push_back(false);
  }
  waker_->wake();
}

void Shell::inject_resume() {
  {
    std::lock_guard lock(side_mutex_);
    injections_.push_back(true);
  }
  waker_->wake();
}

void Shell::adopt_channel(std::shared_ptr<detail::ChannelBase> channel) {
  std::lock_guard lock(side_mutex_);
  // Once the loop has ended nothing would drain the channel, so it is closed at once. Otherwise it
  // is held weakly, and expired entries are cleared at each adoption to keep the list short.
  if (ended_) {
    channel->close();
    return;
  }
  std::erase_if(channels_, [](const auto& weak) { return weak.expired(); });
  channels_.push_back(channel);
}

// Works once per Shell: a second call fails even after the first has returned. exit_ is tested
// after each stage, so an exit requested by a handler skips the rest of the pass, about_to_wait
// included.
base::Result<void, ShellError> Shell::run(LoopHandler& handler) {
  if (ran_) return base::Err{ShellError{ShellErrc::LoopExists, "run() was already called"}};
  ran_ = true;

  // The first pass is the start itself: the synthetic resume, then the
  // redraws and about_to_wait like any other pass, before the first sleep.
  bool first = true;
  std::vector<Item> items;
  while (!exit_) {
    items.clear();
    if (first) {
      first = false;
      if (resume_at_start()) handler.resumed(*this);
      if (exit_) break;
    } else {
      // Redraws left from the last pass must not wait for an outside event.
      const bool immediate = !pending_redraws_.empty();
      auto waited = wait_for_items(flow_, immediate, items);
      if (!waited) {
        // The failure path closes the channels too, so posting threads are refused here as well.
        finish();
        return base::Err{std::move(waited).error()};
      }
      // Idle ends the loop as a success, through the finish() below.
      if (*waited == WaitOutcome::Idle) break;
      ++passes_;
    }

    for (Item& item : items) {
      dispatch(handler, item);
      if (exit_) break;
    }
    if (exit_) break;
    // Injected suspends and resumes come before woken(), so the handler drains its events in the
    // new state.
    if (waker_->take()) {
      deliver_injections(handler);
      if (exit_) break;
      handler.woken(*this);
      if (exit_) break;
    }
    // Redraws follow the items, so a resize handled in this pass also gets its frame in this pass.
    deliver_redraws(handler);
    if (exit_) break;
    handler.about_to_wait(*this);
  }
  finish();
  return {};
}

void Shell::dispatch(LoopHandler& handler, Item& item) {
  std::visit(
      [&](auto& it) {
        using I = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<I, WindowItem>) {
          // An earlier item of the same batch may have led the handler to close this window.
          if (!is_open(it.window)) return;
          handler.window_event(*this, it.window, it.event);
          // A new size needs a new frame whether or not the handler asks.
          if (std::holds_alternative<Resized>(it.event)) request_redraw(it.window);
        } else if constexpr (std::is_same_v<I, ExposeItem>) {
          request_redraw(it.window);
        } else if constexpr (std::is_same_v<I, SuspendItem>) {
          handler.suspended(*this);
        } else if constexpr (std::is_same_v<I, ResumeItem>) {
          handler.resumed(*this);
        } else {
          it.call();
        }
      },
      item);
}

void Shell::deliver_injections(LoopHandler& handler) {
  std::vector<bool> taken;
  {
    std::lock_guard lock(side_mutex_);
    // Taking the list under the lock and calling the handler without it lets the handler inject
    // again without deadlock. If it exits, the remaining entries are dropped.
    taken.swap(injections_);
  }
  for (bool resume : taken) {
    if (resume) {
      handler.resumed(*this);
    } else {
      handler.suspended(*this);
    }
    if (exit_) return;
  }
}

void Shell::deliver_redraws(LoopHandler& handler) {
  // Requests made while these are delivered (an animation asking for its
  // next frame) wait for the next pass, which then does not sleep.
  std::vector<WindowId> due;
  due.swap(pending_redraws_);
  for (WindowId id : due) {
    // close_window() clears pending_redraws_ but cannot reach this local list, so a window closed
    // by an earlier redraw is caught here.
    if (!is_open(id)) continue;
    handler.window_event(*this, id, RedrawRequested{});
    if (exit_) return;
  }
}

// Setting ended_ and taking the list under one lock leaves no gap: a channel being adopted either
// is in the list or sees ended_ and is closed there. The channels are closed after the lock is
// released. The destructor calls this again after run(), and then the list is empty.
void Shell::finish() {
  waker_->disable();
  std::vector<std::weak_ptr<detail::ChannelBase>> channels;
  {
    std::lock_guard lock(side_mutex_);
    ended_ = true;
    channels.swap(channels_);
  }
  for (auto& weak : channels) {
    // A channel that is already gone fails to lock and is skipped.
    if (auto channel = weak.lock()) channel->close();
  }
}

}  // namespace shell
