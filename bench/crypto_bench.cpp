// BLAKE3 throughput, per kernel and with the one chosen at run time, beside
// b3sum on one thread hashing the same bytes from a file (its process start
// measured alone as well, on an empty file); Ed25519 signatures and
// verifications per second.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/blake3.hpp"
#include "vemla_core/keypair.hpp"

namespace {

std::vector<std::uint8_t> bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + (i >> 10));
  return v;
}

void BM_Blake3(benchmark::State& state) {
  const auto data = bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crypto::blake3(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Blake3)->Arg(64)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);

// range(0): the kernel (0 portable, 1 SSE4.1, 2 AVX2, 3 AVX-512), forced
// for the whole hash, so a CPU with a wider kernel measures what one
// without it would run.
void BM_Blake3Kernel(benchmark::State& state) {
  const auto kernel = static_cast<crypto::Blake3Kernel>(state.range(0));
  const auto runs = crypto::blake3_kernels();
  if (std::find(runs.begin(), runs.end(), kernel) == runs.end()) {
    state.SkipWithError("the CPU lacks this kernel");
    return;
  }
  const auto data = bytes(static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(crypto::blake3(data, kernel));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
}
BENCHMARK(BM_Blake3Kernel)->ArgsProduct({{0, 1, 2, 3}, {1 << 20, 64 << 20}});

// The b3sum command on one thread over a file of range(0) bytes, its
// process start left out: each iteration runs it once on the file and once
// on the file named 1 + k times, and counts the difference per copy. The
// file is in the page cache after the first run.
void BM_B3sumOneThread(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto path = std::filesystem::temp_directory_path() /
                    ("crypto_bench_" + std::to_string(::getpid()) + "_" + std::to_string(size));
  {
    const auto data = bytes(size);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  const std::size_t k = std::max<std::size_t>(8, (std::size_t{256} << 20) / size);
  const std::string one = "b3sum --num-threads 1 --no-names '" + path.string() + "'";
  std::string many = one;
  for (std::size_t i = 0; i < k; ++i) many += " '" + path.string() + "'";
  auto run = [&](const std::string& cmd) -> std::optional<double> {
    const auto t0 = std::chrono::steady_clock::now();
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    char out[128];
    while (std::fgets(out, sizeof out, p)) benchmark::DoNotOptimize(out);
    if (::pclose(p) != 0) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    const auto a = run(one), b = run(many);
    if (!a || !b) {
      state.SkipWithError("b3sum failed");
      break;
    }
    state.SetIterationTime(std::max(0.0, (*b - *a) / static_cast<double>(k)));
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_B3sumOneThread)->Arg(1 << 20)->Arg(64 << 20)->UseManualTime()->Iterations(3);

void BM_Ed25519Sign(benchmark::State& state) {
  auto kp = vemla_core::Keypair::from_seed({});
  std::vector<std::uint8_t> msg(200, 1);
  for (auto _ : state) benchmark::DoNotOptimize(kp.sign(msg));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Ed25519Sign);

void BM_Ed25519Verify(benchmark::State& state) {
  auto kp = vemla_core::Keypair::from_seed({});
  std::vector<std::uint8_t> msg(200, 1);
  auto sig = kp.sign(msg);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vemla_core::identity::verify_signature(kp.public_key(), msg, sig));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Ed25519Verify);

}  // namespace
