// The trust graph over six seeded key pairs: building it (duplicates,
// refusals, the holder-only entry for revocations), its terms (revoked at,
// withdrawn, current at), and each family of queries.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "key_walk_model.hpp"
#include "vemla_graph/trust_graph.hpp"

namespace {

using vemla_core::Identity;
using vemla_core::IdentityKind;
using vemla_core::Keypair;
using vemla_core::VemlaError;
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

Keypair par(std::uint32_t n) {
  vemla_core::Seed seed{};
  seed[0] = static_cast<std::uint8_t>(n);
  seed[1] = static_cast<std::uint8_t>(n >> 8);
  seed[31] = 0x5E;
  return Keypair::from_seed(seed);
}

// Six members: 0 to 5.
const std::vector<Keypair>& K() {
  static const std::vector<Keypair> keys = [] {
    std::vector<Keypair> out;
    for (std::uint32_t i = 0; i < 6; ++i) out.push_back(par(i));
    return out;
  }();
  return keys;
}
IdentityId id(int i) { return K()[static_cast<std::size_t>(i)].identity_id(); }

Attestation att(int by, int about, std::string predicate = "miembro", std::string object = "sí",
                std::uint64_t t = 10) {
  return Attestation::create(K()[static_cast<std::size_t>(by)], Claim{id(about), predicate, object, t});
}

Revocation revoke(int target, std::initializer_list<int> signers, std::uint64_t from = 0,
                  std::optional<std::uint64_t> until = std::nullopt, RevReason reason = RevReason::Lost) {
  std::vector<Keypair> pairs;
  for (int s : signers) pairs.push_back(K()[static_cast<std::size_t>(s)]);
  return Revocation::create(K()[static_cast<std::size_t>(target)].public_key(), reason, from, until, pairs);
}

std::vector<IdentityId> ids(std::initializer_list<int> members) {
  std::vector<IdentityId> out;
  for (int m : members) out.push_back(id(m));
  return out;
}

// The attesters and subjects of a list, to compare with a table.
std::vector<std::pair<IdentityId, IdentityId>> who(const Evidencia& e) {
  std::vector<std::pair<IdentityId, IdentityId>> out;
  for (const Attestation* a : e) out.emplace_back(a->attester, a->claim.subject);
  return out;
}

// Everything a caller can see of a graph, to show that a refusal changed
// nothing.
struct Snapshot {
  std::vector<Attestation> attestations;
  std::vector<Revocation> revocations;
  std::vector<KeyRotation> rotations;
  std::vector<Retractacion> retractions;
  bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const TrustGraph& g) {
  return {g.attestations(), g.revocations(), g.rotations(), g.retractions()};
}

// --- Building ---------------------------------------------------------------

TEST(TrustGraphBuild, AttestationsAreVerifiedAndNeverStoredTwice) {
  TrustGraph g;
  EXPECT_TRUE(g.attestations().empty());
  ASSERT_TRUE(g.add_attestation(att(1, 0)).ok());
  ASSERT_TRUE(g.add_attestation(att(1, 0)).ok());                       // identical: success, nothing added
  ASSERT_TRUE(g.add_attestation(att(1, 0, "miembro", "sí", 11)).ok());  // another time: another record
  EXPECT_EQ(g.attestations().size(), 2u);

  Attestation mismatch = att(2, 0);
  mismatch.attester = id(3);
  Attestation forged = att(2, 0);
  forged.claim.object = "no";
  const Snapshot before = snapshot(g);
  EXPECT_EQ(g.add_attestation(mismatch).error(), VemlaError::AttesterMismatch);
  EXPECT_EQ(g.add_attestation(forged).error(), VemlaError::InvalidSignature);
  EXPECT_EQ(snapshot(g), before);
}

TEST(TrustGraphBuild, RevocationsUnderACallersThreshold) {
  TrustGraph g;
  const Revocation group = revoke(0, {1, 2, 3});
  const auto err = g.add_revocation(group, 4, ids({1, 2, 3, 4}));
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().required, 4u);
  EXPECT_EQ(err.error().valid, 3u);
  EXPECT_TRUE(g.revocations().empty());
  EXPECT_TRUE(g.add_revocation(group, 2, ids({1, 2})).ok());
  EXPECT_TRUE(g.add_revocation(group, 2, ids({1, 2})).ok());
  EXPECT_EQ(g.revocations().size(), 1u);
  // A least of 0 is the caller's choice: anything is stored, even unsigned.
  EXPECT_TRUE(g.add_revocation(revoke(4, {}), 0, {}).ok());
  EXPECT_EQ(g.revocations().size(), 2u);
}

// Without a policy only the holder can revoke its own key; a revocation by
// anyone else would let a fresh key pair end any identity's evidence.
TEST(TrustGraphBuild, IngestTakesOnlyRevocationsSignedByTheirTarget) {
  TrustGraph g;
  ASSERT_TRUE(g.add_attestation(att(0, 1)).ok());
  Revocation damaged = revoke(0, {0, 2});
  damaged.signatures[1].signature[3] ^= 1;
  Revocation lying = revoke(0, {2});  // 2 signs but declares 0
  lying.signatures[0].signer = id(0);
  struct Case {
    const char* name;
    Revocation r;
  };
  const Case refused[] = {
      {"signed only by others", revoke(0, {2, 3, 4})},
      {"signed by a fresh key pair",
       [] {
         auto r = revoke(0, {});
         const Keypair stranger = par(999);
         r.signatures =
             vemla_core::multisig::MultiSignature::create(std::span(&stranger, 1), r.canonical_bytes()).signatures;
         return r;
       }()},
      {"the target's signature beside a bad one", damaged},
      {"unsigned", revoke(0, {})},
      {"another key declaring the target", lying},
  };
  const Snapshot before = snapshot(g);
  for (const auto& c : refused) {
    auto r = g.ingest_revocation(c.r);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), VemlaError::InvalidSignature) << c.name;
    EXPECT_EQ(snapshot(g), before) << c.name;
    EXPECT_FALSE(g.is_revoked_at(id(0), 5)) << c.name;
    EXPECT_EQ(g.corroboration_at(id(1), "miembro", "sí", 5).attesters, ids({0})) << c.name;
    EXPECT_EQ(g.current_key_at(id(0), 5), id(0)) << c.name;
  }
  EXPECT_TRUE(g.ingest_revocation(revoke(0, {0})).ok());
  EXPECT_TRUE(g.ingest_revocation(revoke(0, {0})).ok());
  EXPECT_TRUE(g.ingest_revocation(revoke(0, {2, 0})).ok());  // the holder among others
  EXPECT_EQ(g.revocations().size(), 2u);
  EXPECT_TRUE(g.is_revoked_at(id(0), 5));
  // A group's revocation still comes in under the caller's list.
  EXPECT_TRUE(g.add_revocation(revoke(1, {2, 3, 4}), 2, ids({2, 3})).ok());
  EXPECT_TRUE(g.is_revoked_at(id(1), 5));
}

