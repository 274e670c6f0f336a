// Claims and attestations: the signed bytes at their fixed offsets, the
// stable hash and the signatures against outside oracles, the order of the
// checks in verify, and the wire form with its 64-byte signature field.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/codec.hpp"
#include "format/etiquetas.hpp"
#include "casos.hpp"
#include "offsets.hpp"
#include "support.hpp"
#include "vemla_core/attest.hpp"

namespace {

using format::DecodeError;
using support::slice;
using vemla_core::IdentityId;
using vemla_core::VemlaError;
using vemla_core::attest::Attestation;
using vemla_core::claim::Claim;

// An identity of 32 equal bytes, not taken from a key. That is enough for a claim's subject, which
// verify does not tie to any key.
IdentityId id_of(std::uint8_t b) {
  IdentityId id;
  id.bytes.fill(b);
  return id;
}

// 64 characters, so the wire count is the single byte 0x40, while the signed bytes spend eight
// bytes on the same length.
const std::string kGuardianObject = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The eight bytes of the time all differ, so a wrong byte order would show: little-endian gives 8,
// 7, 6 and so on down to 1.
Claim guardian_claim() { return Claim{id_of(0x11), "guardian", kGuardianObject, 0x0102030405060708}; }

format::Bytes signed_bytes(const Claim& c) { return c.canonical_bytes(); }

TEST(ClaimBytes, EmptyTextsGiveSeventyTwoBytesWithZeroLengths) {
  const Claim c{id_of(0xAB), "", "", 7};
  ASSERT_EQ(c.canonical_bytes().size(), 72u);
  // Each row holds a field's name, its offset, the expected bytes and a change to the claim that
  // touches the field. Tag, version and lengths have no change, since no member of Claim holds
  // them directly.
  offsets::comprobar<Claim>(
      c, signed_bytes,
      {
          {"tag", 0, offsets::ascii(format::etiquetas::kClaim), nullptr},
          {"version", 15, {0x01}, nullptr},
          {"subject", 16, offsets::de(casos::b32(0xAB)), [](Claim& k) { k.subject.bytes[31] = 0; }},
          {"time", 48, offsets::le(7, 8), [](Claim& k) { k.issued_at = 1ull << 63; }},
          {"predicate length", 56, offsets::le(0, 8), nullptr},
          {"object length", 64, offsets::le(0, 8), nullptr},
      });
}

TEST(ClaimBytes, GuardianClaimFieldsSitAtTheirOffsets) {
  const Claim c = guardian_claim();
  ASSERT_EQ(c.canonical_bytes().size(), 72u + 8 + 64);
  // The tag is spelled out here instead of taken from the constant, so a changed constant does not
  // go unnoticed. The 8-byte predicate at 64 pushes the object length to 72, and the object fills
  // bytes 80 to 143, the last of the 144.
  offsets::comprobar<Claim>(
      c, signed_bytes,
      {
          {"tag", 0, offsets::ascii("vemla.claim-sig"), nullptr},
          {"version", 15, {0x01}, nullptr},
          {"subject", 16, offsets::de(casos::b32(0x11)), [](Claim& k) { k.subject.bytes[0] ^= 1; }},
          {"time", 48, {8, 7, 6, 5, 4, 3, 2, 1}, [](Claim& k) { k.issued_at ^= 1; }},
          {"predicate length", 56, offsets::le(8, 8), nullptr},
          {"predicate", 64, offsets::ascii("guardian"), [](Claim& k) { k.predicate[3] = 'X'; }},
          {"object length", 72, offsets::le(64, 8), nullptr},
          {"object", 80, offsets::ascii(kGuardianObject), [](Claim& k) { k.object.back() = 'F'; }},
      });
}

TEST(ClaimBytes, MovingACharacterBetweenTheTextsChangesTheBytesAndTheSignature) {
  // Predicate and object joined give the same text in both claims; only the lengths tell them
  // apart, 7 and 65 against 8 and 64.
  const Claim a{id_of(1), "guardia", "n" + kGuardianObject, 5};
  const Claim b{id_of(1), "guardian", kGuardianObject, 5};
  EXPECT_NE(a.canonical_bytes(), b.canonical_bytes());
  EXPECT_EQ(a.canonical_bytes().size(), b.canonical_bytes().size());
  Attestation moved = Attestation::create(support::par(3), a);
  // The signature made over the first claim stays while the claim is swapped. Key and attester
  // still agree, so the refusal comes from the signature check.
  moved.claim = b;
  EXPECT_EQ(moved.verify().error(), VemlaError::InvalidSignature);
}

TEST(Attestation, CreateSignsTheClaimAndIsDeterministic) {
  const auto kp = support::par(4);
  const Attestation a = Attestation::create(kp, guardian_claim());
  EXPECT_EQ(a.claim, guardian_claim());
  EXPECT_EQ(a.attester_key, kp.public_key());
  EXPECT_EQ(a.attester, kp.identity_id());
  EXPECT_TRUE(a.verify().ok());
  // A second check of the same signature that does not go through verify.
  EXPECT_TRUE(support::sodium_verifies(a.attester_key, a.claim.canonical_bytes(), a.signature.value()));
  const Attestation again = Attestation::create(kp, guardian_claim());
  // Equality covers the signature too, so this holds only because signing the same bytes with the
  // same key gives the same signature.
  EXPECT_EQ(again, a);
  EXPECT_EQ(again.stable_hash(), a.stable_hash());
}

TEST(Attestation, StableHashAndIdentityIdAgreeWithB3sum) {
  const auto kp = support::par(5);
  EXPECT_EQ(base::to_hex(kp.identity_id().bytes), b3sum::de(kp.public_key()));
  // The hashed inputs are 168, 240 and 1768 bytes long. BLAKE3 splits its input into chunks of
  // 1024 bytes, so only the last claim needs more than one.
  const Claim claims[] = {Claim{id_of(2), "", "", 0}, guardian_claim(),
                          Claim{id_of(3), std::string(700, 'p'), std::string(900, 'o'), 1}};  // past a chunk
  for (const auto& c : claims) {
    const Attestation a = Attestation::create(kp, c);
    // Put together by hand in the order stable_hash appends: claim bytes, key, signature. The
    // fixed part is 72 + 32 + 64 = 168 bytes.
    format::Bytes covered = c.canonical_bytes();
    const auto sig = a.signature.value();
    covered.insert(covered.end(), a.attester_key.begin(), a.attester_key.end());
    covered.insert(covered.end(), sig.begin(), sig.end());
    ASSERT_EQ(covered.size(), 168 + c.predicate.size() + c.object.size());
    EXPECT_EQ(base::to_hex(a.stable_hash()), b3sum::de(covered));
  }
}

TEST(Attestation, StableHashLeavesTheAttesterOut) {
  Attestation a = Attestation::create(support::par(6), guardian_claim());
  const auto h = a.stable_hash();
  // The hash stays the same although verify would now answer AttesterMismatch.
  a.attester = id_of(0x99);
  EXPECT_EQ(a.stable_hash(), h);
  // The old signature is still in place, so the hash moves through the claim's bytes alone.
  a.claim.issued_at += 1;
  EXPECT_NE(a.stable_hash(), h);
}

TEST(Attestation, VerifyReportsTheFirstFailingCheck) {
  const auto kp = support::par(7);
  const Attestation good = Attestation::create(kp, guardian_claim());
  auto mutated_key = good.attester_key;
  // Whether the key with this bit flipped is still a valid one is not assumed; a case below asks
  // verify_signature which error to expect.
  mutated_key[5] ^= 0x01;
  struct Case {
    const char* name;
    Attestation att;
    VemlaError expected;
  };
  // Every case changes its own copy of the good attestation, so no change carries over into the
  // next.
  auto with = [&](auto f) {
    Attestation a = good;
    f(a);
    return a;
  };
  // The first two rows break the tie between attester and key, so verify stops before the
  // signature. The next two restore the tie around a replaced key, and the rest leave both alone
  // and change the claim or the signature.
  const Case cases[] = {
      {"attester replaced, signature good",
       with([](Attestation& a) { a.attester = support::par(8).identity_id(); }), VemlaError::AttesterMismatch},
      {"key changed, attester left", with([&](Attestation& a) { a.attester_key = mutated_key; }),
       VemlaError::AttesterMismatch},
      // Attester and key agree, so the key's own refusal comes back: the
      // error the signature check gives that key.
      {"key changed, attester its digest", with([&](Attestation& a) {
         a.attester_key = mutated_key;
         a.attester = IdentityId::from_public_key(mutated_key);
       }),
       vemla_core::identity::verify_signature(mutated_key, good.claim.canonical_bytes(), good.signature.value())
           .error()},
      {"key not a point, attester its digest", with([](Attestation& a) {
         // A digest exists for any 32 bytes, so the attester check passes even for a key that is
         // no curve point, and the key check gives the error.
         a.attester_key = support::not_a_point();
         a.attester = IdentityId::from_public_key(a.attester_key);
       }),
       VemlaError::InvalidPublicKey},
      {"subject byte", with([](Attestation& a) { a.claim.subject.bytes[9] ^= 1; }), VemlaError::InvalidSignature},
      {"predicate byte", with([](Attestation& a) { a.claim.predicate[0] = 'G'; }), VemlaError::InvalidSignature},
      {"object byte", with([](Attestation& a) { a.claim.object[63] = 'e'; }), VemlaError::InvalidSignature},
      {"time", with([](Attestation& a) { a.claim.issued_at += 1; }), VemlaError::InvalidSignature},
      {"signature byte", with([](Attestation& a) {
         // value() returns a copy, so the changed bytes have to go back in as a new Firma. Byte 40
         // lies in the second half of an Ed25519 signature, the scalar S.
         auto s = a.signature.value();
         s[40] ^= 0x10;
         a.signature = vemla_core::sig_codec::Firma(s);
       }),
       VemlaError::InvalidSignature},
  };
  for (const auto& c : cases) {
    auto r = c.att.verify();
    // Stops the test on an unexpected success, where the next line would have no error to read.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }
}

TEST(Attestation, ChangingOnlyTheTimeChangesSignatureHashAndTheLastWireVarint) {
  const auto kp = support::par(9);
  Claim later = guardian_claim();
  later.issued_at = 300;
  Claim earlier = later;
  earlier.issued_at = 200;
  const Attestation a = Attestation::create(kp, earlier);
  const Attestation b = Attestation::create(kp, later);
  EXPECT_NE(a.signature, b.signature);
  EXPECT_NE(a.stable_hash(), b.stable_hash());
  // Only the claims are encoded, since in a whole attestation the attester, key and signature
  // would follow the time. As varints, 200 is C8 01 and 300 is AC 02.
  const auto wa = format::encode(earlier);
  const auto wb = format::encode(later);
  ASSERT_EQ(wa.size(), wb.size());
  // 200 and 300 both take two bytes, the claim's last.
  EXPECT_EQ(format::Bytes(wa.begin(), wa.end() - 2), format::Bytes(wb.begin(), wb.end() - 2));
  EXPECT_NE(format::Bytes(wa.end() - 2, wa.end()), format::Bytes(wb.end() - 2, wb.end()));
}

// The wire form: claim (subject, texts, time last), attester, key, then the
// signature as the count 64 and its bytes.
TEST(AttestationWire, RoundTripWithTheSignatureFieldAsCountAndBytes) {
  const Attestation a = Attestation::create(support::par(10), guardian_claim());
  const auto bytes = format::encode(a);
  const auto claim_bytes = format::encode(a.claim);
  // After the claim come 32 bytes of attester, 32 of key and 65 of signature field, one for the
  // count and 64 for the signature.
  ASSERT_EQ(bytes.size(), claim_bytes.size() + 32 + 32 + 65);
  EXPECT_EQ(slice(bytes, 0, claim_bytes.size()), claim_bytes);
  EXPECT_EQ(slice(bytes, claim_bytes.size(), 32), slice(a.attester.bytes, 0, 32));
  EXPECT_EQ(slice(bytes, claim_bytes.size() + 32, 32), slice(a.attester_key, 0, 32));
  EXPECT_EQ(bytes[claim_bytes.size() + 64], 0x40);
  const auto sig = a.signature.value();
  EXPECT_EQ(slice(bytes, claim_bytes.size() + 65, 64), slice(sig, 0, 64));
  // The claim: 32 bytes of subject, 08 "guardian", 40 and 64 digits, the
  // time (57 bits: nine varint bytes).
  EXPECT_EQ(claim_bytes.size(), 32u + 9 + 65 + 9);
  EXPECT_EQ(claim_bytes[32], 8);
  // The object's count sits at 41: 32 bytes of subject, one of count and the 8 of "guardian" come
  // before it.
  EXPECT_EQ(claim_bytes[41], 64);

  auto back = format::decode<Attestation>(bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, a);
  EXPECT_TRUE(back->verify().ok());
  format::Bytes extra = bytes;
  extra.push_back(0xEE);
  // Decoding stops at the end of the record, so a byte left over after it is not an error.
  EXPECT_EQ(*format::decode<Attestation>(extra), a);
}

TEST(AttestationWire, SignatureCountsOtherThanSixtyFourAreRefused) {
  const Attestation a = Attestation::create(support::par(11), guardian_claim());
  const auto bytes = format::encode(a);
  // Cuts off the signature field, count and bytes, so that each case can put its own field after
  // the same good head.
  const format::Bytes head(bytes.begin(), bytes.end() - 65);
  auto with_count = [&](std::initializer_list<std::uint8_t> count, std::size_t body) {
    format::Bytes out = head;
    out.insert(out.end(), count);
    // The filler is no real signature; decoding looks at the length and leaves the signature check
    // to verify.
    out.insert(out.end(), body, 0x5A);
    return out;
  };
  struct Case {
    const char* name;
    format::Bytes input;
    DecodeError expected;
  };
  // The input's end is checked before the value: a count larger than the bytes left gives
  // EndOfInput, and one that fits but is not 64 gives InvalidValue. So 0x41 gives InvalidValue
  // with 65 bytes behind it and EndOfInput with 64.
  const Case cases[] = {
      {"count 0x3F with 63 bytes", with_count({0x3F}, 63), DecodeError::InvalidValue},
      {"count 0x3F with 64 bytes", with_count({0x3F}, 64), DecodeError::InvalidValue},
      {"count 0x41 with 65 bytes", with_count({0x41}, 65), DecodeError::InvalidValue},
      {"count 0x41 with 64 bytes", with_count({0x41}, 64), DecodeError::EndOfInput},
      {"count 0 with nothing", with_count({0x00}, 0), DecodeError::InvalidValue},
      // 10^12: refused as the end of input before anything is reserved (a
      // terabyte would abort under the address sanitizer).
      {"count 10^12", with_count({0x80, 0xA0, 0x94, 0xA5, 0x8D, 0x1D}, 2), DecodeError::EndOfInput},
      {"count missing", head, DecodeError::EndOfInput},
      {"count 64 with 63 bytes", with_count({0x40}, 63), DecodeError::EndOfInput},
  };
  for (const auto& c : cases) {
    auto r = format::decode<Attestation>(c.input);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }
  // The non-minimal count 0xC0 0x00 still reads as 64.
  auto longer = with_count({0xC0, 0x00}, 64);
  auto r = format::decode<Attestation>(longer);
  ASSERT_TRUE(r.ok());
  // Encoding writes the count in its short form again, so the result has the original length, one
  // byte less than the input just read.
  EXPECT_EQ(format::encode(*r).size(), bytes.size());
}

TEST(ClaimWire, TextsThatAreNotUtf8AndShortInputsAreRefused) {
  auto bytes = format::encode(guardian_claim());
  auto bad = bytes;
  // The subject takes bytes 0 to 31 and the count byte 32, so 33 is the first letter of the
  // predicate. The byte 0xFF occurs nowhere in valid UTF-8.
  bad[33] = 0xFF;  // inside "guardian"
  EXPECT_EQ(format::decode<Claim>(bad).error(), DecodeError::InvalidText);
  // Tries every proper prefix, the empty one included. The time comes last and only its ninth byte
  // ends the varint, so even an input one byte short runs out.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(format::decode<Claim>(std::span(bytes).first(n)).error(), DecodeError::EndOfInput) << n;
  }
}

}  // namespace
