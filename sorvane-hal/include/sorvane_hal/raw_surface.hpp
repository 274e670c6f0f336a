#pragma once
// A drawing target known only by raw platform handles (a layer handed over
// by the desktop) rather than by a window of the shell. Same frame cycle,
// intermediates, format and present-mode choice as the window surface; it
// prefers an alpha mode that lets the desktop blend the layer with what
// lies under it, takes its size from the caller, recovers a failed
// reconfiguration by making a new surface from the stored handles while the
// old one stays in place, and knows of device loss only the simulated one.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "gpu/blitter.hpp"
#include "gpu/gpu.hpp"
#include "gpu/window.hpp"
#include "sorvane_hal/error.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/window_surface.hpp"

namespace sorvane_hal {

struct XlibDisplay {
  void* display = nullptr;  // Display*
};
struct XcbDisplay {
  void* connection = nullptr;  // xcb_connection_t*
};
struct WaylandDisplay {
  void* display = nullptr;  // wl_display*
};
using RawDisplayHandle = std::variant<XlibDisplay, XcbDisplay, WaylandDisplay>;

struct XlibWindow {
  unsigned long window = 0;  // Window
};
struct XcbWindow {
  uint32_t window = 0;  // xcb_window_t
};
struct WaylandWindow {
  void* surface = nullptr;  // wl_surface*
};
using RawWindowHandle = std::variant<XlibWindow, XcbWindow, WaylandWindow>;

// The surface target the pair names; none when they belong to different
// window systems.
std::optional<gpu::SurfaceTarget> objetivo_raw(const RawDisplayHandle& display, const RawWindowHandle& window);

// The first offered of premultiplied, post-multiplied, inherit, automatic;
// else the first offered; automatic for an empty list.
gpu::CompositeAlphaMode elegir_alpha_layer(const std::vector<gpu::CompositeAlphaMode>& ofrecidos);

class RawSurface {
 public:
  // Creates the GPU surface from the handles on the stack's instance, then
  // from_surface.
  static base::Result<RawSurface, HalError> create(const Hal& hal, RawDisplayHandle display, RawWindowHandle window,
                                                   uint32_t width, uint32_t height);
  // Configures a surface the caller made from the same handles; width and
  // height are the layer's size (0 becomes 1).
  static base::Result<RawSurface, HalError> from_surface(const Hal& hal, gpu::Surface surface,
                                                         RawDisplayHandle display, RawWindowHandle window,
                                                         uint32_t width, uint32_t height);

  // A new GPU surface from the stored handles, configured as now; the old
  // one stays until the new one is configured.
  base::Result<void, std::string> recreate();

  void resize(uint32_t width, uint32_t height);
  base::Result<Frame, SurfaceError> acquire();
  void present(Frame frame, const Hal& hal);

  const gpu::SurfaceConfiguration& configuracion() const { return config_; }

 private:
  RawSurface() = default;
  Frame frame_de(gpu::SurfaceTexture st) const;

  gpu::Surface surface_;
  gpu::SurfaceConfiguration config_;
  Intermedia a_, b_;
  gpu::TextureBlitter blitter_;
  gpu::Device device_;
  gpu::Instance instance_;
  RawWindowHandle window_;
  RawDisplayHandle display_;
};

}  // namespace sorvane_hal
