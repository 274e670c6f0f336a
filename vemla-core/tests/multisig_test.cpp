// Multi-signatures and the one counting rule: what passes, what fails, what
// an allow-list ignores, and how repeats of one signer count.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// Makes one signature per seed, in the order given and with repeats kept, so {1, 1} yields two
// entries from one signer.
MultiSignature signed_by(std::initializer_list<std::uint8_t> seeds) {
  std::vector<Keypair> pairs;
  for (auto s : seeds) pairs.push_back(support::par(s));
  return MultiSignature::create(pairs, kMessage);
}

TEST(MultiSignature, CreateSignsInOrderAndVerifiesWithLibsodium) {
  const MultiSignature m = signed_by({1, 2, 1});
  ASSERT_EQ(m.signatures.size(), 3u);
  // Entries 0 and 2 come from the same pair over the same message. Creation keeps both; repeats
  // are merged only when signers are counted.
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

// The expected verdict reads as good signatures, bad signatures, distinct good signers. The same
// pair twice therefore gives {2, 0, 1}: both signatures are good, but there is one signer.
TEST(MultiSignature, CountingTable) {
  const IdentityId a = support::par(1).identity_id();
  const IdentityId b = support::par(2).identity_id();
  const IdentityId c = support::par(3).identity_id();
  // A good signature by 1 that declares 2 as its signer.
  MultiSignature lying = signed_by({1});
  // The signature still verifies under key 1, but the declared signer is not that key's digest, so
  // it counts as bad. The list is matched against the declared signer: listing 2 gives {0, 1, 0},
  // while listing 1 skips the entry and gives {0, 0, 0}.
  lying.signatures[0].signer = b;
  MultiSignature damaged = signed_by({1, 2, 3});
  // Damages signer 2 alone. With only 1 and 3 listed, the bad signature is not even counted: {2,
  // 0, 2}.
  damaged.signatures[1].signature[10] ^= 1;
  MultiSignature bad_key = signed_by({1});
  bad_key.signatures[0].public_key = support::not_a_point();
  // The signer is recomputed to match the bad key; otherwise the mismatch of the two would be
  // reason enough to refuse it and the key itself would go untested.
  bad_key.signatures[0].signer = IdentityId::from_public_key(bad_key.signatures[0].public_key);
  MultiSignature other_message = signed_by({1});
  other_message.signatures[0].signature = support::par(1).sign(std::vector<std::uint8_t>{1});

  struct Case {
    const char* name;
    MultiSignature m;
    // No list and an empty list are opposites: nullopt counts every signer, an empty vector
    // ignores them all.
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
    // verdict() takes no list, so it can be compared only in the rows without one.
    if (!k.allowed) {
      EXPECT_EQ(k.m.verdict(kMessage), v) << k.name;
    }
  }
}

// The threshold is held against distinct signers, not signatures: two good signatures by one pair
// pass 1 and fail 2 with MultiSigError{2, 1}. Threshold 0 passes even with nothing to count.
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
      // On success the threshold check hands back the whole verdict, the same one verdict()
      // computes.
      EXPECT_EQ(*r, k.m.verdict(kMessage)) << k.name;
    }
  }
}

