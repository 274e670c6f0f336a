# The custody application: the commons list of 10,000 objects (load, first
# frame, scrolling frame) and the chain screen of a 1,000-movement chain
# (open, a frame while dragging a node or the background, across or
# diagonally as a hand drags it), each frame
# through the runtime's compositor stage and the CPU rasteriser; then the
# scrolling and panning frames on a real window with their upload and
# present, beside the bare present (those need an X server, DISPLAY).
find_package(SDL2 QUIET)
find_package(X11 QUIET)
find_package(Vulkan QUIET)
if(TARGET SDL2::SDL2 AND TARGET X11::X11 AND TARGET X11::Xext AND TARGET Vulkan::Vulkan)
  ormel_bench(app_bench SOURCES app_bench.cpp window_fixture.cpp minimal_present.cpp
    DEPS ormel_app_sorvane ormel_fixture sorvane_ui sorvane_raster sorvane_hal platform_gpu platform_scene SDL2::SDL2
      X11::X11 X11::Xext Vulkan::Vulkan)
endif()
