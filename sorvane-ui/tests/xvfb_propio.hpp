#pragma once
// A private X server for one test: windows, focus, clicks and the
// accessibility bus's root-window address stay apart from the tests that
// run beside it on the shared display.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

extern char** environ;

namespace sorvane_ui::prueba {

class XvfbPropio {
 public:
  // None when no server could be started.
  static std::optional<XvfbPropio> iniciar() {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const std::string fd = std::to_string(fds[1]);
    // -noreset: the server keeps its state when its last client leaves,
    // instead of resetting between the test's short-lived programs.
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return std::nullopt;
    }
    // The server writes its display number once it accepts clients.
    std::string numero;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') numero.push_back(c);
    close(fds[0]);
    if (numero.empty()) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    return XvfbPropio(pid, ":" + numero);
  }

  XvfbPropio(XvfbPropio&& o) noexcept : pid_(o.pid_), display_(std::move(o.display_)) { o.pid_ = -1; }
  XvfbPropio& operator=(XvfbPropio&&) = delete;
  ~XvfbPropio() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  XvfbPropio(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace sorvane_ui::prueba
