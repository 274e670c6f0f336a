ormel_bench(crypto_bench SOURCES crypto_bench.cpp DEPS platform_crypto vemla_core)
