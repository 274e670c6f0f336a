#pragma once
// Kept apart from the rest of the shell, with no includes of its own, so a GPU
// layer can take a window's handles next to X11's headers (whose macros, such
// as None and CursorShape, collide with ordinary names).

#include <cstdint>
#include <span>

namespace shell {

// What a GPU layer needs to make a surface for a window, as plain data so it
// never includes a window system's headers.
struct RawHandles {
  enum class System : std::uint8_t { X11, Wayland };
  System system = System::X11;
  void* display = nullptr;   // X11: Display*; Wayland: wl_display*
  std::uint64_t window = 0;  // X11: the Window id
  void* surface = nullptr;   // Wayland: wl_surface*
};

// The Vulkan instance extensions a surface on that window system needs.
std::span<const char* const> vulkan_instance_extensions(RawHandles::System system);

}  // namespace shell
