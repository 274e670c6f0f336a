# Frames per second of the window surface on the machine's Vulkan driver,
# beside the X library's copy of the same frame; needs an X server (DISPLAY).
find_package(SDL2 QUIET)
find_package(X11 QUIET)
if(TARGET SDL2::SDL2 AND TARGET X11::X11)
  ormel_bench(gpu_bench SOURCES gpu_bench.cpp window_fixture.cpp DEPS sorvane_hal platform_gpu SDL2::SDL2 X11::X11)
endif()
