# Shared build settings and the two helpers every directory uses.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_library(ormel_warnings INTERFACE)
# No -Wnull-dereference: with optimisation g++ 12 reports it inside the
# standard library's own string, vector and shared_ptr code.
# The g++-only options are left out for clang (the fuzz build), which has no
# -Wshadow=local (its -Wshadow also reports namespace-scope names).
set(gnu $<CXX_COMPILER_ID:GNU>)
target_compile_options(ormel_warnings INTERFACE
  -Wall -Wextra -Wpedantic $<${gnu}:-Wshadow=local> -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Wunused -Woverloaded-virtual -Wimplicit-fallthrough
  -Wno-missing-field-initializers
  # With optimisation g++ 12 also reports uninitialised reads and huge
  # copies inside std::variant, std::optional and std::string that no
  # path reaches; the unoptimised builds keep these checks.
  $<$<AND:${gnu},$<NOT:$<CONFIG:Debug>>>:-Wno-maybe-uninitialized -Wno-stringop-overflow
    -Wno-array-bounds -Wno-restrict>)

if(ORMEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz targets link -fsanitize=fuzzer; every library they call carries
# the coverage counters too, or the fuzzer sees only the target's own file.
if(ORMEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

# ormel_fuzz(NAME SOURCE DEPS targets...): one libFuzzer target, built only
# with ORMEL_FUZZ.
function(ormel_fuzz name source)
  if(NOT ORMEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ormel_warnings)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# ormel_library(NAME SOURCES... [DEPS targets...] [PRIVATE_DEPS targets...])
# One directory = one library: headers in include/, sources in src/.
function(ormel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ormel_warnings ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# ormel_tests(NAME SOURCES... [DEPS targets...] [LABELS labels...] [ENV VAR=value...])
# One GoogleTest executable per directory; each test case is its own CTest test.
# LABELS: "gpu" (needs Vulkan), "display" (needs the X server the test command starts).
function(ormel_tests name)
  if(NOT ORMEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock ormel_warnings)
  target_compile_definitions(${name} PRIVATE
    ORMEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORMEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENV)
    list(APPEND props ENVIRONMENT "${ARG_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# ormel_bench(NAME SOURCES... DEPS targets...): one benchmark executable.
# Skipped when one of its dependencies is not part of this build (ORMEL_ONLY).
function(ormel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  foreach(dep IN LISTS ARG_DEPS)
    if(NOT TARGET ${dep})
      return()
    endif()
  endforeach()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main ormel_warnings)
endfunction()
