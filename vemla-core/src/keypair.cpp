#include "vemla_core/keypair.hpp"

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_set>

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

namespace {

// Whether 32 bytes are a valid key is a pure function of those bytes, and
// the point check costs about as much as the signature check. A chain names
// the same few members on record after record, and a proposal is merged
// again with every approval saved onto it, so the keys found valid are
// kept: a set shared by every thread, emptied when full. It holds the keys
// of the largest proposal the store reads: a set smaller than the keys a
// merge goes through in turn would be emptied before any key came back,
// and every check would pay the point check again.
class ClavesValidas {
 public:
  bool valida(const PublicKey& key) {
    {
      std::shared_lock lock(mutex_);
      if (validas_.contains(key)) return true;
    }
    if (!crypto::ed25519::is_valid_key(key)) return false;
    std::unique_lock lock(mutex_);
    if (validas_.size() >= kMaximo) validas_.clear();
    validas_.insert(key);
    return true;
  }

 private:
  struct Hash {
    std::size_t operator()(const PublicKey& k) const noexcept {
      return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
    }
  };
  // About 20 MB when full.
  static constexpr std::size_t kMaximo = std::size_t{1} << 18;
  std::shared_mutex mutex_;
  std::unordered_set<PublicKey, Hash> validas_;
};

bool clave_valida(const PublicKey& key) {
  static ClavesValidas claves;
  return claves.valida(key);
}

}  // namespace

base::Result<void, VemlaError> verify_signature(const PublicKey& key,
                                                std::span<const std::uint8_t> message,
                                                const Signature& signature) {
  if (!clave_valida(key)) return base::Err{VemlaError::InvalidPublicKey};
  if (!crypto::ed25519::verify(key, message, signature)) return base::Err{VemlaError::InvalidSignature};
  return {};
}

}  // namespace identity
}  // namespace vemla_core
