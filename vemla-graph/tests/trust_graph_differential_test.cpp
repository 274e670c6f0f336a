// The graph's indexed queries against the plain scanning form written out
// below from the definitions (the key walk in key_walk_model.hpp), on seeded random graphs of eight key pairs:
// attestations (some duplicated, some never stored), revocations of every
// reason with and without an end, rotations (chains, equivocations, cycles,
// rotations by revoked keys), retractions before and after their targets,
// own and foreign, and identities removed midway. Times come from a few
// values so that every boundary (at the start, at the end) is met.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "key_walk_model.hpp"
#include "vemla_graph/trust_graph.hpp"

namespace {

using vemla_core::Identity;
using vemla_core::IdentityKind;
using vemla_core::Keypair;
using vemla_core::claim::Claim;
using vemla_core::lifecycle::RevReason;
using vemla_graph::Corroboration;
using vemla_graph::Creencia;
using vemla_graph::Evidencia;
using vemla_graph::IdentityId;
using vemla_graph::TrustGraph;
using vemla_graph::TrustPolicy;
using Attestation = vemla_core::attest::Attestation;
using Revocation = vemla_core::lifecycle::Revocation;
using KeyRotation = vemla_core::lifecycle::KeyRotation;
using Retractacion = vemla_core::lifecycle::Retractacion;

// Keys are named by index below this bound throughout, and id(i) gives the matching identity. So
// few keys make attesters, subjects, rotations and revocations collide often.
constexpr std::size_t kKeys = 8;
// The largest time there is. Rotations and retractions may be dated with it, and the queries ask
// at it too, where a revocation without an end still applies and one with an end is over.
constexpr std::uint64_t kNever = ~std::uint64_t{0};
constexpr std::array<std::uint64_t, 7> kTimes = {0, 3, 10, 17, 25, 40, 50};
// "guardian" has to stay in this list, since guardians_of reads claims under that predicate alone.
const std::array<std::string, 3> kPredicates = {"miembro", "vecino", "guardian"};

// Built once and kept for the whole run, so references and spans to a pair, such as the signer in
// random_graph, stay valid. The seeds differ only in their first byte.
const std::vector<Keypair>& keys() {
  static const std::vector<Keypair> out = [] {
    std::vector<Keypair> k;
    for (std::uint32_t i = 0; i < kKeys; ++i) {
      vemla_core::Seed seed{};
      seed[0] = static_cast<std::uint8_t>(i);
      seed[31] = 0xD1;
      k.push_back(Keypair::from_seed(seed));
    }
    return k;
  }();
  return out;
}
IdentityId id(std::size_t i) { return keys()[i].identity_id(); }

// The scanning form: every query walks the stored sequences in order and
// applies the definitions word for word.
class Scan {
 public:
  // Hashes each stored attestation once, so that current need not hash again on every query. The
  // graph must outlive this object and must not change while it is used, or the positions in
  // hashes_ no longer match.
  explicit Scan(const TrustGraph& g) : g_(g) {
    for (const Attestation& a : g.attestations()) hashes_.push_back(a.stable_hash());
  }

  // The reason of the revocation plays no part here; only the key walk tells a compromise from the
  // rest.
  bool revoked_at(const IdentityId& x, std::uint64_t t) const {
    for (const Revocation& r : g_.revocations()) {
      if (r.target_id() == x && applies(r, t)) return true;
    }
    return false;
  }
  // Hashes the attestation itself, so it also works for one that was never stored or has since
  // been removed.
  bool withdrawn(const Attestation& a) const { return withdrawn(a.stable_hash(), a.attester); }
  // Both the target and the retractor must match. A foreign retraction kept because it came before
  // its target therefore withdraws nothing, and the retraction's own date is not looked at.
  bool withdrawn(const base::Bytes32& stable_hash, const IdentityId& attester) const {
    for (const Retractacion& w : g_.retractions()) {
      if (w.target == stable_hash && w.retractor == attester) return true;
    }
    return false;
  }
  // Of a stored attestation.
  bool current(const Attestation& a, std::uint64_t t) const {
    // The position comes from the address, so `a` must be the element inside the graph's own
    // sequence; a copy would give a meaningless index into hashes_.
    const auto i = static_cast<std::size_t>(&a - g_.attestations().data());
    return !revoked_at(a.attester, t) && !withdrawn(hashes_[i], a.attester);
  }

