// The bridge against a real accessibility stack: a private session bus
// (dbus-run-session), the accessibility bus and registry it starts on
// demand, and pyatspi reading the application like a screen reader.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <thread>
#include <tuple>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "a11y/adapter.hpp"
#include "a11y/bus.hpp"

extern char** environ;

namespace a11y {
namespace {

using namespace std::chrono_literals;

// Restores one environment variable when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  ~EnvGuard() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// A child process with its standard output in a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child spawn(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t acts;
  posix_spawn_file_actions_init(&acts);
  posix_spawn_file_actions_adddup2(&acts, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&acts, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Child c;
  if (posix_spawnp(&c.pid, args[0], &acts, nullptr, args.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&acts);
  close(fds[1]);
  c.out = fds[0];
  return c;
}

// Reads the child's output to its end and returns it with the exit status.
std::pair<std::string, int> finish(Child c) {
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(c.out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(c.out);
  int status = 0;
  waitpid(c.pid, &status, 0);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

TEST(BridgeOff, WithNoBusTheBridgeIsOffAtOnce) {
  EnvGuard a("AT_SPI_BUS_ADDRESS"), s("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("AT_SPI_BUS_ADDRESS");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  bool posted = false;
  auto adapter = Adapter::create({.app_name = "prueba"}, {.tree_requested = [&] { posted = true; }});
  ASSERT_TRUE(adapter.ok());
  EXPECT_EQ(adapter->state(), BridgeState::Off);
  EXPECT_EQ(adapter->off_reason(), Error::NoBus);
  EXPECT_FALSE(adapter->is_active());
  bool built = false;
  adapter->update_if_active([&] {
    built = true;
    return TreeUpdate{};
  });
  EXPECT_FALSE(built);
  EXPECT_FALSE(posted);
}

TEST(BridgeOff, AnUnreachableBusTurnsTheBridgeOff) {
  EnvGuard a("AT_SPI_BUS_ADDRESS"), s("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("AT_SPI_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ormel-a11y-bus", 1);
  auto adapter = Adapter::create({}, {});
  ASSERT_TRUE(adapter.ok());
  for (int i = 0; i < 500 && adapter->state() != BridgeState::Off; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(adapter->state(), BridgeState::Off);
  EXPECT_EQ(adapter->off_reason(), Error::BusUnreachable);
}

// The start-up check of the session bus: no address is never replaced by a
// bus of our own, and a bus that accepts but never answers is given up
// after the wait; both leave an address that fails at once.
TEST(SessionBus, AnAbsentOrSilentBusIsDisabled) {
  EnvGuard a("AT_SPI_BUS_ADDRESS"), s("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("AT_SPI_BUS_ADDRESS");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(prepare_session_bus(200ms), SessionBus::Absent);
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), kDisabledBusAddress);
  EXPECT_EQ(prepare_session_bus(200ms), SessionBus::Absent);  // the disabled address stays

  // A socket that listens and never reads.
  std::string dir = "/tmp/ormel-bus-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/silent";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  EXPECT_EQ(prepare_session_bus(200ms), SessionBus::Silent);
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), kDisabledBusAddress);
  // The bridge then stays off, as with no bus at all.
  auto adapter = Adapter::create({}, {});
  ASSERT_TRUE(adapter.ok());
  EXPECT_EQ(adapter->off_reason(), Error::NoBus);
  close(fd);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(BridgeSession, DISABLED_ASessionBusThatAnswersIsUsable) {
  const std::string before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(prepare_session_bus(5s), SessionBus::Usable);
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), before);
}

TEST(BridgeOff, AWindowAlreadyShownIsRefused) {
  auto adapter = Adapter::create({.window_visible = true}, {});
  ASSERT_FALSE(adapter.ok());
  EXPECT_EQ(adapter.error(), Error::WindowVisible);
}

// What the handlers post, as a UI loop's queue would hold it.
using Posted = std::variant<std::monostate /* tree */, ActionRequest, bool /* deactivated */>;

class Queue {
 public:
  void post(Posted p) {
    std::lock_guard lock(mu_);
    q_.push_back(std::move(p));
    cv_.notify_one();
  }
  std::optional<Posted> pop(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, wait, [&] { return !q_.empty(); })) return std::nullopt;
    auto p = std::move(q_.front());
    q_.pop_front();
    return p;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Posted> q_;
};

// Window 1 > list 1000 > card 1001 > button 1002 > text 1003.
TreeUpdate card_tree(std::string label, std::uint64_t generation) {
  TreeUpdate t;
  t.generation = generation;
  t.nodes = {
      {.id = 1, .role = Role::Window, .label = "Sorvane", .children = {1000}},
      {.id = 1000, .role = Role::List, .bounds = Rect{0, 0, 960, 540}, .children = {1001}},
      {.id = 1001, .role = Role::ListItem, .bounds = Rect{0, 0, 960, 100}, .children = {1002}},
      {.id = 1002, .role = Role::Button, .bounds = Rect{800, 20, 900, 60}, .children = {1003}, .clickable = true},
      {.id = 1003, .label = std::move(label), .bounds = Rect{810, 30, 890, 50}},
  };
  return t;
}

// Plays the UI loop on the test's thread while a reader script runs: it
// pushes the "Tomar" tree when asked, and answers each click with `changed`.
struct ReaderRun {
  std::string output;
  int status = -1;
  int tree_requests = 0;
  std::vector<ActionRequest> actions;
};

ReaderRun run_reader(const char* script, std::size_t clicks, const std::function<void(Adapter&)>& changed) {
  ReaderRun run;
  Queue queue;
  auto adapter = Adapter::create({.app_name = "ormel-prueba"},
                                 {.tree_requested = [&] { queue.post(std::monostate{}); },
                                  .action_requested = [&](ActionRequest r) { queue.post(r); },
                                  .deactivated = [&] { queue.post(true); }});
  if (!adapter.ok()) return run;
  adapter->set_window_frame({.x = 100, .y = 50, .width = 960, .height = 540});
  for (int i = 0; i < 1500 && adapter->state() == BridgeState::Starting; ++i) std::this_thread::sleep_for(10ms);
  if (adapter->state() != BridgeState::On) {
    run.output = "bridge off: " + std::string(message(adapter->off_reason().value_or(Error::NoBus)));
    return run;
  }
  auto reader = spawn({"/usr/bin/python3", std::string(ORMEL_SOURCE_DIR "/platform/a11y/tests/") + script,
                       "ormel-prueba"});
  if (reader.pid <= 0) return run;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  bool reader_done = false;
  while (!reader_done && std::chrono::steady_clock::now() < deadline) {
    auto p = queue.pop(100ms);
    if (!p) {
      // Peeks only: finish() reaps it.
      siginfo_t info{};
      reader_done = waitid(P_PID, static_cast<id_t>(reader.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid != 0;
      continue;
    }
    if (std::holds_alternative<std::monostate>(*p)) {
      ++run.tree_requests;
      adapter->update_if_active([] { return card_tree("Tomar", 7); });
    } else if (auto* a = std::get_if<ActionRequest>(&*p)) {
      run.actions.push_back(*a);
      if (run.actions.size() <= clicks) changed(*adapter);
    }
  }
  std::tie(run.output, run.status) = finish(reader);
  EXPECT_TRUE(adapter->is_active());
  return run;
}

// Run only inside the session the tests below make.
TEST(BridgeSession, DISABLED_ReaderFindsTomarAndClicksItsButton) {
  // The button and its text are new objects at the same ids.
  auto run = run_reader("atspi_reader.py", 1, [](Adapter& a) {
    a.update_if_active([] {
      auto t = card_tree("Devolver", 8);
      t.nodes[3].since = 8;
      t.nodes[4].since = 8;
      return t;
    });
  });
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("done"), std::string::npos) << run.output;
  EXPECT_EQ(run.tree_requests, 1);
  ASSERT_EQ(run.actions.size(), 3u) << run.output;
  EXPECT_EQ(run.actions[0], (ActionRequest{.action = Action::Click, .target = 1002, .generation = 7}));
  EXPECT_EQ(run.actions[1], (ActionRequest{.action = Action::Click, .target = 1002, .generation = 8}));
  EXPECT_EQ(run.actions[2], (ActionRequest{.action = Action::Focus, .target = 1002, .generation = 8}));
}

TEST(BridgeSession, DISABLED_ReaderHearsWhatChanged) {
  auto run = run_reader("atspi_events.py", 1, [](Adapter& a) {
    a.update_if_active([] {
      auto t = card_tree("Devolver", 8);
      t.nodes[2].toggled = true;                                     // the card: state change
      t.nodes[1].children.push_back(1004);                           // the list: a new child
      t.nodes.push_back({.id = 1004, .role = Role::ListItem, .bounds = Rect{0, 100, 960, 200}});
      return t;
    });
    a.update_window_focus(true);
  });
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("done"), std::string::npos) << run.output;
}

// Reads one line of the child's output, for a child that says when it is ready.
std::string read_line(const Child& c) {
  std::string line;
  char ch;
  while (read(c.out, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
  return line;
}

TEST(BridgeSession, DISABLED_RegistryGoingAwayDeactivates) {
  auto registry = spawn({"/usr/bin/python3", ORMEL_SOURCE_DIR "/platform/a11y/tests/fake_registry.py"});
  ASSERT_GT(registry.pid, 0);
  ASSERT_EQ(read_line(registry), "ready");
  // The session bus plays the accessibility bus, where the stand-in waits.
  EnvGuard a("AT_SPI_BUS_ADDRESS");
  setenv("AT_SPI_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS"), 1);
  Queue queue;
  auto adapter = Adapter::create({.app_name = "ormel-prueba"},
                                 {.tree_requested = [&] { queue.post(std::monostate{}); },
                                  .action_requested = [&](ActionRequest r) { queue.post(r); },
                                  .deactivated = [&] { queue.post(true); }});
  ASSERT_TRUE(adapter.ok());
  int tree_requests = 0;
  bool deactivated = false;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!deactivated && std::chrono::steady_clock::now() < deadline) {
    auto p = queue.pop(100ms);
    if (!p) continue;
    if (std::holds_alternative<std::monostate>(*p)) ++tree_requests;
    if (std::holds_alternative<bool>(*p)) deactivated = true;
  }
  auto [output, status] = finish(registry);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(tree_requests, 1);  // the registry's first call activated us
  EXPECT_TRUE(deactivated);
  EXPECT_FALSE(adapter->is_active());
  EXPECT_EQ(adapter->state(), BridgeState::On);  // still on the bus, for a registry to come
  bool built = false;
  adapter->update_if_active([&] {
    built = true;
    return TreeUpdate{};
  });
  EXPECT_FALSE(built);
}

// Each case runs one of the tests above in a session of its own.
TEST(BridgeSession, ReadersUnderDbusRunSession) {
  EnvGuard a("AT_SPI_BUS_ADDRESS");
  unsetenv("AT_SPI_BUS_ADDRESS");
  // Our own path, resolved here: inside dbus-run-session /proc/self is another program.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  for (const char* name : {"DISABLED_ReaderFindsTomarAndClicksItsButton", "DISABLED_ReaderHearsWhatChanged",
                           "DISABLED_RegistryGoingAwayDeactivates", "DISABLED_ASessionBusThatAnswersIsUsable"}) {
    SCOPED_TRACE(name);
    auto child = spawn({"dbus-run-session", "--", self, "--gtest_also_run_disabled_tests",
                        std::string("--gtest_filter=BridgeSession.") + name});
    ASSERT_GT(child.pid, 0);
    auto [output, status] = finish(child);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace a11y
