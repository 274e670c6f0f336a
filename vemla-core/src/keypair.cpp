#include "vemla_core/keypair.hpp"

#include "crypto/ed25519.hpp"
#include "crypto/wipe.hpp"

namespace vemla_core {

Keypair Keypair::from_seed(const Seed& seed) {
  Keypair k;
  crypto::ed25519::keypair_from_seed(seed, k.public_, k.secret_);
  return k;
}

Keypair::Keypair(const Keypair& other) : secret_(other.secret_), public_(other.public_) {}

Keypair& Keypair::operator=(const Keypair& other) {
  secret_ = other.secret_;
  public_ = other.public_;
  return *this;
}

Keypair::Keypair(Keypair&& other) noexcept : secret_(other.secret_), public_(other.public_) {
  other.erase();
}

Keypair& Keypair::operator=(Keypair&& other) noexcept {
  if (this != &other) {
    secret_ = other.secret_;
    public_ = other.public_;
    other.erase();
  }
  return *this;
}

Keypair::~Keypair() { erase(); }

void Keypair::erase() { crypto::wipe(secret_); }

Signature Keypair::sign(std::span<const std::uint8_t> message) const {
  return crypto::ed25519::sign(secret_, message);
}

namespace identity {

base::Result<void, VemlaError> verify_signature(const PublicKey& key,
                                                std::span<const std::uint8_t> message,
                                                const Signature& signature) {
  if (!crypto::ed25519::is_valid_key(key)) return base::Err{VemlaError::InvalidPublicKey};
  if (!crypto::ed25519::verify(key, message, signature)) return base::Err{VemlaError::InvalidSignature};
  return {};
}

}  // namespace identity
}  // namespace vemla_core