  template <class Keep>
  Evidencia all(Keep keep) const {
    // Collects addresses of the graph's own records in stored order, so the comparisons below also
    // check the order and that the very same records are returned.
    Evidencia out;
    for (const Attestation& a : g_.attestations()) {
      if (keep(a)) out.push_back(&a);
    }
    return out;
  }
  static bool matches(const Attestation& a, const IdentityId& s, const std::string& p, const std::string& o) {
    return a.claim.subject == s && a.claim.predicate == p && a.claim.object == o;
  }
  Evidencia evidence(const IdentityId& s, const std::string& p, const std::string& o) const {
    return all([&](const Attestation& a) { return matches(a, s, p, o); });
  }
  Evidencia evidence_at(const IdentityId& s, const std::string& p, const std::string& o, std::uint64_t t) const {
    return all([&](const Attestation& a) { return matches(a, s, p, o) && current(a, t); });
  }
  // Attesters are listed once each, in order of first appearance, and the subject stays in the
  // list. Evidence about 0 by 1, 0, 1, 2 gives the attesters 1, 0, 2 and self_attested true.
  static Corroboration corroboration(const Evidencia& e, const IdentityId& subject) {
    Corroboration c;
    for (const Attestation* a : e) {
      if (std::find(c.attesters.begin(), c.attesters.end(), a->attester) == c.attesters.end()) {
        c.attesters.push_back(a->attester);
      }
      if (a->attester == subject) c.self_attested = true;
    }
    return c;
  }
  // Over the evidence current at t.
  static Creencia le_creo(const Evidencia& current, const std::vector<IdentityId>& trusted, std::size_t required) {
    // Distinct trusted attesters only: one who attested twice counts once, and the subject counts
    // if it is trusted. With nothing required, the result holds even without evidence.
    std::vector<IdentityId> supporters;
    for (const Attestation* a : current) {
      if (std::find(trusted.begin(), trusted.end(), a->attester) == trusted.end()) continue;
      if (std::find(supporters.begin(), supporters.end(), a->attester) == supporters.end()) {
        supporters.push_back(a->attester);
      }
    }
    return Creencia{supporters.size(), required, supporters.size() >= required};
  }
  // Over the evidence current at t.
  bool accepted_at(const Evidencia& e, const IdentityId& s, const TrustPolicy& policy, std::uint64_t t) const {
    const Corroboration c = corroboration(e, s);
    // The subject is left out of this count but not of the count by kind below, which goes through
    // every attester.
    if (c.independientes() < policy.min_attesters) return false;
    if (policy.required_kind) {
      std::size_t n = 0;
      for (const IdentityId& x : c.attesters) {
        const Identity* who = g_.identity(x);
        // An attester that is not registered, or was removed, has no known kind and cannot count
        // towards min_of_kind.
        if (who != nullptr && who->kind == *policy.required_kind) ++n;
      }
      if (n < policy.min_of_kind) return false;
    }
    if (policy.max_age) {
      std::optional<std::uint64_t> newest;
      for (const Attestation* a : e) newest = std::max(newest.value_or(0), a->claim.issued_at);
      // Without evidence the age is t itself. Evidence newer than t has age 0, which also keeps
      // the unsigned subtraction from wrapping. Under a max_age of 10 at t 50, a newest of 40
      // gives 10 and passes, while 25 gives 25 and fails.
      const std::uint64_t age = !newest ? t : (*newest > t ? 0 : t - *newest);
      if (age > *policy.max_age) return false;
    }
    return true;
  }

  std::optional<IdentityId> current_key_at(const IdentityId& x, std::uint64_t t) const {
    return key_walk_model::walk(g_.rotations(), g_.revocations(), x, t);
  }

  // Takes only what the subject said about itself, in order of first appearance. Retractions and
  // revocations are not consulted, so a withdrawn guardian claim still counts.
  std::vector<IdentityId> guardians_of(const IdentityId& x) const {
    std::vector<IdentityId> out;
    for (const Attestation& a : g_.attestations()) {
      if (a.claim.subject != x || a.attester != x || a.claim.predicate != "guardian") continue;
      if (a.claim.object.size() != 64) continue;
      const auto bytes = base::hex32(a.claim.object);
      if (!bytes) continue;
      const IdentityId guardian{*bytes};
      if (std::find(out.begin(), out.end(), guardian) == out.end()) out.push_back(guardian);
    }
    return out;
  }

