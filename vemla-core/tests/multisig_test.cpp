// Multi-signatures and the one counting rule: what passes, what fails, what
// an allow-list ignores, and how repeats of one signer count.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support.hpp"
#include "umbral/evaluar.hpp"
#include "vemla_core/multisig.hpp"

namespace {

using umbral::Veredicto;
using vemla_core::IdentityId;
using vemla_core::Keypair;
using vemla_core::multisig::MultiSigError;
using vemla_core::multisig::MultiSignature;
using vemla_core::multisig::SingleSig;

const std::vector<std::uint8_t> kMessage = {'g', 'r', 'u', 'p', 'o'};

MultiSignature signed_by(std::initializer_list<std::uint8_t> seeds) {
  std::vector<Keypair> pairs;
  for (auto s : seeds) pairs.push_back(support::par(s));
  return MultiSignature::create(pairs, kMessage);
}

TEST(MultiSignature, CreateSignsInOrderAndVerifiesWithLibsodium) {
  const MultiSignature m = signed_by({1, 2, 1});
  ASSERT_EQ(m.signatures.size(), 3u);
  EXPECT_EQ(m.signatures[0], m.signatures[2]);
  for (std::uint8_t i = 0; i < 3; ++i) {
    const SingleSig& s = m.signatures[i];
    const auto kp = support::par(i == 1 ? 2 : 1);
    EXPECT_EQ(s.public_key, kp.public_key());
    EXPECT_EQ(s.signer, kp.identity_id());
    EXPECT_TRUE(support::sodium_verifies(s.public_key, kMessage, s.signature));
    EXPECT_TRUE(MultiSignature::firma_valida(s, kMessage));
  }
}

TEST(MultiSignature, CountingTable) {
  const IdentityId a = support::par(1).identity_id();
  const IdentityId b = support::par(2).identity_id();
  const IdentityId c = support::par(3).identity_id();
  // A good signature by 1 that declares 2 as its signer.
  MultiSignature lying = signed_by({1});
  lying.signatures[0].signer = b;
  MultiSignature damaged = signed_by({1, 2, 3});
  damaged.signatures[1].signature[10] ^= 1;
  MultiSignature bad_key = signed_by({1});
  bad_key.signatures[0].public_key = support::not_a_point();
  bad_key.signatures[0].signer = IdentityId::from_public_key(bad_key.signatures[0].public_key);
  MultiSignature other_message = signed_by({1});
  other_message.signatures[0].signature = support::par(1).sign(std::vector<std::uint8_t>{1});

  struct Case {
    const char* name;
    MultiSignature m;
    std::optional<std::vector<IdentityId>> allowed;
    Veredicto expected;
  };
  const Case cases[] = {
      {"empty", {}, std::nullopt, {0, 0, 0}},
      {"one signer", signed_by({1}), std::nullopt, {1, 0, 1}},
      {"same pair twice", signed_by({1, 1}), std::nullopt, {2, 0, 1}},
      {"three distinct", signed_by({1, 2, 3}), std::nullopt, {3, 0, 3}},
      {"one of three damaged", damaged, std::nullopt, {2, 1, 2}},
      {"signer names another key, no list", lying, std::nullopt, {0, 1, 0}},
      {"signer names another key, listed", lying, std::vector{b}, {0, 1, 0}},
      {"signer names another key, not listed", lying, std::vector{a}, {0, 0, 0}},
      {"key that is not a point", bad_key, std::nullopt, {0, 1, 0}},
      {"signature over another message", other_message, std::nullopt, {0, 1, 0}},
      {"empty list ignores everything", signed_by({1, 2}), std::vector<IdentityId>{}, {0, 0, 0}},
      {"unlisted signers ignored", signed_by({1, 2, 3}), std::vector{a, c}, {2, 0, 2}},
      {"damaged signer listed", damaged, std::vector{b}, {0, 1, 0}},
      {"damaged signer unlisted", damaged, std::vector{a, c}, {2, 0, 2}},
  };
  for (const auto& k : cases) {
    const Veredicto v = k.allowed ? umbral::evaluar(k.m.signatures, kMessage, std::span(*k.allowed))
                                  : umbral::evaluar(k.m.signatures, kMessage);
    EXPECT_EQ(v, k.expected) << k.name;
    if (!k.allowed) {
      EXPECT_EQ(k.m.verdict(kMessage), v) << k.name;
    }
  }
}

TEST(MultiSignature, ThresholdsTable) {
  const IdentityId a = support::par(1).identity_id();
  struct Case {
    const char* name;
    MultiSignature m;
    std::optional<std::vector<IdentityId>> allowed;
    std::size_t least;
    std::optional<MultiSigError> error;  // none: passes
  };
  const Case cases[] = {
      {"empty, threshold 0", {}, std::nullopt, 0, std::nullopt},
      {"empty, threshold 1", {}, std::nullopt, 1, MultiSigError{1, 0}},
      {"same pair twice, threshold 1", signed_by({1, 1}), std::nullopt, 1, std::nullopt},
      {"same pair twice, threshold 2", signed_by({1, 1}), std::nullopt, 2, MultiSigError{2, 1}},
      {"three, threshold 3", signed_by({1, 2, 3}), std::nullopt, 3, std::nullopt},
      {"three, threshold 4", signed_by({1, 2, 3}), std::nullopt, 4, MultiSigError{4, 3}},
      {"list of one, threshold 2", signed_by({1, 2, 3}), std::vector{a}, 2, MultiSigError{2, 1}},
      {"empty list, threshold 0", signed_by({1}), std::vector<IdentityId>{}, 0, std::nullopt},
      {"empty list, threshold 1", signed_by({1}), std::vector<IdentityId>{}, 1, MultiSigError{1, 0}},
  };
  for (const auto& k : cases) {
    auto r = k.allowed ? k.m.verify_threshold_in(kMessage, k.least, *k.allowed)
                       : k.m.verify_threshold(kMessage, k.least);
    ASSERT_EQ(r.ok(), !k.error.has_value()) << k.name;
    if (k.error) {
      EXPECT_EQ(r.error(), *k.error) << k.name;
    } else if (!k.allowed) {
      EXPECT_EQ(*r, k.m.verdict(kMessage)) << k.name;
    }
  }
}

TEST(MultiSignature, ErrorTextPutsTheFoundCountFirst) {
  EXPECT_EQ(to_text(MultiSigError{1, 0}),
            "multifirma insuficiente: 0 firmantes distintos válidos, se requerían 1");
  EXPECT_EQ(to_text(MultiSigError{12, 3}),
            "multifirma insuficiente: 3 firmantes distintos válidos, se requerían 12");
}

}  // namespace
