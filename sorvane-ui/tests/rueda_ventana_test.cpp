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

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string sh(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Rgb {
  int r, g, b;
};
bool near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24;
}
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
      if (slurp(log_).find("primer-present") != std::string::npos) break;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    window_ = sh("xdotool search --sync --onlyvisible --pid " + std::to_string(pid_) + " | head -n 1");
    while (!window_.empty() && (window_.back() == '\n' || window_.back() == ' ')) window_.pop_back();
    if (window_.empty()) return false;
    // Other window tests share the X server, which has no window manager:
    // their windows open at the origin, so this one moves out of their way.
    sh("xdotool windowmove --sync " + window_ + " 960 540 windowraise " + window_);
    return wait_pixel(kPar);
  }

  Rgb probe() const {
    std::string px;
    for (int i = 0; i < 50; ++i) {
      px = sh("import -window " + window_ + " -depth 8 rgb:-");
      if (px.size() >= std::size_t{960} * 540 * 3) break;
      std::this_thread::sleep_for(100ms);
    }
    const std::size_t i = (static_cast<std::size_t>(kProbeY) * 960 + kProbeX) * 3;
    if (i + 2 >= px.size()) return {-1, -1, -1};
    return {static_cast<unsigned char>(px[i]), static_cast<unsigned char>(px[i + 1]),
            static_cast<unsigned char>(px[i + 2])};
  }
  bool wait_pixel(Rgb want, std::chrono::milliseconds limit = 10s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (near(probe(), want)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // One notch of the wheel toward the user, with the pointer over the list.
  void wheel_down() const {
    sh("xdotool mousemove --window " + window_ + " " + std::to_string(kProbeX) + " " +
       std::to_string(kProbeY + 100) + " windowfocus --sync " + window_ + " click 5");
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  std::string window_;
};

TEST(RuedaEnVentana, WheelScrollsAndNaturalInTheConfigurationTurnsItAround) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the test command's X server";
  std::string templ = (fs::temp_directory_path() / "rueda-ventana-XXXXXX").string();
  const fs::path home = ::mkdtemp(templ.data());
  // No configuration directory yet: the watcher creates it.
  Lista lista(home, home / "lista.stderr");
  ASSERT_TRUE(lista.wait_shown()) << slurp(home / "lista.stderr");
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
