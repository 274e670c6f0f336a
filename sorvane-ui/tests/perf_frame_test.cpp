// The performance report and the boundary hints switched on for this whole
// test program (each switch is read once per process), fed by real full
// frames of the toolkit's views against a scripted GPU.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_prueba.hpp"
#include "sorvane_compositor/view.hpp"

namespace sorvane_ui::prueba {
namespace {

using namespace std::chrono_literals;
using V = sorvane_compositor::View<int>;

// A counter that changes every frame beside a still block of 20 boxes: the
// block is what the boundary detector should name.
struct AppQuieta {
  using Model = int;
  using Msg = int;
  static std::string title() { return "quieta"; }
  static Model init(Handle<Msg>&) { return 0; }
  static V view(const Model& n) {
    std::vector<V> cajas;
    for (int i = 0; i < 20; ++i) {
      V c;
      c.style.size = {boxlayout::Dimension::length(10), boxlayout::Dimension::length(10)};
      c.background = scene::Color{0.5f, 0.5f, 0.5f, 1};
      cajas.push_back(std::move(c));
    }
    V bloque = V{}.children(std::move(cajas));
    V cuenta = V{}.text(std::to_string(n), 14, scene::Color{1, 1, 1, 1});
    std::vector<V> hijos;
    hijos.push_back(std::move(cuenta));
    hijos.push_back(std::move(bloque));
    return V{}.children(std::move(hijos));
  }
  static Model update(Model, Msg m, Handle<Msg>&) { return m; }
};
static_assert(App<AppQuieta>);

TEST(PerfFrames, FullFramesFeedTheReportAndTheHints) {
  // Before anything of the runtime reads them.
  ::setenv("SORVANE_PERF", "2", 1);
  ::setenv("SORVANE_BOUNDARY_HINT", "2", 1);
  ASSERT_EQ(eventloop::perf::interval(), std::optional<std::uint64_t>(2));
  ASSERT_EQ(eventloop::perf::boundary_hint(), std::optional<std::uint64_t>(2));
  auto sh = shell::FakeShell::create();
  GpuGuion gpu;
  auto [proxy, receiver] = shell::make_channel<UserEvent<int>>(*sh);
  eventloop::Runtime<AppQuieta> rt(Handle<int>::proxy(std::move(proxy)), std::move(receiver),
                                   gpu.proveedor);
  // 40 full frames, one per message, then one fast-path frame.
  for (int i = 1; i <= 40; ++i)
    sh->call_at(std::chrono::milliseconds(10 * i), [&rt, i] { rt.aplicar_mensaje(i); });
  sh->call_at(500ms, [&rt] { rt.state()->window.request_redraw(); });
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(sh->run(rt).ok());
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();

  // The first frame plus 40: twenty lines of two samples each, the last
  // sample waiting in the buffer.
  std::size_t lineas = 0;
  for (auto i = err.find("[sorvane-perf] n=2 nodes=23 "); i != std::string::npos;
       i = err.find("[sorvane-perf] n=2 nodes=23 ", i + 1))
    ++lineas;
  EXPECT_EQ(lineas, 20u) << err;
  EXPECT_EQ(eventloop::perf::BUF.size(), 1u);
  // The census of the first frame: 23 views, none with a rare part.
  EXPECT_NE(err.find(fmt::format(" View={}B rare=0/23(0%) | ", sizeof(V))), std::string::npos) << err;
  // Every frame after the first recycled the previous nodes and layout.
  EXPECT_NE(err.find("layout-reuso 2/2 mount-reciclo 2/2 layout-reciclo 2/2"), std::string::npos)
      << err;
  EXPECT_TRUE(eventloop::perf::FIN_PREVIO.has_value());

  // The still block is named once it has been still long enough, on the
  // frames that end a period of two.
  EXPECT_NE(out.find("[sorvane] 1 subárbol(es) quieto(s), 21 nodos que se repintan de gusto — "
                     "poneles .repaint_boundary(clave):\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace sorvane_ui::prueba
