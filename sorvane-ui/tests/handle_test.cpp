// The three forms of Handle and where a task's message goes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "shell/fake_shell.hpp"
#include "sorvane_ui/handle.hpp"

namespace sorvane_ui {
namespace {

using namespace std::chrono_literals;

TEST(Handle, ProxyFormPostsTheTaskResultIntoTheLoopsChannel) {
  auto sh = shell::FakeShell::create();
  auto [proxy, receiver] = shell::make_channel<UserEvent<int>>(*sh);
  const auto h = Handle<int>::proxy(proxy);
  h.spawn([] { return 7; });
  // Waits for the task to end, so its message is already in the channel when drain reads it.
  ASSERT_TRUE(TareasVivas::global().esperar(5s));
  std::vector<int> got;
  receiver.drain([&](UserEvent<int>&& e) { got.push_back(std::get<ev::Message<int>>(e).msg); });
  EXPECT_EQ(got, std::vector<int>{7});
}

TEST(Handle, ProxyPostFailsOnceTheReceiverIsGone) {
  auto sh = shell::FakeShell::create();
  auto pair = shell::make_channel<UserEvent<int>>(*sh);
  const auto h = Handle<int>::proxy(pair.first);
  { auto gone = std::move(pair.second); }
  // A failed post hands the event back in the error, so the caller can still read the message it
  // carried.
  auto r = h.post(ev::Message<int>{3});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(std::get<ev::Message<int>>(r.error()).msg, 3);
  // A task that finishes afterwards drops its message without a fuss.
  h.spawn([] { return 4; });
  EXPECT_TRUE(TareasVivas::global().esperar(5s));
}

TEST(Handle, DetachedDropsAndLiftedCallsBack) {
  std::atomic<int> ran{0};
  Handle<int>::detached().spawn([&] { return ++ran; });
  std::promise<int> got;
  Handle<int>::lifted([&](int m) { got.set_value(m); }).spawn([] { return 42; });
  EXPECT_EQ(got.get_future().get(), 42);
  // The detached task increments ran by reference, so it must have ended before the local goes
  // away; its result is dropped, but the task itself runs.
  ASSERT_TRUE(TareasVivas::global().esperar(5s));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(Handle<int>::detached().post(ev::Wake{}).ok());
}

TEST(TareasVivas, WaitIsBoundedAndImmediateWhenNoneRuns) {
  // Needs a process with no task left over, which is why the tests above wait for theirs to end.
  EXPECT_TRUE(TareasVivas::global().esperar(0ms));
  std::promise<void> release;
  auto gate = release.get_future().share();
  Handle<int>::detached().spawn([gate] {
    gate.wait();
    return 0;
  });
  // The gate holds the task open, and the count must already include it when spawn returns.
  EXPECT_EQ(TareasVivas::global().vivas(), 1u);
  EXPECT_FALSE(TareasVivas::global().esperar(20ms));
  release.set_value();
  EXPECT_TRUE(TareasVivas::global().esperar(5s));
}

}  // namespace
}  // namespace sorvane_ui
