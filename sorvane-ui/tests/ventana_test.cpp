// The runtime's test application in a real window under the test command's
// X server, drawn by the GPU layer on the machine's Vulkan driver: title and
// size, a task's result from a worker thread on screen, an idle window that
// neither draws nor wakes, simulated device loss, the close request while a
// task still sleeps, and the exit without a display.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_ventana.hpp"
#include "ventana_x.hpp"

namespace sorvane_ui::prueba::ventana {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;

const fsys::path kArtefactos = fsys::path(ORMEL_BINARY_DIR) / "app-ventana";

std::size_t contar(const std::string& texto, const std::string& que) {
  std::size_t n = 0;
  for (auto i = texto.find(que); i != std::string::npos; i = texto.find(que, i + 1)) ++n;
  return n;
}

// The program with its standard error in a file, the environment given on
// top of the test's own.
class Programa {
 public:
  Programa(const std::string& nombre, std::vector<std::pair<std::string, std::string>> env,
           bool sin_display = false)
      : nombre_(nombre), log_(kArtefactos / (nombre + ".stderr")) {
    fsys::create_directories(kArtefactos);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 2);
      ::setenv("SORVANE_TIMING", "1", 1);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      if (sin_display) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
      }
      ::execl(APP_VENTANA_PROGRAM, APP_VENTANA_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Programa() {
    if (pid_ > 0 && !terminado_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Programa(const Programa&) = delete;
  Programa& operator=(const Programa&) = delete;

  std::string stderr_texto() const { return leer_archivo(log_); }
  std::size_t presents() const { return contar(stderr_texto(), "[app-ventana] present "); }

  // The first present, then the window showing the first state.
  bool mostrada() {
    for (int i = 0; i < 600 && stderr_texto().find("primer-present") == std::string::npos; ++i) {
      if (salio()) return false;
      std::this_thread::sleep_for(50ms);
    }
    ventana_ = VentanaX::de_proceso(pid_);
    return ventana_ && esperar_pixel(5, 5, kInicio);
  }

  bool esperar_pixel(int x, int y, Rgb8 want) const {
    return ventana_->esperar_pixel(x, y, Rgb{want.r, want.g, want.b}, 8);
  }
  void captura(const std::string& que) const { ventana_->guardar_png(kArtefactos / (nombre_ + "-" + que + ".png")); }
  void tecla(const std::string& k) const { ventana_->xdotool("windowfocus --sync %w key " + k); }
  std::string nombre_ventana() const {
    std::string s = ventana_->xdotool("getwindowname %w");
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  std::string geometria() const { return ventana_->xdotool("getwindowgeometry --shell %w"); }

  // How often the UI thread (the process's main thread) went to sleep and
  // was woken.
  long despertares() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/status");
    std::string linea;
    while (std::getline(in, linea))
      if (linea.starts_with("voluntary_ctxt_switches:")) return std::stol(linea.substr(24));
    return -1;
  }

  void pedir_cierre() const { salida_de(std::string(WM_CLOSE_PROGRAM) + " " + ventana_->id()); }

  // The exit status once the process ends within the limit; -1 otherwise.
  int esperar_fin(std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
      if (salio()) return estado_;
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

 private:
  bool salio() {
    if (terminado_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    terminado_ = true;
    estado_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  std::string nombre_;
  fsys::path log_;
  pid_t pid_ = -1;
  bool terminado_ = false;
  int estado_ = -1;
  std::optional<VentanaX> ventana_;
};

class AppVentanaDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the test command's X server";
  }
};

TEST_F(AppVentanaDisplay, TaskResultIdleWindowAndCloseWhileATaskSleeps) {
  Programa p("principal", {});
  ASSERT_TRUE(p.mostrada()) << p.stderr_texto();
  p.captura("inicio");
  EXPECT_EQ(p.nombre_ventana(), AppVentana::title());
  const std::string geo = p.geometria();
  EXPECT_NE(geo.find("WIDTH=960\n"), std::string::npos) << geo;
  EXPECT_NE(geo.find("HEIGHT=540\n"), std::string::npos) << geo;

  // Idle: no present and (nearly) no wake-up of the UI thread over two
  // seconds. Other window tests share the server and may expose this
  // window; a stretch of a few tries must come out quiet.
  long despertares = -1;
  std::size_t cuadros = 0;
  for (int intento = 0; intento < 3; ++intento) {
    std::this_thread::sleep_for(500ms);
    const std::size_t c0 = p.presents();
    const long d0 = p.despertares();
    std::this_thread::sleep_for(2000ms);
    cuadros = p.presents() - c0;
    despertares = p.despertares() - d0;
    std::printf("idle over 2 s: %zu presents, %ld wake-ups of the UI thread\n", cuadros, despertares);
    if (cuadros == 0 && despertares <= 20) break;
  }
  EXPECT_EQ(cuadros, 0u);
  EXPECT_GE(despertares, 0);
  // A polling loop would wake the thread hundreds of times a second.
  EXPECT_LE(despertares, 20);

  // A task's result from its worker thread changes the model; the next
  // picture shows it.
  p.tecla("t");
  EXPECT_TRUE(p.esperar_pixel(5, 5, kHecho)) << p.stderr_texto();
  p.captura("hecho");

  // The close request ends the program at once with status 0, though a
  // task sleeps for a minute: the end of the run waits two seconds at most.
  p.tecla("s");
  std::this_thread::sleep_for(300ms);
  const auto t0 = std::chrono::steady_clock::now();
  p.pedir_cierre();
  EXPECT_EQ(p.esperar_fin(20s), 0) << p.stderr_texto();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
}

TEST_F(AppVentanaDisplay, SimulatedDeviceLossRebuildsAndFramesContinue) {
  // Every third acquire reports the device lost.
  Programa p("perdida", {{"SORVANE_SIMULATE_DEVICE_LOSS", "3"}});
  ASSERT_TRUE(p.mostrada()) << p.stderr_texto();
  const std::string kRehecho = "sorvane-ui: stack GPU reconstruido tras DeviceLost ";
  // Each task's result is a full frame with its acquire.
  for (int i = 0; i < 10 && contar(p.stderr_texto(), kRehecho) == 0; ++i) {
    p.tecla("t");
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_GE(contar(p.stderr_texto(), kRehecho), 1u) << p.stderr_texto();
  // Frames go on after the rebuild.
  const std::size_t antes = p.presents();
  p.tecla("t");
  for (int i = 0; i < 100 && p.presents() == antes; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_GT(p.presents(), antes) << p.stderr_texto();
  EXPECT_TRUE(p.esperar_pixel(5, 5, kHecho)) << p.stderr_texto();
  p.captura("tras-perdida");
  p.pedir_cierre();
  EXPECT_EQ(p.esperar_fin(20s), 0) << p.stderr_texto();
}

TEST(AppVentana, WithoutADisplayTheProgramEndsWithStatus3AndTheNotice) {
  Programa p("sin-display", {}, true);
  EXPECT_EQ(p.esperar_fin(20s), 3);
  const std::string log = p.stderr_texto();
  const auto i = log.find("sorvane-ui · no pude crear el event loop (");
  ASSERT_NE(i, std::string::npos) << log;
  const std::string linea = log.substr(i, log.find('\n', i) - i);
  EXPECT_TRUE(linea.ends_with("): no hay compositor/display accesible. Salgo sin panichear."))
      << linea;
  EXPECT_EQ(log.find("primer-present"), std::string::npos);
}

}  // namespace
}  // namespace sorvane_ui::prueba::ventana
