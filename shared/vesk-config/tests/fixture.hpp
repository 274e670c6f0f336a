/*
 * Gives each test its own configuration tree and a record of what the library logs while the test
 * runs. SetUp points XDG_CONFIG_HOME at a new directory and installs a log collector; TearDown
 * puts the previous collector back and deletes the tree. Tests put layer files under `vesk` with
 * write, call the library, then check the result, the files and the gathered events. as_user does
 * the same gathering in a forked child, so a test running as root can act as another user without
 * giving up its own rights.
 */
#pragma once
// A temporary XDG_CONFIG_HOME for one test, and a collector for the
// library's warning events.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vesk_config/log.hpp"

namespace vesk_config::testing {

namespace fs = std::filesystem;

class ConfigHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the template must be a writable string.
    std::string tmpl = (fs::temp_directory_path() / "vesk-config-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    // The collector holds its own shared_ptr to the list, so it stays valid whatever becomes of
    // the fixture object.
    previous_ = set_log_collector([events = events_](const LogEvent& e) {
      std::lock_guard lock(events->m);
      events->list.push_back(e);
    });
  }
  void TearDown() override {
    set_log_collector(std::move(previous_));
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path dir() const { return root_ / "vesk"; }
  fs::path file(const std::string& name) const { return dir() / name; }

  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(dir());
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& name) const { return fs::exists(file(name)); }

  // A copy taken under the lock, so callers can walk it while more events arrive.
  std::vector<LogEvent> events() const {
    std::lock_guard lock(events_->m);
    return events_->list;
  }
  // The messages of the events about `name`.
  std::vector<std::string> messages_about(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      for (const auto& [k, v] : e.fields) {
        if (k == "path" && fs::path(v).filename() == name) out.push_back(e.message);
      }
    }
    return out;
  }

  fs::path root_;

 private:
  struct Events {
    std::mutex m;
    std::vector<LogEvent> list;
  };
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  LogCollector previous_;
};

// Runs `f` in a child process as `uid` (group `uid` too), with the warning
// events it emits collected; returns what `f` returned (empty when all
// held), or the child's status when it did not end well.
inline std::string as_user(uid_t uid, const std::function<std::string(const std::vector<LogEvent>&)>& f) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The group goes first: once the uid is no longer root, changing the group would be refused.
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(2);
    auto events = std::make_shared<std::vector<LogEvent>>();
    set_log_collector([events](const LogEvent& e) { events->push_back(e); });
    const std::string out = f(*events);
    if (!out.empty() && ::write(fds[1], out.data(), out.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // This prints the raw wait status, not the exit code: on Linux a child that leaves with _exit(2)
  // shows as 512.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "child ended with status " + std::to_string(status);
  return out;
}

}  // namespace vesk_config::testing
