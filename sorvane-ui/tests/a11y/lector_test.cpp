// The runtime's accessibility road end to end: the test program in a real
// window (Xvfb, the machine's Vulkan driver), a private session bus
// (dbus-run-session) with the accessibility bus and registry it starts on
// demand, and pyatspi reading and pressing the window like a screen reader.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../xvfb_propio.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct Hijo {
  pid_t pid = -1;
  int out = -1;  // standard output and error, when captured
};

Hijo lanzar(const std::vector<std::string>& argv, bool capturar) {
  int fds[2] = {-1, -1};
  if (capturar && pipe(fds) != 0) return {};
  posix_spawn_file_actions_t acts;
  posix_spawn_file_actions_init(&acts);
  if (capturar) {
    posix_spawn_file_actions_adddup2(&acts, fds[1], 1);
    posix_spawn_file_actions_adddup2(&acts, fds[1], 2);
    posix_spawn_file_actions_addclose(&acts, fds[0]);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &acts, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&acts);
  if (capturar) close(fds[1]);
  if (rc != 0) {
    if (capturar) close(fds[0]);
    return {};
  }
  return {pid, capturar ? fds[0] : -1};
}

// Reads the child's output to its end, then reaps it (killed after `plazo`).
std::pair<std::string, int> terminar(Hijo h, std::chrono::seconds plazo) {
  std::thread guardia([pid = h.pid, plazo] {
    auto fin = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < fin) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        return;
      std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
  });
  std::string out;
  char buf[4096];
  ssize_t n;
  while (h.out >= 0 && (n = read(h.out, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  if (h.out >= 0) close(h.out);
  guardia.join();
  int status = 0;
  waitpid(h.pid, &status, 0);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Run only inside the session the test below makes.
TEST(LectorDePantalla, DISABLED_PressesTomarAndIgnoresAStalePress) {
  Hijo programa = lanzar({A11Y_PROGRAM}, false);
  ASSERT_GT(programa.pid, 0);
  Hijo lector = lanzar({"/usr/bin/python3", ORMEL_SOURCE_DIR "/sorvane-ui/tests/a11y/lector.py",
                        "sorvane-a11y-prueba"},
                       true);
  ASSERT_GT(lector.pid, 0);
  auto [salida, status] = terminar(lector, 120s);
  kill(programa.pid, SIGTERM);
  terminar(programa, 20s);
  EXPECT_EQ(status, 0) << salida;
  EXPECT_NE(salida.find("done"), std::string::npos) << salida;
}

TEST(LectorDePantalla, UnderDbusRunSession) {
  auto x = sorvane_ui::prueba::XvfbPropio::iniciar();
  ASSERT_TRUE(x.has_value()) << "no private X server";
  setenv("DISPLAY", x->display().c_str(), 1);
  // Our own path, resolved here: inside dbus-run-session /proc/self is another program.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  unsetenv("AT_SPI_BUS_ADDRESS");
  Hijo sesion = lanzar({"dbus-run-session", "--", self, "--gtest_also_run_disabled_tests",
                        "--gtest_filter=LectorDePantalla.DISABLED_PressesTomarAndIgnoresAStalePress"},
                       true);
  ASSERT_GT(sesion.pid, 0);
  auto [salida, status] = terminar(sesion, 170s);
  EXPECT_EQ(status, 0) << salida;
  EXPECT_NE(salida.find("[  PASSED  ] 1 test"), std::string::npos) << salida;
}

}  // namespace
