// The program end to end, in a real window under the test command's X
// server: a store written by the fixture tool, real clicks from xdotool,
// pixels read back from the window, and the chain files checked after each
// gesture. Screenshots are kept under the build tree for a person to look at.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "base/hex.hpp"
#include "format/codec.hpp"
#include "ormel_fixture/fixture.hpp"
#include "ventana_x.hpp"

namespace fsys = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fsys::path kArtifacts = fsys::path(ORMEL_BINARY_DIR) / "e2e";

using sorvane_ui::prueba::Captura;
using sorvane_ui::prueba::leer_archivo;
using sorvane_ui::prueba::Rgb;
using sorvane_ui::prueba::salida_de;
using sorvane_ui::prueba::VentanaX;

bool near(Rgb a, Rgb b, int tol = 8) { return sorvane_ui::prueba::cerca(a, b, tol); }
// The palette "Dark" as bytes.
constexpr Rgb kBg{14, 16, 22}, kSurface{22, 26, 36}, kControl{36, 42, 56}, kAccent{110, 140, 220};

// Probe points at 960 x 540: the first card's padding, its left button.
constexpr int kCardX = 40, kCardY = 78;
constexpr int kButtonX = 690, kButtonY = 90;
constexpr int kTomarX = 740, kTomarY = 104, kCadenaX = 868, kCerrarX = 882, kCerrarY = 40;

