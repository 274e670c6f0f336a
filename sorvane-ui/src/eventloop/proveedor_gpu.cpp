// The production provider: the GPU layer's stack, window surface, vector
// renderer and passes over the shell's window.

#include <fmt/format.h>

#include <array>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "gpu/window.hpp"
#include "shell/raw_handles.hpp"
#include "sorvane_hal/blur.hpp"
#include "sorvane_hal/color_filter.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/overlay.hpp"
#include "sorvane_hal/window_surface.hpp"
#include "sorvane_raster/renderer.hpp"
#include "sorvane_ui/eventloop/gpu.hpp"
#include "sorvane_ui/eventloop/trabajo_gpu.hpp"

namespace sorvane_ui::eventloop {

namespace {

// The window as the GPU layer sees it. The shell's window is move-only and
// moves into the window state after the bring-up, so this keeps its handles
// and the size the runtime last gave the surface instead of a reference.
class VentanaNativa final : public gpu::NativeWindow {
 public:
  VentanaNativa(gpu::SurfaceTarget target, gpu::Extent size) : target_(target), size_(size) {}
  gpu::SurfaceTarget surface_target() const override { return target_; }
  gpu::Extent client_size() const override { return size_; }
  void set_size(std::uint32_t w, std::uint32_t h) { size_ = {w, h}; }

 private:
  gpu::SurfaceTarget target_;
  gpu::Extent size_;
};

base::Result<std::shared_ptr<VentanaNativa>, std::string> nativa_de(const shell::Window& window) {
  auto h = window.raw_handles();
  if (!h) return base::Err{shell::to_string(h.error())};
  gpu::SurfaceTarget target;
  if (h->system == shell::RawHandles::System::Wayland)
    target = gpu::WaylandHandles{h->display, h->surface};
  else
    target = gpu::XlibHandles{h->display, static_cast<unsigned long>(h->window)};
  const shell::PhysicalSize size = window.inner_size();
  return std::make_shared<VentanaNativa>(target, gpu::Extent{size.width, size.height});
}

SurfaceFailure fallo_de(const sorvane_hal::SurfaceError& e) {
  using T = sorvane_hal::SurfaceError::Tipo;
  switch (e.tipo) {
    case T::Lost: return {SurfaceErrc::Lost, {}};
    case T::Outdated: return {SurfaceErrc::Outdated, {}};
    case T::OutOfMemory: return {SurfaceErrc::OutOfMemory, {}};
    case T::Timeout: return {SurfaceErrc::Timeout, {}};
    case T::Occluded: return {SurfaceErrc::Occluded, {}};
    case T::DeviceLost: return {SurfaceErrc::DeviceLost, {}};
    case T::Other: break;
  }
  return {SurfaceErrc::Other, e.texto};
}

struct Pasadas {
  sorvane_hal::OverlayCompositor overlay;
  sorvane_hal::BlurCompositor blur;
  sorvane_hal::ColorFilterCompositor filtro;
};

// The order of creation is the start-up's: overlay composite, blur, colour
// filter.
Pasadas crear_pasadas(const gpu::Device& device) {
  auto overlay = sorvane_hal::OverlayCompositor::create(device);
  auto blur = sorvane_hal::BlurCompositor::create(device);
  auto filtro = sorvane_hal::ColorFilterCompositor::create(device);
  return Pasadas{std::move(overlay), std::move(blur), std::move(filtro)};
}

constexpr std::array<float, 4> kNegroOpaco{0, 0, 0, 1};

// A window's swap chain and the frame acquired from it, as both kinds of
// window use them. The frame goes before the surface it came from.
class Marco {
 public:
  Marco(std::shared_ptr<VentanaNativa> nativa, sorvane_hal::WindowSurface surface)
      : nativa_(std::move(nativa)), surface_(std::move(surface)) {}

  FrameSize configured_size() const {
    const auto& c = surface_.configuracion();
    return {c.width, c.height};
  }

  void resize(std::uint32_t width, std::uint32_t height) {
    frame_.reset();
    if (nativa_) nativa_->set_size(width, height);
    surface_.resize(width, height);
  }

  base::Result<FrameSize, SurfaceFailure> acquire() {
    frame_.reset();
    auto f = surface_.acquire();
    if (!f) return base::Err{fallo_de(f.error())};
    frame_.emplace(std::move(f).value());
    return FrameSize{frame_->width, frame_->height};
  }

  base::Result<void, std::string> render(const sorvane_hal::Hal& hal, sorvane_raster::Renderer& renderer,
                                         const scene::Scene& scene) {
    if (!frame_) return base::Err{std::string("no frame acquired")};
    auto r = renderer.render(hal, scene, *frame_, kNegroOpaco);
    if (!r) return base::Err{r.error().display()};
    return {};
  }

