ormel_bench(ledger_bench SOURCES ledger_bench.cpp DEPS ormel_core)
