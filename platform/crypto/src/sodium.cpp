/*
 * Wraps libsodium for SHA-512, Ed25519 and the wiping of secrets. Hashing and the Ed25519 calls
 * first pass through ensure_sodium, so callers need no setup step.
 */
#include <sodium.h>

#include <cstdlib>

#include "crypto/ed25519.hpp"
#include "crypto/sha512.hpp"
#include "crypto/wipe.hpp"

namespace crypto {
namespace {

// sodium_init is idempotent and thread-safe; a failure leaves no usable
// random source or CPU dispatch, so there is nothing to fall back to.
void ensure_sodium() {
  // sodium_init returns 0 the first time, 1 if already done and -1 on failure. The static runs it
  // once, even with concurrent first callers.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

}  // namespace

Digest64 sha512(std::span<const std::uint8_t> input) {
  ensure_sodium();
  Digest64 out;
  crypto_hash_sha512(out.data(), input.data(), input.size());
  return out;
}

// Unlike a plain memset, sodium_memzero is not optimized away when the buffer is never read again.
void wipe(std::span<std::uint8_t> secret) { sodium_memzero(secret.data(), secret.size()); }

namespace ed25519 {

// The calls below pass these buffers as bare pointers, so a size mismatch has to stop the build
// here.
static_assert(crypto_sign_SEEDBYTES == 32 && crypto_sign_PUBLICKEYBYTES == 32);
static_assert(crypto_sign_SECRETKEYBYTES == 64 && crypto_sign_BYTES == 64);

void keypair_from_seed(const Seed& seed, PublicKey& pk, SecretKey& sk) {
  ensure_sodium();
  crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
}

Signature sign(const SecretKey& sk, std::span<const std::uint8_t> message) {
  ensure_sodium();
  Signature sig;
  // The null pointer skips the length output, as a detached signature is 64 bytes.
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
  return sig;
}

bool is_valid_key(const PublicKey& pk) {
  ensure_sodium();
  return crypto_core_ed25519_is_valid_point(pk.data()) == 1;
}

bool verify(const PublicKey& pk, std::span<const std::uint8_t> message, const Signature& sig) {
  ensure_sodium();
  return crypto_sign_verify_detached(sig.data(), message.data(), message.size(), pk.data()) == 0;
}

}  // namespace ed25519
}  // namespace crypto
