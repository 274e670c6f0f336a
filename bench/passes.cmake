# Post-processing passes and the over-layer stage on the machine's Vulkan
# driver: a blur of a 960x540 rectangle, the over-layer composite per frame.
ormel_bench(passes_bench SOURCES passes_bench.cpp DEPS sorvane_hal sorvane_raster sorvane_ui)