// One secret, eight public keys: its key plus each of the eight points of
// order dividing 8. A signature whose challenge h is a multiple of 8 makes
// the torsion part vanish from [h]A', so each variant gets a signature that
// the plain equation [S]B = R + [h]A' accepts; a nonce is tried until h is.
// Each variant has its own digest, hence its own signer id.
std::vector<SingleSig> torsion_variants(std::uint8_t seed_byte, std::span<const std::uint8_t> message) {
  // Rebuilds the secret scalar by hand, since the signatures below need arithmetic that a normal
  // signing call does not offer.
  vemla_core::Seed seed{};
  seed.fill(seed_byte);
  std::array<std::uint8_t, 64> expanded{};
  crypto_hash_sha512(expanded.data(), seed.data(), seed.size());
  std::array<std::uint8_t, 64> wide{};  // the clamped scalar, reduced below
  std::copy_n(expanded.begin(), 32, wide.begin());
  // The standard Ed25519 clamping: clears the three lowest bits and the top bit, then sets bit
  // 254. Without it the scalar would not belong to the key checked below.
  wide[0] &= 248;
  wide[31] &= 127;
  wide[31] |= 64;
  std::array<std::uint8_t, 32> a{};
  crypto_core_ed25519_scalar_reduce(a.data(), wide.data());
  vemla_core::PublicKey key{};
  // Uses the variant without clamping because the scalar is already clamped and then reduced;
  // clamping again would change it and give another key.
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(key.data(), a.data()), 0);
  // Ties the rebuilt scalar to the key pair the other tests use for this seed.
  EXPECT_EQ(key, support::par(seed_byte).public_key());

  const auto order8 = base::hex32("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
  std::array<std::uint8_t, 32> torsion{1};  // the neutral point
  std::vector<SingleSig> out;
  // Before step k the torsion point is k times the order-8 point, so step 0 yields the ordinary
  // key and the other seven yield keys with a torsion part.
  for (std::uint32_t k = 0; k < 8; ++k) {
    vemla_core::PublicKey variant{};
    EXPECT_EQ(crypto_core_ed25519_add(variant.data(), key.data(), torsion.data()), 0);
    for (std::uint32_t attempt = 0;; ++attempt) {
      std::array<std::uint8_t, 64> digest{};
      // The nonce is derived from k and the attempt, not drawn at random, so each run finds the
      // same signatures.
      const std::array<std::uint32_t, 2> nonce_input{k, attempt};
      crypto_hash_sha512(digest.data(), reinterpret_cast<const std::uint8_t*>(nonce_input.data()),
                         sizeof nonce_input);
      std::array<std::uint8_t, 32> r{}, big_r{}, h{}, ha{}, s{};
      crypto_core_ed25519_scalar_reduce(r.data(), digest.data());
      if (crypto_scalarmult_ed25519_base_noclamp(big_r.data(), r.data()) != 0) continue;
      crypto_hash_sha512_state st;
      // The challenge hashes R, this variant's own key and the message. It has to be redone for
      // each variant and each nonce.
      crypto_hash_sha512_init(&st);
      crypto_hash_sha512_update(&st, big_r.data(), big_r.size());
      crypto_hash_sha512_update(&st, variant.data(), variant.size());
      crypto_hash_sha512_update(&st, message.data(), message.size());
      crypto_hash_sha512_final(&st, digest.data());
      crypto_core_ed25519_scalar_reduce(h.data(), digest.data());
      // The scalar is little-endian, so its first byte alone gives the remainder by 8: 0x18
      // passes, 0x1C does not. The test must follow the reduction, which changes that remainder.
      // About one attempt in eight gets through.
      if (h[0] % 8 != 0) continue;
      crypto_core_ed25519_scalar_mul(ha.data(), h.data(), a.data());
      // S = r + h·a, with the same a for all eight keys: one secret makes every signature.
      crypto_core_ed25519_scalar_add(s.data(), r.data(), ha.data());
      vemla_core::Signature sig{};
      std::copy(big_r.begin(), big_r.end(), sig.begin());
      std::copy(s.begin(), s.end(), sig.begin() + 32);
      out.push_back(SingleSig{sig, IdentityId::from_public_key(variant), variant});
      break;
    }
    EXPECT_EQ(crypto_core_ed25519_add(torsion.data(), torsion.data(), order8->data()), 0);
  }
  return out;
}

// A threshold counts secrets, not encodings: the variants outside the
// prime-order subgroup are refused by the strict check, so one secret is
// one signer however many of its variants sign.
TEST(MultiSignature, OneSecretsEightTorsionVariantsCountAsOneSigner) {
  const std::vector<SingleSig> variants = torsion_variants(7, kMessage);
  ASSERT_EQ(variants.size(), 8u);
  std::vector<IdentityId> signers;
  for (const SingleSig& v : variants) {
    // libsodium's verifier, which checks no subgroup, takes every one: they
    // are genuine signatures for eight distinct keys.
    EXPECT_TRUE(support::sodium_verifies(v.public_key, kMessage, v.signature));
    // The signer ids must all differ, or merging repeats could explain the count of one below.
    EXPECT_EQ(std::count(signers.begin(), signers.end(), v.signer), 0);
    signers.push_back(v.signer);
  }
  // Only the plain key from step 0 passes; the seven others count as bad. Listing all eight ids
  // changes nothing, so the refusal comes from the signature check and not from the list.
  const Veredicto one_signer{1, 7, 1};
  EXPECT_EQ(umbral::evaluar(variants, kMessage), one_signer);
  EXPECT_EQ(umbral::evaluar(variants, kMessage, std::span<const IdentityId>(signers)), one_signer);
  MultiSignature m;
  m.signatures = variants;
  auto r = m.verify_threshold_in(kMessage, 2, signers);
  ASSERT_FALSE(r.ok());
  // The outer parentheses keep the macro from splitting the braced value at its comma.
  EXPECT_EQ(r.error(), (MultiSigError{2, 1}));
}

// The text reverses the order of the fields: MultiSigError{12, 3} requires 12 and found 3, and the
// 3 is printed first.
TEST(MultiSignature, ErrorTextPutsTheFoundCountFirst) {
  EXPECT_EQ(to_text(MultiSigError{1, 0}),
            "multifirma insuficiente: 0 firmantes distintos válidos, se requerían 1");
  EXPECT_EQ(to_text(MultiSigError{12, 3}),
            "multifirma insuficiente: 3 firmantes distintos válidos, se requerían 12");
}

}  // namespace
