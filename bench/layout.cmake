# The box layout engine: cold and incremental layout of large trees.
ormel_bench(layout_bench SOURCES layout_bench.cpp DEPS platform_layout)
