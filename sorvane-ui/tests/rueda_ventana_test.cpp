// The wheel in a real window under the test command's X server: xdotool's
// wheel button scrolls the small striped list, and writing "natural" for the
// mouse into the user's configuration turns the next wheel event around,
// without a restart.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "ventana_x.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvane_ui::prueba::leer_archivo;
using sorvane_ui::prueba::Rgb;
using sorvane_ui::prueba::VentanaX;

// The list's stripes: even rows red, odd rows blue.
constexpr Rgb kPar{204, 51, 51}, kImpar{51, 51, 204};
constexpr int kProbeX = 100, kProbeY = 20;  // inside the first visible row

class Lista {
 public:
  Lista(const fs::path& config_home, const fs::path& log) : log_(log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 2);
      ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
      ::unsetenv("XDG_CURRENT_DESKTOP");
      ::setenv("SORVANE_TIMING", "1", 1);
      ::execl(LISTA_RUEDA_PROGRAM, LISTA_RUEDA_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Lista() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool wait_shown() {
    for (int i = 0; i < 600; ++i) {
      if (leer_archivo(log_).find("primer-present") != std::string::npos) break;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    window_ = VentanaX::de_proceso(pid_);
    if (!window_) return false;
    // Other window tests share the X server, which has no window manager:
    // their windows open at the origin, so this one moves out of their way.
    window_->xdotool("windowmove --sync %w 960 540 windowraise %w");
    return wait_pixel(kPar);
  }

  bool wait_pixel(Rgb want) const { return window_->esperar_pixel(kProbeX, kProbeY, want, 24); }
  // One notch of the wheel toward the user, with the pointer over the list.
  void wheel_down() const {
    window_->xdotool("mousemove --window %w " + std::to_string(kProbeX) + " " + std::to_string(kProbeY + 100) +
                     " windowfocus --sync %w click 5");
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  std::optional<VentanaX> window_;
};

TEST(RuedaEnVentana, WheelScrollsAndNaturalInTheConfigurationTurnsItAround) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the test command's X server";
  std::string templ = (fs::temp_directory_path() / "rueda-ventana-XXXXXX").string();
  const fs::path home = ::mkdtemp(templ.data());
  // No configuration directory yet: the watcher creates it.
  Lista lista(home, home / "lista.stderr");
  ASSERT_TRUE(lista.wait_shown()) << leer_archivo(home / "lista.stderr");
  for (int i = 0; i < 100 && !fs::is_directory(home / "vesk"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::is_directory(home / "vesk"));

  // Classic: toward the user moves the list one row down the content.
  lista.wheel_down();
  ASSERT_TRUE(lista.wait_pixel(kImpar)) << "the wheel did not scroll the list";

  {
    std::ofstream(home / "vesk" / "config.tmp") << R"({"entrada": {"rueda_raton": "natural"}})";
    fs::rename(home / "vesk" / "config.tmp", home / "vesk" / "config.json");
  }
  std::this_thread::sleep_for(1s);
  lista.wheel_down();
  EXPECT_TRUE(lista.wait_pixel(kPar)) << "the natural direction did not apply within a second";
  fs::remove_all(home);
}

}  // namespace
