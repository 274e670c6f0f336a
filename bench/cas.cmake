ormel_bench(cas_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cas_bench.cpp DEPS ormel_cas)
