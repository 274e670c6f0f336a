// The frame over the toolkit's own views: mounted, laid out and painted,
// recycled by the next full frame, and presented again by the fast path.

#include <gtest/gtest.h>

#include <chrono>

#include "app_prueba.hpp"
#include "sorvane_compositor/view.hpp"

namespace sorvane_ui::prueba {
namespace {

using namespace std::chrono_literals;

struct AppVistas {
  using Model = int;  // how many labels
  using Msg = int;    // the new count
  static std::string title() { return "vistas"; }
  static Model init(Handle<Msg>&) { return 3; }
  static sorvane_compositor::View<Msg> view(const Model& n) {
    std::vector<sorvane_compositor::View<Msg>> kids;
    for (int i = 0; i < n; ++i)
      kids.push_back(sorvane_compositor::View<Msg>{}.text("hola", 14, scene::Color{1, 1, 1, 1}));
    return sorvane_compositor::View<Msg>{}.children(std::move(kids));
  }
  static Model update(Model, Msg m, Handle<Msg>&) { return m; }
};
static_assert(App<AppVistas>);

TEST(Composicion, ViewsAreMountedPaintedAndRetainedForTheNextFrame) {
  auto sh = shell::FakeShell::create();
  GpuGuion gpu;
  auto [proxy, receiver] = shell::make_channel<UserEvent<int>>(*sh);
  eventloop::Runtime<AppVistas> rt(Handle<int>::proxy(std::move(proxy)), std::move(receiver),
                                   gpu.proveedor);
  sh->call_at(10ms, [&] {
    auto* s = rt.state();
    ASSERT_TRUE(s->render_cache.has_value());
    EXPECT_EQ(s->render_cache->retenido.mounted.size(), 4u);
    EXPECT_TRUE(s->scene_fingerprint.has_value());
    rt.aplicar_mensaje(5);
  });
  sh->call_at(20ms, [&] { rt.state()->window.request_redraw(); });
  ASSERT_TRUE(sh->run(rt).ok());
  auto* s = rt.state();
  EXPECT_EQ(s->render_cache->retenido.mounted.size(), 6u);
  // Start, the message's full frame, then the fast path.
  EXPECT_EQ(gpu.cuenta.presents, 3);
  EXPECT_EQ(gpu.cuenta.renders, 3);
}

}  // namespace
}  // namespace sorvane_ui::prueba
