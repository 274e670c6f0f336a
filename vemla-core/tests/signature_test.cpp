// Key pairs and the strict signature check: the RFC 8032 vectors, and the
// inputs the strict check refuses (some of which the lenient check would
// accept, letting anyone forge for such a key).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/hex.hpp"
#include <sodium.h>

#include "vemla_core/keypair.hpp"

namespace {

using vemla_core::Keypair;
using vemla_core::PublicKey;
using vemla_core::Signature;
using vemla_core::VemlaError;
using vemla_core::identity::verify_signature;

// Empty text has to decode to an empty vector and not to a failure, because TEST 1 carries an
// empty message.
std::vector<std::uint8_t> unhex(std::string_view h) {
  auto s = base::hex_bytes(h);
  EXPECT_TRUE(s.has_value());
  return {s->begin(), s->end()};
}

// A wrong length is recorded as a failure but never overruns the array: 31 decoded bytes for N =
// 32 leave the last byte zero, and 33 are cut to the first 32.
template <std::size_t N>
std::array<std::uint8_t, N> arr(std::string_view h) {
  auto v = unhex(h);
  std::array<std::uint8_t, N> a{};
  EXPECT_EQ(v.size(), N);
  std::copy_n(v.begin(), std::min(N, v.size()), a.begin());
  return a;
}

// RFC 8032 section 7.1, the 1023-byte message of TEST 1024.
constexpr const char* kTest1024Message =
    "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f77"
    "b1e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20"
    "329d658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd1"
    "77e93a7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d"
    "1a36553e06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b"
    "928a8bbc103b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8"
    "ac70bdcb7ed185ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e"
    "1a2297acbbb39d502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf"
    "67bf2b13fd65f27088d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9"
    "c90bfbd62481d9089beccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c341"
    "4a8d0859dc65a46128bab27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b"
    "1ae0784504df543af8969be3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead9"
    "4f3c7ca495e056a9b47acdb751fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c"
    "30c04aafdb038dda0847dd988dcda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f67"
    "24517b65e614ad6808d6f6ee34dff7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d7"
    "8ff4ef5d63653a65040cf9bfd4aca7984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57"
    "f7f7276cd419c17a3ca8e1b939ae49e488acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600"
    "a32ef5b52a1ecc820e308aa342721aac0943bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a43dd497f01f17"
    "c0e2cb3797aa2a2f256656168e6c496afc5fb93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876"
    "e506b50d334ba77c225bc307ba537152f3f1610e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d4"
    "0fd9d03412c091c6315cf4fde7cb68606937380db2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64df"
    "ac86aba41c0618983f8741c5ef68d3a101e8a3b8cac60c905c15fc910840b94c00a0b9d0";

// One published vector, all of it hex text. The public key and signature are compared as text with
// to_hex, so they must stay in lower case.
struct Vector {
  const char* name;
  const char* seed;
  const char* public_key;
  const char* message;
  // 64 bytes once decoded: the encoded point R in bytes 0 to 31, then the scalar S, little-endian,
  // in bytes 32 to 63.
  const char* signature;
};

// Other tests take seeds from here by position ([1] is TEST 2, [2] is TEST 3), so a new row
// belongs at the end.
const Vector kRfc8032[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46b"
     "d25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c"
     "387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc659"
     "4a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST 1024", "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
     "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e", kTest1024Message,
     "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23c436d94b"
     "5e8fcd4f681e30a6ac00a9704a188a03"},
};

TEST(Signature, Rfc8032VectorsDeriveSignAndVerify) {
  for (const auto& v : kRfc8032) {
    auto kp = Keypair::from_seed(arr<32>(v.seed));
    // EXPECT and the vector's name let the remaining checks and vectors run after a mismatch and
    // show which one failed.
    EXPECT_EQ(base::to_hex(kp.public_key()), v.public_key) << v.name;
    auto message = unhex(v.message);
    auto sig = kp.sign(message);
    // An exact comparison is possible because Ed25519 derives its nonce from the key and the
    // message, with no randomness.
    EXPECT_EQ(base::to_hex(sig), v.signature) << v.name;
    EXPECT_TRUE(verify_signature(kp.public_key(), message, sig).ok()) << v.name;
  }
}