TEST(TrustGraphBuild, RotationsAreVerified) {
  TrustGraph g;
  const KeyRotation k = KeyRotation::create(K()[0], K()[1], 5);
  ASSERT_TRUE(g.add_rotation(k).ok());
  ASSERT_TRUE(g.add_rotation(k).ok());
  EXPECT_EQ(g.rotations().size(), 1u);
  KeyRotation bad = k;
  bad.new_signature = K()[2].sign(k.canonical_bytes());
  EXPECT_EQ(g.add_rotation(bad).error(), VemlaError::InvalidSignature);
  EXPECT_EQ(g.rotations().size(), 1u);
}

TEST(TrustGraphBuild, RetractionsWithdrawOnlyTheRetractorsOwnWord) {
  TrustGraph g;
  const Attestation own = att(1, 0);
  const Attestation later = att(2, 0);  // not stored yet
  ASSERT_TRUE(g.add_attestation(own).ok());

  // A foreign retraction of a stored attestation is refused.
  EXPECT_EQ(g.add_retractacion(Retractacion::create(K()[3], own.stable_hash(), 1)).error(),
            VemlaError::AttesterMismatch);
  EXPECT_TRUE(g.retractions().empty());
  // One of an attestation not yet stored is kept, by whomever, and a foreign
  // one never withdraws it once it arrives.
  EXPECT_TRUE(g.add_retractacion(Retractacion::create(K()[3], later.stable_hash(), 1)).ok());
  ASSERT_TRUE(g.add_attestation(later).ok());
  EXPECT_FALSE(g.esta_retirada(later));
  // The attester's own retraction, early or late, withdraws it.
  EXPECT_TRUE(g.add_retractacion(Retractacion::create(K()[1], own.stable_hash(), 1)).ok());
  EXPECT_TRUE(g.esta_retirada(own));
  EXPECT_TRUE(g.add_retractacion(Retractacion::create(K()[1], own.stable_hash(), 1)).ok());
  EXPECT_EQ(g.retractions().size(), 2u);
  // Not verified: refused with its error.
  Retractacion replaced = Retractacion::create(K()[2], later.stable_hash(), 2);
  replaced.retractor = id(4);
  EXPECT_EQ(g.add_retractacion(replaced).error(), VemlaError::AttesterMismatch);
  Retractacion forged = Retractacion::create(K()[2], later.stable_hash(), 2);
  forged.retracted_at = 3;
  EXPECT_EQ(g.add_retractacion(forged).error(), VemlaError::InvalidSignature);
  EXPECT_EQ(g.retractions().size(), 2u);
}

TEST(TrustGraphBuild, RegisterReplacesAndRemoveTakesEvidenceByAndAbout) {
  TrustGraph g;
  g.register_identity(Identity{"ana", K()[0].public_key(), IdentityKind::Person});
  g.register_identity(Identity{"ana, otra vez", K()[0].public_key(), IdentityKind::Device});
  ASSERT_NE(g.identity(id(0)), nullptr);
  EXPECT_EQ(g.identity(id(0))->label, "ana, otra vez");
  EXPECT_EQ(g.identities().size(), 1u);
  EXPECT_EQ(g.identity(id(1)), nullptr);

  for (const auto& a : {att(0, 1), att(1, 2), att(2, 0), att(3, 4), att(1, 3), att(4, 4)}) {
    ASSERT_TRUE(g.add_attestation(a).ok());
  }
  ASSERT_TRUE(g.add_revocation(revoke(0, {1}), 1, ids({1})).ok());
  const auto removed = g.remove_identity(id(0));
  EXPECT_TRUE(removed.was_registered);
  EXPECT_EQ(removed.attestations_removed, 2u);
  EXPECT_EQ(g.identity(id(0)), nullptr);
  EXPECT_EQ(g.revocations().size(), 1u);
  // The rest keep their order, and duplicates are still found.
  EXPECT_EQ(who(g.attestations_by(id(1))),
            (std::vector<std::pair<IdentityId, IdentityId>>{{id(1), id(2)}, {id(1), id(3)}}));
  ASSERT_TRUE(g.add_attestation(att(4, 4)).ok());
  EXPECT_EQ(g.attestations().size(), 4u);
  // Unregistered: its evidence still goes.
  const auto again = g.remove_identity(id(4));
  EXPECT_FALSE(again.was_registered);
  EXPECT_EQ(again.attestations_removed, 2u);
  ASSERT_TRUE(g.add_attestation(att(4, 4)).ok());
  EXPECT_EQ(g.attestations().back(), att(4, 4));
}

// --- Terms ------------------------------------------------------------------

