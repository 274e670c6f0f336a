// Secondary windows on the fake shell with a scripted GPU: opening, drawing
// from the one model, input routed to the window's own node list, closing
// without ending the program, and the recovery of a surface that fails.

#include <gtest/gtest.h>

#include <chrono>

#include "app_vistas.hpp"

namespace sorvane_ui::vistas {
namespace {

using namespace std::chrono_literals;
using eventloop::SurfaceErrc;
using eventloop::SurfaceFailure;

// Opens secondary windows beside the primary one and follows them through drawing, input, closing,
// surface failures and suspension. A test posts OpenWindow from a scheduled call, sends the new
// window events at later virtual times, and checks between them the runtime's list of secondary
// windows, the shell's windows and the one model they share. On the scripted GPU, cuenta counts
// for the primary window's stack and sec for the secondary surfaces. The GPU paint callbacks write
// to a global list, which the test that reads it clears first.
constexpr shell::WindowId kPrimaria{1};
// The shell numbers windows in the order they open, so the first secondary window is 2. This is
// not the id given to OpenWindow, such as 7, which the app uses in view_window and CloseWindow.
constexpr shell::WindowId kSecundaria{2};

// Only posts the request; the loop opens the window afterwards, so callers check it in a later
// scheduled call. A failed assertion here leaves this helper but not the test that called it.
void abrir(BancoDe<AppVistas>& b, std::uint64_t id) {
  ASSERT_TRUE(b.runtime.handle().post(ev::OpenWindow{"secundaria", id, 200, 300}).ok());
}

// Looks only at the first secondary window, in the node list mounted by its last draw. It is false
// without a window and also before the first draw, so true means that the view was really drawn.
bool muestra_texto(BancoDe<AppVistas>& b, const std::string& texto) {
  const auto& lista = b.runtime.secundarias();
  if (lista.empty() || !lista[0].render_cache) return false;
  for (const auto& n : lista[0].render_cache->mounted.nodes)
    if (n.text && n.text->text == texto) return true;
  return false;
}

TEST(Secundaria, OpensDrawsItsViewTakesAClickAndClosesWithoutEndingTheProgram) {
  BancoDe<AppVistas> b;
  int presents_primaria = 0;
  b.sh->call_at(10ms, [&] { abrir(b, 7); });
  b.sh->call_at(20ms, [&] {
    ASSERT_EQ(b.runtime.secundarias().size(), 1u);
    const auto* w = b.sh->window(kSecundaria);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, "secundaria");
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(w->attributes.width, 200u);
    EXPECT_EQ(w->attributes.height, 300u);
    EXPECT_TRUE(muestra_texto(b, "ventana 7")) << "drawn from view_window with its id";
    EXPECT_GE(b.gpu.sec.presents, 1);
    presents_primaria = b.gpu.cuenta.presents;
  });
  // MouseInput carries no position: the press lands where the pointer was last moved, so this
  // event has to come first.
  b.sh->at(30ms, kSecundaria, shell::PointerMoved{50, 50});
  b.sh->at(31ms, kSecundaria, shell::MouseInput{shell::MouseButton::Primary, true});
  b.sh->call_at(40ms, [&] {
    // The click fired at the press; its message went the one road and
    // redrew the primary window.
    ASSERT_EQ(b.modelo().recibidos.size(), 1u);
    EXPECT_EQ(b.modelo().recibidos[0], (Msg{msg::Cerrar{7}}));
    EXPECT_GT(b.gpu.cuenta.presents, presents_primaria);
    // The update asked to close the window.
    EXPECT_TRUE(b.runtime.secundarias().empty());
    EXPECT_FALSE(b.sh->window(kSecundaria)->open);
    EXPECT_TRUE(b.sh->window(kPrimaria)->open);
    // vivas counts the surfaces that still exist, so zero shows that closing the window also
    // released its surface.
    EXPECT_EQ(b.gpu.sec.vivas, 0);
  });
  b.sh->at(50ms, kSecundaria, shell::MouseInput{shell::MouseButton::Primary, false});  // to a closed window
  ASSERT_TRUE(b.correr().ok());
  EXPECT_FALSE(b.sh->exiting()) << "the script ran out; nothing ended the loop";
  EXPECT_NE(b.runtime.state(), nullptr);
}

TEST(Secundaria, OpeningAnOpenIdFocusesItAndClosingAnUnknownIdDoesNothing) {
  BancoDe<AppVistas> b;
  b.sh->call_at(10ms, [&] { abrir(b, 7); });
  b.sh->call_at(20ms, [&] {
    // Id 7 is already open, so this ends in one focus request and still two windows in all, not
    // three.
    abrir(b, 7);
    ASSERT_TRUE(b.runtime.handle().post(ev::CloseWindow{99}).ok());
  });
  b.sh->call_at(30ms, [&] {
    EXPECT_EQ(b.runtime.secundarias().size(), 1u);
    EXPECT_EQ(b.sh->windows().size(), 2u);
    EXPECT_EQ(b.sh->window(kSecundaria)->focus_requests, 1);
  });
  // The window system's close request removes only that window.
  b.sh->at(40ms, kSecundaria, shell::CloseRequested{});
  b.sh->call_at(50ms, [&] {
    EXPECT_TRUE(b.runtime.secundarias().empty());
    EXPECT_TRUE(b.sh->window(kPrimaria)->open);
  });
  ASSERT_TRUE(b.correr().ok());
  // The same close request sent to the primary window would have ended the loop.
  EXPECT_FALSE(b.sh->exiting());
}

TEST(Secundaria, FailuresToOpenAddNothing) {
  struct Caso {
    const char* nombre;
    bool ventana;
    bool superficie;
  };
  for (const Caso& c : {Caso{"no window", true, false}, Caso{"no surface", false, true}}) {
    SCOPED_TRACE(c.nombre);
    BancoDe<AppVistas> b;
    b.sh->call_at(10ms, [&] {
      // Both failures are set at 10 ms, when the primary window is already up, so they hit the
      // secondary one.
      if (c.ventana) b.sh->fail_next_window("sin display");
      if (c.superficie) b.gpu.sec.falla_creacion = "sin swapchain";
      abrir(b, 3);
    });
    b.sh->call_at(20ms, [&] {
      EXPECT_TRUE(b.runtime.secundarias().empty());
      // Without a surface the window had already been created, so the shell still lists it,
      // closed. In the other case there is no window to look up.
      if (c.superficie) {
        ASSERT_NE(b.sh->window(kSecundaria), nullptr);
        EXPECT_FALSE(b.sh->window(kSecundaria)->open) << "the new window is closed again";
      }
    });
    ASSERT_TRUE(b.correr().ok());
  }
}

TEST(Secundaria, WheelAndKeysGoToTheWindowsOwnNodesAndModel) {
  BancoDe<AppVistas> b;
  // The wheel policy is set outside any Banco, so it is fixed here and not left as something
  // earlier had set it; the expected signs rest on it.
  sorvane_entrada::fijar_politica_rueda(false, false);
  b.sh->call_at(10ms, [&] { abrir(b, 4); });
  b.sh->at(20ms, kSecundaria, shell::PointerMoved{20, 150});  // over the wheel area
  b.sh->at(21ms, kSecundaria, shell::MouseWheel{shell::LineDelta{0, 1}});
  b.sh->at(22ms, kSecundaria, shell::MouseWheel{shell::PixelDelta{40, 0}});
  shell::Modifiers shift;
  shift.shift = true;
  b.sh->at(23ms, kSecundaria, shell::ModifiersChanged{shift});
  shell::KeyInput k;
  k.text = "q";
  k.pressed = true;
  b.sh->at(24ms, kSecundaria, shell::KeyboardInput{k});
  b.sh->call_at(30ms, [&] {
    const auto& r = b.modelo().recibidos;
    // Five events give three messages: the pointer move sends none, and the modifier change is
    // only stored in the window.
    ASSERT_EQ(r.size(), 3u);
    // One line of vertical delta arrives as -1, its sign turned, while 40 pixels of horizontal
    // delta arrive as 2, sign kept, so 20 pixels make one unit.
    EXPECT_EQ(r[0], (Msg{msg::Rueda{0, -1}}));
    EXPECT_EQ(r[1], (Msg{msg::Rueda{2, 0}}));
    EXPECT_EQ(r[2], (Msg{msg::Tecla{"q"}}));
    EXPECT_TRUE(b.runtime.secundarias()[0].modifiers.shift);
  });
  ASSERT_TRUE(b.correr().ok());
}

TEST(Secundaria, AWheelBeforeTheFirstDrawFindsNothing) {
  BancoDe<AppVistas> b;
  b.gpu.sec.acquires_guion.push_back(base::Err{SurfaceFailure{SurfaceErrc::Occluded, {}}});
  b.sh->call_at(10ms, [&] { abrir(b, 4); });
  b.sh->at(20ms, kSecundaria, shell::PointerMoved{20, 150});
  b.sh->at(21ms, kSecundaria, shell::MouseWheel{shell::LineDelta{0, 1}});
  b.sh->call_at(30ms, [&] {
    // An occluded window is not redrawn by itself: the script held a single failure, so a second
    // draw would have succeeded and filled the cache.
    EXPECT_FALSE(b.runtime.secundarias()[0].render_cache.has_value()) << "the occluded draw was skipped";
    EXPECT_TRUE(b.modelo().recibidos.empty());
  });
  ASSERT_TRUE(b.correr().ok());
}

TEST(Secundaria, AnAcquireThatKeepsFailingRebuildsTheStackInsteadOfRedrawingForever) {
  BancoDe<AppVistas> b;
  for (int i = 0; i < 8; ++i)
    b.gpu.sec.acquires_guion.push_back(base::Err{SurfaceFailure{SurfaceErrc::Timeout, {}}});
  b.sh->call_at(10ms, [&] { abrir(b, 5); });
  // Acquires 1 to 8 use up the scripted timeouts and the eighth brings the rebuild; the ninth, on
  // the new surface, succeeds. Endless redrawing would have pushed the count well past 9 by now.
  b.sh->call_at(500ms, [&] {
    EXPECT_EQ(b.gpu.cuenta.rebuilds, 1) << "eight failures in a row rebuild the stack";
    EXPECT_EQ(b.gpu.sec.creadas, 2) << "the rebuild gave the window a new surface";
    EXPECT_EQ(b.gpu.sec.vivas, 1);
    EXPECT_EQ(b.gpu.sec.acquires, 9) << "and its next draw succeeded; nothing more was asked";
    EXPECT_TRUE(muestra_texto(b, "ventana 5"));
  });
  ASSERT_TRUE(b.correr().ok());
}

TEST(Secundaria, ASurfaceThatCouldNotBeRemadeIsRetriedAtTheWindowsNextDraw) {
  BancoDe<AppVistas> b;
  b.sh->call_at(10ms, [&] { abrir(b, 6); });
  b.sh->call_at(20ms, [&] {
    ASSERT_EQ(b.gpu.sec.creadas, 1);
    b.gpu.sec.falla_creacion = "sin swapchain";
    // The flag is acted on when the primary window redraws, hence the request below. With
    // falla_creacion set, the stack comes back but the secondary window's surface does not.
    b.runtime.state()->rebuild_pending = true;
    b.runtime.state()->window.request_redraw();
  });
  b.sh->call_at(30ms, [&] {
    EXPECT_EQ(b.gpu.cuenta.rebuilds, 1);
    EXPECT_EQ(b.gpu.sec.vivas, 0);
    // The old node list goes with the surface, so the text found at 50 ms can only come from a new
    // draw.
    EXPECT_FALSE(b.runtime.secundarias()[0].render_cache.has_value());
    b.gpu.sec.falla_creacion.reset();
  });
  b.sh->expose_at(40ms, kSecundaria);
  b.sh->call_at(50ms, [&] {
    // A failed creation is not counted: one surface from the opening, one from the retry that the
    // expose at 40 ms brought.
    EXPECT_EQ(b.gpu.sec.creadas, 2);
    EXPECT_TRUE(muestra_texto(b, "ventana 6"));
  });
  testing::internal::CaptureStderr();
  // The result is kept and asserted only after the capture has ended, so a failed run does not
  // leave stderr captured for later tests.
  const bool corrio = b.correr().ok();
  const std::string avisos = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(corrio);
  EXPECT_NE(avisos.find("sorvane-ui: no se pudo rehacer la surface de una ventana secundaria tras DeviceLost: "
                        "sin swapchain"),
            std::string::npos)
      << avisos;
}

// A secondary window whose view has two GPU-painted boxes below a plain
// one; each callback records what it was called with.
struct LlamadaGpu {
  int etiqueta = 0;
  float x = 0, y = 0, w = 0, h = 0;
  std::uint32_t ancho = 0, alto = 0;
  bool operator==(const LlamadaGpu&) const = default;
};
// Global because view_window is static and its callbacks have no test object to write to.
std::vector<LlamadaGpu> llamadas_gpu;

V pintada(float w, float h, int etiqueta) {
  V v = caja(w, h);
  v.rare_mut().gpu_painter = [etiqueta](gpu::Device&, gpu::Queue&, gpu::CommandEncoder&, gpu::TextureView&, float x,
                                        float y, float ancho, float alto, std::uint32_t tw, std::uint32_t th) {
    // The names cross here: the callback's ancho and alto are the node's size and fill w and h,
    // while the fields ancho and alto take the frame's size, tw and th.
    llamadas_gpu.push_back({etiqueta, x, y, ancho, alto, tw, th});
  };
  return v;
}

// Hides only view_window and inherits the rest; BancoDe picks this version through its template
// argument.
struct AppPintoresGpu : AppVistas {
  static V view_window(const Model&, std::uint64_t) {
    std::vector<V> hijos;
    hijos.push_back(caja(200, 100));
    hijos.push_back(pintada(50, 60, 1));
    hijos.push_back(pintada(30, 20, 2));
    return columna(std::move(hijos));
  }
};

TEST(Secundaria, GpuPaintCallbacksRunInListOrderWithTheirRectanglesAndTheFrameSize) {
  llamadas_gpu.clear();
  BancoDe<AppPintoresGpu> b;
  b.sh->call_at(10ms, [&] {
    // Posted directly, since abrir accepts only a Banco of AppVistas.
    ASSERT_TRUE(b.runtime.handle().post(ev::OpenWindow{"secundaria", 3, 200, 300}).ok());
  });
  b.sh->call_at(20ms, [&] {
    // Exactly one frame is required, as a second draw would add both calls to the list again.
    ASSERT_EQ(b.gpu.sec.presents, 1);
    // The two callbacks share a single GPU step.
    EXPECT_EQ(b.gpu.sec.pasos_gpu, 1);
    EXPECT_EQ(b.gpu.sec.pasos_gpu_con_trabajo, 1);
    // The column stacks its children from the top: the plain box takes y 0 to 100, the first
    // painted one starts at 100 and is 60 high, so the second starts at 160. The last two numbers
    // are the 200 by 300 frame.
    const std::vector<LlamadaGpu> esperadas{{1, 0, 100, 50, 60, 200, 300}, {2, 0, 160, 30, 20, 200, 300}};
    EXPECT_EQ(llamadas_gpu, esperadas);
  });
  ASSERT_TRUE(b.correr().ok());
}

TEST(Secundaria, AViewWithoutGpuPaintCallbacksAsksForNoGpuStep) {
  BancoDe<AppVistas> b;
  b.sh->call_at(10ms, [&] { abrir(b, 4); });
  b.sh->call_at(20ms, [&] {
    // Without a drawn frame, a count of zero GPU steps would prove nothing.
    ASSERT_GE(b.gpu.sec.presents, 1);
    EXPECT_EQ(b.gpu.sec.pasos_gpu, 0);
  });
  ASSERT_TRUE(b.correr().ok());
}

TEST(Secundaria, SuspendClosesEverySecondaryWindowAndResumeShowsOnlyThePrimary) {
  BancoDe<AppVistas> b;
  b.sh->call_at(10ms, [&] {
    abrir(b, 1);
    abrir(b, 2);
  });
  b.sh->call_at(20ms, [&] { EXPECT_EQ(b.runtime.secundarias().size(), 2u); });
  b.sh->suspend_at(30ms);
  b.sh->resume_at(40ms);
  b.sh->call_at(50ms, [&] {
    EXPECT_TRUE(b.runtime.secundarias().empty());
    EXPECT_EQ(b.gpu.sec.vivas, 0);
    EXPECT_FALSE(b.sh->window(kSecundaria)->open);
    // Window numbers are not reused: 1 was the first primary window, 2 and 3 the secondary ones,
    // so the resume opens number 4.
    EXPECT_FALSE(b.sh->window(shell::WindowId{3})->open);
    EXPECT_TRUE(b.sh->window(shell::WindowId{4})->open) << "the new primary window";
  });
  ASSERT_TRUE(b.correr().ok());
}

}  // namespace
}  // namespace sorvane_ui::vistas