TEST(Signature, SigningIsDeterministicAndAnyChangeBreaksIt) {
  auto kp = Keypair::from_seed(arr<32>(kRfc8032[2].seed));
  std::vector<std::uint8_t> msg = {1, 2, 3, 4, 5};
  auto sig = kp.sign(msg);
  EXPECT_EQ(kp.sign(msg), sig);

  auto bad_msg = msg;
  // Flips the lowest bit of the last byte, 5 becoming 4. The message is hashed into the challenge,
  // so one bit is enough to break the equation.
  bad_msg[4] ^= 1;
  EXPECT_EQ(verify_signature(kp.public_key(), bad_msg, sig).error(), VemlaError::InvalidSignature);
  // The first and last bytes of R (0 and 31) and of S (32 and 63). Each round starts from a fresh
  // copy, so exactly one bit differs.
  for (std::size_t i : {0u, 31u, 32u, 63u}) {
    auto bad = sig;
    bad[i] ^= 0x01;
    EXPECT_EQ(verify_signature(kp.public_key(), msg, bad).error(), VemlaError::InvalidSignature) << i;
  }
  for (std::size_t i : {0u, 17u, 31u}) {
    auto key = kp.public_key();
    key[i] ^= 0x01;
    // Only failure is asserted, not which error: a flipped bit may leave bytes that are no valid
    // key, or another valid key under which the signature does not hold.
    EXPECT_FALSE(verify_signature(key, msg, sig).ok()) << i;
  }
}

TEST(Signature, EmptyMessageSignsAndVerifies) {
  // The seed's content does not matter here; what is tested is that signing and verifying both
  // take a message of length zero.
  auto kp = Keypair::from_seed({});
  auto sig = kp.sign({});
  EXPECT_TRUE(verify_signature(kp.public_key(), {}, sig).ok());
}