TEST(TrustGraphTerms, RevokedAtIncludesTheStartAndExcludesTheEnd) {
  struct Case {
    const char* name;
    std::uint64_t from;
    std::optional<std::uint64_t> until;
    std::uint64_t t;
    bool revoked;
  };
  const Case cases[] = {
      {"at the start", 100, std::nullopt, 100, true},
      {"before the start", 100, std::nullopt, 99, false},
      {"long after, no end", 100, std::nullopt, ~std::uint64_t{0}, true},
      {"just before the end", 100, 200, 199, true},
      {"at the end", 100, 200, 200, false},
      {"empty window", 100, 100, 100, false},
      {"an end of 0", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    TrustGraph g;
    ASSERT_TRUE(g.ingest_revocation(revoke(0, {0}, c.from, c.until, RevReason::Retired)).ok());
    EXPECT_EQ(g.is_revoked_at(id(0), c.t), c.revoked) << c.name;
    EXPECT_FALSE(g.is_revoked_at(id(1), c.t)) << c.name;
  }
}

TEST(TrustGraphTerms, WithdrawnIgnoresTimesAndCurrentIgnoresIssuedAt) {
  TrustGraph g;
  const Attestation a = att(1, 0, "miembro", "sí", 500);  // issued after every t below
  ASSERT_TRUE(g.add_attestation(a).ok());
  EXPECT_EQ(g.evidence_for_at(id(0), "miembro", "sí", 0).size(), 1u);
  ASSERT_TRUE(g.add_retractacion(Retractacion::create(K()[1], a.stable_hash(), 1000)).ok());
  EXPECT_TRUE(g.esta_retirada(a));
  EXPECT_TRUE(g.evidence_for_at(id(0), "miembro", "sí", 0).empty());
  EXPECT_EQ(g.evidence_for(id(0), "miembro", "sí").size(), 1u);  // still stored
}

// --- Evidence and corroboration ---------------------------------------------

class Evidence : public ::testing::Test {
 protected:
  void SetUp() override {
    // About 0: 1 twice (two times), 0 itself, 2, then 3 on another object;
    // 4 about 0 under another predicate; 2 about 1.
    for (const auto& a : {att(1, 0, "miembro", "sí", 10), att(0, 0), att(1, 0, "miembro", "sí", 20), att(2, 0),
                          att(3, 0, "miembro", "no"), att(4, 0, "vecino", "sí"), att(2, 1)}) {
      ASSERT_TRUE(g.add_attestation(a).ok());
    }
  }
  TrustGraph g;
};

TEST_F(Evidence, ListsKeepStoredOrder) {
  using Pairs = std::vector<std::pair<IdentityId, IdentityId>>;
  EXPECT_EQ(who(g.evidence_for(id(0), "miembro", "sí")),
            (Pairs{{id(1), id(0)}, {id(0), id(0)}, {id(1), id(0)}, {id(2), id(0)}}));
  EXPECT_EQ(who(g.attestations_by(id(2))), (Pairs{{id(2), id(0)}, {id(2), id(1)}}));
  EXPECT_EQ(g.attestations_about(id(0)).size(), 6u);
  EXPECT_EQ(g.attestations_about(id(5)).size(), 0u);
  // Byte for byte: another case or a trailing space is another claim.
  EXPECT_TRUE(g.evidence_for(id(0), "Miembro", "sí").empty());
  EXPECT_TRUE(g.evidence_for(id(0), "miembro", "sí ").empty());
  EXPECT_TRUE(g.evidence_for(id(5), "miembro", "sí").empty());
}

TEST_F(Evidence, CorroborationCountsDistinctAttestersApartFromTheSubject) {
  struct Case {
    const char* name;
    Corroboration got;
    std::vector<IdentityId> attesters;
    bool self;
    std::size_t independent;
  };
  const Case cases[] = {
      {"same attester twice counts once", g.corroboration(id(0), "miembro", "sí"), ids({1, 0, 2}), true, 2},
      {"another object", g.corroboration(id(0), "miembro", "no"), ids({3}), false, 1},
      {"nothing", g.corroboration(id(5), "miembro", "sí"), {}, false, 0},
      {"at a time, nothing revoked", g.corroboration_at(id(0), "miembro", "sí", 7), ids({1, 0, 2}), true, 2},
      {"every claim about 0", g.corroboration_of_at(id(0), 7), ids({1, 0, 2, 3, 4}), true, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.attesters, c.attesters) << c.name;
    EXPECT_EQ(c.got.self_attested, c.self) << c.name;
    EXPECT_EQ(c.got.independientes(), c.independent) << c.name;
  }
}

TEST_F(Evidence, RevokedAttestersAndWithdrawnWordDropOutAtATime) {
  ASSERT_TRUE(g.add_revocation(revoke(1, {5}, 100, 200), 1, ids({5})).ok());
  ASSERT_TRUE(g.add_retractacion(Retractacion::create(K()[2], att(2, 0).stable_hash(), 0)).ok());
  struct Case {
    std::uint64_t t;
    std::vector<IdentityId> miembro, all;
  };
  const Case cases[] = {
      {99, ids({1, 0}), ids({1, 0, 3, 4})},
      {100, ids({0}), ids({0, 3, 4})},
      {199, ids({0}), ids({0, 3, 4})},
      {200, ids({1, 0}), ids({1, 0, 3, 4})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.corroboration_at(id(0), "miembro", "sí", c.t).attesters, c.miembro) << c.t;
    EXPECT_EQ(g.corroboration_of_at(id(0), c.t).attesters, c.all) << c.t;
  }
  // Without a time nothing drops out; 2's word about 1 still stands.
  EXPECT_EQ(g.corroboration(id(0), "miembro", "sí").attesters, ids({1, 0, 2}));
  EXPECT_EQ(who(g.palabra_vigente_de(id(2))), (std::vector<std::pair<IdentityId, IdentityId>>{{id(2), id(1)}}));
  EXPECT_EQ(g.palabra_vigente_de(id(1)).size(), 2u);  // revocation is not withdrawal
}

// --- Acceptance ---------------------------------------------------------------

TEST(TrustPolicyGrado, DegreeOfSupport) {
  auto corr = [](std::size_t n, bool self) {
    Corroboration c;
    for (std::size_t i = 0; i < n; ++i) c.attesters.push_back(id(static_cast<int>(i)));
    c.self_attested = self;
    return c;
  };
  struct Case {
    const char* name;
    std::size_t min;
    Corroboration c;
    float grado;
  };
  const Case cases[] = {
      {"no minimum, no evidence", 0, corr(0, false), 1.0f},
      {"two of three", 3, corr(2, false), 2.0f / 3.0f},
      {"the subject does not count", 3, corr(3, true), 2.0f / 3.0f},
      {"more than enough", 2, corr(5, false), 1.0f},
      {"none of one", 1, corr(0, false), 0.0f},
  };
  for (const auto& c : cases) {
    TrustPolicy p;
    p.min_attesters = c.min;
    EXPECT_EQ(p.grado(c.c), c.grado) << c.name;
  }
}

class Acceptance : public ::testing::Test {
 protected:
  void SetUp() override {
    // 0 vouches for itself; 1 (a person), 2 (a device) and 3 (unregistered)
    // vouch for 0 at times 10, 30 and 20.
    for (const auto& a : {att(0, 0, "miembro", "sí", 5), att(1, 0, "miembro", "sí", 10),
                          att(2, 0, "miembro", "sí", 30), att(3, 0, "miembro", "sí", 20)}) {
      ASSERT_TRUE(g.add_attestation(a).ok());
    }
    g.register_identity(Identity{"cero", K()[0].public_key(), IdentityKind::Device});
    g.register_identity(Identity{"uno", K()[1].public_key(), IdentityKind::Person});
    g.register_identity(Identity{"dos", K()[2].public_key(), IdentityKind::Device});
  }
  bool at(const TrustPolicy& p, std::uint64_t t) const { return g.is_accepted_at(id(0), "miembro", "sí", p, t); }
  TrustGraph g;
};

TEST_F(Acceptance, IsAcceptedAtTakesItsStepsInOrder) {
  auto policy = [](std::size_t min, std::optional<IdentityKind> kind = std::nullopt, std::size_t of_kind = 0,
                   std::optional<std::uint64_t> age = std::nullopt) {
    TrustPolicy p;
    p.min_attesters = min;
    p.required_kind = kind;
    p.min_of_kind = of_kind;
    p.max_age = age;
    return p;
  };
  struct Case {
    const char* name;
    TrustPolicy p;
    std::uint64_t t;
    bool accepted;
  };
  const Case cases[] = {
      {"three independent", policy(3), 40, true},
      {"four asked, the subject not counted", policy(4), 40, false},
      {"devices: the subject counts", policy(1, IdentityKind::Device, 2), 40, true},
      {"three devices", policy(1, IdentityKind::Device, 3), 40, false},
      {"persons", policy(1, IdentityKind::Person, 1), 40, true},
      {"unregistered attesters are of no kind", policy(1, IdentityKind::Service, 1), 40, false},
      {"kind given, none asked", policy(1, IdentityKind::Service, 0), 40, true},
      {"newest is 30: age 10 at 40", policy(1, std::nullopt, 0, 10), 40, true},
      {"age 11", policy(1, std::nullopt, 0, 10), 41, false},
      {"evidence after t is of age 0", policy(1, std::nullopt, 0, 0), 25, true},
  };
  for (const auto& c : cases) EXPECT_EQ(at(c.p, c.t), c.accepted) << c.name;
}

TEST_F(Acceptance, WithoutCurrentEvidenceTheAgeIsTItself) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(g.ingest_revocation(revoke(i, {i}, 0)).ok());
  TrustPolicy p;
  p.max_age = 50;
  EXPECT_TRUE(at(p, 50));
  EXPECT_FALSE(at(p, 51));
  // Without a maximum age nothing is asked of the empty evidence.
  EXPECT_TRUE(at(TrustPolicy{}, 1000));
}

