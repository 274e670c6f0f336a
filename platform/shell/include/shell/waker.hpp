#pragma once
// Waker: what a sending thread uses to rouse the sleeping loop. Wake-ups are
// coalesced (one is pending at most, the loop drains everything it finds),
// and once the loop has ended the waker is disabled, so no thread reaches the
// window system after it has shut down.

#include <mutex>

namespace shell {

class Waker {
 public:
  Waker() = default;
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  virtual ~Waker() = default;

  // Any thread.
  void wake() {
    std::lock_guard lock(mutex_);
    if (!enabled_ || pending_) return;
    pending_ = true;
    signal();
  }

  // Loop thread: whether a wake-up was pending; clears it. The loop takes it
  // before draining, so a post that lands during the drain wakes it again.
  bool take() {
    std::lock_guard lock(mutex_);
    const bool was = pending_;
    pending_ = false;
    return was;
  }

  bool pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
  }

  // After this returns no signal is in flight and none will be sent.
  void disable() {
    std::lock_guard lock(mutex_);
    enabled_ = false;
  }

 protected:
  // Called with the waker's lock held, at most once per pending wake-up.
  virtual void signal() = 0;

 private:
  mutable std::mutex mutex_;
  bool enabled_ = true;
  bool pending_ = false;
};

namespace detail {

// The type-erased face of a user-event channel, so the shell can close every
// channel made on it when its loop ends.
class ChannelBase {
 public:
  virtual ~ChannelBase() = default;
  virtual void close() = 0;
};

}  // namespace detail
}  // namespace shell
