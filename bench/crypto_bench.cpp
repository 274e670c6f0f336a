// BLAKE3 throughput and Ed25519 signatures and verifications per second.

#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/blake3.hpp"
#include "vemla_core/keypair.hpp"

namespace {

void BM_Blake3(benchmark::State& state) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::blake3(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Blake3)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);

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
