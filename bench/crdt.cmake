ormel_bench(crdt_bench SOURCES crdt_bench.cpp DEPS crdt)
