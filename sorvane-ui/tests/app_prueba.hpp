#pragma once
// A small application and a scripted GPU for driving the runtime with the
// fake shell and its virtual clock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "scene/scene.hpp"
#include "shell/fake_shell.hpp"
#include "sorvane_ui/app.hpp"
#include "sorvane_ui/eventloop/gpu.hpp"
#include "sorvane_ui/eventloop/runtime.hpp"

namespace sorvane_ui::prueba {

// A view that paints one full-frame rectangle in its colour.
struct Vista {
  float gris = 0.5f;
  bool anima = false;
  void pintar(scene::Scene& s, float w, float h) const {
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{gris, gris, gris, 1},
           std::nullopt, scene::Rect{0, 0, w, h});
  }
  bool animando() const { return anima; }
};

namespace msg {
struct Poner {
  std::string texto;
  bool salir = false;  // then end the loop
};
// A task that sleeps `ms` of real time, then sets the text. To order two
// tasks whatever the machine's load, one may wait for the latch `tras`
// before its sleep (10 s at most), which another counts down (`suelta`) as
// it ends.
struct Tarea {
  std::string texto;
  int ms = 0;
  bool salir = false;
  std::shared_ptr<std::latch> tras{};
  std::shared_ptr<std::latch> suelta{};
};
struct Animar {
  int cuadros = 0;
};
struct Salir {};
}  // namespace msg
using Msg = std::variant<msg::Poner, msg::Tarea, msg::Animar, msg::Salir>;

struct Modelo {
  std::string texto = "inicio";
  int updates = 0;
  int cuadros_animados = 0;
};

struct Contadores {
  int inits = 0;
  int views = 0;
};
inline Contadores& contadores() {
  static Contadores c;
  return c;
}

struct AppPrueba {
  using Model = Modelo;
  using Msg = prueba::Msg;

  static std::string title() { return "prueba · título"; }
  static Model init(Handle<Msg>&) {
    contadores().inits += 1;
    return Model{};
  }
  static Vista view(const Model& m) {
    contadores().views += 1;
    return Vista{m.texto == "inicio" ? 0.5f : 0.8f, m.cuadros_animados > 0};
  }
  static Model update(Model m, Msg message, Handle<Msg>& h) {
    m.updates += 1;
    std::visit(
        [&](auto&& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, msg::Poner>) {
            m.texto = v.texto;
            if (m.texto == "quieto") m.cuadros_animados = 0;
            if (v.salir) (void)h.post(ev::Exit{});
          } else if constexpr (std::is_same_v<T, msg::Tarea>) {
            h.spawn([t = v.texto, ms = v.ms, salir = v.salir, tras = v.tras, suelta = v.suelta]() -> Msg {
              // Bounded, so that a fault that never counts it down fails the
              // run (its real wait limit) instead of hanging the tests.
              for (int i = 0; tras && i < 10000 && !tras->try_wait(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              if (suelta) suelta->count_down();
              return msg::Poner{t, salir};
            });
          } else if constexpr (std::is_same_v<T, msg::Animar>) {
            m.cuadros_animados = v.cuadros;
          } else {
            (void)h.post(ev::Exit{});
          }
        },
        std::move(message));
    return m;
  }
};

static_assert(App<AppPrueba>);

// The GPU as a script: each acquire takes the next scripted result (success
// at the configured size when the script is empty).
class GpuGuion {
 public:
  struct Cuenta {
    int bring_ups = 0;
    int acquires = 0;
    int renders = 0;
    int presents = 0;
    int releases = 0;
    int rebuilds = 0;
    int device_lost_clears = 0;
  };

