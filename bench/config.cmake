# Desktop configuration: reading a full record from text and from a value
# tree, skipping a deep foreign value, and the layered load.
ormel_bench(config_bench SOURCES config_bench.cpp DEPS vesk_config)