// is_accepted applies min_attesters alone, to every stored match.
TEST_F(Acceptance, IsAcceptedLooksOnlyAtTheCount) {
  ASSERT_TRUE(g.ingest_revocation(revoke(1, {1}, 0)).ok());
  ASSERT_TRUE(
      g.add_retractacion(Retractacion::create(K()[2], att(2, 0, "miembro", "sí", 30).stable_hash(), 0)).ok());
  TrustPolicy p;
  p.min_attesters = 3;
  EXPECT_TRUE(g.is_accepted(id(0), "miembro", "sí", p));
  EXPECT_FALSE(at(p, 40));
  TrustPolicy strict = p;
  strict.max_age = 0;
  strict.required_kind = IdentityKind::Service;
  strict.min_of_kind = 5;
  EXPECT_TRUE(g.is_accepted(id(0), "miembro", "sí", strict));
  TrustPolicy none;
  EXPECT_TRUE(g.is_accepted(id(5), "nada", "", none));  // a minimum of 0 needs no evidence
  p.min_attesters = 4;
  EXPECT_FALSE(g.is_accepted(id(0), "miembro", "sí", p));
}

TEST_F(Acceptance, LeCreoCountsTrustedCurrentAttesters) {
  ASSERT_TRUE(g.add_attestation(att(1, 0, "miembro", "sí", 99)).ok());  // 1 again
  ASSERT_TRUE(g.ingest_revocation(revoke(2, {2}, 100)).ok());
  ASSERT_TRUE(
      g.add_retractacion(Retractacion::create(K()[3], att(3, 0, "miembro", "sí", 20).stable_hash(), 0)).ok());
  struct Case {
    const char* name;
    std::vector<IdentityId> trusted;
    std::size_t required;
    std::uint64_t t;
    Creencia expected;
  };
  const Case cases[] = {
      {"1 twice, 2 before its revocation", ids({1, 2, 3}), 2, 50, {2, 2, true}},
      {"2 revoked", ids({1, 2, 3}), 2, 100, {1, 2, false}},
      {"the subject, when trusted", ids({0, 1}), 2, 100, {2, 2, true}},
      {"nobody trusted", {}, 0, 100, {0, 0, true}},
      {"untrusted attesters ignored", ids({4, 5}), 1, 50, {0, 1, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.le_creo(id(0), "miembro", "sí", c.trusted, c.required, c.t), c.expected) << c.name;
  }
}

// --- Current key ----------------------------------------------------------------

TEST(TrustGraphKeys, CurrentKeyTable) {
  auto rot = [](int from, int to, std::uint64_t t) {
    return KeyRotation::create(K()[static_cast<std::size_t>(from)], K()[static_cast<std::size_t>(to)], t);
  };
  struct Case {
    const char* name;
    std::vector<KeyRotation> rotations;
    std::vector<Revocation> revocations;  // by their holders
    std::uint64_t t;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"no rotations", {}, {}, 5, 0},
      {"one rotation", {rot(0, 1, 3)}, {}, 5, 1},
      {"rotation times are not compared with t", {rot(0, 1, 9), rot(1, 2, 900)}, {}, 5, 2},
      {"a cycle of two", {rot(0, 1, 1), rot(1, 0, 2)}, {}, 5, std::nullopt},
      {"a cycle of three", {rot(0, 1, 1), rot(1, 2, 2), rot(2, 0, 3)}, {}, 5, std::nullopt},
      {"two new keys at one time are an equivocation", {rot(0, 1, 4), rot(0, 2, 4)}, {}, 5, std::nullopt},
      {"two new keys at two times are an equivocation", {rot(0, 2, 8), rot(0, 1, 4)}, {}, 5, std::nullopt},
      {"an equivocation mid-chain", {rot(0, 1, 1), rot(1, 2, 2), rot(1, 3, 3)}, {}, 5, std::nullopt},
      {"one new key twice is no equivocation", {rot(0, 1, 4), rot(0, 1, 8), rot(1, 2, 9)}, {}, 5, 2},
      {"a rotation to itself ends the chain", {rot(0, 0, 1), rot(0, 0, 2)}, {}, 5, 0},
      {"retired at its rotation's time: followed",
       {rot(0, 1, 10)},
       {revoke(0, {0}, 10, std::nullopt, RevReason::Superseded)},
       30,
       1},
      {"a later rotation by the retired key is an equivocation",
       {rot(0, 1, 10), rot(0, 5, 11)},
       {revoke(0, {0}, 10, std::nullopt, RevReason::Superseded)},
       30,
       std::nullopt},
      {"rotated before the loss, the finder's rotation after it: an equivocation",
       {rot(0, 1, 5), rot(0, 5, 20)},
       {revoke(0, {0}, 10, std::nullopt, RevReason::Lost)},
       30,
       std::nullopt},
      {"a backdated rotation by the finder is an equivocation",
       {rot(0, 1, 5), rot(0, 5, 3)},
       {revoke(0, {0}, 10, std::nullopt, RevReason::Lost)},
       30,
       std::nullopt},
      {"compromise mid-chain",
       {rot(0, 1, 1), rot(1, 2, 2)},
       {revoke(1, {1}, 0, std::nullopt, RevReason::Compromised)},
       5,
       std::nullopt},
      {"compromise not yet in force",
       {rot(0, 1, 1), rot(1, 2, 2)},
       {revoke(1, {1}, 6, std::nullopt, RevReason::Compromised)},
       5,
       2},
      {"compromise over", {rot(0, 1, 1), rot(1, 2, 0)}, {revoke(1, {1}, 1, 5, RevReason::Compromised)}, 5, 2},
      {"another reason mid-chain, from its rotation on, is walked through",
       {rot(0, 1, 1), rot(1, 2, 2)},
       {revoke(1, {1}, 2, std::nullopt, RevReason::Lost)},
       5,
       2},
      {"another reason mid-chain, before its rotation, is walked through too",
       {rot(0, 1, 1), rot(1, 2, 2)},
       {revoke(1, {1}, 1, std::nullopt, RevReason::Lost)},
       5,
       2},
      {"another reason at the end",
       {rot(0, 1, 1), rot(1, 2, 2)},
       {revoke(2, {2}, 0, std::nullopt, RevReason::Superseded)},
       5,
       std::nullopt},
      {"the start compromised",
       {rot(0, 1, 1)},
       {revoke(0, {0}, 0, std::nullopt, RevReason::Compromised)},
       5,
       std::nullopt},
      {"the start revoked, not rotated",
       {},
       {revoke(0, {0}, 0, std::nullopt, RevReason::Retired)},
       5,
       std::nullopt},
  };
  for (const auto& c : cases) {
    TrustGraph g;
    for (const auto& k : c.rotations) ASSERT_TRUE(g.add_rotation(k).ok()) << c.name;
    for (const auto& r : c.revocations) ASSERT_TRUE(g.ingest_revocation(r).ok()) << c.name;
    const std::optional<IdentityId> expected = c.expected ? std::optional(id(*c.expected)) : std::nullopt;
    EXPECT_EQ(g.current_key_at(id(0), c.t), expected) << c.name;
  }
  TrustGraph empty;
  EXPECT_EQ(empty.current_key_at(id(5), 0), id(5));  // an unknown key is its own current key
}

