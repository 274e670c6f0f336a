# The custody application without a window: the commons list of 10,000
# objects (load, first frame, scrolling frame) and the chain screen of a
# 1,000-movement chain (open, a frame while dragging a node), each frame
# through the runtime's compositor stage and the CPU rasteriser.
ormel_bench(app_bench SOURCES app_bench.cpp
  DEPS ormel_app_sorvane ormel_fixture sorvane_ui sorvane_raster platform_scene)
