// The wheel through the runtime on the fake shell: the scroll chain under
// the pointer, Ctrl + wheel over a pinch target, the user's direction, and
// the wheel held back while no frame is retained.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "app_prueba.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_entrada/rueda.hpp"

namespace sorvane_ui::prueba {
namespace {

using namespace std::chrono_literals;
using sorvane_compositor::ScrollTake;

struct Desplazado {
  std::string quien;
  float dx = 0;
  float dy = 0;
  bool operator==(const Desplazado&) const = default;
};
struct Zoom {
  int phase = 0;
  float scale = 0;
  float x = 0;
  float y = 0;
  bool operator==(const Zoom&) const = default;
};
struct Otro {
  bool operator==(const Otro&) const = default;
};
struct MsgRueda : std::variant<Desplazado, Zoom, Otro> {
  using variant::variant;
};
using V = sorvane_compositor::View<MsgRueda>;

// A box at a fixed place in the window.
V caja(float x, float y, float w, float h) {
  V v;
  v.style.position = boxlayout::Position::Absolute;
  v.style.inset.left = boxlayout::Dimension::length(x);
  v.style.inset.top = boxlayout::Dimension::length(y);
  v.style.size = {boxlayout::Dimension::length(w), boxlayout::Dimension::length(h)};
  return v;
}

// An outer plain scroll area (0,0 400x400) holding an inner area (0,0
// 400x200) that takes at most one line of each offer and passes the rest
// on; beside them a zoomable box (500,100 200x200) that also scrolls.
struct AppRueda {
  struct Model {
    std::vector<MsgRueda> recibidos;
  };
  using Msg = MsgRueda;
  static std::string title() { return "rueda"; }
  static Model init(Handle<Msg>&) { return {}; }
  static V view(const Model&) {
    V interior = caja(0, 0, 400, 200).on_scroll_take([](float dx, float dy) {
      const float tomado = dy > 1 ? 1 : dy;
      return ScrollTake<Msg>{Msg{Desplazado{"interior", dx, tomado}}, 0, dy - tomado};
    });
    std::vector<V> uno;
    uno.push_back(std::move(interior));
    V exterior = caja(0, 0, 400, 400)
                     .on_scroll([](float dx, float dy) -> std::optional<Msg> {
                       return Msg{Desplazado{"exterior", dx, dy}};
                     })
                     .children(std::move(uno));
    V zoom = caja(500, 100, 200, 200).on_scroll([](float dx, float dy) -> std::optional<Msg> {
      return Msg{Desplazado{"zoom", dx, dy}};
    });
    zoom.rare_mut().on_pinch = [](std::uint8_t phase, float scale, float x,
                                  float y) -> std::optional<Msg> {
      return Msg{Zoom{phase, scale, x, y}};
    };
    std::vector<V> kids;
    kids.push_back(std::move(exterior));
    kids.push_back(std::move(zoom));
    V root;
    root.style.size = {boxlayout::Dimension::percent(100), boxlayout::Dimension::percent(100)};
    return std::move(root).children(std::move(kids));
  }
  static Model update(Model m, Msg msg, Handle<Msg>&) {
    m.recibidos.push_back(std::move(msg));
    return m;
  }
};
static_assert(App<AppRueda>);

using RuntimeRueda = eventloop::Runtime<AppRueda>;

struct BancoRueda {
  BancoRueda() : sh(shell::FakeShell::create()), runtime(hacer(*sh, gpu)) {}
  static RuntimeRueda hacer(shell::FakeShell& s, GpuGuion& g) {
    auto [proxy, receiver] = shell::make_channel<UserEvent<MsgRueda>>(s);
    return RuntimeRueda(Handle<MsgRueda>::proxy(std::move(proxy)), std::move(receiver),
                        g.proveedor);
  }
  const std::vector<MsgRueda>& recibidos() { return runtime.state()->model->recibidos; }

