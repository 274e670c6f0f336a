// Identity ids and their short text form.

#include <gtest/gtest.h>

#include <ostream>

#include "base/hex.hpp"
#include "format/codec.hpp"
#include "format/hash.hpp"
#include "vemla_core/keypair.hpp"

namespace {

using vemla_core::IdentityId;
using vemla_core::Keypair;

// The three ways to an id are each compared with one digest computed directly from the public key
// bytes. The name and kind given to the Identity do not enter its id.
TEST(Identity, IdIsTheDigestOfThePublicKeyEverywhere) {
  vemla_core::Seed seed{};
  seed[0] = 7;
  auto kp = Keypair::from_seed(seed);
  vemla_core::Identity who{"ana", kp.public_key(), vemla_core::IdentityKind::Device};
  const IdentityId expected{format::cable::hash(kp.public_key())};
  EXPECT_EQ(IdentityId::from_public_key(kp.public_key()), expected);
  EXPECT_EQ(kp.identity_id(), expected);
  EXPECT_EQ(who.id(), expected);
}

TEST(Identity, ShortTextFormIsTwelveDigitsAndAnEllipsis) {
  EXPECT_EQ(vemla_core::to_text(IdentityId{}), "000000000000…");
  IdentityId id{};
  // Fills the id with A0 to BF, so each byte differs: the twelve digits must come from the first
  // six bytes, a0 to a5, in order.
  for (std::size_t i = 0; i < 32; ++i) id.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  EXPECT_EQ(vemla_core::to_text(id), "a0a1a2a3a4a5…");
}

TEST(Identity, IdIsWrittenAsItsThirtyTwoBytes) {
  IdentityId id{};
  id.bytes[0] = 0xFF;
  auto bytes = format::encode(id);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes[0], 0xFF);
  // One byte short of the fixed 32 must be reported as the end of the input, not filled in.
  EXPECT_EQ(format::decode<IdentityId>(std::span(bytes).first(31)).error(),
            format::DecodeError::EndOfInput);
}

// A key pair has no text form: nothing can print it by accident.
template <class T>
concept Printable = requires(std::ostream& os, const T& t) { os << t; };
// Checked at compile time: a stream operator accepting a Keypair stops the build.
static_assert(!Printable<Keypair>);

// Ed25519 signatures are deterministic, so equal signatures show that the copy and the moved pair
// hold the same secret.
TEST(Identity, CopiesAndMovesSignAlike) {
  auto kp = Keypair::from_seed({});
  const std::vector<std::uint8_t> msg = {1};
  Keypair copy = kp;
  EXPECT_EQ(copy.sign(msg), kp.sign(msg));
  Keypair moved = std::move(copy);
  EXPECT_EQ(moved.sign(msg), kp.sign(msg));
}

}  // namespace
