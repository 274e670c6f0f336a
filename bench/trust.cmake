ormel_bench(trust_bench SOURCES trust_bench.cpp DEPS vemla_graph)