  eventloop::FrameSize size{960, 540};
  std::deque<base::Result<eventloop::FrameSize, eventloop::SurfaceFailure>> acquires;
  std::deque<bool> rebuilds_ok;  // empty: a rebuild succeeds
  std::optional<eventloop::GpuProvider::Step> falla_en;
  std::optional<std::string> falla_render;
  bool post_process_work = false;
  // What the last frame's GPU step asked for: the GPU work as data, whether
  // it had GPU paint callbacks, and whether its over-layers painted.
  struct TrabajoVisto {
    std::vector<eventloop::DesenfoqueGpu> backdrop;
    std::vector<eventloop::EfectoGpu> efectos;
    bool pintores = false;
    bool over_presentes = false;
    bool over_pinto = false;
  };
  std::optional<TrabajoVisto> ultimo_trabajo;
  Cuenta cuenta;

  // Secondary windows' surfaces: each acquire takes the next scripted result
  // (success at the surface's size when the script is empty).
  struct Secundarias {
    int creadas = 0;
    int acquires = 0;
    int renders = 0;
    int presents = 0;
    int vivas = 0;
    // GPU steps asked for, and those in which a callback ran.
    int pasos_gpu = 0;
    int pasos_gpu_con_trabajo = 0;
    std::optional<std::string> falla_creacion;
    std::deque<base::Result<eventloop::FrameSize, eventloop::SurfaceFailure>> acquires_guion;
  };
  Secundarias sec;
  class Superficie final : public eventloop::GpuSurface {
   public:
    Superficie(GpuGuion& g, eventloop::FrameSize size) : g_(g), size_(size) { g_.sec.vivas += 1; }
    ~Superficie() override { g_.sec.vivas -= 1; }
    eventloop::FrameSize configured_size() const override { return size_; }
    void resize(std::uint32_t w, std::uint32_t h) override { size_ = {w == 0 ? 1 : w, h == 0 ? 1 : h}; }
    base::Result<eventloop::FrameSize, eventloop::SurfaceFailure> acquire() override {
      g_.sec.acquires += 1;
      if (g_.sec.acquires_guion.empty()) return size_;
      auto r = std::move(g_.sec.acquires_guion.front());
      g_.sec.acquires_guion.pop_front();
      return r;
    }
    base::Result<void, std::string> render(const scene::Scene&) override {
      g_.sec.renders += 1;
      return {};
    }
    // The callbacks run with unbacked GPU objects: they see the frame's
    // size, and a test's callback records what it was given.
    bool paint_gpu(const eventloop::PintarGpu& pintores) override {
      g_.sec.pasos_gpu += 1;
      gpu::Device d;
      gpu::Queue q;
      gpu::CommandEncoder e;
      gpu::TextureView v;
      const bool corrio = pintores && pintores(d, q, e, v, size_.width, size_.height);
      if (corrio) g_.sec.pasos_gpu_con_trabajo += 1;
      return corrio;
    }
    void present() override { g_.sec.presents += 1; }

   private:
    GpuGuion& g_;
    eventloop::FrameSize size_;
  };
  bool liberada = false;      // the current surface was released early
  int acquire_liberada = 0;   // acquires that reached a released surface

