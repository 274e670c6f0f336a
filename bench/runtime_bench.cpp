// One frame of the runtime, driven by hand: the runtime's first resume
// builds the window, the GPU stack and the model; each iteration then
// produces one frame through the runtime's own frame code. The frame's
// view, mount, layout and paint come from the performance report's sample
// of that frame; raster (rendering and uploading the scene) and present are
// timed around the GPU window's calls. Four figures: the full frame (the
// background under every node changes), one node's change, the fast path
// (nothing changed) and, as their floor, an acquire and present of the same
// window with nothing rendered.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "app_ventana.hpp"
#include "shell/channel.hpp"
#include "shell/sdl_shell.hpp"
#include "sorvane_ui/eventloop/perf.hpp"
#include "sorvane_ui/eventloop/runtime.hpp"

namespace {

using namespace sorvane_ui;
using namespace sorvane_ui::eventloop;
using Reloj = std::chrono::steady_clock;
namespace ventana = sorvane_ui::prueba::ventana;

// The test application with a thousand nodes: root, status line, 998 cells.
// Here msg::Dormir starts no task: it flips the colour of one cell.
struct AppMil : ventana::AppVentana {
  static constexpr std::size_t kCeldaCambiada = 500;
  static Model init(Handle<Msg>& h) {
    Model m = ventana::AppVentana::init(h);
    m.celdas = 998;
    return m;
  }
  static ventana::Vista view(const Model& m) {
    ventana::Vista v = ventana::vista(m);
    if (m.tareas % 2 == 1) v.child_views[1 + kCeldaCambiada].background = ventana::color(ventana::kMal);
    return v;
  }
  static Model update(Model m, Msg message, Handle<Msg>& h) {
    if (std::holds_alternative<ventana::msg::Dormir>(message)) {
      m.tareas += 1;
      return m;
    }
    return ventana::AppVentana::update(std::move(m), std::move(message), h);
  }
};
static_assert(App<AppMil>);

struct Tiempos {
  double render_us = 0;
  double present_us = 0;
  GpuWindow* ventana = nullptr;  // the window being measured, for the floor
};

double desde(Reloj::time_point t0) {
  return std::chrono::duration<double, std::micro>(Reloj::now() - t0).count();
}

// The GPU window with its render and present timed.
class VentanaMedida final : public GpuWindow {
 public:
  VentanaMedida(std::unique_ptr<GpuWindow> in, Tiempos& t) : in_(std::move(in)), t_(t) {}
  FrameSize configured_size() const override { return in_->configured_size(); }
  void resize(std::uint32_t w, std::uint32_t h) override { in_->resize(w, h); }
  base::Result<FrameSize, SurfaceFailure> acquire() override { return in_->acquire(); }
  base::Result<void, std::string> render(const scene::Scene& s) override {
    const auto t0 = Reloj::now();
    auto r = in_->render(s);
    t_.render_us += desde(t0);
    return r;
  }
  bool post_process(TrabajoGpu& t) override { return in_->post_process(t); }
  void present() override {
    const auto t0 = Reloj::now();
    in_->present();
    t_.present_us += desde(t0);
  }
  void release_surface_early() override { in_->release_surface_early(); }

 private:
  std::unique_ptr<GpuWindow> in_;
  Tiempos& t_;
};

class ProveedorMedido final : public GpuProvider {
 public:
  ProveedorMedido(GpuProvider& in, Tiempos& t) : in_(in), t_(t) {}
  class Arranque final : public BringUp {
   public:
    Arranque(std::unique_ptr<BringUp> in, Tiempos& t) : in_(std::move(in)), t_(t) {}
    base::Result<void, std::string> hal() override { return in_->hal(); }
    base::Result<void, std::string> surface(const shell::Window& w) override { return in_->surface(w); }
    base::Result<void, std::string> renderer() override { return in_->renderer(); }
    std::unique_ptr<GpuWindow> passes() override {
      auto v = std::make_unique<VentanaMedida>(in_->passes(), t_);
      t_.ventana = v.get();
      return v;
    }

   private:
    std::unique_ptr<BringUp> in_;
    Tiempos& t_;
  };
  std::unique_ptr<BringUp> begin() override { return std::make_unique<Arranque>(in_.begin(), t_); }
  base::Result<std::unique_ptr<GpuWindow>, Failure> rebuild(const shell::Window& w) override {
    auto r = in_.rebuild(w);
    if (!r) return base::Err{r.error()};
    auto v = std::make_unique<VentanaMedida>(std::move(r).value(), t_);
    t_.ventana = v.get();
    return std::unique_ptr<GpuWindow>(std::move(v));
  }
  void clear_device_lost() override { in_.clear_device_lost(); }

 private:
  GpuProvider& in_;
  Tiempos& t_;
};

// One window for the whole program: the window system allows one loop.
struct Banco {
  Tiempos tiempos;
  std::shared_ptr<shell::Shell> sh;
  std::unique_ptr<ProveedorMedido> proveedor;
  std::unique_ptr<Runtime<AppMil>> runtime;

