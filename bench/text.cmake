# Text layout: a 200-word paragraph and 1,000 short labels, cold and cached.
# Pango, when its libraries are on the machine, is loaded at run time and
# measured beside it as a peer (never a dependency).
ormel_bench(text_bench SOURCES text_bench.cpp DEPS sorvane_text)
if(TARGET text_bench)
  target_link_libraries(text_bench PRIVATE ${CMAKE_DL_LIBS})
endif()
