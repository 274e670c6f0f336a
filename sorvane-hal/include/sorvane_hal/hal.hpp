#pragma once
// The GPU stack of one window: instance, adapter, device and queue, built as
// a whole and replaced as a whole.

#include <atomic>
#include <memory>
#include <utility>

#include "base/result.hpp"
#include "gpu/gpu.hpp"
#include "gpu/window.hpp"
#include "sorvane_hal/error.hpp"

namespace sorvane_hal {

class WindowSurface;

// A platform window as the GPU layer sees it (handles and client size).
using Ventana = std::shared_ptr<gpu::NativeWindow>;

// Up: a device of this process was lost and no present has noticed yet.
// Set by the device-lost callback (any thread); cleared by every bring-up.
extern std::atomic<bool> DEVICE_PERDIDO_GLOBAL;

// The WebGPU default limits with the adapter's own texture dimensions, the
// 2D one rounded down to a power of two.
gpu::Limits limites_para(const gpu::Limits& del_adapter);

gpu::Instance instancia(gpu::Backends backends);
gpu::Instance instancia_con(gpu::Backends backends, const Ventana& ventana);
void instalar_handler_errores(const gpu::Device& device);

struct Hal {
  gpu::Instance instance;
  gpu::Adapter adapter;
  gpu::Device device;
  gpu::Queue queue;

  // The first bring-up; the runtime passes no surface.
  static base::Result<Hal, HalError> new_inner(const gpu::Surface* compatible = nullptr);
  // A whole new stack for the window with its configured surface. The
  // caller releases the window's old GPU surface first.
  static base::Result<std::pair<Hal, WindowSurface>, HalError> recreate_for_window(const Ventana& ventana);
};

}  // namespace sorvane_hal
