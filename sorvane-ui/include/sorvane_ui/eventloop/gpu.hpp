#pragma once
// The GPU objects of one window as the runtime drives them: the stack,
// surface, renderer and the three post-processing passes behind one face.
// The runtime's lifecycle and frame logic (start-up steps, acquire failures,
// device-loss rebuilds, fast path) are written against this face, so they
// are tested with a scripted GPU; the provider over the real GPU layer is
// the production one.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "scene/scene.hpp"
#include "shell/shell.hpp"
#include "sorvane_ui/eventloop/over_stage.hpp"

namespace sorvane_ui::eventloop {

enum class SurfaceErrc : std::uint8_t {
  Lost,
  Outdated,
  OutOfMemory,
  Timeout,
  Occluded,
  DeviceLost,
  Other
};

struct SurfaceFailure {
  SurfaceErrc code = SurfaceErrc::Other;
  std::string text;  // Other only
  bool operator==(const SurfaceFailure&) const = default;
};

// "Timeout", or "Other(\"text\")".
std::string debug_form(const SurfaceFailure& e);

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// A rectangle of the frame's target, in frame pixels.
struct RectGpu {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const RectGpu&) const = default;
};
struct DesenfoqueGpu {
  RectGpu rect;
  float sigma = 0;
  bool operator==(const DesenfoqueGpu&) const = default;
};
// A 4 x 5 row-major colour matrix over the rectangle.
struct MatrizGpu {
  RectGpu rect;
  std::array<float, 20> matrix{};
  bool operator==(const MatrizGpu&) const = default;
};
using EfectoGpu = std::variant<DesenfoqueGpu, MatrizGpu>;

// Calls every GPU paint callback of the frame with the frame's target and
// size; whether one was called.
using PintarGpu = std::function<bool(gpu::Device&, gpu::Queue&, gpu::CommandEncoder&, gpu::TextureView&,
                                     std::uint32_t, std::uint32_t)>;

// The frame's GPU work after the render, all of it on the frame's target A,
// in the order it is recorded into the frame's one encoder: backdrop blurs,
// node effects, GPU paint callbacks, then the over-layer stage.
struct TrabajoGpu {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<DesenfoqueGpu> backdrop;
  std::vector<EfectoGpu> efectos;
  PintarGpu pintores;
  PeticionOver over;
  InterruptoresOver interruptores;
  EtapaOver* etapa = nullptr;  // the window's over-layer stage; none: no over-layers
  // For the performance report, only while it is on: the over-layer stage's
  // result and the instant before the submission.
  bool medir = false;
  std::optional<ResultadoOver> resultado_over;
  std::optional<shell::Instant> antes_de_enviar;
};

// A secondary window's surface, made on the GPU stack of the primary
// window and dropped before that stack.
class GpuSurface {
 public:
  virtual ~GpuSurface() = default;

  virtual FrameSize configured_size() const = 0;
  // 0 becomes 1; the same size does nothing.
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual base::Result<FrameSize, SurfaceFailure> acquire() = 0;
  // The scene into the acquired frame, over opaque black.
  virtual base::Result<void, std::string> render(const scene::Scene& scene) = 0;
  // Calls the frame's GPU paint callbacks on the acquired frame's target,
  // recorded into one encoder of their own that is submitted only when a
  // callback ran; whether one ran.
  virtual bool paint_gpu(const PintarGpu& pintores) = 0;
  virtual void present() = 0;
};

class GpuWindow {
 public:
  virtual ~GpuWindow() = default;

  virtual FrameSize configured_size() const = 0;
  // 0 becomes 1; the same size does nothing.
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  // The next frame; a frame acquired and not presented is dropped.
  virtual base::Result<FrameSize, SurfaceFailure> acquire() = 0;
  // The scene into the frame's intermediate target, over opaque black.
  virtual base::Result<void, std::string> render(const scene::Scene& scene) = 0;
  // Whether the last render moved a region's pixels (a scroll, a pan)
  // rather than drawing them again.
  virtual bool movio_pixeles() const { return false; }
  // Records the frame's GPU work into one encoder and submits it when
  // anything was recorded; whether it was.
  virtual bool post_process(TrabajoGpu&) { return false; }
  virtual void present() = 0;
  // Gives up the underlying GPU surface before the window gets a new stack;
  // nothing may be acquired from it afterwards.
  virtual void release_surface_early() = 0;
  // A surface for another window on this stack.
  virtual base::Result<std::unique_ptr<GpuSurface>, std::string> secondary_surface(
      const shell::Window& /*window*/) {
    return base::Err{std::string("this GPU stack serves no other window")};
  }
};

// Builds the GPU objects of a window, in the start-up's steps.
class GpuProvider {
 public:
  enum class Step : std::uint8_t { Hal, Surface, Renderer };
  struct Failure {
    Step step = Step::Hal;
    std::string text;
  };

  // One bring-up, step by step, so the runtime can record its milestones
  // between them.
  class BringUp {
   public:
    virtual ~BringUp() = default;
    virtual base::Result<void, std::string> hal() = 0;
    virtual base::Result<void, std::string> surface(const shell::Window& window) = 0;
    virtual base::Result<void, std::string> renderer() = 0;
    // The three passes: overlay composite, blur, colour filter.
    virtual std::unique_ptr<GpuWindow> passes() = 0;
  };

  virtual ~GpuProvider() = default;
  // Begins the stack's bring-up (which needs no window) on another thread,
  // with the renderer made ready for a first frame of about `tamano`, for
  // the next begin() to take; by default nothing.
  virtual void adelantar(FrameSize tamano) { (void)tamano; }
  virtual std::unique_ptr<BringUp> begin() = 0;
  // A whole new stack and surface for an existing window (a failure of the
  // stack or surface is Step::Hal, of the renderer Step::Renderer); nothing
  // of the old stack is touched.
  virtual base::Result<std::unique_ptr<GpuWindow>, Failure> rebuild(
      const shell::Window& window) = 0;
  // The process-wide device-lost flag of the GPU layer.
  virtual void clear_device_lost() = 0;
};

// The provider of this build: the GPU layer's stack, surface, renderer and
// passes over the shell's window.
GpuProvider& proveedor_gpu();

}  // namespace sorvane_ui::eventloop
