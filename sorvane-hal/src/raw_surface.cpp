/*
 * Presents to a window known only by its raw display and window handles. from_surface picks
 * format, alpha and present mode from what the surface offers, configures it and makes two
 * intermediate textures of the same size. After that each frame goes through acquire, drawing into
 * the intermediates, and present, which blits the first one to the swapchain. The handles, device
 * and instance are kept so that resize and acquire can rebuild a failed surface on their own; when
 * that does not help, acquire answers DeviceLost.
 */
#include "sorvane_hal/raw_surface.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/overloaded.hpp"
#include "sorvane_hal/aviso.hpp"

namespace sorvane_hal {

std::optional<gpu::SurfaceTarget> objetivo_raw(const RawDisplayHandle& display, const RawWindowHandle& window) {
  // std::visit tries display and window as a pair. The typed lambdas win over the generic one for
  // matching pairs; a mixed pair, such as XlibDisplay with WaylandWindow, falls to the last and
  // gives nullopt.
  return std::visit(
      base::Overloaded{
          [](const XlibDisplay& d, const XlibWindow& w) -> std::optional<gpu::SurfaceTarget> {
            return gpu::XlibHandles{d.display, w.window};
          },
          [](const XcbDisplay& d, const XcbWindow& w) -> std::optional<gpu::SurfaceTarget> {
            return gpu::XcbHandles{d.connection, w.window};
          },
          [](const WaylandDisplay& d, const WaylandWindow& w) -> std::optional<gpu::SurfaceTarget> {
            return gpu::WaylandHandles{d.display, w.surface};
          },
          [](const auto&, const auto&) -> std::optional<gpu::SurfaceTarget> { return std::nullopt; },
      },
      display, window);
}

gpu::CompositeAlphaMode elegir_alpha_layer(const std::vector<gpu::CompositeAlphaMode>& ofrecidos) {
  using M = gpu::CompositeAlphaMode;
  // The order here is the preference, whatever order the surface lists. Modes that carry
  // transparency come first, so a layer offered both an opaque mode and PostMultiplied gets
  // PostMultiplied.
  for (M m : {M::PreMultiplied, M::PostMultiplied, M::Inherit, M::Auto})
    if (std::find(ofrecidos.begin(), ofrecidos.end(), m) != ofrecidos.end()) return m;
  // With none of the four on offer, the first listed mode is taken, since it is at least
  // supported.
  return ofrecidos.empty() ? M::Auto : ofrecidos.front();
}

namespace {

base::Result<gpu::Surface, std::string> superficie_de(const gpu::Instance& instance, const RawDisplayHandle& display,
                                                      const RawWindowHandle& window) {
  // Both create and recreate come through here, so a mismatched pair of handles is turned into an
  // error in one place.
  const auto objetivo = objetivo_raw(display, window);
  if (!objetivo) return base::Err{std::string("display and window handles of different window systems")};
  return instance.create_surface(*objetivo);
}

}  // namespace

base::Result<RawSurface, HalError> RawSurface::create(const Hal& hal, RawDisplayHandle display,
                                                      RawWindowHandle window, uint32_t width, uint32_t height) {
  auto s = superficie_de(hal.instance, display, window);
  if (!s.ok()) return base::Err{HalError::create_surface(s.error())};
  return from_surface(hal, std::move(s).value(), display, window, width, height);
}

base::Result<RawSurface, HalError> RawSurface::from_surface(const Hal& hal, gpu::Surface surface,
                                                            RawDisplayHandle display, RawWindowHandle window,
                                                            uint32_t width, uint32_t height) {
  const gpu::SurfaceCapabilities caps = surface.capabilities(hal.adapter);
  const gpu::AdapterInfo info = hal.adapter.info();
  const auto formato = formato_de_swapchain(caps.formats, "layer");
  // formato_de_swapchain gives nothing only for an empty list, so this means the adapter cannot
  // present to this surface at all. The message names the back end to tell that apart from a bad
  // setting.
  if (!formato)
    return base::Err{HalError::create_surface(
        fmt::format("la superficie no expone formatos (adapter {}/{}): el compositor no la soporta por {} WSI",
                    gpu::name(info.backend), gpu::name(info.device_type), gpu::name(info.backend)))};
  RawSurface r;
  r.config_.usage = gpu::TextureUsage::RenderAttachment;
  r.config_.format = *formato;
  r.config_.alpha_mode = elegir_alpha_layer(caps.alpha_modes);
  r.config_.present_mode = choose_present_mode(caps.present_modes);
  // A size of zero is not valid for a surface or a texture, so it is raised to 1 here and in
  // resize.
  r.config_.width = std::max<uint32_t>(width, 1);
  r.config_.height = std::max<uint32_t>(height, 1);
  r.config_.desired_maximum_frame_latency = 2;
  r.config_.view_formats.clear();
  // Configured before the intermediates and the blitter are made: a refused surface returns early
  // with nothing else allocated.
  if (auto c = configure_checked(hal.device, surface, r.config_); !c.ok())
    return base::Err{HalError::create_surface(c.error())};
  r.surface_ = std::move(surface);
  r.a_ = create_intermediate(hal.device, r.config_.width, r.config_.height);
  r.b_ = create_intermediate(hal.device, r.config_.width, r.config_.height);
  // The blitter is tied to the swapchain's format. recreate keeps config_.format, so the blitter
  // stays good for the new surface.
  r.blitter_ = gpu::TextureBlitter(hal.device, *formato);
  r.device_ = hal.device;
  r.instance_ = hal.instance;
  // recreate uses these handles again, so the window and its display must outlive this object.
  r.window_ = window;
  r.display_ = display;
  return r;
}

base::Result<void, std::string> RawSurface::recreate() {
  auto nueva = superficie_de(instance_, display_, window_);
  if (!nueva.ok()) return base::Err{fmt::format("create_surface_unsafe: {}", nueva.error())};
  // surface_ is replaced only once the new one has accepted config_; on failure the old one stays
  // in place.
  if (auto c = configure_checked(device_, nueva.value(), config_); !c.ok()) return base::Err{c.error()};
  surface_ = std::move(nueva).value();
  return {};
}

void RawSurface::resize(uint32_t width, uint32_t height) {
  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  if (width == config_.width && height == config_.height) return;
  // Updated before configuring, because recreate also reads the size from config_.
  config_.width = width;
  config_.height = height;
  if (auto e1 = configure_checked(device_, surface_, config_); !e1.ok()) {
    if (auto e2 = recreate(); e2.ok())
      aviso::escribir("sorvane-hal: surface RECREADA en resize (reconfigure falló: {})", e1.error());
    else
      aviso::escribir("sorvane-hal: configure en resize falló ({}); recrear también falló ({})", e1.error(),
                      e2.error());
  }
  // Made anew even when both attempts above failed, so that the views and the size given out in a
  // Frame agree with config_.
  a_ = create_intermediate(device_, width, height);
  b_ = create_intermediate(device_, width, height);
}

Frame RawSurface::frame_de(gpu::SurfaceTexture st) const {
  return frame_sobre(std::move(st), a_, b_, config_.width, config_.height);
}

base::Result<Frame, SurfaceError> RawSurface::acquire() {
  using T = SurfaceError::Tipo;
  using S = gpu::SurfaceStatus;
  if (perdida_simulada_toca()) return base::Err{SurfaceError::of(T::DeviceLost)};
  gpu::SurfaceTexture st = surface_.get_current_texture();
  // Timeout, Occluded and Validation go straight back to the caller with the surface untouched.
  // Only Outdated and Lost leave the switch, for the repair below.
  switch (st.status) {
    case S::Good:
    case S::Suboptimal: return frame_de(std::move(st));
    case S::Timeout: return base::Err{SurfaceError::of(T::Timeout)};
    case S::Occluded: return base::Err{SurfaceError::of(T::Occluded)};
    case S::Validation: return base::Err{SurfaceError::other(std::string(gpu::name(st.status)))};
    case S::Outdated:
    case S::Lost: break;
  }
  const std::string_view estado = gpu::name(st.status);
  // Repair goes from cheap to costly: configure the same surface again, then make a new one from
  // the handles. DeviceLost is the answer when both fail.
  if (auto e1 = configure_checked(device_, surface_, config_); !e1.ok()) {
    if (auto e2 = recreate(); !e2.ok()) {
      aviso::escribir("sorvane-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost", estado,
                      e1.error(), e2.error());
      return base::Err{SurfaceError::of(T::DeviceLost)};
    }
    aviso::escribir("sorvane-hal: surface RECREADA tras {} (reconfigure falló: {})", estado, e1.error());
  }
  // There is one retry and no loop. A status other than Good or Suboptimal, even a Timeout, now
  // counts as DeviceLost.
  gpu::SurfaceTexture st2 = surface_.get_current_texture();
  if (st2.status == S::Good || st2.status == S::Suboptimal) return frame_de(std::move(st2));
  return base::Err{SurfaceError::of(T::DeviceLost)};
}

void RawSurface::present(Frame frame, const Hal& hal) {
  auto enc = hal.device.create_command_encoder("sorvane-blit-raw");
  // Only target_a reaches the screen: a caller that finished drawing in target_b must bring the
  // result back first.
  blitter_.copy(hal.device, enc, frame.target_a, frame.surface_view);
  // The blit's commands travel with the present, so the copy is submitted before the image is
  // shown.
  frame.surface_texture.present(enc.finish());
}

}  // namespace sorvane_hal
