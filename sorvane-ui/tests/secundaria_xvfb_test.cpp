// A secondary window for real: a window of the X server (Xvfb), its own
// surface on the primary window's GPU stack (the machine's Vulkan driver),
// a GPU paint callback's copy in its picture, a real click from xdotool, and
// the program going on after it closes. The X server is the test's own, so
// no other window takes the click.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "shell/sdl_shell.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_ui/run.hpp"
#include "ventana_x.hpp"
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

std::atomic<bool> pintado_por_gpu{false};
std::atomic<bool> fondo_visto{false};

constexpr std::uint64_t kId = 9;
constexpr int kAncho = 240, kAlto = 160;

// Waits for the window's picture: the GPU-painted square green, the button
// around it blue.
void mirar_ventana() {
  namespace p = sorvane_ui::prueba;
  const std::optional<p::VentanaX> w = p::VentanaX::de_nombre("ventana secundaria");
  if (!w) return;
  p::hasta([&] {
    const p::Captura c = w->capturar();
    if (p::cerca(c.at(20, 20), {0, 255, 0}, 24)) pintado_por_gpu = true;
    if (p::cerca(c.at(120, 100), {77, 128, 230}, 24)) fondo_visto = true;
    return pintado_por_gpu && fondo_visto;
  });
}

// Copies opaque green over the node's rectangle, inside the target.
void pintar_verde(gpu::Device& d, gpu::Queue& q, gpu::CommandEncoder& e, gpu::TextureView& v, float x, float y,
                  float w, float h, std::uint32_t tw, std::uint32_t th) {
  const auto x0 = static_cast<std::uint32_t>(x), y0 = static_cast<std::uint32_t>(y);
  if (x0 >= tw || y0 >= th) return;
  const std::uint32_t cw = std::min(static_cast<std::uint32_t>(w), tw - x0);
  const std::uint32_t ch = std::min(static_cast<std::uint32_t>(h), th - y0);
  const std::uint32_t fila = (cw * 4 + 255) / 256 * 256;
  std::vector<std::uint8_t> verde(std::size_t{fila} * ch, 0);
  for (std::uint32_t j = 0; j < ch; ++j)
    for (std::uint32_t i = 0; i < cw; ++i) {
      verde[std::size_t{j} * fila + std::size_t{i} * 4 + 1] = 255;
      verde[std::size_t{j} * fila + std::size_t{i} * 4 + 3] = 255;
    }
  auto buf = d.create_buffer({"verde", verde.size(), gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst});
  q.write_buffer(buf, 0, verde);
  e.copy_buffer_to_texture({buf, {0, fila, 0}}, {v.texture(), x0, y0}, {cw, ch});
}

struct AppVentanas {
  using Model = int;
  using Msg = ::Msg;
  static std::string title() { return "primaria"; }
  static Model init(sorvane_ui::Handle<Msg>& h) {
    (void)h.post(sorvane_ui::ev::OpenWindow{"ventana secundaria", kId, kAncho, kAlto});
    // The click, once the window is up; a bound on the whole run.
    h.spawn([]() -> Msg {
      mirar_ventana();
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
    V cuadro;
    cuadro.style.size = {boxlayout::Dimension::length(40), boxlayout::Dimension::length(40)};
    cuadro.rare_mut().gpu_painter = pintar_verde;
    V boton;
    boton.style.size = {boxlayout::Dimension::length(kAncho), boxlayout::Dimension::length(kAlto)};
    boton.child_views.push_back(std::move(cuadro));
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
  EXPECT_TRUE(fondo_visto.load()) << "its scene is in its picture";
  EXPECT_TRUE(pintado_por_gpu.load()) << "its GPU paint callback's copy is in its picture";
  EXPECT_EQ(clicks_enviados.load(), 1) << "xdotool found the window and clicked it";
  EXPECT_EQ(cierres.load(), 1) << "the click reached the model";
  EXPECT_EQ(salidas.load(), 1) << "the loop went on after the window closed";
}

}  // namespace
