// Pointer input in a real window on a private X server: a real click
// changes the model and the picture, and a real drag moves a box by the
// dragged distance.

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
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "xvfb_propio.hpp"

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

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

bool until(const std::function<bool()>& cond, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

struct Rgb {
  int r, g, b;
};
bool near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24;
}
// The program's colours.
constexpr Rgb kFondo{26, 26, 51}, kBotonGris{128, 128, 128}, kBotonVerde{51, 204, 51}, kCaja{230, 230, 26};

// The program on its own X server, with its window found and focused.
class Programa {
 public:
  Programa() : x_(sorvane_ui::prueba::XvfbPropio::iniciar()) {
    std::string templ = (fs::temp_directory_path() / "entrada-ventana-XXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
    if (!x_) return;
    ::setenv("DISPLAY", x_->display().c_str(), 1);
    const fs::path log = dir_ / "programa.stderr";
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 2);
      ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
      ::unsetenv("XDG_CURRENT_DESKTOP");
      ::setenv("SORVANE_TIMING", "1", 1);
      ::execl(ENTRADA_VENTANA_PROGRAM, ENTRADA_VENTANA_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Programa() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string log() const { return slurp(dir_ / "programa.stderr"); }

  bool wait_shown() {
    if (!x_ || pid_ <= 0) return false;
    const bool presentado = until(
        [&] {
          if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
          return pid_ <= 0 || log().find("primer-present") != std::string::npos;
        },
        30s);
    if (!presentado || pid_ <= 0) return false;
    window_ = trimmed(sh("xdotool search --sync --onlyvisible --pid " + std::to_string(pid_) + " | head -n 1"));
    if (window_.empty()) return false;
    const std::string geo = sh("xdotool getwindowgeometry --shell " + window_);
    const auto campo = [&](const std::string& k) {
      const auto at = geo.find(k + "=");
      return at == std::string::npos ? 0 : std::atoi(geo.c_str() + at + k.size() + 1);
    };
    ancho_ = campo("WIDTH");
    alto_ = campo("HEIGHT");
    if (ancho_ < 500 || alto_ < 480) return false;
    sh("xdotool windowfocus --sync " + window_);
    return wait_pixel(30, 30, kBotonGris);
  }

  Rgb probe(int x, int y) const {
    const std::string px = sh("import -window " + window_ + " -depth 8 rgb:-");
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(ancho_) + static_cast<std::size_t>(x)) * 3;
    if (i + 2 >= px.size()) return {-1, -1, -1};
    return {static_cast<unsigned char>(px[i]), static_cast<unsigned char>(px[i + 1]),
            static_cast<unsigned char>(px[i + 2])};
  }
  bool wait_pixel(int x, int y, Rgb want) const {
    return until([&] { return near(probe(x, y), want); });
  }
  // Runs xdotool commands with the pointer taken relative to the window.
  void xdo(const std::string& args) const { sh("xdotool " + args); }
  void move(int x, int y) const {
    xdo("mousemove --sync --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
  }
  void drag(int x0, int y0, int x1, int y1) const {
    move(x0, y0);
    xdo("mousedown 1");
    constexpr int kPasos = 5;
    for (int i = 1; i <= kPasos; ++i) move(x0 + (x1 - x0) * i / kPasos, y0 + (y1 - y0) * i / kPasos);
    xdo("mouseup 1");
  }
  const std::string& window() const { return window_; }

 private:
  std::optional<sorvane_ui::prueba::XvfbPropio> x_;
  fs::path dir_;
  pid_t pid_ = -1;
  std::string window_;
  int ancho_ = 0, alto_ = 0;
};

TEST(EntradaEnVentana, ARealClickOnTheButtonReachesTheModelAndThePicture) {
  Programa p;
  ASSERT_TRUE(p.wait_shown()) << p.log();
  EXPECT_TRUE(near(p.probe(300, 150), kFondo)) << "the background is where the program draws it";
  p.move(120, 60);
  p.xdo("click 1");
  EXPECT_TRUE(p.wait_pixel(30, 30, kBotonVerde)) << "the click did not turn the button green";
  EXPECT_TRUE(p.wait_pixel(210, 90, kBotonVerde)) << "the whole button changed";
}

TEST(EntradaEnVentana, ARealDragMovesTheBoxByTheDraggedDistance) {
  Programa p;
  ASSERT_TRUE(p.wait_shown()) << p.log();
  // The box spans (300, 200) to (380, 280).
  ASSERT_TRUE(near(p.probe(310, 210), kCaja));
  ASSERT_TRUE(near(p.probe(400, 300), kFondo));
  p.drag(340, 240, 440, 290);
  // Now it spans (400, 250) to (480, 330): probe just inside its corners.
  EXPECT_TRUE(p.wait_pixel(404, 254, kCaja)) << "the box did not arrive where it was dragged";
  EXPECT_TRUE(near(p.probe(476, 326), kCaja));
  EXPECT_TRUE(near(p.probe(396, 246), kFondo)) << "the box went further than the pointer";
  EXPECT_TRUE(near(p.probe(484, 334), kFondo)) << "the box went further than the pointer";
  EXPECT_TRUE(near(p.probe(310, 210), kFondo)) << "the box is still at its old place";
}

TEST(EntradaEnVentana, TextSelectedByDraggingIsOnTheClipboardAfterCtrlC) {
  Programa p;
  ASSERT_TRUE(p.wait_shown()) << p.log();
  // Across the whole label, from before its first letter to past its last.
  p.drag(22, 440, 318, 440);
  p.xdo("windowfocus --sync " + p.window() + " key ctrl+c");
  std::string pegado;
  const bool copiado = until([&] {
    pegado = sh("timeout 2 xclip -o -selection clipboard 2>/dev/null");
    return pegado == "copiar esto";
  });
  EXPECT_TRUE(copiado) << "clipboard holds: \"" << pegado << "\"";
}

}  // namespace
