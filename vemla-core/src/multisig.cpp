/*
 * Makes one signature per key pair and turns a tally of signatures into a verdict or an error.
 * Control passes both ways: umbral::evaluar calls firma_valida here for each signature it
 * considers, and threshold then compares only the count of distinct signers with the minimum.
 */
#include "vemla_core/multisig.hpp"

namespace vemla_core::multisig {

std::string to_text(const MultiSigError& e) {
  return "multifirma insuficiente: " + std::to_string(e.valid) + " firmantes distintos válidos, se requerían " +
         std::to_string(e.required);
}

MultiSignature MultiSignature::create(std::span<const Keypair> keypairs, std::span<const std::uint8_t> message) {
  MultiSignature m;
  m.signatures.reserve(keypairs.size());
  for (const Keypair& k : keypairs) {
    m.signatures.push_back(SingleSig{k.sign(message), k.identity_id(), k.public_key()});
  }
  return m;
}

bool MultiSignature::firma_valida(const SingleSig& sig, std::span<const std::uint8_t> message) {
  // A declared signer other than the key's own never counts, even when the
  // signature itself is good.
  if (sig.signer != IdentityId::from_public_key(sig.public_key)) return false;
  // A bad key and a bad signature both end as false; which of the two it was is dropped.
  return identity::verify_signature(sig.public_key, message, sig.signature).ok();
}

umbral::Veredicto MultiSignature::verdict(std::span<const std::uint8_t> message) const {
  return umbral::evaluar(signatures, message);
}

base::Result<umbral::Veredicto, MultiSigError> MultiSignature::verify_threshold(
    std::span<const std::uint8_t> message, std::size_t least) const {
  return threshold(umbral::evaluar(signatures, message), least);
}

base::Result<umbral::Veredicto, MultiSigError> MultiSignature::verify_threshold_in(
    std::span<const std::uint8_t> message, std::size_t least, std::span<const IdentityId> allowed) const {
  return threshold(umbral::evaluar(signatures, message, allowed), least);
}

base::Result<umbral::Veredicto, MultiSigError> threshold(const umbral::Veredicto& v, std::size_t least) {
  // With a least of 2, one signer present twice gives validas 2 but distintas 1, so the error
  // carries required 2 and valid 1.
  if (v.distintas < least) return base::Err{MultiSigError{least, v.distintas}};
  return v;
}

}  // namespace vemla_core::multisig