// S + L: the same point equation holds, only the canonical-S rule refuses it.
Signature with_s_plus_l(Signature sig) {
  // The order L of the prime-order subgroup, little-endian like S, so its most significant byte,
  // 0x10, comes last.
  static const auto l = arr<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  // Adds byte by byte from the least significant end. For example 0xff + 0xed = 0x1ec stores 0xec
  // and carries 1. No carry is left at the end: S is below L in a signature from sign, so S + L
  // stays below 2^254 and fits in 32 bytes.
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned sum = sig[32 + i] + l[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return sig;
}

// One row of the refusal table: the three inputs of verify_signature and the error they must give.
struct Refused {
  const char* name;
  PublicKey key;
  std::vector<std::uint8_t> message;
  Signature signature;
  // The exact error matters, since it tells a key refused for itself from a signature that merely
  // does not match.
  VemlaError expected;
};

TEST(Signature, StrictCheckRefusals) {
  auto kp = Keypair::from_seed(arr<32>(kRfc8032[1].seed));
  const std::vector<std::uint8_t> msg = {0x72};
  // A valid signature, so that in the rows using the honest key only the altered R or S can cause
  // the refusal. The rows with a bad key reuse it too: it would not match those keys anyway, which
  // is why they expect InvalidPublicKey and not just a failure.
  const Signature good = kp.sign(msg);

  // The neutral point, x = 0 and y = 1: the encoding is y in little-endian with the sign of x in
  // the top bit.
  const PublicKey identity_point = arr<32>("0100000000000000000000000000000000000000000000000000000000000000");
  const PublicKey order8_point = arr<32>("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
  // y = 2 has no x on the curve.
  const PublicKey not_a_point = arr<32>("0200000000000000000000000000000000000000000000000000000000000000");
  // y = p + 3, which a lenient decoder reduces to the point with y = 3.
  const PublicKey unreduced_y = arr<32>("f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // x = 0 with the sign bit set.
  const PublicKey negative_zero_x = arr<32>("0100000000000000000000000000000000000000000000000000000000000080");
  // The honest key plus a point of order 8: on the curve, outside the subgroup.
  PublicKey mixed{};
  // ASSERT, because the row built from this sum means nothing if the addition failed and left the
  // array zeroed.
  ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), kp.public_key().data(), order8_point.data()), 0);

  Signature small_r{};  // R = identity, S = 0
  small_r[0] = 1;
  Signature small_r_signed = good;
  // Replaces R only; S remains that of the good signature and is still below the group order.
  std::copy(order8_point.begin(), order8_point.end(), small_r_signed.begin());

  const Refused cases[] = {
      {"S at or above the group order", kp.public_key(), msg, with_s_plus_l(good), VemlaError::InvalidSignature},
      {"key that is not a point", not_a_point, msg, good, VemlaError::InvalidPublicKey},
      {"small-order key", order8_point, msg, good, VemlaError::InvalidPublicKey},
      {"non-canonical key", unreduced_y, msg, good, VemlaError::InvalidPublicKey},
      {"x zero with the sign bit", negative_zero_x, msg, good, VemlaError::InvalidPublicKey},
      {"key outside the prime-order subgroup", mixed, msg, good, VemlaError::InvalidPublicKey},
      {"small-order R", kp.public_key(), msg, small_r_signed, VemlaError::InvalidSignature},
      // With the identity as key, R = identity and S = 0 satisfy the
      // cofactorless equation for every message: the classic forgery.
      {"forgery for the identity key", identity_point, msg, small_r, VemlaError::InvalidPublicKey},
      {"forgery for the identity key, any message", identity_point, {9, 9, 9}, small_r,
       VemlaError::InvalidPublicKey},
  };
  for (const auto& c : cases) {
    auto r = verify_signature(c.key, c.message, c.signature);
    // ASSERT stops the test here, so error() is read only from a result that failed.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }
}

// Every thread gets the same answers however often a key comes back: a key
// once found valid never lets a wrong signature through, and a refused key
// stays refused. `claves` keys, each checked by four threads.
void repeated_keys_keep_their_answers(std::size_t claves_n) {
  // One message for all keys, so a signature made by another key is wrong only because of the key.
  const std::vector<std::uint8_t> msg = {1, 2, 3};
  std::vector<PublicKey> claves;
  std::vector<Signature> firmas;
  for (std::size_t i = 0; i < claves_n; ++i) {
    vemla_core::Seed seed{};
    // Spreads the index over three bytes, which keeps seeds distinct up to 2^24 keys: 5000 gives
    // 88 13 00 and 300,000 gives e0 93 04.
    seed[0] = static_cast<std::uint8_t>(i);
    seed[1] = static_cast<std::uint8_t>(i >> 8);
    seed[2] = static_cast<std::uint8_t>(i >> 16);
    const auto kp = Keypair::from_seed(seed);
    claves.push_back(kp.public_key());
    firmas.push_back(kp.sign(msg));
  }
  const PublicKey not_a_point = arr<32>("0200000000000000000000000000000000000000000000000000000000000000");
  const PublicKey order8_point = arr<32>("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");

  // Atomic because four threads add to it; it is judged once, after they have all been joined.
  std::atomic<int> errores{0};
  std::vector<std::thread> hilos;
  // Each thread captures h by value, since the loop variable moves on, and the rest by reference,
  // which holds because the threads are joined before those locals go away.
  for (std::size_t h = 0; h < 4; ++h)
    hilos.emplace_back([&, h] {
      for (std::size_t n = 0; n < claves_n; ++n) {
        // Threads start a quarter apart and step by 7: with 5000 keys, thread 1 visits 1250, 1257,
        // 1264 and so on. As 7 does not divide 5000 or 300,000, each thread meets each key exactly
        // once; a count that is a multiple of 7 would revisit some and skip others.
        const std::size_t i = (n * 7 + h * (claves_n / 4)) % claves_n;
        if (!verify_signature(claves[i], msg, firmas[i]).ok()) errores.fetch_add(1);
        // The refusals run on every 50th step only, 100 times per thread with 5000 keys.
        if (n % 50 != 0) continue;
        // The neighbour's signature, wrapping from the last key to the first. This needs at least
        // two keys, or it would be the key's own.
        const Signature ajena = firmas[(i + 1) % claves_n];
        auto r = verify_signature(claves[i], msg, ajena);
        if (r.ok() || r.error() != VemlaError::InvalidSignature) errores.fetch_add(1);
        // The same two bad keys come back in every thread, between valid ones, so a remembered
        // answer for either would show.
        for (const PublicKey& mala : {not_a_point, order8_point}) {
          auto m = verify_signature(mala, msg, firmas[i]);
          if (m.ok() || m.error() != VemlaError::InvalidPublicKey) errores.fetch_add(1);
        }
      }
    });
  // Joining first makes the count final and keeps the captured locals alive for as long as they
  // are used.
  for (auto& t : hilos) t.join();
  EXPECT_EQ(errores.load(), 0);
}

// Makes 20,000 checks that must pass, 400 with a wrong signature and 800 with a refused key.
TEST(Signature, RepeatedKeysFromManyThreadsKeepTheirAnswers) { repeated_keys_keep_their_answers(5000); }

// The long run: more keys than the verifier keeps in mind, so the kept set
// is emptied while threads look keys up (ORMEL_CLAVES keys, 300,000 unless
// given; about two minutes in a release build).
TEST(Signature, DISABLED_KeysPastTheKeptBoundKeepTheirAnswers) {
  // The DISABLED_ prefix keeps this out of a normal run; it needs --gtest_also_run_disabled_tests.
  // Text that is not a number makes stoul throw, which fails the test.
  const char* n = std::getenv("ORMEL_CLAVES");
  repeated_keys_keep_their_answers(n != nullptr ? std::stoul(n) : 300'000);
}

// Pins the exact wording, accents included, so a change to any of these texts has to be made here
// as well.
TEST(Signature, ErrorTexts) {
  EXPECT_EQ(vemla_core::to_text(VemlaError::InvalidPublicKey), "clave pública ed25519 inválida");
  EXPECT_EQ(vemla_core::to_text(VemlaError::InvalidSignature),
            "firma inválida: no corresponde al mensaje y la clave");
  EXPECT_EQ(vemla_core::to_text(VemlaError::AttesterMismatch),
            "el atestador declarado no corresponde a su clave pública");
}

}  // namespace
