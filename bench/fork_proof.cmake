ormel_bench(fork_proof_bench SOURCES fork_proof_bench.cpp DEPS fork_proof)
