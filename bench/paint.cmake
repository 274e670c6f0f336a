# Painting a column of the commons list's cards, cold and through a warm
# repaint cache, and hit-testing points on it.
ormel_bench(paint_bench SOURCES paint_bench.cpp DEPS sorvane_compositor)
