# Frames per second of the window surface on the machine's Vulkan driver;
# needs an X server (DISPLAY).
find_package(SDL2 QUIET)
if(TARGET SDL2::SDL2)
  ormel_bench(gpu_bench SOURCES gpu_bench.cpp DEPS sorvane_hal platform_gpu SDL2::SDL2)
endif()
