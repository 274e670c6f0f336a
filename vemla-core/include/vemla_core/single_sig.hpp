#pragma once
// One signature of a group over the group's message.

#include "vemla_core/identity.hpp"

namespace vemla_core::multisig {

struct SingleSig {
  Signature signature{};
  IdentityId signer;       // who declares to have signed
  PublicKey public_key{};  // the key that made the signature

  bool operator==(const SingleSig&) const = default;
};

}  // namespace vemla_core::multisig
