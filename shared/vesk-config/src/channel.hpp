/*
 * Passes values between threads through one `State` that both ends own jointly, so it lives until
 * the last end is gone. `make()` creates the pair; further senders come from copying the first.
 * Every access to the queue, the sender count and the receiver flag is made under the state's
 * mutex, and the condition variable wakes the receiver when a value arrives or a sender leaves.
 */
#pragma once
// An unbounded multi-producer, single-consumer channel. Senders are counted:
// once every sender is gone and the queue is drained, the receiver sees the
// channel disconnected. A send without a receiver fails quietly.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace vesk_config::detail {

template <class T>
class Channel {
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver = true;
  };

 public:
  enum class Recv { Message, Timeout, Disconnected };

  class Sender {
   public:
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    // The count stays as it is: the moved-from sender is left with a null state, and its
    // `detach()` does nothing.
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    // Taking `o` by value lets the swap hand it the old state, which its destructor then detaches
    // from.
    Sender& operator=(Sender o) noexcept {
      std::swap(s_, o.s_);
      return *this;
    }
    ~Sender() { detach(); }

    // True means queued, not received: the receiver may still go away and discard the value.
    bool send(T value) {
      if (!s_) return false;
      {
        std::lock_guard lock(s_->m);
        if (!s_->receiver) return false;
        s_->queue.push_back(std::move(value));
      }
      s_->cv.notify_one();
      return true;
    }

   private:
    friend class Channel;
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) { attach(); }
    void attach() {
      if (!s_) return;
      std::lock_guard lock(s_->m);
      ++s_->senders;
    }
    void detach() {
      if (!s_) return;
      {
        std::lock_guard lock(s_->m);
        --s_->senders;
      }
      // Without this wake-up a receiver blocked on an empty queue would not notice that the last
      // sender has gone.
      s_->cv.notify_all();
      s_.reset();
    }
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    ~Receiver() {
      if (!s_) return;
      std::lock_guard lock(s_->m);
      s_->receiver = false;
      s_->queue.clear();
    }

    // Waits without a time limit.
    Recv recv(T& out) {
      std::unique_lock lock(s_->m);
      s_->cv.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
      return take(out);
    }

    template <class Rep, class Period>
    Recv recv_for(T& out, std::chrono::duration<Rep, Period> timeout) {
      std::unique_lock lock(s_->m);
      const auto ready = [&] { return !s_->queue.empty() || s_->senders == 0; };
      // On a timeout `out` is left untouched.
      if (!s_->cv.wait_for(lock, timeout, ready)) return Recv::Timeout;
      return take(out);
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    // Queued messages are delivered before the disconnection.
    Recv take(T& out) {
      // Needs the lock held. After either wait, an empty queue can only mean that no senders
      // remain.
      if (s_->queue.empty()) return Recv::Disconnected;
      out = std::move(s_->queue.front());
      s_->queue.pop_front();
      return Recv::Message;
    }
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace vesk_config::detail