 private:
  // The start is included and the end is not: from 10 until 20 applies at 10 and 19 but not at 20.
  // An end at or before the start, which random_graph can draw, never applies.
  static bool applies(const Revocation& r, std::uint64_t t) {
    return r.effective_at <= t && (!r.valid_until || t < *r.valid_until);
  }
  const TrustGraph& g_;
  std::vector<base::Bytes32> hashes_;  // of the stored attestations, by position
};

// A random graph and every attestation made for it, stored or not, with
// the key that made it.
struct Random {
  TrustGraph graph;
  // Runs in step with made_by: entry i of one belongs to entry i of the other, so both must be
  // appended together.
  std::vector<Attestation> made;
  std::vector<std::size_t> made_by;
  std::vector<std::string> objects;
};

// The seed decides everything drawn here, so a failure naming its seed can be run again. The
// standard leaves the algorithm of std::discrete_distribution open, so another standard library
// may build a different graph from the same seed.
Random random_graph(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  // n must not be 0; the cases that pick from `made` check first that it is not empty.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto time = [&] { return pick(8) == 0 ? kNever : kTimes[pick(kTimes.size())]; };
  Random out;
  // The third object is a key's identity in hex, the only one of the three that guardians_of can
  // read as a guardian.
  out.objects = {"sí", "no", base::to_hex(id(pick(kKeys)).bytes)};
  // How often each kind of record comes differs from graph to graph.
  enum Kind { Attest, Again, Retract, Identities, Rotate, Revoke };
  // The weights follow the order of the enumerators in Kind. The braces also fix the order of the
  // two draws, left to right.
  const std::array<std::size_t, 6> weights = {10, 2, 4, 1, 1 + pick(4), 1 + pick(4)};
  std::discrete_distribution<int> kinds(weights.begin(), weights.end());
  const std::size_t steps = 40 + pick(120);
  for (std::size_t step = 0; step < steps; ++step) {
    switch (kinds(rng)) {
      case Attest: {  // a tenth of them never stored
        const std::size_t by = pick(kKeys);
        // Braced initialisation evaluates its parts from left to right, so the draws come in a
        // fixed order; as arguments of an ordinary call their order would be unspecified.
        const Claim claim{id(pick(kKeys)), kPredicates[pick(3)], out.objects[pick(3)], kTimes[pick(kTimes.size())]};
        out.made.push_back(Attestation::create(keys()[by], claim));
        out.made_by.push_back(by);
        if (pick(10) != 0) {
          EXPECT_TRUE(out.graph.add_attestation(out.made.back()).ok());
        }
        break;
      }
      // The one picked may be stored already, which must succeed and add nothing, or may have been
      // skipped or removed, and is then stored now.
      case Again:
        if (!out.made.empty()) {
          EXPECT_TRUE(out.graph.add_attestation(out.made[pick(out.made.size())]).ok());
        }
        break;
      case Retract: {  // usually by the attester; a foreign one is refused once its target is stored
        if (out.made.empty()) break;
        const std::size_t which = pick(out.made.size());
        const std::size_t by = pick(4) == 0 ? pick(kKeys) : out.made_by[which];
        (void)out.graph.add_retractacion(Retractacion::create(keys()[by], out.made[which].stable_hash(), time()));
        break;
      }
      case Identities:
        if (pick(3) == 0) {
          out.graph.remove_identity(id(pick(kKeys)));
        } else {
          const std::size_t who = pick(kKeys);
          out.graph.register_identity(Identity{"n", keys()[who].public_key(), static_cast<IdentityKind>(pick(4))});
        }
        break;
      case Rotate: {  // a fifth of them to the same key
        const std::size_t from = pick(kKeys);
        // The second draw can also hit `from`, so about three in ten rotations stay on the same
        // key: 1/5 + 4/5 × 1/8 = 0.3.
        const std::size_t to = pick(5) == 0 ? from : pick(kKeys);
        EXPECT_TRUE(out.graph.add_rotation(KeyRotation::create(keys()[from], keys()[to], time())).ok());
        break;
      }
      case Revoke: {
        const Keypair& holder = keys()[pick(kKeys)];
        const auto reason = static_cast<RevReason>(pick(4));
        const std::uint64_t from = kTimes[pick(kTimes.size())];
        std::optional<std::uint64_t> until;
        if (pick(3) == 0) until = kTimes[pick(kTimes.size())];
        const Keypair& signer = pick(4) == 0 ? keys()[pick(kKeys)] : holder;
        const Revocation r = Revocation::create(holder.public_key(), reason, from, until, std::span(&signer, 1));
        // The holder's own through the holder-only entry, anyone else's
        // under a least of 0.
        if (!out.graph.ingest_revocation(r).ok()) {
          EXPECT_TRUE(out.graph.add_revocation(r, 0, {}).ok());
        }
        break;
      }
    }
  }
  return out;
}

void expect_same(const Corroboration& got, const Corroboration& want, const std::string& where) {
  EXPECT_EQ(got.attesters, want.attesters) << where;
  EXPECT_EQ(got.self_attested, want.self_attested) << where;
}

// Seeds first to first + count - 1.
void expect_every_query_as_the_scan(std::uint64_t first, std::uint64_t count) {
  std::vector<TrustPolicy> policies(4);
  policies[1].min_attesters = 2;
  policies[2].min_attesters = 1;
  policies[2].required_kind = IdentityKind::Device;
  policies[2].min_of_kind = 1;
  policies[3].max_age = 10;

  // Stops after the first seed with a failure, including one raised while building the graph, so
  // the output stays about a single graph.
  for (std::uint64_t seed = first; seed < first + count && !::testing::Test::HasFailure(); ++seed) {
    const Random r = random_graph(seed);
    const TrustGraph& g = r.graph;
    const Scan scan(g);
    std::vector<IdentityId> subjects;
    for (std::size_t i = 0; i < kKeys; ++i) subjects.push_back(id(i));
    subjects.push_back(IdentityId{});  // nobody's
    std::vector<IdentityId> trusted;
    // The step varies with the seed: all eight keys, then 0, 2, 4, 6, then 0, 3, 6.
    for (std::size_t i = 0; i < kKeys; i += 1 + seed % 3) trusted.push_back(id(i));
    std::vector<std::uint64_t> times(kTimes.begin(), kTimes.end());
    times.push_back(kNever);

    // Goes through everything made, not only what is stored, because a retraction may be held for
    // an attestation the graph does not have.
    for (const Attestation& a : r.made) {
      EXPECT_EQ(g.esta_retirada(a), scan.withdrawn(a)) << "seed " << seed;
    }
    for (const IdentityId& s : subjects) {
      const std::string who = "seed " + std::to_string(seed) + ", " + vemla_core::to_text(s);
      EXPECT_EQ(g.attestations_about(s), scan.all([&](const Attestation& a) { return a.claim.subject == s; }))
          << who;
      EXPECT_EQ(g.attestations_by(s), scan.all([&](const Attestation& a) { return a.attester == s; })) << who;
      EXPECT_EQ(g.palabra_vigente_de(s),
                scan.all([&](const Attestation& a) { return a.attester == s && !scan.withdrawn(a); }))
          << who;
      EXPECT_EQ(g.guardians_of(s), scan.guardians_of(s)) << who;
      for (const std::uint64_t t : times) {
        const std::string when = who + ", t " + std::to_string(t);
        EXPECT_EQ(g.is_revoked_at(s, t), scan.revoked_at(s, t)) << when;
        EXPECT_EQ(g.current_key_at(s, t), scan.current_key_at(s, t)) << when;
        expect_same(g.corroboration_of_at(s, t),
                    Scan::corroboration(
                        scan.all([&](const Attestation& a) { return a.claim.subject == s && scan.current(a, t); }), s),
                    when);
      }
      for (const std::string& p : kPredicates) {
        for (const std::string& o : r.objects) {
          const std::string what = who + ", " + p + " " + o;
          const Evidencia stored = scan.evidence(s, p, o);
          EXPECT_EQ(g.evidence_for(s, p, o), stored) << what;
          const Corroboration all = Scan::corroboration(stored, s);
          expect_same(g.corroboration(s, p, o), all, what);
          for (std::size_t i = 0; i < policies.size(); ++i) {
            // Without a time, only min_attesters counts, over every stored match. Policies 2 and 3
            // check that the kind and age limits are ignored here.
            EXPECT_EQ(g.is_accepted(s, p, o, policies[i]), all.independientes() >= policies[i].min_attesters)
                << what << ", policy " << i;
          }
          for (const std::uint64_t t : times) {
            const std::string when = what + ", t " + std::to_string(t);
            // Scanned once for each time and shared by the checks below. Nine subjects, three
            // predicates, three objects and eight times make 648 such rounds a seed.
            const Evidencia current = scan.evidence_at(s, p, o, t);
            EXPECT_EQ(g.evidence_for_at(s, p, o, t), current) << when;
            expect_same(g.corroboration_at(s, p, o, t), Scan::corroboration(current, s), when);
            EXPECT_EQ(g.le_creo(s, p, o, trusted, 2, t), Scan::le_creo(current, trusted, 2)) << when;
            for (std::size_t i = 0; i < policies.size(); ++i) {
              EXPECT_EQ(g.is_accepted_at(s, p, o, policies[i], t), scan.accepted_at(current, s, policies[i], t))
                  << when << ", policy " << i;
            }
          }
        }
      }
    }
  }
}

TEST(TrustGraphIndexes, EveryQueryAnswersAsTheScanDoes) { expect_every_query_as_the_scan(1, 40); }

// The same at many times the count (TRUST_GRAPH_SEEDS, 4,000 by default).
TEST(TrustGraphIndexes, DISABLED_ManySeeds) {
  // GoogleTest skips a test whose name starts with DISABLED_ unless run with
  // --gtest_also_run_disabled_tests. The seeds start at 1 again, so the default count includes the
  // forty above.
  const char* count = std::getenv("TRUST_GRAPH_SEEDS");
  expect_every_query_as_the_scan(1, count != nullptr ? std::strtoull(count, nullptr, 10) : 4000);
}

}  // namespace
