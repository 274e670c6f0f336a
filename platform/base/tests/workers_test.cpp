#include "base/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Every slice runs once per call, and slice k always on the same thread:
// callers keep per-thread caches by index.
TEST(WorkerPool, EachSliceOnceOnItsOwnThreadEveryRound) {
  base::WorkerPool pool;
  std::vector<std::thread::id> first(6);
  for (std::size_t n : {1u, 3u, 6u, 2u, 6u, 4u, 1u, 6u}) {
    std::vector<int> runs(n, 0);
    std::mutex m;
    std::vector<std::thread::id> ids(n);
    pool.run(n, [&](std::size_t k) {
      std::lock_guard lock(m);
      runs[k] += 1;
      ids[k] = std::this_thread::get_id();
    });
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_EQ(runs[k], 1) << "n=" << n << " k=" << k;
      if (k == 0) {
        EXPECT_EQ(ids[k], std::this_thread::get_id());
      }
      if (first[k] == std::thread::id{}) first[k] = ids[k];
      EXPECT_EQ(ids[k], first[k]) << "slice " << k << " moved to another thread";
    }
  }
  EXPECT_EQ(pool.threads(), 5u);
}

// The slices of one call run at the same time: each waits for all the
// others at a barrier, which would never open if they ran one by one.
TEST(WorkerPool, SlicesRunSideBySide) {
  base::WorkerPool pool;
  constexpr std::size_t n = 4;
  for (int round = 0; round < 50; ++round) {
    std::barrier meet(n);
    std::atomic<int> through{0};
    pool.run(n, [&](std::size_t) {
      meet.arrive_and_wait();
      through.fetch_add(1);
    });
    ASSERT_EQ(through.load(), int(n));
  }
}

// Many short rounds of changing width: no slice is lost or run twice, and
// run returns only after the last one.
TEST(WorkerPool, ShortRoundsLoseNothing) {
  base::WorkerPool pool;
  std::atomic<long> sum{0};
  long want = 0;
  for (int round = 0; round < 2000; ++round) {
    const std::size_t n = 1 + std::size_t(round % 5);
    std::vector<std::atomic<int>> seen(n);
    pool.run(n, [&](std::size_t k) {
      seen[k].fetch_add(1);
      sum.fetch_add(long(k) + 1);
    });
    for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(seen[k].load(), 1);
    want += long(n * (n + 1) / 2);
    ASSERT_EQ(sum.load(), want);
  }
}

}  // namespace
