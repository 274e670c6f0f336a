/*
 * Presents to a Ventana, and holds the choices of format, present mode and intermediate textures
 * that RawSurface shares. Colour and present mode come from environment settings matched against
 * what the surface offers, with fallbacks. A frame is acquired, drawn into Rgba8Unorm
 * intermediates and blitted to the swapchain by present. acquire repairs an outdated or lost
 * surface once; a lost device is remembered in the object, so that later acquires ask for a
 * rebuild.
 */
#include "sorvane_hal/window_surface.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "sorvane_hal/aviso.hpp"

namespace sorvane_hal {

using gpu::TextureFormat;

namespace {

// Each list is in order of preference, and elegir_formato takes the first entry the surface
// offers.
const std::vector<TextureFormat> kLista8{TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm};
const std::vector<TextureFormat> kLista10{TextureFormat::Rgb10a2Unorm};
const std::vector<TextureFormat> kListaF16{TextureFormat::Rgba16Float};

bool ofrece(const std::vector<TextureFormat>& ofrecidos, TextureFormat f) {
  return std::find(ofrecidos.begin(), ofrecidos.end(), f) != ofrecidos.end();
}

// Shared by both kinds of surface: acquires from several windows add up to one count.
std::atomic<uint64_t> g_acquires{0};

}  // namespace

// Gives the target's own formats without the fallbacks of cadena_de, which is how informe_formato
// tells a granted request from a degraded one.
const std::vector<TextureFormat>& lista_de(ObjetivoColor o) {
  switch (o) {
    case ObjetivoColor::Srgb8: return kLista8;
    case ObjetivoColor::Rgb10: return kLista10;
    case ObjetivoColor::Float16: return kListaF16;
  }
  return kLista8;
}

// The target's own list comes first, then ever plainer ones: Float16 falls to 10 bits and then to
// 8, while Srgb8 has nothing below it.
std::vector<std::vector<TextureFormat>> cadena_de(ObjetivoColor o) {
  switch (o) {
    case ObjetivoColor::Srgb8: return {kLista8};
    case ObjetivoColor::Rgb10: return {kLista10, kLista8};
    case ObjetivoColor::Float16: return {kListaF16, kLista10, kLista8};
  }
  return {kLista8};
}

std::optional<TextureFormat> elegir_formato(const std::vector<TextureFormat>& ofrecidos, ObjetivoColor objetivo) {
  // The chain's order decides, not the surface's.
  for (const auto& lista : cadena_de(objetivo))
    for (TextureFormat f : lista)
      if (ofrece(ofrecidos, f)) return f;
  return std::nullopt;
}

std::string informe_formato(ObjetivoColor objetivo, std::optional<TextureFormat> elegido,
                            const std::vector<TextureFormat>& ofrecidos) {
  const char* nombre = nombre_objetivo(objetivo);
  if (ofrecidos.empty() || !elegido) return fmt::format("SORVANE_COLOR={}: la surface no ofrece ningún formato", nombre);
  const auto& propia = lista_de(objetivo);
  // Granted means a format from the target's own list; one found further down the chain, or
  // outside it, is reported as degraded.
  if (ofrece(propia, *elegido)) return fmt::format("SORVANE_COLOR={} concedido: {}", nombre, gpu::name(*elegido));
  return fmt::format("SORVANE_COLOR={} DEGRADADO a {}: la surface no ofrece ninguno de {}; ofrece {}", nombre,
                     gpu::name(*elegido), gpu::format_list(propia), gpu::format_list(ofrecidos));
}

Lectura<std::optional<TextureFormat>> eleccion_de_formato(const PedidoColor& pedido,
                                                          const std::vector<TextureFormat>& ofrecidos,
                                                          const std::string& etiqueta) {
  const ObjetivoColor objetivo = pedido.objetivo.value_or(ObjetivoColor::Srgb8);
  std::optional<TextureFormat> f = elegir_formato(ofrecidos, objetivo);
  // Nothing in the chain is on offer, so the surface's first format is used. The result is
  // therefore empty only when ofrecidos is empty, which the callers treat as a surface that cannot
  // be used.
  if (!f && !ofrecidos.empty()) f = ofrecidos.front();
  std::optional<std::string> aviso;
  // The report is made only when pedido.puesto is set, so the plain default stays silent.
  if (pedido.puesto)
    aviso = fmt::format("sorvane-hal[{}]: {}", etiqueta, informe_formato(objetivo, f, ofrecidos));
  return {f, aviso};
}

std::optional<ObjetivoColor> objetivo_pedido() {
  auto l = leer_color(leer_switch("SORVANE_COLOR"));
  if (l.aviso) aviso::escribir("{}", *l.aviso);
  return l.valor.objetivo;
}

std::optional<TextureFormat> formato_de_swapchain(const std::vector<TextureFormat>& ofrecidos,
                                                  const std::string& etiqueta) {
  // Read again for each surface created, unlike the simulated loss period, which is read once per
  // process.
  auto l = leer_color(leer_switch("SORVANE_COLOR"));
  if (l.aviso) aviso::escribir("{}", *l.aviso);
  auto e = eleccion_de_formato(l.valor, ofrecidos, etiqueta);
  if (e.aviso) aviso::escribir("{}", *e.aviso);
  return e.valor;
}

gpu::PresentMode elegir_present_mode(const std::vector<gpu::PresentMode>& ofrecidos,
                                     std::optional<gpu::PresentMode> pedido) {
  auto has = [&](gpu::PresentMode m) { return std::find(ofrecidos.begin(), ofrecidos.end(), m) != ofrecidos.end(); };
  // A requested mode that is not on offer is dropped without a word, and the choice goes on as if
  // none had been made.
  if (pedido && has(*pedido)) return *pedido;
  if (has(gpu::PresentMode::Mailbox)) return gpu::PresentMode::Mailbox;
  // Returned without looking for it in the list: Vulkan requires Fifo support of surfaces that can
  // present.
  return gpu::PresentMode::Fifo;
}

gpu::PresentMode choose_present_mode(const std::vector<gpu::PresentMode>& ofrecidos) {
  return elegir_present_mode(ofrecidos, leer_present_mode(leer_switch("SORVANE_PRESENT_MODE")));
}

base::Result<void, std::string> configure_checked(const gpu::Device& device, const gpu::Surface& surface,
                                                  const gpu::SurfaceConfiguration& config) {
  // configure gives no result of its own; a validation error is picked up from this scope. Push
  // and pop must stay paired, with only the call under test between them, or another call's error
  // would be blamed on it.
  device.push_error_scope(gpu::ErrorFilter::Validation);
  surface.configure(device, config);
  if (auto e = device.pop_error_scope()) return base::Err{e->message};
  return {};
}

namespace {
gpu::TextureDescriptor intermedia_desc(uint32_t w, uint32_t h) {
  // Copy destination too: the CPU raster is uploaded into it.
  return {"sorvane-intermediate",
          {w, h},
          1,
          1,
          TextureFormat::Rgba8Unorm,
          gpu::TextureUsage::TextureBinding | gpu::TextureUsage::StorageBinding | gpu::TextureUsage::RenderAttachment |
              gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc,
          {}};
}
}  // namespace

Intermedia create_intermediate(const gpu::Device& device, uint32_t width, uint32_t height) {
  Intermedia i;
  i.texture = device.create_texture(intermedia_desc(width, height));
  i.view = i.texture.create_view();
  return i;
}

// For resize, which can keep its old textures if new ones are refused. The texture and its view
// are both made inside the scope, so an error from either is caught.
base::Result<Intermedia, std::string> create_intermediate_checked(const gpu::Device& device, uint32_t width,
                                                                  uint32_t height) {
  device.push_error_scope(gpu::ErrorFilter::Validation);
  Intermedia i = create_intermediate(device, width, height);
  if (auto e = device.pop_error_scope()) return base::Err{e->message};
  return i;
}

bool perdida_simulada_toca() {
  static std::once_flag once;
  static std::optional<uint64_t> periodo;
  // The setting is read on the first call, and call_once makes that hold when several threads
  // acquire at once.
  std::call_once(once, [] { periodo = leer_periodo_perdida(leer_switch("SORVANE_SIMULATE_DEVICE_LOSS")); });
  if (!periodo) return false;
  // fetch_add returns the old value, so n counts from 1: with a period of 3, acquires 3, 6 and 9
  // report a loss. The period must not be zero, as it is a divisor. Without a period the count
  // does not move.
  const uint64_t n = g_acquires.fetch_add(1) + 1;
  return n % *periodo == 0;
}

// ---- WindowSurface ------------------------------------------------------------------

base::Result<WindowSurface, HalError> WindowSurface::create(const Hal& hal, const Ventana& ventana) {
  auto s = hal.instance.create_surface(ventana);
  if (!s.ok()) return base::Err{HalError::create_surface(s.error())};
  return from_surface(hal, ventana, s.value());
}

base::Result<WindowSurface, HalError> WindowSurface::from_surface(const Hal& hal, const Ventana& ventana,
                                                                  gpu::Surface surface) {
  // A null ventana counts as an empty size, which the next line raises to 1x1.
  gpu::Extent size = ventana ? ventana->client_size() : gpu::Extent{};
  const uint32_t w = std::max<uint32_t>(size.width, 1), h = std::max<uint32_t>(size.height, 1);
  gpu::SurfaceCapabilities caps = surface.capabilities(hal.adapter);
  auto formato = formato_de_swapchain(caps.formats, "ventana");
  if (!formato) {
    const auto info = hal.adapter.info();
    return base::Err{HalError::create_surface(
        fmt::format("la superficie no expone formatos (adapter {}/{}): el compositor no la soporta por {} WSI",
                    gpu::name(info.backend), gpu::name(info.device_type), gpu::name(info.backend)))};
  }
  WindowSurface ws;
  ws.config_.usage = gpu::TextureUsage::RenderAttachment;
  ws.config_.format = *formato;
  ws.config_.width = w;
  ws.config_.height = h;
  ws.config_.present_mode = choose_present_mode(caps.present_modes);
  ws.config_.desired_maximum_frame_latency = 2;
  // Takes the surface's first mode, where RawSurface searches for one with transparency.
  ws.config_.alpha_mode = caps.alpha_modes.empty() ? gpu::CompositeAlphaMode::Auto : caps.alpha_modes.front();
  // Done before the textures are made, so a refusal returns early. The surface moves into ws only
  // after it has been accepted.
  if (auto r = configure_checked(hal.device, surface, ws.config_); !r.ok())
    return base::Err{HalError::create_surface(r.error())};
  ws.surface_ = std::move(surface);
  ws.a_ = create_intermediate(hal.device, w, h);
  ws.b_ = create_intermediate(hal.device, w, h);
  ws.blitter_ = gpu::TextureBlitter(hal.device, *formato);
  ws.ventana_ = ventana;
  ws.device_ = hal.device;
  ws.instance_ = hal.instance;
  return ws;
}

// Drops the surface but keeps the textures, the device and the size. From here on resize only
// records sizes, and acquire answers DeviceLost.
void WindowSurface::soltar_vk_surface() { surface_.reset(); }

void WindowSurface::resize(uint32_t width, uint32_t height) {
  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  if (width == config_.width && height == config_.height) return;
  if (!surface_) {
    // No GPU surface to adapt: keep the size for the next surface.
    config_.width = width;
    config_.height = height;
    return;
  }
  // Both textures are made before any member changes. If either fails, the old pair, size and
  // configuration still agree and drawing goes on at the old size.
  auto a = create_intermediate_checked(device_, width, height);
  // When a failed, its result is copied into b instead of trying a second allocation of the same
  // size.
  auto b = a.ok() ? create_intermediate_checked(device_, width, height) : base::Result<Intermedia, std::string>(a);
  if (!a.ok() || !b.ok()) {
    aviso::escribir("sorvane-hal: no se pudo crear la textura intermedia {}x{} ({}); me quedo en {}x{}", width, height,
                    !a.ok() ? a.error() : b.error(), config_.width, config_.height);
    return;
  }
  config_.width = width;
  config_.height = height;
  // A failure here is only logged: the new size stays in config_, and acquire configures with it
  // again if the surface reports Outdated or Lost.
  if (auto r = configure_checked(device_, *surface_, config_); !r.ok())
    aviso::escribir("sorvane-hal: configure en resize falló (surface perdida?): {}", r.error());
  a_ = std::move(a).value();
  b_ = std::move(b).value();
}

Frame frame_sobre(gpu::SurfaceTexture st, const Intermedia& a, const Intermedia& b, uint32_t width,
                  uint32_t height) {
  Frame f;
  // The view is taken before st is moved into the frame; after the move st.texture could no longer
  // be relied on.
  f.surface_view = st.texture.create_view();
  f.surface_texture = std::move(st);
  f.target_a = a.view;
  f.target_b = b.view;
  f.width = width;
  f.height = height;
  return f;
}

base::Result<Frame, SurfaceError> WindowSurface::frame_de(gpu::SurfaceTexture st) {
  return frame_sobre(std::move(st), a_, b_, config_.width, config_.height);
}

base::Result<Frame, SurfaceError> WindowSurface::acquire() {
  using T = SurfaceError::Tipo;
  using S = gpu::SurfaceStatus;
  // Set by present and not reset in this file, so a surface whose device was lost keeps giving
  // this answer until it is replaced. This test comes first, so such calls do not advance the
  // simulated loss count.
  if (device_lost_) return base::Err{SurfaceError::of(T::DeviceLost)};
  if (perdida_simulada_toca()) return base::Err{SurfaceError::of(T::DeviceLost)};
  // Without a GPU surface (released, or a failed recovery) nothing is
  // asked of Vulkan: the answer is a rebuild.
  if (!surface_) return base::Err{SurfaceError::of(T::DeviceLost)};

  gpu::SurfaceTexture st = surface_->get_current_texture();
  // Only Outdated and Lost go on to the repair below; Timeout and Occluded are passed on, since a
  // new configuration would not cure them.
  switch (st.status) {
    case S::Good:
    case S::Suboptimal: return frame_de(std::move(st));
    case S::Timeout: return base::Err{SurfaceError::of(T::Timeout)};
    case S::Occluded: return base::Err{SurfaceError::of(T::Occluded)};
    case S::Validation: return base::Err{SurfaceError::other(std::string(gpu::name(st.status)))};
    case S::Outdated:
    case S::Lost: break;
  }
  const std::string estado(st.status == S::Outdated ? "Outdated" : "Lost");
  if (auto r1 = configure_checked(device_, *surface_, config_); !r1.ok()) {
    // Released before a new surface is asked for, so that this object does not hold two on one
    // window. If the recreation fails, surface_ stays empty and later acquires answer DeviceLost
    // without touching the window system.
    surface_.reset();
    std::string e2;
    auto nueva = instance_.create_surface(ventana_);
    if (!nueva.ok()) {
      e2 = fmt::format("create_surface: {}", nueva.error());
    } else if (auto r2 = configure_checked(device_, nueva.value(), config_); !r2.ok()) {
      e2 = r2.error();
    }
    // e2 gathers the failure of either step, creating or configuring; while it is empty, nueva is
    // a configured surface.
    if (!e2.empty()) {
      aviso::escribir("sorvane-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost", estado,
                      r1.error(), e2);
      return base::Err{SurfaceError::of(T::DeviceLost)};
    }
    surface_ = std::move(nueva).value();
    aviso::escribir("sorvane-hal: WindowSurface RECREADA tras {} (reconfigure falló: {})", estado, r1.error());
  }
  // Second and last try. Outdated or Lost straight after a repair means that repairing does not
  // help, so the caller is told to rebuild, while a Timeout or Occluded is still reported as
  // itself.
  gpu::SurfaceTexture st2 = surface_->get_current_texture();
  switch (st2.status) {
    case S::Good:
    case S::Suboptimal: return frame_de(std::move(st2));
    case S::Timeout: return base::Err{SurfaceError::of(T::Timeout)};
    case S::Occluded: return base::Err{SurfaceError::of(T::Occluded)};
    case S::Outdated:
    case S::Lost: return base::Err{SurfaceError::of(T::DeviceLost)};
    case S::Validation: break;
  }
  return base::Err{SurfaceError::other(std::string(gpu::name(st2.status)))};
}

void WindowSurface::present(Frame frame, const Hal& hal) {
  auto enc = hal.device.create_command_encoder("sorvane-blit");
  // target_a is what gets shown; work left in target_b is not seen.
  blitter_.copy(hal.device, enc, frame.target_a, frame.surface_view);
  // A device lost before or during the submission: the frame goes
  // unpresented with its views (the gpu layer presents nothing on a lost
  // device).
  auto perdido = [&] {
    // The global flag is cleared when the next Hal is built, so the loss is copied into
    // device_lost_, where it outlasts that reset for this surface.
    if (!DEVICE_PERDIDO_GLOBAL.load()) return false;
    device_lost_ = true;
    aviso::escribir("sorvane-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire");
    return true;
  };
  if (perdido()) return;
  // The blit and the hand-over in one submission: on a software device
  // each submission costs the present a wake-up of the driver's queue.
  frame.surface_texture.present(enc.finish());
  // Checked again because the device can be lost during the submission itself. The result is not
  // needed: the call is made to set device_lost_ for the next acquire.
  perdido();
}

void WindowSurface::preparar(const Hal& hal) {
  // Readies the blitter ahead of the first present, with the view that present will copy from. A
  // WindowSurface without textures has no valid view and is left alone.
  if (a_.view.valid()) blitter_.prime(hal.device, hal.queue, a_.view);
}

}  // namespace sorvane_hal