  void present(const sorvane_hal::Hal& hal) {
    if (!frame_) return;
    sorvane_hal::Frame f = std::move(*frame_);
    frame_.reset();
    surface_.present(std::move(f), hal);
  }

  // The acquired frame, if any.
  sorvane_hal::Frame* frame() { return frame_ ? &*frame_ : nullptr; }

  void release_surface_early() {
    frame_.reset();
    surface_.soltar_vk_surface();
  }

 private:
  std::shared_ptr<VentanaNativa> nativa_;
  sorvane_hal::WindowSurface surface_;
  std::optional<sorvane_hal::Frame> frame_;
};

// A secondary window's surface: its own swap chain and targets, drawn with
// the primary window's stack and renderer, which outlive it.
class SuperficieSecundaria final : public GpuSurface {
 public:
  SuperficieSecundaria(sorvane_hal::Hal& hal, sorvane_raster::Renderer& renderer,
                       std::shared_ptr<VentanaNativa> nativa, sorvane_hal::WindowSurface surface)
      : hal_(hal), renderer_(renderer), marco_(std::move(nativa), std::move(surface)) {}

  FrameSize configured_size() const override { return marco_.configured_size(); }
  void resize(std::uint32_t width, std::uint32_t height) override { marco_.resize(width, height); }
  base::Result<FrameSize, SurfaceFailure> acquire() override { return marco_.acquire(); }
  base::Result<void, std::string> render(const scene::Scene& scene) override {
    return marco_.render(hal_, renderer_, scene);
  }

  bool paint_gpu(const PintarGpu& pintores) override {
    sorvane_hal::Frame* f = marco_.frame();
    if (!f) return false;
    return grabar_pintores_secundaria(hal_, f->target_a, f->width, f->height, pintores);
  }

  void present() override { marco_.present(hal_); }

 private:
  sorvane_hal::Hal& hal_;
  sorvane_raster::Renderer& renderer_;
  Marco marco_;
};

class VentanaGpu final : public GpuWindow {
 public:
  VentanaGpu(sorvane_hal::Hal hal, std::shared_ptr<VentanaNativa> nativa, sorvane_hal::WindowSurface surface,
             sorvane_raster::Renderer renderer, Pasadas pasadas)
      : hal_(std::move(hal)),
        marco_(std::move(nativa), std::move(surface)),
        renderer_(std::move(renderer)),
        pasadas_(std::move(pasadas)) {}

  FrameSize configured_size() const override { return marco_.configured_size(); }
  void resize(std::uint32_t width, std::uint32_t height) override { marco_.resize(width, height); }
  base::Result<FrameSize, SurfaceFailure> acquire() override { return marco_.acquire(); }
  base::Result<void, std::string> render(const scene::Scene& scene) override {
    return marco_.render(hal_, renderer_, scene);
  }
  bool movio_pixeles() const override { return renderer_.moved_pixels(); }

  bool post_process(TrabajoGpu& trabajo) override {
    sorvane_hal::Frame* f = marco_.frame();
    if (!f) return false;
    return grabar_trabajo_gpu(hal_, PasadasGpu{pasadas_.blur, pasadas_.filtro, pasadas_.overlay}, f->target_a,
                              trabajo, render_con(renderer_, hal_));
  }

  void present() override { marco_.present(hal_); }

  void release_surface_early() override { marco_.release_surface_early(); }
  base::Result<std::unique_ptr<GpuSurface>, std::string> secondary_surface(
      const shell::Window& window) override {
    auto n = nativa_de(window);
    if (!n) return base::Err{n.error()};
    std::shared_ptr<VentanaNativa> nativa = std::move(n).value();
    auto s = sorvane_hal::WindowSurface::create(hal_, nativa);
    if (!s) return base::Err{s.error().display()};
    return std::unique_ptr<GpuSurface>(std::make_unique<SuperficieSecundaria>(
        hal_, renderer_, std::move(nativa), std::move(s).value()));
  }