  static Banco* crear() {
    if (std::getenv("DISPLAY") == nullptr) return nullptr;
    // Samples accumulate and are read here; the report line never comes.
    ::setenv("SORVANE_PERF", "1000000000", 1);
    auto created = shell::create_sdl_shell();
    if (!created) return nullptr;
    auto* b = new Banco;
    b->sh = std::move(created).value();
    b->proveedor = std::make_unique<ProveedorMedido>(proveedor_gpu(), b->tiempos);
    auto [proxy, receiver] = shell::make_channel<UserEvent<ventana::Msg>>(*b->sh);
    b->runtime = std::make_unique<Runtime<AppMil>>(Handle<ventana::Msg>::proxy(std::move(proxy)),
                                                   std::move(receiver), *b->proveedor);
    b->runtime->resumed(*b->sh);
    return b;
  }
  void cuadro() {
    redraw::handle_redraw(*runtime->state(), runtime->handle(), sh->now());
  }
};

Banco* banco() {
  static Banco* b = Banco::crear();  // kept for the process: the GPU stack outlives the benchmarks
  return b;
}

// Frames after a model change, each through the full path; `cambio`
// applies the change of one iteration.
template <typename Cambio>
void cuadros_con_cambio(benchmark::State& state, Cambio cambio) {
  Banco* b = banco();
  if (b == nullptr) {
    state.SkipWithError("needs a display and the GPU stack");
    return;
  }
  b->cuadro();  // the first frame mounts from scratch
  perf::BUF.clear();
  b->tiempos.render_us = b->tiempos.present_us = 0;
  double view = 0, mount = 0, layout = 0, paint = 0, total = 0;
  std::uint64_t nodos = 0;
  for (auto _ : state) {
    cambio(*b->runtime);
    b->cuadro();
    if (!perf::BUF.empty()) {
      const perf::FrameSample& s = perf::BUF.back();
      view += s.view_us, mount += s.mount_us, layout += s.layout_us, paint += s.paint_us;
      total += s.total_us;
      nodos = s.nodes;
      perf::BUF.clear();
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(nodos);
  state.counters["view_us"] = view / n;
  state.counters["mount_us"] = mount / n;
  state.counters["layout_us"] = layout / n;
  state.counters["paint_us"] = paint / n;
  state.counters["raster_us"] = b->tiempos.render_us / n;
  state.counters["present_us"] = b->tiempos.present_us / n;
  state.counters["frame_us"] = total / n;
  // What the frame costs the program, the wait for the present aside.
  state.counters["work_us"] = (view + mount + layout + paint + b->tiempos.render_us) / n;
}

void BM_CuadroCompleto(benchmark::State& state) {
  bool par = false;
  // The root's background turns between green and red: every pixel changes.
  cuadros_con_cambio(state, [&](Runtime<AppMil>& r) {
    par = !par;
    r.aplicar_mensaje(ventana::msg::Hecho{par});
  });
}
BENCHMARK(BM_CuadroCompleto)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CuadroUnNodo(benchmark::State& state) {
  cuadros_con_cambio(state, [](Runtime<AppMil>& r) { r.aplicar_mensaje(ventana::msg::Dormir{}); });
}
BENCHMARK(BM_CuadroUnNodo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FastPath(benchmark::State& state) {
  Banco* b = banco();
  if (b == nullptr) {
    state.SkipWithError("needs a display and the GPU stack");
    return;
  }
  b->runtime->aplicar_mensaje(ventana::msg::Hecho{true});
  b->cuadro();  // a full frame leaves the render cache the fast path needs
  b->tiempos.render_us = b->tiempos.present_us = 0;
  const auto fast0 = perf::RETENIDOS.load();
  for (auto _ : state) b->cuadro();
  const auto n = static_cast<double>(state.iterations());
  state.counters["fast_path_frames"] = static_cast<double>(perf::RETENIDOS.load() - fast0);
  state.counters["view_us"] = 0;
  state.counters["layout_us"] = 0;
  state.counters["paint_us"] = 0;
  state.counters["raster_us"] = b->tiempos.render_us / n;
  state.counters["present_us"] = b->tiempos.present_us / n;
}
BENCHMARK(BM_FastPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor: the same window acquired and presented, nothing rendered.
void BM_PresentSolo(benchmark::State& state) {
  Banco* b = banco();
  if (b == nullptr || b->tiempos.ventana == nullptr) {
    state.SkipWithError("needs a display and the GPU stack");
    return;
  }
  GpuWindow& w = *b->tiempos.ventana;
  b->tiempos.render_us = b->tiempos.present_us = 0;
  for (auto _ : state) {
    if (!w.acquire()) continue;
    w.present();
  }
  state.counters["present_us"] = b->tiempos.present_us / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PresentSolo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
