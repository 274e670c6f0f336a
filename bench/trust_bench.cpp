// The trust graph at the size of a large commons: 10,000 attestations
// about 500 subjects by 50 attesters, with a few revocations and
// retractions; and the walk along 1023 key rotations.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vemla_graph/trust_graph.hpp"

namespace {

using vemla_core::Keypair;
using vemla_graph::IdentityId;
using vemla_graph::TrustGraph;

Keypair par(std::uint32_t n) {
  vemla_core::Seed seed{};
  seed[0] = static_cast<std::uint8_t>(n);
  seed[1] = static_cast<std::uint8_t>(n >> 8);
  seed[2] = 0xBE;
  return Keypair::from_seed(seed);
}

struct Commons {
  std::vector<Keypair> attesters;  // 50
  std::vector<IdentityId> subjects;  // 500
  std::vector<vemla_core::attest::Attestation> attestations;  // 10,000
  std::vector<vemla_core::lifecycle::Revocation> revocations;
  std::vector<vemla_core::lifecycle::Retractacion> retractions;
};

const Commons& commons() {
  static const Commons c = [] {
    Commons out;
    for (std::uint32_t i = 0; i < 50; ++i) out.attesters.push_back(par(i));
    for (std::uint32_t i = 0; i < 500; ++i) out.subjects.push_back(par(1000 + i).identity_id());
    for (std::size_t i = 0; i < 10000; ++i) {
      const Keypair& by = out.attesters[i % 50];
      const IdentityId& about = out.subjects[(i * 7) % 500];
      out.attestations.push_back(vemla_core::attest::Attestation::create(
          by, vemla_core::claim::Claim{about, i % 3 ? "miembro" : "vecino", "sí", i}));
    }
    for (std::size_t i = 0; i < 5; ++i) {
      const Keypair& holder = out.attesters[i * 7];
      out.revocations.push_back(vemla_core::lifecycle::Revocation::create(
          holder.public_key(), vemla_core::lifecycle::RevReason::Lost, 5000, std::nullopt,
          std::span(&holder, 1)));
    }
    for (std::size_t i = 0; i < 20; ++i) {
      const auto& a = out.attestations[i * 401];
      out.retractions.push_back(
          vemla_core::lifecycle::Retractacion::create(out.attesters[(i * 401) % 50], a.stable_hash(), 1));
    }
    return out;
  }();
  return c;
}

TrustGraph build() {
  const Commons& c = commons();
  TrustGraph g;
  for (const auto& a : c.attestations) (void)g.add_attestation(a);
  for (const auto& r : c.revocations) (void)g.ingest_revocation(r);
  for (const auto& w : c.retractions) (void)g.add_retractacion(w);
  return g;
}

const TrustGraph& graph() {
  static const TrustGraph g = build();
  return g;
}

void BM_BuildGraph(benchmark::State& state) {
  commons();
  for (auto _ : state) benchmark::DoNotOptimize(build());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_BuildGraph)->Unit(benchmark::kMillisecond);

void BM_CorroborationAt(benchmark::State& state) {
  const TrustGraph& g = graph();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g.corroboration_at(commons().subjects[i++ % 500], "miembro", "sí", 6000));
  }
}
BENCHMARK(BM_CorroborationAt)->Unit(benchmark::kMicrosecond);

void BM_IsAcceptedAt(benchmark::State& state) {
  const TrustGraph& g = graph();
  vemla_graph::TrustPolicy policy;
  policy.min_attesters = 3;
  policy.max_age = 4000;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g.is_accepted_at(commons().subjects[i++ % 500], "miembro", "sí", policy, 6000));
  }
}
BENCHMARK(BM_IsAcceptedAt)->Unit(benchmark::kMicrosecond);

void BM_LeCreo(benchmark::State& state) {
  const TrustGraph& g = graph();
  std::vector<IdentityId> trusted;
  for (std::size_t i = 0; i < 50; i += 2) trusted.push_back(commons().attesters[i].identity_id());
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g.le_creo(commons().subjects[i++ % 500], "miembro", "sí", trusted, 3, 6000));
  }
}
BENCHMARK(BM_LeCreo)->Unit(benchmark::kMicrosecond);

void BM_CurrentKeyAt1023Rotations(benchmark::State& state) {
  std::vector<Keypair> chain;
  for (std::uint32_t i = 0; i <= 1023; ++i) chain.push_back(par(20000 + i));
  TrustGraph g;
  for (std::size_t i = 0; i < 1023; ++i) {
    (void)g.add_rotation(vemla_core::lifecycle::KeyRotation::create(chain[i], chain[i + 1], i));
  }
  const IdentityId start = chain[0].identity_id();
  for (auto _ : state) benchmark::DoNotOptimize(g.current_key_at(start, 0));
}
BENCHMARK(BM_CurrentKeyAt1023Rotations)->Unit(benchmark::kMillisecond);

}  // namespace
