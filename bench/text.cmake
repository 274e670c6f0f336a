# Text layout: a 200-word paragraph and 1,000 short labels, cold and cached.
# Pango, when its headers are installed, is measured beside it as a peer.
ormel_bench(text_bench SOURCES text_bench.cpp DEPS sorvane_text)
if(TARGET text_bench)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(TEXT_BENCH_PANGO QUIET IMPORTED_TARGET pangocairo)
  endif()
  if(TEXT_BENCH_PANGO_FOUND)
    target_link_libraries(text_bench PRIVATE PkgConfig::TEXT_BENCH_PANGO)
    target_compile_definitions(text_bench PRIVATE ORMEL_BENCH_PANGO=1)
  endif()
endif()
