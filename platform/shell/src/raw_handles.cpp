/*
 * Picks the Vulkan surface extensions for a window system; anything but X11 gets the Wayland pair.
 */
#include "shell/raw_handles.hpp"

#include <array>

namespace shell {

std::span<const char* const> vulkan_instance_extensions(RawHandles::System system) {
  // Static storage keeps the returned span valid after the call.
  static constexpr std::array<const char*, 2> kX11 = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
  static constexpr std::array<const char*, 2> kWayland = {"VK_KHR_surface",
                                                          "VK_KHR_wayland_surface"};
  return system == RawHandles::System::X11 ? std::span<const char* const>(kX11)
                                           : std::span<const char* const>(kWayland);
}

}  // namespace shell