  class Ventana final : public eventloop::GpuWindow {
   public:
    explicit Ventana(GpuGuion& g) : g_(g) {}
    eventloop::FrameSize configured_size() const override { return g_.size; }
    void resize(std::uint32_t w, std::uint32_t h) override {
      g_.size = {w == 0 ? 1 : w, h == 0 ? 1 : h};
    }
    base::Result<eventloop::FrameSize, eventloop::SurfaceFailure> acquire() override {
      g_.cuenta.acquires += 1;
      if (released_) g_.acquire_liberada += 1;
      if (g_.acquires.empty()) return g_.size;
      auto r = std::move(g_.acquires.front());
      g_.acquires.pop_front();
      return r;
    }
    base::Result<void, std::string> render(const scene::Scene&) override {
      g_.cuenta.renders += 1;
      if (g_.falla_render) return base::Err{*g_.falla_render};
      return {};
    }
    bool post_process(eventloop::TrabajoGpu& t) override {
      TrabajoVisto v{t.backdrop, t.efectos, static_cast<bool>(t.pintores), t.over.presentes, false};
      if (t.over.presentes && t.over.pintar) {
        scene::Scene s;
        v.over_pinto = t.over.pintar(s, 0, 0);
      }
      const bool trabajo = !v.backdrop.empty() || !v.efectos.empty() || v.pintores || v.over_pinto;
      g_.ultimo_trabajo = std::move(v);
      return g_.post_process_work || trabajo;
    }
    void present() override { g_.cuenta.presents += 1; }
    void release_surface_early() override {
      released_ = true;
      g_.cuenta.releases += 1;
    }
    base::Result<std::unique_ptr<eventloop::GpuSurface>, std::string> secondary_surface(
        const shell::Window& w) override {
      if (g_.sec.falla_creacion) return base::Err{*g_.sec.falla_creacion};
      g_.sec.creadas += 1;
      const shell::PhysicalSize size = w.inner_size();
      return std::unique_ptr<eventloop::GpuSurface>(
          std::make_unique<Superficie>(g_, eventloop::FrameSize{size.width, size.height}));
    }

   private:
    GpuGuion& g_;
    bool released_ = false;
  };

  class Proveedor final : public eventloop::GpuProvider {
   public:
    explicit Proveedor(GpuGuion& g) : g_(g) {}
    class Arranque final : public BringUp {
     public:
      explicit Arranque(GpuGuion& g) : g_(g) {}
      base::Result<void, std::string> hal() override { return paso(Step::Hal, "no GPU adapter available"); }
      base::Result<void, std::string> surface(const shell::Window&) override {
        return paso(Step::Surface, "create_surface failed: x");
      }
      base::Result<void, std::string> renderer() override { return paso(Step::Renderer, "sin atlas"); }
      std::unique_ptr<eventloop::GpuWindow> passes() override {
        return std::make_unique<Ventana>(g_);
      }

     private:
      base::Result<void, std::string> paso(Step s, const char* texto) {
        if (g_.falla_en == s) return base::Err{std::string(texto)};
        return {};
      }
      GpuGuion& g_;
    };
    std::unique_ptr<BringUp> begin() override {
      g_.cuenta.bring_ups += 1;
      return std::make_unique<Arranque>(g_);
    }
    base::Result<std::unique_ptr<eventloop::GpuWindow>, Failure> rebuild(
        const shell::Window&) override {
      g_.cuenta.rebuilds += 1;
      if (!g_.rebuilds_ok.empty()) {
        const bool ok = g_.rebuilds_ok.front();
        g_.rebuilds_ok.pop_front();
        if (!ok) return base::Err{Failure{Step::Hal, "no GPU adapter available"}};
      }
      return std::unique_ptr<eventloop::GpuWindow>(std::make_unique<Ventana>(g_));
    }
    void clear_device_lost() override { g_.cuenta.device_lost_clears += 1; }

   private:
    GpuGuion& g_;
  };

  Proveedor proveedor{*this};
};

using Runtime = eventloop::Runtime<AppPrueba>;

// A runtime on a fake shell, with the handle's proxy on that shell.
struct Banco {
  explicit Banco(shell::FakeShell::Options o = {})
      : sh(shell::FakeShell::create(o)), runtime(hacer(*sh, gpu)) {}

  static Runtime hacer(shell::FakeShell& s, GpuGuion& g) {
    auto [proxy, receiver] = shell::make_channel<UserEvent<Msg>>(s);
    return Runtime(Handle<Msg>::proxy(std::move(proxy)), std::move(receiver), g.proveedor);
  }

  base::Result<void, shell::ShellError> correr() { return sh->run(runtime); }
  shell::WindowId ventana() const { return shell::WindowId{1}; }
  const Modelo& modelo() { return *runtime.state()->model; }

  std::shared_ptr<shell::FakeShell> sh;
  GpuGuion gpu;
  Runtime runtime;
};

}  // namespace sorvane_ui::prueba