class Program {
 public:
  // `without_bus`: the program's environment names no session bus; `env`:
  // more variables set in it.
  Program(const fsys::path& home, const std::string& name, bool without_bus = false,
          const std::vector<std::pair<std::string, std::string>>& env = {})
      : name_(name) {
    log_ = kArtifacts / (name + ".stderr");
    // Gone before the program starts, so no wait reads an earlier run's.
    std::error_code gone;
    fsys::remove(log_, gone);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 2);
      if (without_bus) {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("AT_SPI_BUS_ADDRESS");
      }
      ::setenv("ORMEL_HOME", home.c_str(), 1);
      ::setenv("SORVANE_TIMING", "1", 1);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      ::execl(ORMEL_PROGRAM, ORMEL_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Waits for the first present, then for the window.
  bool wait_shown() {
    for (int i = 0; i < 600; ++i) {
      if (leer_archivo(log_).find("primer-present") != std::string::npos) break;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    window_ = VentanaX::de_proceso(pid_);
    // The milestone is written just before the first present reaches the
    // screen: wait until the window shows the screen's background.
    return window_ && wait_pixel(5, 5, kBg);
  }

  Captura pixels() const { return window_->capturar(); }
  pid_t pid() const { return pid_; }
  const std::string& window_id() const { return window_->id(); }
  bool wait_pixel(int x, int y, Rgb want) const { return window_->esperar_pixel(x, y, want, 8); }
  void screenshot(const std::string& what) const {
    window_->guardar_png(kArtifacts / (name_ + "-" + what + ".png"));
  }
  void click(int x, int y) const {
    window_->xdotool("mousemove --window %w " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  void key(const std::string& k) const { window_->xdotool("windowfocus --sync %w key " + k); }
  // Any xdotool command, "%w" standing for the window.
  void xdotool(const std::string& command) const { window_->xdotool(command); }
  // Resizes the window as a user would, and finds it again at its new size.
  bool resize(int w, int h) {
    window_->xdotool("windowsize --sync %w " + std::to_string(w) + " " + std::to_string(h));
    window_ = VentanaX::de_proceso(pid_);
    return window_ && window_->ancho() == w && window_->alto() == h;
  }
  // Waits for a milestone of the program's start in its log (false when it
  // ended first).
  bool wait_milestone(const std::string& what) {
    for (int i = 0; i < 600; ++i) {
      if (leer_archivo(log_).find(what) != std::string::npos) return true;
      if (wait_exit(0ms)) return false;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // The exit status once the program ends within `limit` (128 + the
  // signal that ended it), or none.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (!ended_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (ended_ || std::chrono::steady_clock::now() >= until) return exit_;
      std::this_thread::sleep_for(20ms);
    }
  }
  // The exit status once the program ended by itself (128 + the signal
  // that ended it), or none while it runs.
  std::optional<int> ended() const { return exit_; }
  const fsys::path& log() const { return log_; }
  // Sends the close request a window manager would send; returns the exit status.
  int close() {
    salida_de(std::string(WM_CLOSE_PROGRAM) + " " + window_->id());
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

 private:
  std::string name_;
  fsys::path log_;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::optional<int> exit_;
  std::optional<VentanaX> window_;
};

// Every file of the store (its private directory aside) with its content.
std::map<std::string, std::string> snapshot(const fsys::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fsys::recursive_directory_iterator(root)) {
    const auto rel = fsys::relative(e.path(), root).string();
    if (rel.starts_with(".privado")) continue;
    if (e.is_regular_file()) out[rel] = leer_archivo(e.path());
  }
  return out;
}

struct Store {
  fsys::path root;
  ormel_fixture::Resumen resumen;
  explicit Store(const std::string& json) {
    std::string templ = (fsys::temp_directory_path() / "ormel-e2e-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    auto a = *ormel_store::Almacen::abrir_en(root);
    resumen = *ormel_fixture::escribir(json, a, static_cast<std::uint64_t>(::time(nullptr)));
  }
  ~Store() { fsys::remove_all(root); }
  ormel_store::Almacen almacen() const { return *ormel_store::Almacen::abrir_en(root); }
};

const char* kTodos = R"({
  "identidades": ["ana", "beto"], "activa": "ana",
  "puntos": [{"nombre": "Plaza", "anfitrion": "beto", "miembros": ["ana", "beto"]}],
  "objetos": [
    {"nombre": "a · disponible", "creador": "beto", "origen": "Plaza", "hace": 1000},
    {"nombre": "b · en mi mano", "creador": "beto", "origen": "Plaza", "hace": 1000,
     "movimientos": [{"accion": "tomo", "actor": "ana", "hace": 500}]},
    {"nombre": "c · vencido", "creador": "beto", "origen": "Plaza", "hace": 1000,
     "movimientos": [{"accion": "tomo", "actor": "ana", "hace": 500, "vence_en": -100}]},
    {"nombre": "d · de beto", "creador": "beto", "origen": "Plaza", "hace": 1000,
     "movimientos": [{"accion": "tomo", "actor": "beto", "hace": 500}]},
    {"nombre": "e · retirado", "creador": "beto", "origen": "Plaza", "hace": 1000,
     "titulo": {"prestamo_permanente": "beto"},
     "movimientos": [{"accion": "retiro", "actor": "beto", "hace": 500}]}
  ]})";

std::string b3sum(const format::Bytes& bytes) {
  const fsys::path f = kArtifacts / "core.bin";
  std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
  return salida_de("b3sum --no-names " + f.string()).substr(0, 64);
}

// What a screen reader finds in the running program (lector_e2e.py); true
// when every step of the reading held.
::testing::AssertionResult reads(const std::string& args) {
  const std::string out = salida_de("/usr/bin/python3 " ORMEL_SOURCE_DIR "/ormel-app-sorvane/tests/lector_e2e.py " + args +
                                    " 2>&1");
  if (out.find("done") != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << args << ": " << out;
}

// Quotes an argument for the shell.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the test command's X server";
    fsys::create_directories(kArtifacts);
  }
};

// Run only inside the session the test at the end makes (the screen reader
// needs a bus it shares with the program).
TEST_F(EndToEnd, DISABLED_TakeReturnAndTheChainScreen) {
  Store s(kTodos);
  const auto id = s.resumen.objetos.at(0).id;
  const auto ana = s.almacen().keypair_activo()->second.public_key();
  Program p(s.root, "commons");
  ASSERT_TRUE(p.wait_shown());
  p.screenshot("start");

  // The title reads the same in the legacy property as in the new one.
  const std::string names = salida_de("LC_ALL=C.UTF-8 xprop -id " + p.window_id() + " WM_NAME _NET_WM_NAME");
  EXPECT_NE(names.find("WM_NAME(STRING) = \"ormel · el común\""), std::string::npos) << names;
  EXPECT_NE(names.find("_NET_WM_NAME(UTF8_STRING) = \"ormel · el común\""), std::string::npos) << names;
  // The titled window is the only window a search by the program's
  // process finds.
  std::istringstream ids(salida_de("xdotool search --pid " + std::to_string(p.pid())));
  std::vector<unsigned long> found;
  for (std::string w; ids >> w;) found.push_back(std::stoul(w));
  EXPECT_EQ(found, std::vector<unsigned long>{std::stoul(p.window_id())});

  // The cards by their colours: the first is available ("Tomar" in the
  // accent), the second in my hands ("Devolver"), the fourth someone else's
  // (only "Cadena").
  ASSERT_TRUE(p.wait_pixel(kCardX, kCardY, kSurface)) << "the cards never showed";
  const Captura px = p.pixels();
  EXPECT_TRUE(near(px.at(5, 5), kBg));
  EXPECT_TRUE(near(px.at(kCardX, kCardY), kSurface));
  EXPECT_TRUE(near(px.at(kButtonX, kButtonY), kAccent));
  EXPECT_TRUE(near(px.at(kButtonX, kButtonY + 74), kControl));
  EXPECT_TRUE(near(px.at(kButtonX, kButtonY + 3 * 74), kSurface));
  // The right button's probe sits as far inside it as the left button's
  // (680 + 10, 808 + 10), clear of the anti-aliased rounded corner.
  EXPECT_TRUE(near(px.at(kButtonX + 128, kButtonY + 3 * 74), kControl));

  // Tomar: exactly one new movement, and nothing else of the store changes.
  const auto before = snapshot(s.root);
  const auto t0 = static_cast<std::uint64_t>(::time(nullptr));
  const auto tomado = std::chrono::steady_clock::now();
  p.click(kTomarX, kTomarY);
  ASSERT_TRUE(p.wait_pixel(kButtonX, kButtonY, kControl)) << "the card never showed Devolver";
  const auto t1 = static_cast<std::uint64_t>(::time(nullptr));
  p.screenshot("taken");
  auto c = *s.almacen().cargar_cadena(id);
  ASSERT_EQ(c.movimientos.size(), 1u);
  const auto& m = c.movimientos[0];
  EXPECT_EQ(m.core.accion, ormel_core::Accion{ormel_core::Tomo{}});
  EXPECT_EQ(m.core.previo, id.bytes);
  EXPECT_EQ(m.core.actor, ormel_core::Actor{ormel_core::Persona{ana}});
  EXPECT_EQ(m.core.firmante, ana);
  EXPECT_GE(m.core.momento, t0);
  EXPECT_LE(m.core.momento, t1);
  EXPECT_TRUE(m.verificar_firma());
  auto after = snapshot(s.root);
  const std::string chain_file = "objetos/" + base::to_hex(id.bytes) + "/cadena.pc";
  after.erase(chain_file);
  auto expected = before;
  expected.erase(chain_file);
  EXPECT_EQ(after, expected);

  // Devolver: a second movement linked to the first by its digest, clicked
  // past the double-click window of the take.
  std::this_thread::sleep_until(tomado + 450ms);
  p.click(kTomarX, kTomarY);
  ASSERT_TRUE(p.wait_pixel(kButtonX, kButtonY, kAccent)) << "the card never showed Tomar again";
  c = *s.almacen().cargar_cadena(id);
  ASSERT_EQ(c.movimientos.size(), 2u);
  EXPECT_EQ(c.movimientos[1].core.accion, ormel_core::Accion{ormel_core::Devolvio{}});
  EXPECT_EQ(base::to_hex(c.movimientos[1].core.previo), b3sum(format::encode(c.movimientos[0].core)));

  // Cadena opens the chain screen; Escape and "Cerrar" come back.
  p.click(kCadenaX, kTomarY);
  ASSERT_TRUE(p.wait_pixel(kCardX, kCardY, kBg)) << "the chain screen never showed";
  EXPECT_TRUE(reads("cadena " + quoted("a · disponible")));
  p.screenshot("chain");
  p.key("Escape");
  ASSERT_TRUE(p.wait_pixel(kCardX, kCardY, kSurface)) << "Escape did not close the chain screen";
  p.click(kCadenaX, kTomarY);
  ASSERT_TRUE(p.wait_pixel(kCardX, kCardY, kBg));
  p.click(kCerrarX, kCerrarY);
  ASSERT_TRUE(p.wait_pixel(kCardX, kCardY, kSurface)) << "Cerrar did not close the chain screen";

  EXPECT_EQ(p.close(), 0);
}

// A double click on "Tomar" as people make it (xdotool's two clicks 150 ms
// apart): the take and the reload finish before the second click, which
// lands on "Devolver" and is dropped, so the chain gains one movement and
// the card stays "Devolver". A click past the window then returns.
TEST_F(EndToEnd, ADoubleClickOnTomarTakesOnce) {
  Store s(kTodos);
  const auto id = s.resumen.objetos.at(0).id;
  Program p(s.root, "double-click");
  ASSERT_TRUE(p.wait_shown());
  ASSERT_TRUE(near(p.pixels().at(kButtonX, kButtonY), kAccent));
  const auto first = std::chrono::steady_clock::now();
  p.xdotool("mousemove --window %w " + std::to_string(kTomarX) + " " + std::to_string(kTomarY) +
            " click --repeat 2 --delay 150 1");
  ASSERT_TRUE(p.wait_pixel(kButtonX, kButtonY, kControl)) << "the card never showed Devolver";
  // Time for a return that should not be, and its reload.
  std::this_thread::sleep_until(first + 1500ms);
  p.screenshot("double-clicked");
  auto c = *s.almacen().cargar_cadena(id);
  ASSERT_EQ(c.movimientos.size(), 1u);
  EXPECT_EQ(c.movimientos[0].core.accion, ormel_core::Accion{ormel_core::Tomo{}});
  EXPECT_TRUE(near(p.pixels().at(kButtonX, kButtonY), kControl));

  p.click(kTomarX, kTomarY);
  ASSERT_TRUE(p.wait_pixel(kButtonX, kButtonY, kAccent)) << "the card never showed Tomar again";
  c = *s.almacen().cargar_cadena(id);
  ASSERT_EQ(c.movimientos.size(), 2u);
  EXPECT_EQ(c.movimientos[1].core.accion, ormel_core::Accion{ormel_core::Devolvio{}});
  EXPECT_EQ(p.close(), 0);
}

// The display going away under a running program: an X server of the
// test's own, killed once the window is up, ends the program with status 3
// and the notice of a failed event loop, not with the window library's
// message and status 1.
TEST(DisplayLost, KillingTheXServerEndsTheProgramWithStatus3) {
  fsys::create_directories(kArtifacts);
  Store s(kTodos);
  // The server picks a free display and writes its number on the pipe.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t server = ::fork();
  if (server == 0) {
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string display;
  for (char c; ::read(fds[0], &c, 1) == 1 && c != '\n';) display += c;
  ::close(fds[0]);
  ASSERT_FALSE(display.empty()) << "the X server did not start";
  {
    Program p(s.root, "display-lost", true, {{"DISPLAY", ":" + display}});
    const bool shown = p.wait_milestone("primer-present");
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    ASSERT_TRUE(shown) << leer_archivo(p.log());
    const std::optional<int> status = p.wait_exit(20s);
    const std::string log = leer_archivo(p.log());
    EXPECT_EQ(status, std::optional<int>(3)) << log;
    EXPECT_NE(log.find("sorvane-ui \u00B7 el event loop terminó con error: the event loop failed: the connection to "
                       "the display :" +
                       display + " was lost\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("X connection to"), std::string::npos) << log;
  }
}

// Names too long for their card: 95 characters without a space, and three
// lines. At 960 x 540 and after a resize to 640 x 400 every card keeps
// both buttons inside the window, the chain of the long name opens with the
// pointer, and its screen's "Cerrar" closes it.
TEST_F(EndToEnd, LongNamesKeepEveryButtonAtEverySize) {
  Store s(R"({
  "identidades": ["ana", "beto"], "activa": "ana",
  "puntos": [{"nombre": "Plaza", "anfitrion": "beto", "miembros": ["ana", "beto"]}],
  "objetos": [
    {"nombre": "Taladropercutorinalambricoconmaletinybrocasparahormigonmaderayacerodelabibliotecadeherramientas",
     "creador": "beto", "origen": "Plaza", "hace": 1000,
     "movimientos": [{"accion": "tomo", "actor": "beto", "hace": 800},
                     {"accion": "devolvio", "actor": "beto", "hace": 600}]},
    {"nombre": "Escalera\nde tres\ntramos", "creador": "beto", "origen": "Plaza", "hace": 1000,
     "movimientos": [{"accion": "tomo", "actor": "ana", "hace": 500}]}
  ]})");
  Program p(s.root, "long-names");
  ASSERT_TRUE(p.wait_shown());
  // The three-line name comes first: in my hands ("Devolver"); then the
  // long one, available ("Tomar").
  const struct {
    int w, h;
  } sizes[] = {{960, 540}, {640, 400}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << " x " << size.h);
    if (size.w != 960) {
      ASSERT_TRUE(p.resize(size.w, size.h));
    }
    // The buttons' probes sit 10 pixels inside their left edges.
    const int left = size.w - 280 + 10, right = size.w - 152 + 10;
    ASSERT_TRUE(p.wait_pixel(right, kButtonY + 74, kControl)) << "the cards never showed their buttons";
    p.screenshot("list-" + std::to_string(size.w));
    const Captura px = p.pixels();
    EXPECT_TRUE(near(px.at(left, kButtonY), kControl));
    EXPECT_TRUE(near(px.at(right, kButtonY), kControl));
    EXPECT_TRUE(near(px.at(left, kButtonY + 74), kAccent));
    EXPECT_TRUE(near(px.at(right, kButtonY + 74), kControl));

    // "Cadena" of the long name opens its chain; "Cerrar" is whole inside
    // the window and closes it.
    p.click(right + 50, kTomarY + 74);
    ASSERT_TRUE(p.wait_pixel(kCardX, kCardY, kBg)) << "the chain screen never showed";
    const int cerrar = size.w - 138 + 10;
    ASSERT_TRUE(p.wait_pixel(cerrar, kCerrarY - 12, kControl)) << "no Cerrar at the header's right";
    p.screenshot("chain-" + std::to_string(size.w));
    p.click(cerrar + 50, kCerrarY);
    ASSERT_TRUE(p.wait_pixel(kCardX, kCardY, kSurface)) << "Cerrar did not close the chain screen";
  }
  EXPECT_EQ(p.close(), 0);
}

// The columns [first, last] where a band of rows shows ink (a pixel far
// from the background), within [x0, x1); {-1, -1} when none does.
std::pair<int, int> ink_columns(const Captura& px, int x0, int x1, int y0, int y1, Rgb background) {
  std::pair<int, int> out{-1, -1};
  for (int x = x0; x < x1; ++x) {
    for (int y = y0; y < y1; ++y) {
      if (near(px.at(x, y), background, 48)) continue;
      if (out.first < 0) out.first = x;
      out.second = x;
      break;
    }
  }
  return out;
}

// A name too long for its line keeps as much of itself as fits, in the card
// and in the chain screen's header at 960 x 540: its ink starts where a
// name that fits starts (both begin with "A") and runs up to the room the
// buttons leave, less at most a letter and the "…" (today's cut kept "A…",
// centred in that room).
TEST_F(EndToEnd, LongNamesFillTheirLine) {
  Store s(R"({
  "identidades": ["ana", "beto"], "activa": "ana",
  "puntos": [{"nombre": "Plaza", "anfitrion": "beto", "miembros": ["ana", "beto"]}],
  "objetos": [
    {"nombre": "A Taladropercutorinalambricoconmaletinybrocasparahormigonmaderayacerodelabibliotecadeherramientas",
     "creador": "beto", "origen": "Plaza", "hace": 1000},
    {"nombre": "A bicicleta", "creador": "beto", "origen": "Plaza", "hace": 1000}
  ]})");
  Program p(s.root, "fill-the-line");
  ASSERT_TRUE(p.wait_shown());
  ASSERT_TRUE(p.wait_pixel(kButtonX, kButtonY + 74, kAccent)) << "the cards never showed";
  p.screenshot("list");
  const Captura px = p.pixels();
  // The name's rows of each card, left of "Tomar" (x 680); the longer ink
  // is the long name's.
  std::pair<int, int> cards[2];
  for (int k = 0; k < 2; ++k) cards[k] = ink_columns(px, 18, 680, 86 + 74 * k, 104 + 74 * k, kSurface);
  const int cut = cards[0].second > cards[1].second ? 0 : 1;
  const auto [first, last] = cards[cut];
  EXPECT_NEAR(first, cards[1 - cut].first, 1) << "the cut name starts where the short one does";
  EXPECT_GE(first, 32);
  EXPECT_LE(first, 35);
  EXPECT_GT(last, 680 - 40) << "the cut name stops short of its room";
  EXPECT_LT(last, 681);

  // Its chain: the header's title, left of "Cerrar" (x 822).
  p.click(kCadenaX, kTomarY + 74 * cut);
  ASSERT_TRUE(p.wait_pixel(kCardX, kCardY, kBg)) << "the chain screen never showed";
  ASSERT_TRUE(p.wait_pixel(kCerrarX, kCerrarY - 12, kControl)) << "no Cerrar at the header's right";
  p.screenshot("chain");
  const auto [title_first, title_last] = ink_columns(p.pixels(), 0, 822, 28, 54, kBg);
  EXPECT_GE(title_first, 18);
  EXPECT_LE(title_first, 21);
  EXPECT_GT(title_last, 822 - 44) << "the cut title stops short of its room";
  EXPECT_LT(title_last, 822);
  EXPECT_EQ(p.close(), 0);
}

// Files that claim 1 TiB (sparse, no disk used): a chain the store cannot
// know and another identity's seed. The program starts, shows the rest of
// the commons, and a take still works.
TEST_F(EndToEnd, HugeSparseFilesLeaveTheRestOfTheCommons) {
  Store s(kTodos);
  const auto enorme = [](const fsys::path& f) {
    fsys::create_directories(f.parent_path());
    std::ofstream(f).put('x');
    fsys::resize_file(f, std::uintmax_t{1} << 40);
  };
  enorme(s.root / "objetos" / std::string(64, 'f') / "cadena.pc");
  enorme(s.almacen().seed_path("beto"));
  Program p(s.root, "huge-files");
  ASSERT_TRUE(p.wait_shown());
  ASSERT_TRUE(p.wait_pixel(kCardX, kCardY, kSurface)) << "the cards never showed";
  p.screenshot("start");
  const Captura px = p.pixels();
  for (int card = 0; card < 5; ++card)
    EXPECT_TRUE(near(px.at(kCardX, kCardY + card * 74), kSurface)) << "card " << card;
  EXPECT_FALSE(near(px.at(kCardX, kCardY + 5 * 74), kSurface)) << "a sixth card";
  EXPECT_TRUE(near(px.at(kButtonX, kButtonY), kAccent));
  p.click(kTomarX, kTomarY);
  ASSERT_TRUE(p.wait_pixel(kButtonX, kButtonY, kControl)) << "the card never showed Devolver";
  EXPECT_EQ(s.almacen().cargar_cadena(s.resumen.objetos.at(0).id)->movimientos.size(), 1u);
  EXPECT_EQ(p.close(), 0);
}

TEST_F(EndToEnd, DISABLED_EveryFailureShowsItsStatusLine) {
  struct Case {
    const char* name;
    const char* json;
    bool root_under_file;
    std::string text;  // the status line; the store's path follows a trailing space
  } cases[] = {
      {"no-identity", R"({"identidades": []})", false, "no hay identidad activa (crea una con «ormel identity new»)"},
      {"empty", R"({"identidades": ["ana"]})", false,
       "el común está vacío — da de alta un objeto con «ormel object new»"},
      {"root-under-file", R"({})", true, "no pude abrir el almacén: creando "},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) {
    Store s(c.json);
    fsys::path home = s.root;
    if (c.root_under_file) {
      std::ofstream(s.root / "plain") << "x";
      home = s.root / "plain" / "store";
    }
    Program p(home, c.name);
    ASSERT_TRUE(p.wait_shown()) << c.name;
    // The status line sits under the header; no card follows it.
    Captura px = p.pixels();
    bool text = false;
    for (int tries = 0; tries < 50; ++tries) {
      for (int x = 20; x < 600 && !text; ++x)
        for (int y = 76; y < 96 && !text; ++y) text = !near(px.at(x, y), kBg, 20);
      if (text) break;
      std::this_thread::sleep_for(100ms);
      px = p.pixels();
    }
    EXPECT_TRUE(text) << c.name << ": no status line";
    const std::string want =
        c.root_under_file ? c.text + (s.root / "plain" / "store" / "identidad").string() : c.text;
    EXPECT_TRUE(reads("texto " + quoted(want))) << c.name;
    EXPECT_FALSE(near(px.at(kCardX, 118), kSurface)) << c.name << ": a card where none should be";
    std::string line;
    for (int y = 76; y < 96; ++y) line += px.rgb().substr((static_cast<std::size_t>(y) * 960 + 18) * 3, 600 * 3);
    lines.push_back(line);
    p.screenshot("status");
    EXPECT_EQ(p.close(), 0) << c.name;
  }
  // Three different texts.
  EXPECT_NE(lines[0], lines[1]);
  EXPECT_NE(lines[1], lines[2]);
  EXPECT_NE(lines[0], lines[2]);
}

// What stands, at start, where the program makes a directory: a link
// that leads nowhere (a dotfiles link onto a disk not mounted), a link
// into itself, a FIFO, a plain file; at the configuration's directory,
// the store's root and its objects. The program shows its window, without
// a configuration or with the store's error in its status line, and ends
// when asked; the fixture tool ends with its message. Neither makes
// anything where a link points.
TEST_F(EndToEnd, WhatStandsInPlaceOfADirectoryEndsInAWindowOrAMessage) {
  enum Thing { Dangling, SelfLoop, Fifo, PlainFile };
  const auto plant = [](Thing t, const fsys::path& at, const fsys::path& target) {
    switch (t) {
      case Dangling: fsys::create_directory_symlink(target, at); break;
      case SelfLoop: fsys::create_symlink(at, at); break;
      case Fifo: ::mkfifo(at.c_str(), 0600); break;
      case PlainFile: std::ofstream(at) << "x"; break;
    }
  };
  struct Site {
    const char* name;
    bool store_fails;  // the store cannot be opened: its error is shown
  } sites[] = {{"config-dir", false}, {"ormel-home", true}, {"objetos", true}};
  struct Case {
    std::string name;
    Thing thing;
    Site site;
  };
  std::vector<Case> cases;
  for (const auto& site : sites) {
    for (const auto& [thing, name] : {std::pair{Dangling, "dangling"}, std::pair{SelfLoop, "loop"},
                                      std::pair{Fifo, "fifo"}, std::pair{PlainFile, "file"}}) {
      cases.push_back({std::string(site.name) + "-" + name, thing, site});
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store s(kTodos);
    // The links live beside the store, which "store" names.
    std::string templ = (fsys::temp_directory_path() / "ormel-e2e-casa-XXXXXX").string();
    const fsys::path root = ::mkdtemp(templ.data());
    fsys::create_directories(root / "xdg");
    fsys::create_directory_symlink(s.root, root / "store");
    fsys::path home = root / "store";
    const std::string_view site = c.site.name;
    if (site == "config-dir") {
      plant(c.thing, root / "xdg" / "vesk", root / "no-montado" / "vesk");
    } else if (site == "ormel-home") {
      home = root / "home";
      plant(c.thing, home, root / "no-montado" / "ormel");
    } else {
      fsys::remove_all(s.root / "objetos");
      plant(c.thing, s.root / "objetos", root / "no-montado" / "objetos");
    }
    {
      Program p(home, "in-place-" + c.name, false, {{"XDG_CONFIG_HOME", (root / "xdg").string()}});
      if (!p.wait_shown()) {
        ADD_FAILURE() << "no window; exit status " << p.ended().value_or(-1) << ": " << leer_archivo(p.log());
      } else if (c.site.store_fails) {
        // The status line holds the store's error, and no card follows.
        bool text = false;
        for (int tries = 0; tries < 50 && !text; ++tries) {
          const Captura px = p.pixels();
          for (int x = 20; x < 600 && !text; ++x)
            for (int y = 76; y < 96 && !text; ++y) text = !near(px.at(x, y), kBg, 20);
          if (!text) std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(text) << "no status line";
        EXPECT_FALSE(near(p.pixels().at(kCardX, 118), kSurface)) << "a card where none should be";
        p.screenshot("start");
        EXPECT_EQ(p.close(), 0);
      } else {
        EXPECT_TRUE(p.wait_pixel(kCardX, kCardY, kSurface)) << "the cards never showed";
        p.screenshot("start");
        EXPECT_EQ(p.close(), 0);
      }
    }
    EXPECT_FALSE(fsys::exists(root / "no-montado")) << "made something where the link points";
    if (c.site.store_fails) {
      const std::string said = salida_de(std::string(ORMEL_FIXTURE_PROGRAM) + " " + ORMEL_SOURCE_DIR +
                                         "/tools/ormel-fixture/demo.json " + quoted(home.string()) +
                                         " 2>&1; echo \"exit=$?\"");
      EXPECT_NE(said.find("ormel-fixture: creando "), std::string::npos) << said;
      EXPECT_NE(said.find("exit=1"), std::string::npos) << said;
      EXPECT_FALSE(fsys::exists(root / "no-montado")) << "the tool made something where the link points";
    }
    fsys::remove_all(root);
  }
}

// What stands, at start, in place of a record file the program reads: a
// custody point's, a chain's, the active identity's. The program shows its
// window (the commons, or the store's error) and ends when asked, and
// makes nothing where a link points.
TEST_F(EndToEnd, WhatStandsInPlaceOfARecordFileLeavesTheWindowUp) {
  enum Thing { Dangling, SelfLoop, Fifo, Directory };
  const std::pair<Thing, const char*> things[] = {
      {Dangling, "dangling"}, {SelfLoop, "loop"}, {Fifo, "fifo"}, {Directory, "directory"}};
  const char* sites[] = {"point", "chain", "activa"};
  for (const char* site : sites) {
    for (const auto& [thing, thing_name] : things) {
      const std::string name = std::string(site) + "-" + thing_name;
      SCOPED_TRACE(name);
      Store s(kTodos);
      const fsys::path afuera = s.root.parent_path() / (s.root.filename().string() + "-afuera");
      const std::string_view which = site;
      const fsys::path at =
          which == "point"   ? s.almacen().punto_path(ormel_core::IdPunto::desde_nombre("Plaza"))
          : which == "chain" ? s.root / "objetos" / base::to_hex(s.resumen.objetos.at(0).id.bytes) / "cadena.pc"
                             : s.root / "identidad" / "activa";
      ASSERT_TRUE(fsys::remove(at)) << at;
      switch (thing) {
        case Dangling: fsys::create_symlink(afuera / "x", at); break;
        case SelfLoop: fsys::create_symlink(at, at); break;
        case Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
        case Directory: fsys::create_directory(at); break;
      }
      {
        Program p(s.root, "file-" + name);
        if (!p.wait_shown()) {
          ADD_FAILURE() << "no window; exit status " << p.ended().value_or(-1) << ": " << leer_archivo(p.log());
        } else {
          p.screenshot("start");
          EXPECT_EQ(p.close(), 0);
        }
      }
      EXPECT_FALSE(fsys::exists(afuera)) << "made something where the link points";
    }
  }
}

// The processes whose parent is this one, by name.
std::vector<std::string> children_named(std::string_view name) {
  std::vector<std::string> out;
  const std::string me = std::to_string(::getpid());
  for (const auto& e : fsys::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = leer_archivo(e.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    const auto open = stat.find('(');
    const std::string comm = stat.substr(open + 1, close - open - 1);
    // After ") " come the state and the parent's id.
    std::istringstream rest(stat.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me && comm.find(name) != std::string::npos) out.push_back(pid);
  }
  return out;
}

// Without a session bus the program starts none: libdbus would otherwise
// launch a bus for the window system's libraries that outlives the program.
// This process adopts every orphan of the run, so a bus left behind would
// be its child.
TEST_F(EndToEnd, WithoutASessionBusNoBusIsLeftBehind) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  Store s(kTodos);
  {
    Program p(s.root, "sin-bus", true);
    ASSERT_TRUE(p.wait_shown());
    EXPECT_EQ(p.close(), 0);
  }
  EXPECT_EQ(children_named("dbus"), std::vector<std::string>{});
  for (const auto& pid : children_named("dbus")) ::kill(std::stoi(pid), SIGTERM);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The tests that read the screen, each in a session bus of its own.
TEST_F(EndToEnd, UnderDbusRunSession) {
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  for (const char* name : {"DISABLED_TakeReturnAndTheChainScreen", "DISABLED_EveryFailureShowsItsStatusLine"}) {
    SCOPED_TRACE(name);
    const std::string out = salida_de(std::string("env -u AT_SPI_BUS_ADDRESS dbus-run-session -- ") + self +
                                      " --gtest_also_run_disabled_tests --gtest_filter=EndToEnd." + name + " 2>&1");
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  }
}

}  // namespace
