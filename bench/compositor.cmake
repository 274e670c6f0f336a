# Mounting and layout of the view tree: cold and incremental frames.
ormel_bench(compositor_bench SOURCES compositor_bench.cpp DEPS sorvane_compositor)
