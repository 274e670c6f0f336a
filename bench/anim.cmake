# The per-frame cost of the animation registries and the boundary detector
# over a list of 1,000 animated rows.
ormel_bench(anim_bench SOURCES anim_bench.cpp DEPS sorvane_compositor)