  std::shared_ptr<shell::FakeShell> sh;
  GpuGuion gpu;
  RuntimeRueda runtime;
};

constexpr shell::WindowId kVentana{1};

shell::MouseWheel lineas(float x, float y) { return {shell::LineDelta{x, y}}; }

TEST(Rueda, EachEventReachesTheNodesUnderThePointer) {
  const float un_zoom = 1.0f / 1.1f;
  struct Case {
    const char* name;
    double x, y;
    bool ctrl;
    sorvane_entrada::PoliticaRueda politica;
    shell::MouseWheel wheel;
    std::vector<MsgRueda> expected;
  };
  const Case cases[] = {
      {"inner part taken, the rest goes outward", 100, 100, false, {}, lineas(0, -3),
       {Desplazado{"interior", 0, 1}, Desplazado{"exterior", 0, 2}}},
      {"what the inner node takes whole stops there", 100, 100, false, {}, lineas(0.5f, -0.5f),
       {Desplazado{"interior", 0.5f, 0.5f}}},
      {"only the outer node under the pointer", 100, 300, false, {}, lineas(0, -1),
       {Desplazado{"exterior", 0, 1}}},
      {"no scroll node under the pointer", 800, 450, false, {}, lineas(0, -1), {}},
      {"natural mouse scrolls the other way", 100, 300, false, {true, false}, lineas(0, -1),
       {Desplazado{"exterior", 0, -1}}},
      {"touchpad pixels in lines", 100, 300, false, {}, {shell::PixelDelta{0, -30}},
       {Desplazado{"exterior", 0, 1.5f}}},
      {"ctrl over a pinch target zooms out a line and does not scroll", 550, 130, true, {},
       lineas(0, -1), {Zoom{1, un_zoom, 50, 30}}},
      {"ctrl toward the end of the content zooms in", 510, 110, true, {}, lineas(0, 2),
       {Zoom{1, 1.21f, 10, 10}}},
      {"ctrl without a pinch target scrolls", 100, 300, true, {}, lineas(0, -1),
       {Desplazado{"exterior", 0, 1}}},
      {"the pinch target scrolls without ctrl", 550, 130, false, {}, lineas(0, -1),
       {Desplazado{"zoom", 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sorvane_entrada::fijar_politica_rueda(c.politica.raton_natural, c.politica.touchpad_natural);
    BancoRueda b;
    b.sh->at(5ms, kVentana, shell::PointerMoved{c.x, c.y});
    b.sh->at(5ms, kVentana, shell::ModifiersChanged{shell::Modifiers{false, c.ctrl, false, false}});
    b.sh->at(10ms, kVentana, c.wheel);
    ASSERT_TRUE(b.sh->run(b.runtime).ok());
    const auto& got = b.recibidos();
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (const auto* z = std::get_if<Zoom>(&got[i]); z && std::holds_alternative<Zoom>(c.expected[i])) {
        const Zoom& e = std::get<Zoom>(c.expected[i]);
        EXPECT_EQ(z->phase, e.phase);
        EXPECT_FLOAT_EQ(z->scale, e.scale);
        EXPECT_FLOAT_EQ(z->x, e.x);
        EXPECT_FLOAT_EQ(z->y, e.y);
      } else {
        EXPECT_TRUE(got[i] == c.expected[i]) << "message " << i;
      }
    }
    // A message invalidates the retained frame: one more full frame follows.
    EXPECT_EQ(b.gpu.cuenta.presents, got.empty() ? 1 : 2);
  }
  sorvane_entrada::fijar_politica_rueda(false, false);
}

TEST(Rueda, WheelWithoutARetainedFrameWaitsForTheNextFrameAndIsSummed) {
  sorvane_entrada::fijar_politica_rueda(false, false);
  BancoRueda b;
  b.sh->at(5ms, kVentana, shell::PointerMoved{100, 300});
  b.sh->call_at(10ms, [&] {
    // A message drops the retained frame; the wheel that follows before the
    // next frame must reach that frame's tree, once.
    b.runtime.aplicar_mensaje(Otro{});
    b.runtime.window_event(*b.sh, kVentana, lineas(0, -1));
    b.runtime.window_event(*b.sh, kVentana, shell::MouseWheel{shell::PixelDelta{0, -20}});
    auto* s = b.runtime.state();
    ASSERT_FALSE(s->render_cache.has_value());
    ASSERT_TRUE(s->pending_wheel.has_value());
    EXPECT_FLOAT_EQ(s->pending_wheel->second, 2.0f);
    EXPECT_EQ(b.recibidos().size(), 1u);
  });
  ASSERT_TRUE(b.sh->run(b.runtime).ok());
  const std::vector<MsgRueda> expected{Otro{}, Desplazado{"exterior", 0, 2}};
  EXPECT_TRUE(b.recibidos() == expected);
  EXPECT_FALSE(b.runtime.state()->pending_wheel.has_value());
  // Start, the message's frame (which applied the wheel), the wheel's frame.
  EXPECT_EQ(b.gpu.cuenta.presents, 3);
}

// The same tree with an overlay view over the left half of the window.
struct AppRuedaOverlay : AppRueda {
  static std::optional<V> view_overlay(const Model&) {
    return caja(0, 0, 480, 540).on_scroll([](float dx, float dy) -> std::optional<Msg> {
      return Msg{Desplazado{"overlay", dx, dy}};
    });
  }
};
static_assert(App<AppRuedaOverlay>);

TEST(Rueda, WhileAnOverlayIsRetainedOnlyItsTreeIsOffered) {
  sorvane_entrada::fijar_politica_rueda(false, false);
  auto sh = shell::FakeShell::create();
  GpuGuion gpu;
  auto [proxy, receiver] = shell::make_channel<UserEvent<MsgRueda>>(*sh);
  eventloop::Runtime<AppRuedaOverlay> rt(Handle<MsgRueda>::proxy(std::move(proxy)),
                                         std::move(receiver), gpu.proveedor);
  // Over the overlay and the main tree's scroll areas, then over the main
  // tree's zoomable box only, where the overlay has nothing.
  sh->at(5ms, kVentana, shell::PointerMoved{100, 100});
  sh->at(10ms, kVentana, lineas(0, -1));
  sh->at(20ms, kVentana, shell::PointerMoved{550, 130});
  sh->at(30ms, kVentana, lineas(0, -1));
  ASSERT_TRUE(sh->run(rt).ok());
  const std::vector<MsgRueda> expected{Desplazado{"overlay", 0, 1}};
  EXPECT_TRUE(rt.state()->model->recibidos == expected);
}

}  // namespace
}  // namespace sorvane_ui::prueba
