# The runtime's frame of its own test application (a view of 1,000 nodes)
# at 960x540 in a real window on the machine's Vulkan driver: the full
# frame and the fast path, each broken into view, mount, layout, paint,
# raster and present. Needs a display (DISPLAY).
ormel_bench(runtime_bench SOURCES runtime_bench.cpp DEPS sorvane_ui)
if(TARGET runtime_bench)
  target_include_directories(runtime_bench PRIVATE ${PROJECT_SOURCE_DIR}/sorvane-ui/tests)
endif()
