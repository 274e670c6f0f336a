# Vector scene: rasterising a card grid with text, a page of text beside
# Cairo's floors, and fingerprinting.
ormel_bench(scene_bench SOURCES scene_bench.cpp DEPS platform_scene sorvane_raster)
if(TARGET scene_bench)
  # The text floors call Cairo and FreeType directly.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SCENE_BENCH_DEPS REQUIRED IMPORTED_TARGET cairo freetype2)
  target_link_libraries(scene_bench PRIVATE PkgConfig::SCENE_BENCH_DEPS)
endif()
