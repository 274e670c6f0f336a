// The trust graph at the size of a large commons: 10,000 attestations
// about 500 subjects by 50 attesters (20 attestations about each subject,
// by 20 attesters), with 5 revocations and 20 (or 1,000) retractions; and
// the walk along 1023 key rotations.
//
// Each query is beside its floor: reading the matching attestations of the
// subject asked about from a list made ahead, which any answer must do once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "vemla_graph/trust_graph.hpp"

namespace {

using vemla_core::Keypair;
using vemla_graph::IdentityId;
using vemla_graph::TrustGraph;

// The literal 500 in `attester_of` must equal this count; if the two part, a subject may hear from
// the same attester twice.
constexpr std::size_t kSubjects = 500;
constexpr std::uint64_t kAt = 6000;

// The same number gives the same key pair, so the data is alike in every run. Only the low 16 bits
// of `n` reach the seed: 1000 is 0x03E8 and gives the bytes 0xE8, 0x03. Callers keep to separate
// ranges below 65536 (attesters 0 to 49, subjects 1000 to 1499, rotation keys 20000 to 21023), so
// no two roles share a seed.
Keypair par(std::uint32_t n) {
  vemla_core::Seed seed{};
  seed[0] = static_cast<std::uint8_t>(n);
  seed[1] = static_cast<std::uint8_t>(n >> 8);
  seed[2] = 0xBE;
  return Keypair::from_seed(seed);
}

// The lists are tied by position: attestation i is made with `attesters[attester_of(i)]`, and
// retractions find their key by the same rule. Reordering either list breaks that.
struct Commons {
  std::vector<Keypair> attesters;  // 50
  std::vector<IdentityId> subjects;  // 500
  std::vector<vemla_core::attest::Attestation> attestations;  // 10,000
  std::vector<vemla_core::lifecycle::Revocation> revocations;
  std::vector<vemla_core::lifecycle::Retractacion> retractions;
};

// Attestation i is by this attester: each subject hears from 20 of them.
std::size_t attester_of(std::size_t i) { return (i + i / 500) % 50; }

Commons make_commons(std::size_t retractions) {
  Commons out;
  for (std::uint32_t i = 0; i < 50; ++i) out.attesters.push_back(par(i));
  for (std::uint32_t i = 0; i < kSubjects; ++i) out.subjects.push_back(par(1000 + i).identity_id());
  for (std::size_t i = 0; i < 10000; ++i) {
    const Keypair& by = out.attesters[attester_of(i)];
    // 7 is prime to 500, so 500 attestations in a row cover each subject once, and a subject's 20
    // lie 500 apart. Each step of 500 moves `attester_of` on by one: subject 7 has attestations 1,
    // 501, 1001 and so on to 9501, by attesters 1, 2, 3 up to 20.
    const IdentityId& about = out.subjects[(i * 7) % kSubjects];
    // One attestation in three says "vecino", which leaves each subject 13 or 14 that say
    // "miembro".
    out.attestations.push_back(vemla_core::attest::Attestation::create(
        by, vemla_core::claim::Claim{about, i % 3 ? "miembro" : "vecino", "sí", i}));
  }
  for (std::size_t i = 0; i < 5; ++i) {
    // Attesters 0, 7, 14, 21 and 28 are revoked, each with its own key as the one signer.
    const Keypair& holder = out.attesters[i * 7];
    out.revocations.push_back(vemla_core::lifecycle::Revocation::create(
        holder.public_key(), vemla_core::lifecycle::RevReason::Lost, 5000, std::nullopt, std::span(&holder, 1)));
  }
  // 401 is prime to 10,000: distinct attestations, each by its own attester.
  for (std::size_t i = 0; i < retractions; ++i) {
    // The positions stay distinct up to 10,000 retractions; beyond that they repeat.
    const std::size_t at = (i * 401) % 10000;
    out.retractions.push_back(vemla_core::lifecycle::Retractacion::create(
        out.attesters[attester_of(at)], out.attestations[at].stable_hash(), 1));
  }
  return out;
}

// Made on the first call for each retraction count, then kept until the program ends. A `std::map`
// does not move its elements, so references handed out earlier stay valid when another size is
// added.
const Commons& commons(std::size_t retractions = 20) {
  static std::map<std::size_t, Commons> made;
  auto it = made.find(retractions);
  if (it == made.end()) it = made.emplace(retractions, make_commons(retractions)).first;
  return it->second;
}

TrustGraph build(const Commons& c) {
  TrustGraph g;
  for (const auto& a : c.attestations) (void)g.add_attestation(a);
  for (const auto& r : c.revocations) (void)g.ingest_revocation(r);
  for (const auto& w : c.retractions) (void)g.add_retractacion(w);
  return g;
}

const TrustGraph& graph(std::size_t retractions = 20) {
  static std::map<std::size_t, TrustGraph> made;
  auto it = made.find(retractions);
  if (it == made.end()) it = made.emplace(retractions, build(commons(retractions))).first;
  return it->second;
}

// Ids come from the default commons even when the graph has 1,000 retractions: a subject's key
// depends on its number alone, so both sizes share the same ids. `i` may run past 499 and wraps.
const IdentityId& subject(std::size_t i) { return commons().subjects[i % kSubjects]; }

void BM_BuildGraph(benchmark::State& state) {
  const Commons& c = commons();
  // The temporary graph dies within the iteration, so its destruction is timed along with its
  // building.
  for (auto _ : state) benchmark::DoNotOptimize(build(c));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_BuildGraph)->Unit(benchmark::kMillisecond);

// The floor: the "miembro" attestations of each subject, listed ahead, read
// once for their distinct attesters.
void BM_FloorReadMatches(benchmark::State& state) {
  const TrustGraph& g = graph();
  std::vector<vemla_graph::Evidencia> matches;
  // Collected before the loop, to keep the search out of the floor. The entries are pointers, not
  // copies.
  for (std::size_t i = 0; i < kSubjects; ++i) matches.push_back(g.evidence_for(subject(i), "miembro", "sí"));
  std::size_t i = 0;
  std::vector<IdentityId> distinct;
  for (auto _ : state) {
    // `clear` keeps the capacity, so once the vector has grown no more allocation is timed.
    distinct.clear();
    for (const auto* a : matches[i++ % kSubjects]) {
      if (std::find(distinct.begin(), distinct.end(), a->attester) == distinct.end()) distinct.push_back(a->attester);
    }
    benchmark::DoNotOptimize(distinct.data());
  }
  state.SetLabel("floor");
}
BENCHMARK(BM_FloorReadMatches)->Unit(benchmark::kMicrosecond);

void BM_CorroborationAt(benchmark::State& state) {
  const std::size_t retractions = static_cast<std::size_t>(state.range(0));
  const TrustGraph& g = graph(retractions);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g.corroboration_at(subject(i++), "miembro", "sí", kAt));
  state.SetLabel(std::to_string(retractions) + " retractions");
}
BENCHMARK(BM_CorroborationAt)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_EvidenceForAt(benchmark::State& state) {
  const TrustGraph& g = graph();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g.evidence_for_at(subject(i++), "miembro", "sí", kAt));
}
BENCHMARK(BM_EvidenceForAt)->Unit(benchmark::kMicrosecond);

