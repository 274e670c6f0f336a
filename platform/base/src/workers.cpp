/*
 * Runs numbered slices in rounds on threads that sleep between calls. run publishes the slice, the
 * counters and a new round number under one mutex, wakes the threads, does slice 0 itself and
 * waits for pending to reach zero.
 */
#include "base/workers.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

struct WorkerPool::State {
  std::mutex m;
  std::condition_variable start;  // a new round, or the end
  std::condition_variable done;   // the last slice of a round returned
  std::uint64_t round = 0;
  std::size_t active = 0;   // slices of the current round, the caller's included
  std::size_t pending = 0;  // pool slices of the current round still running
  const std::function<void(std::size_t)>* slice = nullptr;
  bool stopping = false;
  std::vector<std::thread> threads;

  void work(std::size_t k) {
    std::uint64_t seen = 0;
    std::unique_lock lock(m);
    for (;;) {
      // The round number keeps a thread from serving one call twice, and k < active leaves surplus
      // threads asleep: with n = 3, only threads 1 and 2 work.
      start.wait(lock, [&] { return stopping || (round != seen && k < active); });
      if (stopping) return;
      seen = round;
      const auto* f = slice;
      lock.unlock();
      (*f)(k);
      lock.lock();
      if (--pending == 0) done.notify_one();
    }
  }
};

WorkerPool::WorkerPool() : state_(std::make_unique<State>()) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(state_->m);
    state_->stopping = true;
  }
  state_->start.notify_all();
  for (std::thread& t : state_->threads) t.join();
}

void WorkerPool::run(std::size_t n, const std::function<void(std::size_t)>& slice) {
  if (n == 0) return;
  State& s = *state_;
  if (n > 1) {
    std::unique_lock lock(s.m);
    while (s.threads.size() < n - 1) {
      const std::size_t k = s.threads.size() + 1;
      // The new thread needs the mutex held here, so it first looks once the round is set up.
      s.threads.emplace_back([&s, k] { s.work(k); });
    }
    s.slice = &slice;
    s.active = n;
    s.pending = n - 1;
    ++s.round;
    lock.unlock();
    s.start.notify_all();
  }
  slice(0);
  if (n > 1) {
    std::unique_lock lock(s.m);
    // The threads use the caller's function through a pointer, so returning sooner would leave it
    // dangling.
    s.done.wait(lock, [&] { return s.pending == 0; });
    s.slice = nullptr;
    s.active = 0;
  }
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(state_->m);
  return state_->threads.size();
}

}  // namespace base