// Owners who revoke a key for any reason but compromise and rotate from it
// keep their identity; a rotation dated while a key was compromised is never
// followed; and a finder of a key its owner never rotated away from, where
// no compromise revocation applies, takes the identity (the limit the header
// comment names). Guardians 3 and 4 revoke through add_revocation with a
// least of two.
TEST(TrustGraphKeys, OnlyACompromiseSetsARotationAside) {
  constexpr int A = 0, B = 1, C = 2, M = 5;
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  auto rot = [](int from, int to, std::uint64_t t) {
    return KeyRotation::create(K()[static_cast<std::size_t>(from)], K()[static_cast<std::size_t>(to)], t);
  };
  auto own = [](int target, RevReason reason, std::uint64_t from, std::optional<std::uint64_t> until = {}) {
    return revoke(target, {target}, from, until, reason);
  };
  auto guardians = [](int target, RevReason reason, std::uint64_t from, std::optional<std::uint64_t> until = {}) {
    return revoke(target, {3, 4}, from, until, reason);
  };
  constexpr auto kCompromised = RevReason::Compromised, kLost = RevReason::Lost;
  constexpr auto kSuperseded = RevReason::Superseded, kRetired = RevReason::Retired;
  struct Case {
    const char* name;
    std::vector<KeyRotation> rotations;
    std::vector<Revocation> revocations;  // signed by their target, or by both guardians
    std::uint64_t t;
    std::optional<int> expected;  // from key A
  };
  const Case cases[] = {
      // The owner alone writes each of these.
      {"revoked as superseded, then rotated", {rot(A, B, 11)}, {own(A, kSuperseded, 10)}, 30, B},
      {"the new key revoked as superseded and rotated again",
       {rot(A, B, 10), rot(B, C, 20)},
       {own(B, kSuperseded, 15)},
       30,
       C},
      {"a rotation sent again after its key was revoked as superseded",
       {rot(A, B, 5), rot(A, B, 15)},
       {own(A, kSuperseded, 10)},
       30,
       B},
      {"revoked as retired, then rotated", {rot(A, B, 20)}, {own(A, kRetired, 10)}, 30, B},
      {"the guardians' compromise window holds the rotation",
       {rot(A, B, 12)},
       {guardians(A, kCompromised, 10, 20)},
       30,
       std::nullopt},
      // A finder of a key its owner never rotated away from.
      {"a lost window's start, inside it", {rot(A, M, 10)}, {own(A, kLost, 10, 20)}, 15, M},
      {"a lost window's start, after it", {rot(A, M, 10)}, {own(A, kLost, 10, 20)}, 25, M},
      {"the remedy: the lost key revoked as compromised for good",
       {rot(A, M, 10)},
       {own(A, kLost, 10, 20), guardians(A, kCompromised, 10)},
       25,
       std::nullopt},
      // Whoever dated the rotation (the window's edges are rows of
      // AnOldKeysHolderCannotTakeTheIdentity).
      {"inside a compromise window, asked before it opens",
       {rot(A, B, 15)},
       {guardians(A, kCompromised, 10, 20)},
       5,
       std::nullopt},
      {"before a compromise window, asked inside it",
       {rot(A, B, 5)},
       {guardians(A, kCompromised, 10, 20)},
       15,
       std::nullopt},
      {"before a compromise window, asked after it", {rot(A, B, 5)}, {guardians(A, kCompromised, 10, 20)}, 25, B},
      {"one of two sendings of the rotation inside a compromise window",
       {rot(A, B, 5), rot(A, B, 15)},
       {guardians(A, kCompromised, 10, 20)},
       25,
       std::nullopt},
      {"a self-rotation inside a compromise window moves nothing",
       {rot(A, B, 5), rot(A, A, 15)},
       {guardians(A, kCompromised, 10, 20)},
       25,
       B},
      {"the same compromise sent twice and a lost revocation beside it",
       {rot(A, B, 25)},
       {guardians(A, kCompromised, 10, 20), guardians(A, kCompromised, 10, 20), own(A, kLost, 0)},
       30,
       B},
      // Backdated by the holder of an old key.
      {"the owner's rotation under a lost revocation backdated to 0", {rot(A, B, 12)}, {own(A, kLost, 0)}, 30, B},
      {"under a compromise backdated to 0 that has ended: denied, not taken",
       {rot(A, B, 12)},
       {own(A, kCompromised, 0, 20)},
       30,
       std::nullopt},
      // The last times there are.
      {"a compromise from 2^64-2 holds a rotation dated 2^64-1, asked before it",
       {rot(A, B, kMax)},
       {guardians(A, kCompromised, kMax - 2)},
       30,
       std::nullopt},
      {"a rotation dated 2^64-1 at a compromise window's end 2^64-1",
       {rot(A, B, kMax)},
       {guardians(A, kCompromised, kMax - 2, kMax)},
       kMax,
       B},
      {"dated 2^64-2 inside a window ending at 2^64-1",
       {rot(A, B, kMax - 1)},
       {guardians(A, kCompromised, kMax - 2, kMax)},
       kMax,
       std::nullopt},
      {"lost from 2^64-2, rotated at 2^64-1, asked then", {rot(A, B, kMax)}, {own(A, kLost, kMax - 1)}, kMax, B},
  };
  const std::vector<IdentityId> allowed = ids({3, 4});
  for (const auto& c : cases) {
    TrustGraph g;
    for (const auto& k : c.rotations) ASSERT_TRUE(g.add_rotation(k).ok()) << c.name;
    for (const auto& r : c.revocations) {
      if (r.signatures.size() == 1) {
        ASSERT_TRUE(g.ingest_revocation(r).ok()) << c.name;
      } else {
        ASSERT_TRUE(g.add_revocation(r, 2, allowed).ok()) << c.name;
      }
    }
    const std::optional<IdentityId> expected = c.expected ? std::optional(id(*c.expected)) : std::nullopt;
    EXPECT_EQ(g.current_key_at(id(A), c.t), expected) << c.name;
  }
}