 private:
  // Dropped in reverse: the passes and the renderer go before the frame and
  // its surface, and the surface before its stack.
  sorvane_hal::Hal hal_;
  Marco marco_;
  sorvane_raster::Renderer renderer_;
  Pasadas pasadas_;
};

// The stack brought up ahead of the window, with its renderer when that
// could be made too.
struct PilaAdelantada {
  base::Result<sorvane_hal::Hal, sorvane_hal::HalError> hal;
  std::optional<sorvane_raster::Renderer> renderer;
};

// A software driver builds its draw code the first time a draw runs and
// clears fresh targets page by page, which would otherwise wait at the
// first present. So each draw of a frame, the renderer's and the present's,
// runs once on a small texture as soon as its part of the stack exists,
// and nothing waits for it: the driver's thread does that work while the
// window comes up and the first frame is laid out and drawn on the CPU.
PilaAdelantada levantar_pila(FrameSize tamano) {
  PilaAdelantada pila{sorvane_hal::Hal::new_inner(), std::nullopt};
  if (!pila.hal) return pila;
  auto r = sorvane_raster::Renderer::create(*pila.hal);
  if (!r) return pila;  // made again, and reported, by the bring-up's own step
  pila.renderer.emplace(std::move(r).value());
  pila.renderer->prepare(*pila.hal, tamano.width, tamano.height);
  return pila;
}

class ProveedorReal final : public GpuProvider {
  class Arranque final : public BringUp {
   public:
    explicit Arranque(std::future<PilaAdelantada> adelantada) : adelantada_(std::move(adelantada)) {}

    base::Result<void, std::string> hal() override {
      PilaAdelantada pila = adelantada_.valid() ? adelantada_.get()
                                                : PilaAdelantada{sorvane_hal::Hal::new_inner(), std::nullopt};
      if (!pila.hal) return base::Err{pila.hal.error().display()};
      hal_.emplace(std::move(pila.hal).value());
      renderer_ = std::move(pila.renderer);
      return {};
    }

    base::Result<void, std::string> surface(const shell::Window& window) override {
      if (!hal_) return base::Err{std::string("no GPU stack")};
      auto n = nativa_de(window);
      if (!n) return base::Err{n.error()};
      nativa_ = std::move(n).value();
      auto s = sorvane_hal::WindowSurface::create(*hal_, nativa_);
      if (!s) return base::Err{s.error().display()};
      surface_.emplace(std::move(s).value());
      surface_->preparar(*hal_);
      return {};
    }

    base::Result<void, std::string> renderer() override {
      if (!hal_) return base::Err{std::string("no GPU stack")};
      if (!renderer_) {
        auto r = sorvane_raster::Renderer::create(*hal_);
        if (!r) return base::Err{r.error().display()};
        renderer_.emplace(std::move(r).value());
      }
      if (surface_) {
        const auto& c = surface_->configuracion();
        renderer_->prepare(*hal_, c.width, c.height);
      }
      return {};
    }

    std::unique_ptr<GpuWindow> passes() override {
      if (!hal_ || !surface_ || !renderer_) return nullptr;
      Pasadas p = crear_pasadas(hal_->device);
      return std::make_unique<VentanaGpu>(std::move(*hal_), std::move(nativa_), std::move(*surface_),
                                          std::move(*renderer_), std::move(p));
    }

   private:
    std::future<PilaAdelantada> adelantada_;
    std::optional<sorvane_hal::Hal> hal_;
    std::shared_ptr<VentanaNativa> nativa_;
    std::optional<sorvane_hal::WindowSurface> surface_;
    std::optional<sorvane_raster::Renderer> renderer_;
  };

 public:
  void adelantar(FrameSize tamano) override {
    if (!adelantada_.valid()) adelantada_ = std::async(std::launch::async, levantar_pila, tamano);
  }
  std::unique_ptr<BringUp> begin() override { return std::make_unique<Arranque>(std::move(adelantada_)); }

  base::Result<std::unique_ptr<GpuWindow>, Failure> rebuild(const shell::Window& window) override {
    auto n = nativa_de(window);
    if (!n) return base::Err{Failure{Step::Hal, n.error()}};
    std::shared_ptr<VentanaNativa> nativa = std::move(n).value();
    auto par = sorvane_hal::Hal::recreate_for_window(nativa);
    if (!par) return base::Err{Failure{Step::Hal, par.error().display()}};
    auto [hal, surface] = std::move(par).value();
    auto r = sorvane_raster::Renderer::create(hal);
    if (!r) return base::Err{Failure{Step::Renderer, r.error().display()}};
    Pasadas p = crear_pasadas(hal.device);
    return std::unique_ptr<GpuWindow>(std::make_unique<VentanaGpu>(
        std::move(hal), std::move(nativa), std::move(surface), std::move(r).value(), std::move(p)));
  }

  void clear_device_lost() override { sorvane_hal::DEVICE_PERDIDO_GLOBAL.store(false); }

 private:
  std::future<PilaAdelantada> adelantada_;
};

}  // namespace

GpuProvider& proveedor_gpu() {
  static ProveedorReal* p = new ProveedorReal();
  return *p;
}

}  // namespace sorvane_ui::eventloop
