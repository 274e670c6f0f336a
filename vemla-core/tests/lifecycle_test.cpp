// Key lifecycle records: their signed bytes, and how revocations count
// signers, rotations check both keys and retractions bind their retractor.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "format/etiquetas.hpp"
#include "format/mensajes_firmados.hpp"
#include "casos.hpp"
#include "offsets.hpp"
#include "support.hpp"
#include "vemla_core/lifecycle.hpp"

namespace {

using vemla_core::IdentityId;
using vemla_core::Keypair;
using vemla_core::VemlaError;
using vemla_core::lifecycle::KeyRotation;
using vemla_core::lifecycle::Retractacion;
using vemla_core::lifecycle::Revocation;
using vemla_core::lifecycle::RevReason;
using vemla_core::multisig::MultiSigError;

// Keeps order and repeats, so pairs({1, 1}) holds the same key pair twice; the duplicate-signer
// cases depend on that.
std::vector<Keypair> pairs(std::initializer_list<std::uint8_t> seeds) {
  std::vector<Keypair> out;
  for (auto s : seeds) out.push_back(support::par(s));
  return out;
}

// Takes the same seeds as pairs(), so ids({1, 3}) lists exactly the first and third signers of
// pairs({1, 2, 3}).
std::vector<IdentityId> ids(std::initializer_list<std::uint8_t> seeds) {
  std::vector<IdentityId> out;
  for (auto s : seeds) out.push_back(support::par(s).identity_id());
  return out;
}

// The records' signed bytes are the shared message builders' bytes; the
// retraction's are built here.
TEST(LifecycleBytes, RevocationSignsFiftyNineOrSixtySevenBytes) {
  // The lengths add up as tag 16, version 1, key 32, reason 1, effective time 8 and presence byte
  // 1, which makes 59; a present end adds 8 more for 67.
  const auto target = support::par(1).public_key();
  Revocation open{target, RevReason::Superseded, 0x1122, std::nullopt, {}};
  Revocation closed = open;
  closed.valid_until = 0;  // an end of 0 is still present
  EXPECT_EQ(open.canonical_bytes(), format::grafo::mensaje_revocacion_clave(target, 2, 0x1122, std::nullopt));
  EXPECT_EQ(closed.canonical_bytes(), format::grafo::mensaje_revocacion_clave(target, 2, 0x1122, 0));
  ASSERT_EQ(open.canonical_bytes().size(), 59u);
  ASSERT_EQ(closed.canonical_bytes().size(), 67u);
  auto bytes = [](const Revocation& r) { return r.canonical_bytes(); };
  // Each row holds a field's name, its offset, the bytes expected there and an edit that changes
  // the field, or nullptr where the record has no member to edit. These five rows are the same
  // with and without an end, since the optional part comes last.
  const std::vector<offsets::Campo<Revocation>> common = {
      {"tag", 0, offsets::ascii(format::etiquetas::kRevocacionClave), nullptr},
      {"version", 16, {0x01}, nullptr},
      {"key", 17, offsets::de(target), [](Revocation& r) { r.target_key = support::par(2).public_key(); }},
      {"reason", 49, {2}, [](Revocation& r) { r.reason = RevReason::Retired; }},
      {"effective time", 50, offsets::le(0x1122, 8), [](Revocation& r) { r.effective_at = 1ull << 40; }},
  };
  auto with_end = common;
  // The presence byte at 58 is what separates an end of 0 from no end at all: 01 followed by eight
  // zero bytes against a lone 00.
  with_end.push_back({"end present", 58, {0x01}, nullptr});
  with_end.push_back({"end", 59, offsets::le(0, 8), [](Revocation& r) { r.valid_until = 99; }});
  auto without_end = common;
  without_end.push_back({"end absent", 58, {0x00}, nullptr});
  offsets::comprobar<Revocation>(open, bytes, without_end);
  offsets::comprobar<Revocation>(closed, bytes, with_end);
  // The reason goes into the signed bytes as its number, as with Superseded, written as 2 at
  // offset 49. Renumbering the enum would change what existing signatures cover.
  EXPECT_EQ(static_cast<int>(RevReason::Compromised), 0);
}

// Tag 18, version 1, two keys of 32 and time 8 make 91 bytes. The old key comes before the new
// one, so swapping the two gives a different message.
TEST(LifecycleBytes, RotationSignsNinetyOneBytes) {
  const auto old_key = support::par(1).public_key();
  const auto new_key = support::par(2).public_key();
  const KeyRotation k{old_key, new_key, 0x3344, {}, {}};
  EXPECT_EQ(k.canonical_bytes(), format::grafo::mensaje_rotacion_clave(old_key, new_key, 0x3344));
  ASSERT_EQ(k.canonical_bytes().size(), 91u);
  offsets::comprobar<KeyRotation>(
      k, [](const KeyRotation& r) { return r.canonical_bytes(); },
      {
          {"tag", 0, offsets::ascii(format::etiquetas::kRotacionClave), nullptr},
          {"version", 18, {0x01}, nullptr},
          {"old key", 19, offsets::de(old_key), [](KeyRotation& r) { r.old_key = r.new_key; }},
          {"new key", 51, offsets::de(new_key), [](KeyRotation& r) { r.new_key = r.old_key; }},
          {"time", 83, offsets::le(0x3344, 8), [](KeyRotation& r) { r.rotated_at = 1ull << 63; }},
      });
  KeyRotation resigned = k;  // the signatures are not part of what they sign
  // Flips one bit in the first byte of one signature and in the last byte of the other. Both
  // signers can therefore sign the same bytes, whichever of them signs first.
  resigned.old_signature[0] ^= 1;
  resigned.new_signature[63] ^= 1;
  EXPECT_EQ(resigned.canonical_bytes(), k.canonical_bytes());
}

TEST(LifecycleBytes, RetractionSignsFiftyNineBytes) {
  // The retractor and the signatures stay empty here because the layout depends only on the target
  // and the time: tag 18, version 1, target 32 and time 8 make 59.
  const Retractacion w{casos::b32(0x77), IdentityId{}, {}, 0x5566, {}};
  ASSERT_EQ(w.canonical_bytes().size(), 59u);
  // The tag is checked twice at offset 0, against a literal and against the shared table, so a
  // change to the table entry alone fails here.
  offsets::comprobar<Retractacion>(
      w, [](const Retractacion& r) { return r.canonical_bytes(); },
      {
          {"tag", 0, offsets::ascii("vemla.retractacion"), nullptr},
          {"tag from the table", 0, offsets::ascii(format::etiquetas::kRetractacion), nullptr},
          {"version", 18, {0x01}, nullptr},
          {"target", 19, offsets::de(casos::b32(0x77)), [](Retractacion& r) { r.target[0] = 0; }},
          {"time", 51, offsets::le(0x5566, 8), [](Retractacion& r) { r.retracted_at = 12; }},
      });
  // Neither the retractor nor its key is signed.
  Retractacion other = w;
  // Since these two fields leave the bytes unchanged, the signature alone cannot fix who
  // retracted; verify() has to tie the retractor to its key, as the Retractacion test below
  // checks.
  other.retractor = support::par(3).identity_id();
  other.retractor_key = support::par(3).public_key();
  EXPECT_EQ(other.canonical_bytes(), w.canonical_bytes());
}

TEST(Revocation, SignaturesCoverTheEndTimeAndVerifyWithLibsodium) {
  const auto target = support::par(9).public_key();
  const Revocation open = Revocation::create(target, RevReason::Lost, 5, std::nullopt, pairs({1, 2}));
  // Differs from the open record only in its end time, with the same signers in the same order, so
  // any difference between the signatures comes from the end.
  const Revocation closed = Revocation::create(target, RevReason::Lost, 5, 9, pairs({1, 2}));
  EXPECT_EQ(open.target_id(), IdentityId::from_public_key(target));
  ASSERT_EQ(open.signatures.size(), 2u);
  EXPECT_NE(open.signatures[0].signature, closed.signatures[0].signature);
  for (const Revocation* r : {&open, &closed}) {
    for (const auto& s : r->signatures) {
      // An independent verifier is run over freshly built canonical bytes, so the signatures are
      // shown to be plain Ed25519 over exactly those bytes.
      EXPECT_TRUE(support::sodium_verifies(s.public_key, r->canonical_bytes(), s.signature));
    }
  }
}

// Sets two questions side by side. verify() counts distinct, valid, listed signers against a
// threshold, while signatures_valid() takes neither list nor threshold: it is false when one
// signature is bad or when there are none. The two can disagree, as with one damaged signature of
// three at threshold 2, where verify() passes and signatures_valid() does not.
TEST(Revocation, VerifyAndSignaturesValidTable) {
  const auto target = support::par(9).public_key();
  auto make = [&](std::initializer_list<std::uint8_t> signers) {
    return Revocation::create(target, RevReason::Compromised, 100, std::nullopt, pairs(signers));
  };
  Revocation damaged = make({1, 2, 3});
  // Damages the signature of signer 3 only. Signers 1 and 2 still count, so threshold 2 passes
  // with the verdict {2, 1, 2}: two good, one bad, two distinct signers. Threshold 3 fails with
  // MultiSigError{3, 2}.
  damaged.signatures[2].signature[0] ^= 1;
  struct Case {
    const char* name;
    Revocation r;
    std::size_t least;
    std::vector<IdentityId> allowed;
    std::optional<MultiSigError> error;
    // Left as {} in the rows that expect an error, where it is not compared.
    umbral::Veredicto verdict;  // when it passes
    bool signatures_valid;
  };
  // MultiSigError holds the required count first and the found count second: the same pair twice
  // at threshold 2 gives {2, 1}. Unlisted signers add to neither the good nor the bad count, hence
  // {0, 0, 0} at threshold 0.
  const Case cases[] = {
      {"three signers, one damaged", damaged, 2, ids({1, 2, 3}), std::nullopt, {2, 1, 2}, false},
      {"three signers, one damaged, threshold 3", damaged, 3, ids({1, 2, 3}), MultiSigError{3, 2}, {}, false},
      {"the same pair twice", make({1, 1}), 2, ids({1}), MultiSigError{2, 1}, {}, true},
      {"signers not listed, threshold 1", make({1, 2}), 1, ids({4, 5}), MultiSigError{1, 0}, {}, true},
      {"signers not listed, threshold 0", make({1, 2}), 0, ids({4, 5}), std::nullopt, {0, 0, 0}, true},
      {"empty list, threshold 1", make({1}), 1, {}, MultiSigError{1, 0}, {}, true},
      {"no signatures, threshold 0", make({}), 0, {}, std::nullopt, {0, 0, 0}, false},
      {"two of three listed", make({1, 2, 3}), 2, ids({1, 3}), std::nullopt, {2, 0, 2}, true},
  };
  for (const auto& c : cases) {
    auto v = c.r.verify(c.least, c.allowed);
    // Has to be fatal: the lines below read either the error or the value, and only one of them
    // exists.
    ASSERT_EQ(v.ok(), !c.error.has_value()) << c.name;
    if (c.error) {
      EXPECT_EQ(v.error(), *c.error) << c.name;
    } else {
      EXPECT_EQ(*v, c.verdict) << c.name;
    }
    EXPECT_EQ(c.r.signatures_valid(), c.signatures_valid) << c.name;
  }
}

TEST(KeyRotation, BothKeysSignAndTheOldOneIsCheckedFirst) {
  const auto old_pair = support::par(1);
  const auto new_pair = support::par(2);
  const KeyRotation good = KeyRotation::create(old_pair, new_pair, 42);
  EXPECT_EQ(good.old_id(), old_pair.identity_id());
  EXPECT_EQ(good.new_id(), new_pair.identity_id());
  EXPECT_TRUE(good.verify().ok());
  EXPECT_TRUE(support::sodium_verifies(good.old_key, good.canonical_bytes(), good.old_signature));
  EXPECT_TRUE(support::sodium_verifies(good.new_key, good.canonical_bytes(), good.new_signature));

  // Each case edits its own copy of the good rotation, so no edit carries over into another row.
  auto with = [&](auto f) {
    KeyRotation k = good;
    f(k);
    return k;
  };
  struct Case {
    const char* name;
    KeyRotation k;
    VemlaError expected;
  };
  // In the first row the third key signs the right bytes, so only the signer is wrong. In the row
  // where the new key's signature stands in for the old one, the signature is genuine and covers
  // the same message, but it does not verify under the old key.
  const Case cases[] = {
      {"new signature by a third key",
       with([](KeyRotation& k) { k.new_signature = support::par(3).sign(k.canonical_bytes()); }),
       VemlaError::InvalidSignature},
      // The old key signed a message naming a key that is not a point: the
      // new check refuses it; with the old signature damaged as well, the
      // old check comes first.
      {"new key not a point", with([&](KeyRotation& k) {
         // The key must be replaced before signing, because the signed bytes contain it. Signed in
         // the other order, the old signature would fail first and the new key would not be
         // reached.
         k.new_key = support::not_a_point();
         k.old_signature = old_pair.sign(k.canonical_bytes());
       }),
       VemlaError::InvalidPublicKey},
      {"old signature bad, new key not a point", with([&](KeyRotation& k) {
         k.new_key = support::not_a_point();
         k.old_signature = old_pair.sign(k.canonical_bytes());
         // Both halves are now bad, and the expected InvalidSignature, not InvalidPublicKey, is
         // what shows the order of the checks.
         k.old_signature[1] ^= 1;
       }),
       VemlaError::InvalidSignature},
      {"old key not a point", with([](KeyRotation& k) { k.old_key = support::not_a_point(); }),
       VemlaError::InvalidPublicKey},
      {"old signature by the new key", with([&](KeyRotation& k) { k.old_signature = k.new_signature; }),
       VemlaError::InvalidSignature},
      {"time changed", with([](KeyRotation& k) { k.rotated_at += 1; }), VemlaError::InvalidSignature},
  };
  for (const auto& c : cases) {
    auto r = c.k.verify();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }
}

TEST(KeyRotation, ARotationToItselfSignsAndVerifies) {
  const auto kp = support::par(5);
  // The same key signs the same bytes twice, and signing is deterministic, so the two signatures
  // are equal. verify() does not require the old and new keys to differ.
  const KeyRotation self = KeyRotation::create(kp, kp, 7);
  EXPECT_EQ(self.old_id(), self.new_id());
  EXPECT_EQ(self.old_signature, self.new_signature);
  EXPECT_TRUE(self.verify().ok());
}

// Two separate checks are told apart by their errors: the retractor must be the digest of
// retractor_key, or the result is AttesterMismatch; and the signature must verify under that key,
// or it is InvalidSignature.
TEST(Retractacion, TheRetractorIsBoundByTheDigestAndTheTimeByTheSignature) {
  const auto kp = support::par(6);
  const Retractacion good = Retractacion::create(kp, casos::b32(0x33), 1000);
  EXPECT_EQ(good.retractor, kp.identity_id());
  EXPECT_EQ(good.retractor_key, kp.public_key());
  EXPECT_TRUE(good.verify().ok());
  EXPECT_TRUE(support::sodium_verifies(good.retractor_key, good.canonical_bytes(), good.signature));

  Retractacion replaced = good;
  // Key and signature still match each other here, so only the comparison of the id with the key's
  // digest can refuse this record.
  replaced.retractor = support::par(7).identity_id();
  Retractacion replaced_key = good;  // another key and its digest: the signature no longer fits
  replaced_key.retractor_key = support::par(7).public_key();
  replaced_key.retractor = support::par(7).identity_id();
  Retractacion later = good;
  later.retracted_at = 1001;
  Retractacion other_target = good;
  // One flipped bit in the last byte shows that the target is covered up to its end.
  other_target.target[31] ^= 1;
  struct Case {
    const char* name;
    Retractacion w;
    VemlaError expected;
  };
  const Case cases[] = {
      {"retractor replaced", replaced, VemlaError::AttesterMismatch},
      {"retractor and key replaced", replaced_key, VemlaError::InvalidSignature},
      {"time changed", later, VemlaError::InvalidSignature},
      {"target changed", other_target, VemlaError::InvalidSignature},
  };
  for (const auto& c : cases) {
    auto r = c.w.verify();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }
}

}  // namespace