// Whoever holds a key its owner revoked or rotated away from signs a
// rotation to a key of their own: the identity may end up with no key, never
// with theirs, once the key is revoked as compromised or its owner rotated
// away from it. A revocation for another reason reads as the owner's own
// word, after which the owner may rotate (retired at 10, rotated at 20), so
// the rotation is followed: the limit the header comment names.
// A compromise revocation holds the rotations dated from its effective_at
// up to, not including, its valid_until: the thief who dates a rotation at
// the window's first instant takes nothing, and an owner who rotated just
// before the window opened or at its end keeps the identity. The expected
// key is written from that rule and held against the plain walk as well.
TEST(TrustGraphKeys, ACompromiseWindowHoldsRotationsFromItsFirstInstant) {
  constexpr int A = 0, M = 5;
  const std::vector<Keypair> guardians = {K()[3], K()[4]};
  const Revocation window = Revocation::create(K()[A].public_key(), RevReason::Compromised, 10, 20, guardians);
  const Revocation endless =
      Revocation::create(K()[A].public_key(), RevReason::Compromised, 10, std::nullopt, guardians);
  const struct {
    std::uint64_t rotated_at;
    bool held;  // 10 <= rotated_at < 20
  } rows[] = {{0, false}, {9, false}, {10, true}, {11, true}, {19, true}, {20, false}, {21, false}};
  const std::vector<IdentityId> allowed = ids({3, 4});
  for (const auto& row : rows) {
    for (const std::uint64_t t : {std::uint64_t{5}, std::uint64_t{25}, std::uint64_t{1000}}) {
      SCOPED_TRACE(testing::Message() << "rotated at " << row.rotated_at << ", asked at " << t);
      const KeyRotation rotation = KeyRotation::create(K()[A], K()[M], row.rotated_at);
      TrustGraph g;
      ASSERT_TRUE(g.add_rotation(rotation).ok());
      ASSERT_TRUE(g.add_revocation(window, 2, allowed).ok());
      const std::optional<IdentityId> expected = row.held ? std::nullopt : std::optional(id(M));
      EXPECT_EQ(g.current_key_at(id(A), t), expected);
      const std::vector<KeyRotation> rotations = {rotation};
      const std::vector<Revocation> revocations = {window};
      EXPECT_EQ(key_walk_model::walk(rotations, revocations, id(A), t), expected) << "the plain walk";
      // Without an end the window holds every rotation from its start on.
      TrustGraph forever;
      ASSERT_TRUE(forever.add_rotation(rotation).ok());
      ASSERT_TRUE(forever.add_revocation(endless, 2, allowed).ok());
      const bool in_force = t >= 10;
      EXPECT_EQ(forever.current_key_at(id(A), t),
                row.rotated_at >= 10 || in_force ? std::nullopt : std::optional(id(M)));
    }
  }
}

