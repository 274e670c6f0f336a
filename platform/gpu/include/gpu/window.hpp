#pragma once
// Where a surface draws: the native handles of a window, and the window's
// client size. Any window shell can hand its windows to the layer through
// NativeWindow; an SDL2 window has a ready adapter in sdl_window.hpp.

#include <cstdint>
#include <memory>
#include <variant>

#include "gpu/types.hpp"

namespace gpu {

struct XlibHandles {
  void* display = nullptr;  // Display*
  unsigned long window = 0;  // Window
};
struct XcbHandles {
  void* connection = nullptr;  // xcb_connection_t*
  uint32_t window = 0;         // xcb_window_t
};
struct WaylandHandles {
  void* display = nullptr;  // wl_display*
  void* surface = nullptr;  // wl_surface*
};
using SurfaceTarget = std::variant<XlibHandles, XcbHandles, WaylandHandles>;

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual SurfaceTarget surface_target() const = 0;
  // The drawable client area in pixels.
  virtual Extent client_size() const = 0;
};

}  // namespace gpu
