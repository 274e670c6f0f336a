# Text layout: a 200-word paragraph and 1,000 short labels, cold and cached.
# Pango, when its libraries are on the machine, is loaded at run time and
# measured beside it as a peer (never a dependency), through a fontconfig
# configuration of its own that holds the typesetter's Inter file and the
# colour emoji font, so both lay out the same faces.
ormel_bench(text_bench SOURCES text_bench.cpp DEPS sorvane_text)
if(TARGET text_bench)
  set(TEXT_BENCH_FONTS ${CMAKE_CURRENT_BINARY_DIR}/text-bench-fonts)
  file(MAKE_DIRECTORY ${TEXT_BENCH_FONTS}/dir ${TEXT_BENCH_FONTS}/cache)
  file(CREATE_LINK ${SORVANE_FONT_INTER} ${TEXT_BENCH_FONTS}/dir/Inter.var.ttf SYMBOLIC)
  file(CREATE_LINK /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf ${TEXT_BENCH_FONTS}/dir/NotoColorEmoji.ttf
    SYMBOLIC)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/text-fonts.conf.in ${TEXT_BENCH_FONTS}/fonts.conf @ONLY)
  target_compile_definitions(text_bench PRIVATE TEXT_BENCH_FONTCONFIG="${TEXT_BENCH_FONTS}/fonts.conf")
  target_link_libraries(text_bench PRIVATE ${CMAKE_DL_LIBS})
endif()
