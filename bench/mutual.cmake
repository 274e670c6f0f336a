ormel_bench(mutual_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mutual_bench.cpp DEPS ormel_mutual)
