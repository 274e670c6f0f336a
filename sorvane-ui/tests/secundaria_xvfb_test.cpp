// A secondary window for real: a window of the X server (Xvfb), its own
// surface on the primary window's GPU stack (the machine's Vulkan driver),
// a real click from xdotool, and the program going on after it closes. The
// X server is the test's own, so no other window takes the click.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <variant>

#include "shell/sdl_shell.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_ui/run.hpp"
#include "xvfb_propio.hpp"

namespace {

namespace sc = sorvane_compositor;
using namespace std::chrono_literals;

struct Cerrar {};
struct Pulsar {};  // the test's click has been sent
struct Salir {};
using Msg = std::variant<Cerrar, Pulsar, Salir>;
using V = sc::View<Msg>;

std::atomic<int> dibujos_secundaria{0};
std::atomic<int> cierres{0};
std::atomic<int> salidas{0};
std::atomic<int> clicks_enviados{0};

constexpr std::uint64_t kId = 9;

struct AppVentanas {
  using Model = int;
  using Msg = ::Msg;
  static std::string title() { return "primaria"; }
  static Model init(sorvane_ui::Handle<Msg>& h) {
    (void)h.post(sorvane_ui::ev::OpenWindow{"ventana secundaria", kId, 240, 160});
    // The click, once the window is up; a bound on the whole run.
    h.spawn([]() -> Msg {
      const int rc = std::system(
          "xdotool search --sync --onlyvisible --name '^ventana secundaria$' "
          "windowfocus --sync mousemove --window %1 60 40 sleep 0.3 click 1 >/dev/null 2>&1");
      if (rc == 0) clicks_enviados.fetch_add(1);
      return Pulsar{};
    });
    h.spawn([]() -> Msg {
      std::this_thread::sleep_for(30s);
      return Salir{};
    });
    return 0;
  }
  static V view(const Model&) {
    V v;
    v.background = scene::Color{0.1f, 0.1f, 0.1f, 1};
    return v;
  }
  static V view_window(const Model&, std::uint64_t id) {
    V boton;
    boton.style.size = {boxlayout::Dimension::length(240), boxlayout::Dimension::length(160)};
    boton.background = scene::Color{0.3f, 0.5f, 0.9f, 1};
    boton.paint = [id](scene::Scene&, sorvane_text::Typesetter&, float, float, float, float) {
      if (id == kId) dibujos_secundaria.fetch_add(1);
    };
    return std::move(boton).on_click(Cerrar{});
  }
  static Model update(Model m, Msg msg, sorvane_ui::Handle<Msg>& h) {
    if (std::holds_alternative<Cerrar>(msg)) {
      cierres.fetch_add(1);
      (void)h.post(sorvane_ui::ev::CloseWindow{kId});
      // The program goes on: a later message still reaches the model.
      h.spawn([]() -> Msg {
        std::this_thread::sleep_for(300ms);
        return Salir{};
      });
    } else if (std::holds_alternative<Salir>(msg)) {
      salidas.fetch_add(1);
      (void)h.post(sorvane_ui::ev::Exit{});
    }
    return m;
  }
};

TEST(SecundariaXvfb, OpensDrawsTakesARealClickAndClosesWhileTheProgramGoesOn) {
  auto x = sorvane_ui::prueba::XvfbPropio::iniciar();
  ASSERT_TRUE(x.has_value()) << "no private X server";
  setenv("DISPLAY", x->display().c_str(), 1);
  auto sh = shell::create_sdl_shell();
  ASSERT_TRUE(sh.ok());
  auto fin = sorvane_ui::run_en<AppVentanas>(*sh, sorvane_ui::eventloop::proveedor_gpu());
  ASSERT_TRUE(fin.ok());
  EXPECT_GE(dibujos_secundaria.load(), 1) << "the secondary window drew its own view";
  EXPECT_EQ(clicks_enviados.load(), 1) << "xdotool found the window and clicked it";
  EXPECT_EQ(cierres.load(), 1) << "the click reached the model";
  EXPECT_EQ(salidas.load(), 1) << "the loop went on after the window closed";
}

}  // namespace
