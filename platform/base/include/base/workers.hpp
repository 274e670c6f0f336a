#pragma once
// A small pool of worker threads that stay between calls, for work split in
// a few slices that run side by side and end together (the bands of a
// raster, the chains of a load). A frame that starts and joins its threads
// pays their creation every time; these wait on a condition instead.

#include <cstddef>
#include <functional>
#include <memory>

#include "base/cpus.hpp"  // hardware_threads: how many slices fit

namespace base {

class WorkerPool {
 public:
  WorkerPool();
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs slice(0) … slice(n − 1) side by side and returns when all have
  // returned: slice 0 on the calling thread, slice k on the pool's thread k
  // (the same thread for the same k on every call, so a slice may keep
  // per-thread state by its index). Threads are started the first time a
  // call needs them and kept. A slice must not throw; it may not call run
  // on the same pool.
  void run(std::size_t n, const std::function<void(std::size_t)>& slice);

  // Threads started so far, the caller not counted.
  std::size_t threads() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace base
