# gpu_shaders(TARGET NAMESPACE ns SHADERS a.vert b.frag ...)
# Compiles GLSL to SPIR-V with glslc at build time and embeds the words:
# `#include "<stem>_<stage>.spv.hpp"` gives `ns::<stem>_<stage>` (uint32_t[]).
find_program(GLSLC glslc REQUIRED)
function(gpu_shaders target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "SHADERS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_shaders)
  file(MAKE_DIRECTORY ${out_dir})
  foreach(src IN LISTS ARG_SHADERS)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(ext ${src} EXT)
    string(SUBSTRING ${ext} 1 -1 stage)
    set(sym ${stem}_${stage})
    set(inc ${out_dir}/${sym}.spv.inc)
    add_custom_command(OUTPUT ${inc}
      COMMAND ${GLSLC} --target-env=vulkan1.3 -O -mfmt=num -o ${inc} ${abs}
      DEPENDS ${abs}
      COMMENT "glslc ${src}"
      VERBATIM)
    file(CONFIGURE OUTPUT ${out_dir}/${sym}.spv.hpp CONTENT
"#pragma once
#include <cstdint>
namespace ${ARG_NAMESPACE} {
inline constexpr uint32_t ${sym}[] = {
#include \"${sym}.spv.inc\"
};
}
" @ONLY)
    target_sources(${target} PRIVATE ${inc})
  endforeach()
  target_include_directories(${target} PRIVATE ${out_dir})
endfunction()
