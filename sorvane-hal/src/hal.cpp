/*
 * Builds the GPU stack in order: instance, adapter, device and queue, with the error callbacks put
 * on the device as soon as it exists. There are two ways in: new_inner takes an optional surface
 * to match, while recreate_for_window makes the window's surface first and picks the adapter for
 * it. Both try the primary back ends and then all of them, unless the environment forces one. A
 * lost device is recorded in one process-wide flag, which both clear at the start.
 */
#include "sorvane_hal/hal.hpp"

#include "sorvane_hal/aviso.hpp"
#include "sorvane_hal/entorno.hpp"
#include "sorvane_hal/window_surface.hpp"

namespace sorvane_hal {

// Set by the device-lost callback and read by WindowSurface::present. It does not say which device
// was lost: it is shared by the whole process.
std::atomic<bool> DEVICE_PERDIDO_GLOBAL{false};

gpu::Limits limites_para(const gpu::Limits& del_adapter) {
  // Starts from the default limits and takes only the texture dimensions from the adapter.
  gpu::Limits l;
  l.max_texture_dimension_1d = del_adapter.max_texture_dimension_1d;
  l.max_texture_dimension_3d = del_adapter.max_texture_dimension_3d;
  uint32_t d2 = del_adapter.max_texture_dimension_2d;
  // Largest power of two not above d2: 10000 gives 8192, and 16384 stays 16384. Comparing with d2
  // / 2 keeps p from overflowing. The loop leaves p at 1 for d2 = 0, hence the separate case
  // below.
  uint32_t p = 1;
  while (p <= d2 / 2) p *= 2;
  l.max_texture_dimension_2d = d2 == 0 ? 0 : p;
  return l;
}

gpu::Instance instancia(gpu::Backends backends) { return gpu::Instance::create({backends, nullptr, std::nullopt}); }

gpu::Instance instancia_con(gpu::Backends backends, const Ventana& ventana) {
  return gpu::Instance::create({backends, ventana, std::nullopt});
}

void instalar_handler_errores(const gpu::Device& device) {
  device.set_device_lost_callback([](gpu::DeviceLostReason reason, const std::string& mensaje) {
    DEVICE_PERDIDO_GLOBAL.store(true);
    aviso::escribir("sorvane-hal: DEVICE PERDIDO ({}): {}", gpu::name(reason), mensaje);
  });
  device.set_uncaptured_error_callback([](const gpu::Error& e) {
    aviso::escribir("sorvane-hal: error gpu no capturado (no fatal, ignorado): {}", e.message);
  });
}

namespace {

base::Result<std::pair<gpu::Device, gpu::Queue>, HalError> abrir_device(const gpu::Adapter& adapter) {
  gpu::Limits limits = limites_para(adapter.limits());
  gpu::MemoryHints hint = resolver_memory_hint(adapter);
  auto d = adapter.request_device({"sorvane-hal-device", limits, hint});
  if (!d.ok()) return base::Err{HalError::request_device(d.error())};
  // Done before the device is handed out, so both ways of building a Hal get the callbacks.
  instalar_handler_errores(d->first);
  return std::move(d).value();
}

}  // namespace

base::Result<Hal, HalError> Hal::new_inner(const gpu::Surface* compatible) {
  // A loss left over from the previous device would make the first present on the new one drop its
  // frame.
  DEVICE_PERDIDO_GLOBAL.store(false);
  const gpu::PowerPreference power = power_preference_override();
  const BackendPedido pedido = backend_override();
  gpu::Instance inst = instancia(pedido.forzado ? pedido.backends : gpu::Backends::primary());
  auto adapter = inst.request_adapter({power, false, compatible});
  if (!adapter) {
    // A forced back end is not swapped for another: the caller gets NoAdapter instead of the
    // second try.
    if (pedido.forzado) return base::Err{HalError::no_adapter()};
    inst = instancia(gpu::Backends::all());
    adapter = inst.request_adapter({power, false, compatible});
    if (!adapter) return base::Err{HalError::no_adapter()};
  }
  auto d = abrir_device(*adapter);
  if (!d.ok()) return base::Err{d.error()};
  return Hal{inst, *adapter, d->first, d->second};
}

base::Result<std::pair<Hal, WindowSurface>, HalError> Hal::recreate_for_window(const Ventana& ventana) {
  DEVICE_PERDIDO_GLOBAL.store(false);
  const BackendPedido pedido = backend_override();
  gpu::Instance inst = instancia_con(pedido.forzado ? pedido.backends : gpu::Backends::primary(), ventana);
  auto surface = inst.create_surface(ventana);
  std::optional<gpu::Adapter> adapter;
  // With a failed surface, adapter stays empty and the block below either returns or puts a good
  // surface in its place. The surface is therefore valid from abrir_device on.
  if (surface.ok()) {
    adapter = inst.request_adapter({power_preference_override(), false, &surface.value()});
  } else if (!inst.enumerate_adapters().empty()) {
    return base::Err{HalError::create_surface(surface.error())};
  }
  // An instance without a usable back end cannot make a surface either:
  // that is a missing adapter, not a surface failure.
  if (!adapter) {
    if (pedido.forzado) return base::Err{HalError::no_adapter()};
    gpu::Instance inst2 = instancia_con(gpu::Backends::all(), ventana);
    auto surface2 = inst2.create_surface(ventana);
    if (!surface2.ok()) return base::Err{HalError::create_surface(surface2.error())};
    adapter = inst2.request_adapter({power_preference_override(), false, &surface2.value()});
    if (!adapter) return base::Err{HalError::no_adapter()};
    // Both are replaced together, because surface2 was made by inst2 and the Hal must carry the
    // instance its surface came from.
    inst = inst2;
    surface = std::move(surface2);
  }
  auto d = abrir_device(*adapter);
  if (!d.ok()) return base::Err{d.error()};
  Hal hal{inst, *adapter, d->first, d->second};
  auto ws = WindowSurface::from_surface(hal, ventana, surface.value());
  if (!ws.ok()) return base::Err{ws.error()};
  return std::pair<Hal, WindowSurface>{std::move(hal), std::move(ws).value()};
}

}  // namespace sorvane_hal