void BM_CorroborationOfAt(benchmark::State& state) {
  const TrustGraph& g = graph();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g.corroboration_of_at(subject(i++), kAt));
}
BENCHMARK(BM_CorroborationOfAt)->Unit(benchmark::kMicrosecond);

void BM_IsAcceptedAt(benchmark::State& state) {
  const TrustGraph& g = graph();
  vemla_graph::TrustPolicy policy;
  policy.min_attesters = 3;
  policy.max_age = 4000;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g.is_accepted_at(subject(i++), "miembro", "sí", policy, kAt));
}
BENCHMARK(BM_IsAcceptedAt)->Unit(benchmark::kMicrosecond);

void BM_LeCreo(benchmark::State& state) {
  const TrustGraph& g = graph();
  std::vector<IdentityId> trusted;
  // The 25 even-numbered attesters. A subject's 20 attesters have consecutive numbers modulo 50,
  // so ten of them are on this list whichever subject is asked about. Three of the revoked ones,
  // 0, 14 and 28, are on it too.
  for (std::size_t i = 0; i < 50; i += 2) trusted.push_back(commons().attesters[i].identity_id());
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g.le_creo(subject(i++), "miembro", "sí", trusted, 3, kAt));
}
BENCHMARK(BM_LeCreo)->Unit(benchmark::kMicrosecond);

// 200 attestations by each attester.
void BM_PalabraVigenteDe(benchmark::State& state) {
  const TrustGraph& g = graph();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g.palabra_vigente_de(commons().attesters[i++ % 50].identity_id()));
}
BENCHMARK(BM_PalabraVigenteDe)->Unit(benchmark::kMicrosecond);

void BM_CurrentKeyAt1023Rotations(benchmark::State& state) {
  std::vector<Keypair> chain;
  // 1024 keys make 1023 links, rotation i leading from key i to key i + 1: one line without
  // branches from key 0 to key 1023.
  for (std::uint32_t i = 0; i <= 1023; ++i) chain.push_back(par(20000 + i));
  TrustGraph g;
  for (std::size_t i = 0; i < 1023; ++i) {
    (void)g.add_rotation(vemla_core::lifecycle::KeyRotation::create(chain[i], chain[i + 1], i));
  }
  const IdentityId start = chain[0].identity_id();
  for (auto _ : state) benchmark::DoNotOptimize(g.current_key_at(start, 0));
}
BENCHMARK(BM_CurrentKeyAt1023Rotations)->Unit(benchmark::kMicrosecond);

}  // namespace
