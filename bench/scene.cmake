# Vector scene: rasterising a card grid with text, and fingerprinting.
ormel_bench(scene_bench SOURCES scene_bench.cpp DEPS platform_scene sorvane_raster)
