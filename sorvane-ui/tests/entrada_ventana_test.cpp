// Pointer input in a real window on a private X server: a real click
// changes the model and the picture, and a real drag moves a box by the
// dragged distance.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "ventana_x.hpp"
#include "xvfb_propio.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvane_ui::prueba::Rgb;
using sorvane_ui::prueba::VentanaX;

// Starts the program as a child process on its own X server, drives it with xdotool and reads
// pixels back, which covers the whole way from a real event to the picture. Each test builds a
// Programa and calls wait_shown first, because that finds the window the other methods use without
// checking for it. The expected colours are the program's floats scaled to 255, so 0.8 becomes
// 204, and are compared with a tolerance of 24.
bool near(Rgb a, Rgb b) { return sorvane_ui::prueba::cerca(a, b, 24); }
// The program's colours.
constexpr Rgb kFondo{26, 26, 51}, kBotonGris{128, 128, 128}, kBotonVerde{51, 204, 51}, kCaja{230, 230, 26};

// The program on its own X server, with its window found and focused.
class Programa {
 public:
  Programa() : x_(sorvane_ui::prueba::XvfbPropio::iniciar()) {
    std::string templ = (fs::temp_directory_path() / "entrada-ventana-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a mutable buffer.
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
    // After a failed start or an early exit pid_ is -1, and kill with -1 would signal every
    // process this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    // The error_code overload reports failure instead of throwing, which a destructor must not do.
    fs::remove_all(dir_, ec);
  }
  std::string log() const { return sorvane_ui::prueba::leer_archivo(dir_ / "programa.stderr"); }

  bool wait_shown() {
    if (!x_ || pid_ <= 0) return false;
    const bool presentado = sorvane_ui::prueba::hasta(
        [&] {
          // Notices a child that has exited, so the wait ends at once instead of after 30 s. Once
          // reaped, its pid may be reused, hence the -1.
          if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
          return pid_ <= 0 || log().find("primer-present") != std::string::npos;
        },
        30s);
    if (!presentado || pid_ <= 0) return false;
    window_ = VentanaX::de_proceso(pid_);
    // Large enough for every probe and drag: the label ends at (320, 460) and the dragged box at
    // (480, 330).
    if (!window_ || window_->ancho() < 500 || window_->alto() < 480) return false;
    xdo("windowfocus --sync %w");
    return wait_pixel(30, 30, kBotonGris);
  }

  Rgb probe(int x, int y) const { return window_->pixel(x, y); }
  bool wait_pixel(int x, int y, Rgb want) const { return window_->esperar_pixel(x, y, want, 24); }
  // Runs xdotool commands with the pointer taken relative to the window.
  void xdo(const std::string& args) const { window_->xdotool(args); }
  void move(int x, int y) const {
    xdo("mousemove --sync --window %w " + std::to_string(x) + " " + std::to_string(y));
  }
  void drag(int x0, int y0, int x1, int y1) const {
    move(x0, y0);
    xdo("mousedown 1");
    constexpr int kPasos = 5;
    // Multiplies before dividing, so the last step lands exactly on the target despite integer
    // division.
    for (int i = 1; i <= kPasos; ++i) move(x0 + (x1 - x0) * i / kPasos, y0 + (y1 - y0) * i / kPasos);
    xdo("mouseup 1");
  }

 private:
  std::optional<sorvane_ui::prueba::XvfbPropio> x_;
  fs::path dir_;
  pid_t pid_ = -1;
  std::optional<VentanaX> window_;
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
  // Background now, but covered by the box once it has moved by (100, 50).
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
  p.xdo("windowfocus --sync %w key ctrl+c");
  std::string pegado;
  // Polls, since the program handles the key in its own time; the timeout keeps a stuck xclip from
  // blocking the loop.
  const bool copiado = sorvane_ui::prueba::hasta([&] {
    pegado = sorvane_ui::prueba::salida_de("timeout 2 xclip -o -selection clipboard 2>/dev/null");
    return pegado == "copiar esto";
  });
  EXPECT_TRUE(copiado) << "clipboard holds: \"" << pegado << "\"";
}

}  // namespace
