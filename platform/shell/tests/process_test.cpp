// Process hygiene, checked in a child process so the test runner's own
// streams are left alone.

#include "shell/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "shell/sdl_shell.hpp"

namespace shell {
namespace {

std::string target_of(int fd) {
  char buf[256];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// Exit codes of the child name the first check that failed.
void closed_streams_then_prepare() {
  close(0);
  close(1);  // stderr stays open: it must be left as it is
  prepare_process();
  if (target_of(0) != "/dev/null") std::_Exit(10);
  if (target_of(1) != "/dev/null") std::_Exit(11);
  if (target_of(2) == "/dev/null") std::_Exit(12);
  if (write(1, "x", 1) != 1) std::_Exit(13);
  // A write into a pipe nobody reads fails instead of killing the process.
  int fds[2];
  if (pipe(fds) != 0) std::_Exit(14);
  close(fds[0]);
  errno = 0;
  if (write(fds[1], "x", 1) != -1 || errno != EPIPE) std::_Exit(15);
  std::_Exit(0);
}

TEST(ProcessDeathTest, ClosedStreamsAreReopenedOnDevNullAndSigpipeIsIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(closed_streams_then_prepare(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// In a child without a display: what the runtime reports when it cannot
// create its event loop.
void create_without_display() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::optional<ShellErrc> off_main;
  std::thread([&] {
    auto r = create_sdl_shell();
    if (!r.ok()) off_main = r.error().code;
  }).join();
  if (off_main != ShellErrc::NotMainThread) std::_Exit(10);
  auto first = create_sdl_shell();
  if (first.ok() || first.error().code != ShellErrc::VideoInit) std::_Exit(11);
  if (to_string(first.error()).rfind("the video subsystem could not start: ", 0) != 0) {
    std::_Exit(12);
  }
  auto second = create_sdl_shell();
  if (second.ok() || second.error().code != ShellErrc::LoopExists) std::_Exit(13);
  std::_Exit(0);
}

TEST(SdlShellDeathTest, NoDisplayOffMainThreadAndSecondLoopAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(create_without_display(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace shell
