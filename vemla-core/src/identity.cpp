/*
 * Derives a signer's identity by hashing its public key and shortens it for display.
 */
#include "vemla_core/identity.hpp"

#include "format/hash.hpp"

namespace vemla_core {

IdentityId IdentityId::from_public_key(const PublicKey& key) {
  return IdentityId{format::cable::hash(key)};
}

std::string to_text(const IdentityId& id) {
  return base::to_hex(std::span(id.bytes).first(6)) + "…";
}

}  // namespace vemla_core
