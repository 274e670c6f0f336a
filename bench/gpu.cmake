# Frames per second of the window surface on the machine's Vulkan driver,
# beside the driver's own floor (a minimal Vulkan program) and the X
# library's copy of the same frame; needs an X server (DISPLAY).
find_package(SDL2 QUIET)
find_package(X11 QUIET)
find_package(Vulkan QUIET)
if(TARGET SDL2::SDL2 AND TARGET X11::X11 AND TARGET X11::Xext AND TARGET Vulkan::Vulkan)
  ormel_bench(gpu_bench SOURCES gpu_bench.cpp window_fixture.cpp minimal_present.cpp
    DEPS sorvane_hal platform_gpu SDL2::SDL2 X11::X11 X11::Xext Vulkan::Vulkan)
endif()
