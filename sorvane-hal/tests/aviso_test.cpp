/*
 * Checks how notices reach stderr by running escribir in forked children whose stderr is a pipe or
 * /dev/full. Muting lasts for the rest of a process, so each test gets its own child and the test
 * runner's own state stays untouched. The child reports through its exit code; the parent reads
 * the pipe only after the child has ended.
 */
#include "sorvane_hal/aviso.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs body in a child whose stderr is `fd`; returns the child's exit code.
template <class F>
int in_child_with_stderr(int fd, F body) {
  pid_t pid = fork();
  if (pid == 0) {
    // With SIGPIPE ignored, a write to a pipe without a reader fails with EPIPE instead of killing
    // the child.
    std::signal(SIGPIPE, SIG_IGN);
    dup2(fd, STDERR_FILENO);
    // _exit skips the exit handlers and stdio buffers inherited from the test runner.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 100 stands for a child that did not exit normally; the bodies here return 0 to 3.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(Aviso, BrokenPipeMutesForTheRestOfTheProcess) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Closed before the fork, or the child would inherit a read end and its write would succeed.
  close(p[0]);  // the reader has gone
  int code = in_child_with_stderr(p[1], [] {
    using namespace sorvane_hal::aviso;
    if (enmudecido()) return 1;
    escribir("primera {}", 1);
    if (!enmudecido()) return 2;
    escribir("segunda {}", 2);  // returns at once, the process goes on
    return enmudecido() ? 0 : 3;
  });
  close(p[1]);
  EXPECT_EQ(code, 0);
}

TEST(Aviso, OtherFailuresLoseOnlyThatLine) {
  // Writes to /dev/full fail with ENOSPC, an error that must not mute.
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int code = in_child_with_stderr(full, [] {
    using namespace sorvane_hal::aviso;
    escribir("se pierde");
    escribir("también");
    return enmudecido() ? 1 : 0;
  });
  close(full);
  EXPECT_EQ(code, 0);
}

TEST(Aviso, LinesAreWholeAndEndInOneLineFeed) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int code = in_child_with_stderr(p[1], [] {
    using namespace sorvane_hal::aviso;
    // 40 lines of 1001 bytes plus the tail stay under Linux's default 64 KiB, so the child can
    // finish before anyone reads.
    std::string a(1000, 'a'), b(1000, 'b');  // all fits the pipe buffer
    std::thread t1([&] { for (int i = 0; i < 20; ++i) escribir("{}", a); });
    std::thread t2([&] { for (int i = 0; i < 20; ++i) escribir("{}", b); });
    t1.join();
    t2.join();
    escribir("dos\nlíneas «{}»", "x");
    return 0;
  });
  // While the parent holds a write end, read_all would never see end of file.
  close(p[1]);
  std::string out = read_all(p[0]);
  close(p[0]);
  EXPECT_EQ(code, 0);
  const std::string tail = "dos\nlíneas «x»\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  out.resize(out.size() - tail.size());
  int as = 0, bs = 0;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    std::string line = out.substr(pos, nl - pos);
    if (line == std::string(1000, 'a')) ++as;
    else if (line == std::string(1000, 'b')) ++bs;
    else FAIL() << "interleaved line of " << line.size() << " bytes";
    pos = nl + 1;
  }
  EXPECT_EQ(as, 20);
  EXPECT_EQ(bs, 20);
}

}  // namespace
