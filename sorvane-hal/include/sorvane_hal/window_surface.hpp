#pragma once
// What the toolkit draws a window through: the window's GPU surface, two
// Rgba8 off-screen targets of its size, the frame cycle (acquire, render
// into target A, present = blit A onto the surface texture) and the
// recovery of out-of-date or lost swap chains.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "gpu/blitter.hpp"
#include "gpu/gpu.hpp"
#include "sorvane_hal/entorno.hpp"
#include "sorvane_hal/error.hpp"
#include "sorvane_hal/hal.hpp"

namespace sorvane_hal {

struct Frame {
  gpu::SurfaceTexture surface_texture;
  gpu::TextureView surface_view;
  gpu::TextureView target_a;  // the raster target, blitted at present
  gpu::TextureView target_b;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Intermedia {
  gpu::Texture texture;
  gpu::TextureView view;
};

// ---- shared with every surface kind -------------------------------------------

// The colour chain of a target, lists in order.
std::vector<std::vector<gpu::TextureFormat>> cadena_de(ObjetivoColor objetivo);
const std::vector<gpu::TextureFormat>& lista_de(ObjetivoColor objetivo);
std::optional<gpu::TextureFormat> elegir_formato(const std::vector<gpu::TextureFormat>& ofrecidos,
                                                 ObjetivoColor objetivo);
std::string informe_formato(ObjetivoColor objetivo, std::optional<gpu::TextureFormat> elegido,
                            const std::vector<gpu::TextureFormat>& ofrecidos);
// Pure: the format and the notice for a given request.
Lectura<std::optional<gpu::TextureFormat>> eleccion_de_formato(const PedidoColor& pedido,
                                                               const std::vector<gpu::TextureFormat>& ofrecidos,
                                                               const std::string& etiqueta);
// Reads SORVANE_COLOR; writes its notices.
std::optional<ObjetivoColor> objetivo_pedido();
std::optional<gpu::TextureFormat> formato_de_swapchain(const std::vector<gpu::TextureFormat>& ofrecidos,
                                                       const std::string& etiqueta);
gpu::PresentMode elegir_present_mode(const std::vector<gpu::PresentMode>& ofrecidos,
                                     std::optional<gpu::PresentMode> pedido);
// Reads SORVANE_PRESENT_MODE.
gpu::PresentMode choose_present_mode(const std::vector<gpu::PresentMode>& ofrecidos);
base::Result<void, std::string> configure_checked(const gpu::Device& device, const gpu::Surface& surface,
                                                  const gpu::SurfaceConfiguration& config);
Intermedia create_intermediate(const gpu::Device& device, uint32_t width, uint32_t height);
base::Result<Intermedia, std::string> create_intermediate_checked(const gpu::Device& device, uint32_t width,
                                                                  uint32_t height);
// A frame over an acquired surface texture and the two intermediate targets.
Frame frame_sobre(gpu::SurfaceTexture st, const Intermedia& a, const Intermedia& b, uint32_t width,
                  uint32_t height);
// The simulated device loss, shared by every surface of the process: true
// when this acquire is a multiple of the period read once per process.
bool perdida_simulada_toca();

class WindowSurface {
 public:
  static base::Result<WindowSurface, HalError> create(const Hal& hal, const Ventana& ventana);
  static base::Result<WindowSurface, HalError> from_surface(const Hal& hal, const Ventana& ventana,
                                                            gpu::Surface surface);

  // Releases the GPU surface (and its swap chain) now; the window accepts
  // one swap chain at a time. Afterwards acquire reports DeviceLost and
  // resize only records the size.
  void soltar_vk_surface();

  void resize(uint32_t width, uint32_t height);
  base::Result<Frame, SurfaceError> acquire();
  void present(Frame frame, const Hal& hal);
  // The blit of present run once from intermediate A onto a small texture
  // of the surface's format, before the first frame: a software driver
  // builds its code for it, and clears the fresh intermediates, while the
  // caller draws that frame on the CPU. Nothing waits for it.
  void preparar(const Hal& hal);

  const gpu::SurfaceConfiguration& configuracion() const { return config_; }
  bool tiene_superficie() const { return surface_.has_value(); }
  bool device_lost() const { return device_lost_; }

 private:
  WindowSurface() = default;
  base::Result<Frame, SurfaceError> frame_de(gpu::SurfaceTexture st);

  std::optional<gpu::Surface> surface_;
  gpu::SurfaceConfiguration config_;
  Intermedia a_, b_;
  gpu::TextureBlitter blitter_;
  Ventana ventana_;
  gpu::Device device_;
  gpu::Instance instance_;
  bool device_lost_ = false;
};

}  // namespace sorvane_hal
