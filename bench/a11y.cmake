# The accessibility bridge's own work per pushed tree: indexing it into a
# snapshot and computing the events against the previous one.
ormel_bench(a11y_bench SOURCES a11y_bench.cpp DEPS platform_a11y)
if(TARGET a11y_bench)
  target_include_directories(a11y_bench PRIVATE ${PROJECT_SOURCE_DIR}/platform/a11y/src)
endif()
