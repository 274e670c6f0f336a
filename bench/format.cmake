ormel_bench(format_bench SOURCES format_bench.cpp DEPS format)
