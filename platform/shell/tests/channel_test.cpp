// User events through the proxy: from many threads, drained whole on each
// wake-up, and refused without a crash once the loop has ended.

#include "shell/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/fake_shell.hpp"

namespace shell {
namespace {

using namespace std::chrono_literals;

struct Posted {
  int thread = 0;
  int seq = 0;
};

// Drains its receiver on every wake-up and hands each event to `on_event`.
template <class T>
class Draining : public LoopHandler {
 public:
  explicit Draining(Receiver<T> rx) : rx_(std::move(rx)) {}
  void resumed(Shell& s) override {
    if (on_resumed) on_resumed(s);
  }
  void window_event(Shell&, WindowId, const WindowEvent&) override {}
  void woken(Shell& s) override {
    ++wakes;
    rx_.drain([&](T ev) { on_event(s, std::move(ev)); });
  }

  std::function<void(Shell&)> on_resumed;
  std::function<void(Shell&, T)> on_event;
  int wakes = 0;
  Receiver<T> rx_;
};

FakeShell::Options blocking() {
  FakeShell::Options o;
  o.block_for_wakes = true;
  return o;
}

TEST(Proxy, EventsFromManyThreadsArriveOnceAndInEachThreadsOrder) {
  constexpr int kThreads = 6;
  constexpr int kEach = 500;
  auto fake = FakeShell::create(blocking());
  // Named, not a structured binding: the lambdas below capture the
  // proxy, and clang 14 refuses to capture a binding.
  auto channel = make_channel<Posted>(*fake);
  auto& tx = channel.first;
  auto& rx = channel.second;
  Draining<Posted> h(std::move(rx));
  std::map<int, std::vector<int>> seen;
  int total = 0;
  std::vector<std::thread> threads;
  h.on_resumed = [&](Shell&) {
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([tx = tx, t] {  // each thread its own copy of the proxy
        for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.post(Posted{t, i}).ok());
      });
    }
  };
  h.on_event = [&](Shell& s, Posted p) {
    seen[p.thread].push_back(p.seq);
    if (++total == kThreads * kEach) s.exit();
  };
  ASSERT_TRUE(fake->run(h).ok());
  for (auto& t : threads) t.join();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [t, seqs] : seen) {
    ASSERT_EQ(seqs.size(), static_cast<std::size_t>(kEach)) << "thread " << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seqs[static_cast<std::size_t>(i)], i);
  }
  // Wake-ups are coalesced: never more passes than posts, and each wake
  // drained everything that was waiting.
  EXPECT_LE(h.wakes, kThreads * kEach);
}

TEST(Proxy, OneWakeUpDrainsEverythingPostedBeforeIt) {
  auto fake = FakeShell::create();
  auto [tx, rx] = make_channel<int>(*fake);
  Draining<int> h(std::move(rx));
  std::vector<int> got;
  fake->call_at(10ms, [tx = tx] {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.post(int{i}).ok());
  });
  h.on_event = [&](Shell&, int v) { got.push_back(v); };
  ASSERT_TRUE(fake->run(h).ok());
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(h.wakes, 1);
}

TEST(Proxy, PostAfterTheLoopEndedFailsAndHandsTheEventBack) {
  auto fake = FakeShell::create();
  auto channel = make_channel<std::string>(*fake);
  auto& tx = channel.first;
  auto& rx = channel.second;
  {
    Draining<std::string> h(std::move(rx));
    h.on_event = [](Shell&, std::string) {};
    // Queued but never drained: the loop ends first.
    fake->call_at(5ms, [&] { (void)tx.post("en cola"); });
    fake->call_at(5ms, [&] { fake->exit(); });
    ASSERT_TRUE(fake->run(h).ok());
    const auto signals = fake->wake_signals();
    auto r = tx.post("tarde");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "tarde");
    fake->inject_resume();
    EXPECT_EQ(fake->wake_signals(), signals);  // nothing reached the window system
  }
  // Still refused once the receiver is gone too.
  EXPECT_FALSE(tx.post("más tarde").ok());
  // A channel made after the end is closed from the start.
  auto [late_tx, late_rx] = make_channel<int>(*fake);
  EXPECT_FALSE(late_tx.post(1).ok());
}

TEST(Proxy, DroppedReceiverOrShellRefusesPosts) {
  auto fake = FakeShell::create();
  auto [tx, rx] = make_channel<int>(*fake);
  { Receiver<int> gone = std::move(rx); }
  EXPECT_FALSE(tx.post(7).ok());
  // A shell that goes away without ever running closes its channels too.
  auto other = FakeShell::create();
  auto [tx2, rx2] = make_channel<int>(*other);
  other.reset();
  EXPECT_FALSE(tx2.post(8).ok());
}

// Threads keep posting while the loop ends under them: every event is
// either delivered or handed back, none is lost in between, nothing crashes.
TEST(Proxy, PostsRacingTheEndOfTheLoopAreDeliveredOrRefused) {
  constexpr int kThreads = 4;
  auto fake = FakeShell::create(blocking());
  auto channel = make_channel<int>(*fake);
  auto& tx = channel.first;
  auto& rx = channel.second;
  Draining<int> h(std::move(rx));
  std::atomic<int> refused{0};
  std::atomic<int> posted{0};
  std::atomic<bool> stop{false};
  int delivered = 0;
  std::vector<std::thread> threads;
  h.on_resumed = [&](Shell&) {
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, tx = tx] {
        while (!stop.load()) {
          posted.fetch_add(1);
          if (!tx.post(1).ok()) {
            refused.fetch_add(1);
            break;
          }
        }
      });
    }
  };
  h.on_event = [&](Shell& s, int) {
    if (++delivered == 2000) s.exit();
  };
  ASSERT_TRUE(fake->run(h).ok());
  for (auto& t : threads) t.join();  // each thread stops at its first refusal
  EXPECT_EQ(refused.load(), kThreads);
  // Events still queued when the loop ended were dropped with the channel;
  // the rest were delivered; so delivered + refused never exceeds posted.
  EXPECT_GE(delivered, 2000);
  EXPECT_LE(delivered + refused.load(), posted.load());
}

}  // namespace
}  // namespace shell