TEST(TrustGraphKeys, ARevokedOrRotatedAwayKeyCannotRedirectItsIdentity) {
  constexpr int A = 0, B = 1, M = 5;
  const KeyRotation to_m = KeyRotation::create(K()[A], K()[M], 20);
  for (const RevReason reason : {RevReason::Compromised, RevReason::Lost, RevReason::Superseded, RevReason::Retired}) {
    const auto name = static_cast<int>(reason);
    TrustGraph g;
    ASSERT_TRUE(g.ingest_revocation(revoke(A, {A}, 10, std::nullopt, reason)).ok()) << name;
    ASSERT_TRUE(g.add_rotation(to_m).ok()) << name;
    EXPECT_TRUE(g.is_revoked_at(id(A), 30)) << name;
    const std::optional<IdentityId> expected =
        reason == RevReason::Compromised ? std::nullopt : std::optional(id(M));
    EXPECT_EQ(g.current_key_at(id(A), 30), expected) << name;
    EXPECT_EQ(g.current_key_at(id(M), 30), id(M)) << name;  // M itself is not revoked
  }
  TrustGraph g;
  ASSERT_TRUE(g.add_rotation(KeyRotation::create(K()[A], K()[B], 10)).ok());
  ASSERT_EQ(g.current_key_at(id(A), 30), id(B));
  ASSERT_TRUE(g.add_rotation(KeyRotation::create(K()[A], K()[M], ~std::uint64_t{0})).ok());
  EXPECT_EQ(g.current_key_at(id(A), 30), std::nullopt);
  EXPECT_EQ(g.current_key_at(id(B), 30), id(B));
}

