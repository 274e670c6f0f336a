# The graph navigator over a long custody chain: building its view tree,
# mounting and laying it out, and painting the wires layer.
ormel_bench(navigator_bench SOURCES navigator_bench.cpp DEPS sorvane_widget_navigator)
