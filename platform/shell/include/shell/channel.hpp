#pragma once
// User events from any thread to the loop: a multi-producer channel plus a
// wake-up. `Proxy<T>` is the sending end (copy it freely, one per thread if
// you like); `Receiver<T>` is the loop's end, drained whole on every wake.
// Posting fails, handing the event back, once the loop has ended or the
// receiver is gone; a failed post never wakes anything.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "base/result.hpp"
#include "shell/shell.hpp"
#include "shell/waker.hpp"

namespace shell {
namespace detail {

template <class T>
class Channel final : public ChannelBase {
 public:
  explicit Channel(std::shared_ptr<Waker> waker) : waker_(std::move(waker)) {}

  base::Result<void, T> post(T event) {
    std::lock_guard lock(mutex_);
    if (closed_) return base::Err{std::move(event)};
    queue_.push_back(std::move(event));
    // Under the channel lock, so close() cannot slip between the check above
    // and the wake-up.
    waker_->wake();
    return {};
  }

  std::deque<T> take_all() {
    std::deque<T> out;
    std::lock_guard lock(mutex_);
    out.swap(queue_);
    return out;
  }

  void close() override {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(queue_);
    }
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<T> queue_;
  bool closed_ = false;
  std::shared_ptr<Waker> waker_;
};

}  // namespace detail

template <class T>
class Proxy {
 public:
  explicit Proxy(std::shared_ptr<detail::Channel<T>> channel) : channel_(std::move(channel)) {}

  // Any thread. On failure the event comes back to the caller.
  base::Result<void, T> post(T event) const { return channel_->post(std::move(event)); }

 private:
  std::shared_ptr<detail::Channel<T>> channel_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::Channel<T>> channel) : channel_(std::move(channel)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      if (channel_) channel_->close();
      channel_ = std::move(other.channel_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (channel_) channel_->close();
  }

  // Loop thread: hands every event waiting now to `sink`, in arrival order.
  // Events posted while the sink runs wait for the next wake-up.
  template <class F>
  std::size_t drain(F&& sink) {
    std::deque<T> batch = channel_->take_all();
    for (T& event : batch) sink(std::move(event));
    return batch.size();
  }

 private:
  std::shared_ptr<detail::Channel<T>> channel_;
};

// A channel whose posts wake `shell`'s loop. Made after the loop has ended,
// it is closed from the start.
template <class T>
std::pair<Proxy<T>, Receiver<T>> make_channel(Shell& shell) {
  auto channel = std::make_shared<detail::Channel<T>>(shell.waker());
  shell.adopt_channel(channel);
  return {Proxy<T>(channel), Receiver<T>(channel)};
}

}  // namespace shell