// Whoever holds an old key revokes it with a backdated effective_at and
// adds a rotation of their own dated no later, so that the owner's rotation
// would be set aside and theirs followed; or signs a rotation while the key
// is revoked as compromised and waits for the window to end. Each graph must
// end the walk with none (the holder may deny the identity, never take it),
// except those the rules cannot tell from the owner's own word.
TEST(TrustGraphKeys, AnOldKeysHolderCannotTakeTheIdentity) {
  constexpr int A = 0, B = 1, C = 2, M = 5;
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  auto rot = [](int from, int to, std::uint64_t t) {
    return KeyRotation::create(K()[static_cast<std::size_t>(from)], K()[static_cast<std::size_t>(to)], t);
  };
  // 701 keys, 700 rotations; the holder of key 650 turns to M.
  std::vector<Keypair> chain;
  for (std::uint32_t i = 0; i <= 700; ++i) chain.push_back(par(3000 + i));
  std::vector<KeyRotation> long_chain;
  for (std::size_t i = 0; i < 700; ++i) long_chain.push_back(KeyRotation::create(chain[i], chain[i + 1], 10 + i));
  long_chain.push_back(KeyRotation::create(chain[650], K()[M], 0));
  const Revocation chain_revoked =
      Revocation::create(chain[650].public_key(), RevReason::Lost, 0, std::nullopt, std::span(&chain[650], 1));

  struct Case {
    const char* name;
    std::vector<KeyRotation> rotations;
    std::vector<Revocation> revocations;  // each by the key it revokes
    std::uint64_t t;
    std::optional<int> expected;  // from key A
    IdentityId start = id(A);
  };
  const Case cases[] = {
      {"the holder revokes (lost) before the owner's rotation and rotates then",
       {rot(A, B, 10), rot(A, M, 0)},
       {revoke(A, {A}, 0, std::nullopt, RevReason::Lost)},
       30,
       std::nullopt},
      {"the same, superseded at 5",
       {rot(A, B, 10), rot(A, M, 5)},
       {revoke(A, {A}, 5, std::nullopt, RevReason::Superseded)},
       30,
       std::nullopt},
      {"beside the owner's own revocation at its rotation",
       {rot(A, B, 10), rot(A, M, 5)},
       {revoke(A, {A}, 10, std::nullopt, RevReason::Superseded), revoke(A, {A}, 5, std::nullopt, RevReason::Lost)},
       30,
       std::nullopt},
      {"the holder of the second key of a chain",
       {rot(A, B, 10), rot(B, C, 20), rot(B, M, 0)},
       {revoke(B, {B}, 0, std::nullopt, RevReason::Lost)},
       30,
       std::nullopt},
      {"at the last times there are",
       {rot(A, B, kMax), rot(A, M, kMax - 1)},
       {revoke(A, {A}, kMax - 1, std::nullopt, RevReason::Lost)},
       kMax,
       std::nullopt},
      {"the holder of key 650 of a 700-rotation chain",
       long_chain,
       {chain_revoked},
       30,
       std::nullopt,
       chain[0].identity_id()},
      {"a rotation signed inside a window that has ended",
       {rot(A, M, 15)},
       {revoke(A, {A}, 10, 20, RevReason::Compromised)},
       25,
       std::nullopt},
      // The limit the header comment names: a rotation dated before every
      // revocation of its key, where the owner never rotated, reads as the
      // owner's own; only the owner's rotation to a new key would undo it.
      {"backdated before the revocation, with no rotation of the owner's",
       {rot(A, M, 5)},
       {revoke(A, {A}, 10, std::nullopt, RevReason::Lost)},
       30,
       M},
      {"the owner's rotation made after the backdated one: an equivocation",
       {rot(A, M, 5), rot(A, B, 40)},
       {revoke(A, {A}, 10, std::nullopt, RevReason::Lost)},
       50,
       std::nullopt},
      // The window's edges: effective_at is in it, valid_until is not.
      {"dated at the window's start", {rot(A, M, 10)}, {revoke(A, {A}, 10, 20, RevReason::Compromised)}, 25,
       std::nullopt},
      {"dated at the window's last moment", {rot(A, M, 19)}, {revoke(A, {A}, 10, 20, RevReason::Compromised)}, 25,
       std::nullopt},
      {"dated at the window's end", {rot(A, M, 20)}, {revoke(A, {A}, 10, 20, RevReason::Compromised)}, 25, M},
      {"inside an endless window at the last time there is",
       {rot(A, M, kMax)},
       {revoke(A, {A}, kMax - 1, std::nullopt, RevReason::Compromised)},
       kMax,
       std::nullopt},
      {"a window still to come at t", {rot(A, M, 60)}, {revoke(A, {A}, 50, std::nullopt, RevReason::Compromised)},
       30, std::nullopt},
      {"the same new key again inside the window",
       {rot(A, M, 5), rot(A, M, 15)},
       {revoke(A, {A}, 10, 20, RevReason::Compromised)},
       30,
       std::nullopt},
      {"the holder's rotation to the key itself beside the owner's",
       {rot(A, B, 10), rot(A, A, 20)},
       {revoke(A, {A}, 15, std::nullopt, RevReason::Lost)},
       30,
       B},
  };
  for (const auto& c : cases) {
    TrustGraph g;
    for (const auto& k : c.rotations) ASSERT_TRUE(g.add_rotation(k).ok()) << c.name;
    for (const auto& r : c.revocations) ASSERT_TRUE(g.ingest_revocation(r).ok()) << c.name;
    const std::optional<IdentityId> expected = c.expected ? std::optional(id(*c.expected)) : std::nullopt;
    EXPECT_EQ(g.current_key_at(c.start, c.t), expected) << c.name;
  }
}

TEST(TrustGraphKeys, ChainsOf1023And1024Rotations) {
  std::vector<Keypair> chain;
  for (std::uint32_t i = 0; i <= 1024; ++i) chain.push_back(par(1000 + i));
  TrustGraph g;
  for (std::size_t i = 0; i < 1023; ++i)
    ASSERT_TRUE(g.add_rotation(KeyRotation::create(chain[i], chain[i + 1], i)).ok());
  EXPECT_EQ(g.current_key_at(chain[0].identity_id(), 0), chain[1023].identity_id());
  EXPECT_EQ(g.current_key_at(chain[1].identity_id(), 0), chain[1023].identity_id());
  ASSERT_TRUE(g.add_rotation(KeyRotation::create(chain[1023], chain[1024], 1023)).ok());
  EXPECT_EQ(g.current_key_at(chain[0].identity_id(), 0), std::nullopt);
  EXPECT_EQ(g.current_key_at(chain[1].identity_id(), 0), chain[1024].identity_id());
}

// --- Guardians ------------------------------------------------------------------

TEST(TrustGraphGuardians, OnlyTheSubjectsOwnWellFormedClaims) {
  const std::string g1 = base::to_hex(id(1).bytes);
  std::string g2_upper = base::to_hex(id(2).bytes);
  for (char& c : g2_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string non_ascii = g1;
  non_ascii.replace(0, 2, "é");  // still 64 bytes
  TrustGraph g;
  struct Entry {
    const char* name;
    Attestation a;
  };
  const Entry entries[] = {
      {"64 lower-case digits", att(0, 0, "guardian", g1, 1)},
      {"named by someone else", att(3, 0, "guardian", base::to_hex(id(3).bytes))},
      {"63 characters", att(0, 0, "guardian", g1.substr(1))},
      {"65 characters", att(0, 0, "guardian", g1 + "0")},
      {"not ASCII", att(0, 0, "guardian", non_ascii)},
      {"leading space", att(0, 0, "guardian", " " + g1.substr(1))},
      {"another predicate", att(0, 0, "Guardian", base::to_hex(id(4).bytes))},
      {"64 upper-case digits", att(0, 0, "guardian", g2_upper)},
      {"the first again, later", att(0, 0, "guardian", g1, 2)},
      {"about someone else", att(0, 5, "guardian", base::to_hex(id(5).bytes))},
  };
  for (const auto& e : entries) ASSERT_TRUE(g.add_attestation(e.a).ok()) << e.name;
  EXPECT_EQ(g.guardians_of(id(0)), ids({1, 2}));
  // Neither retractions nor revocations matter.
  ASSERT_TRUE(g.add_retractacion(Retractacion::create(K()[0], entries[0].a.stable_hash(), 0)).ok());
  ASSERT_TRUE(g.ingest_revocation(revoke(0, {0})).ok());
  EXPECT_EQ(g.guardians_of(id(0)), ids({1, 2}));
  EXPECT_TRUE(g.guardians_of(id(3)).empty());
}

}  // namespace
