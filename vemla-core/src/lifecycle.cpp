/*
 * Builds, signs and checks the three key lifecycle records. Each create fills in the fields first,
 * with the signatures still empty, then signs the bytes computed from those fields. Each check
 * recomputes the bytes from the record as it stands, so changing a signed field afterwards makes
 * the signatures fail. Revocations hand their signature list to the shared counting rule, while
 * rotations and retractions check their fixed signatures directly.
 */
#include "vemla_core/lifecycle.hpp"

#include "format/etiquetas.hpp"
#include "format/mensajes_firmados.hpp"
#include "format/message_builder.hpp"

namespace vemla_core::lifecycle {

format::Bytes Revocation::canonical_bytes(const PublicKey& target_key, RevReason reason,
                                          std::uint64_t effective_at, std::optional<std::uint64_t> valid_until) {
  return format::grafo::mensaje_revocacion_clave(target_key, static_cast<std::uint8_t>(reason), effective_at,
                                                 valid_until);
}

format::Bytes Revocation::canonical_bytes() const {
  return canonical_bytes(target_key, reason, effective_at, valid_until);
}

Revocation Revocation::create(const PublicKey& target_key, RevReason reason, std::uint64_t effective_at,
                              std::optional<std::uint64_t> valid_until, std::span<const Keypair> signers) {
  Revocation r{target_key, reason, effective_at, valid_until, {}};
  r.signatures = multisig::MultiSignature::create(signers, r.canonical_bytes()).signatures;
  return r;
}

base::Result<umbral::Veredicto, multisig::MultiSigError> Revocation::verify(
    std::size_t least, std::span<const IdentityId> allowed) const {
  // A failing signature does not block the threshold: with a least of 2, two listed signers who
  // pass are enough even beside a listed one who fails.
  return multisig::threshold(umbral::evaluar(signatures, canonical_bytes(), allowed), least);
}

bool Revocation::signatures_valid() const {
  const umbral::Veredicto v = umbral::evaluar(signatures, canonical_bytes());
  // Here a single failing signature spoils the record, even beside passing ones. An empty list has
  // no failures, so the second condition is what refuses it.
  return v.invalidas == 0 && v.distintas >= 1;
}

format::Bytes KeyRotation::canonical_bytes(const PublicKey& old_key, const PublicKey& new_key,
                                           std::uint64_t rotated_at) {
  return format::grafo::mensaje_rotacion_clave(old_key, new_key, rotated_at);
}

format::Bytes KeyRotation::canonical_bytes() const { return canonical_bytes(old_key, new_key, rotated_at); }

KeyRotation KeyRotation::create(const Keypair& old_pair, const Keypair& new_pair, std::uint64_t rotated_at) {
  KeyRotation k{old_pair.public_key(), new_pair.public_key(), rotated_at, {}, {}};
  const format::Bytes message = k.canonical_bytes();
  // Both pairs sign the same message, so a rotation cannot name a new key whose holder did not
  // take part.
  k.old_signature = old_pair.sign(message);
  k.new_signature = new_pair.sign(message);
  return k;
}

base::Result<void, VemlaError> KeyRotation::verify() const {
  const format::Bytes message = canonical_bytes();
  if (auto r = identity::verify_signature(old_key, message, old_signature); !r) return r;
  return identity::verify_signature(new_key, message, new_signature);
}

format::Bytes Retractacion::canonical_bytes(const base::Bytes32& target, std::uint64_t retracted_at) {
  // The 59 bytes are 18 of tag, 1 of version, 32 of target and 8 of time.
  return format::MessageBuilder(59)
      .tag(format::etiquetas::kRetractacion)
      .u8(1)
      .raw(target)
      .u64(retracted_at)
      .take();
}

format::Bytes Retractacion::canonical_bytes() const { return canonical_bytes(target, retracted_at); }

Retractacion Retractacion::create(const Keypair& retractor, const base::Bytes32& target,
                                  std::uint64_t retracted_at) {
  Retractacion w{target, retractor.identity_id(), retractor.public_key(), retracted_at, {}};
  w.signature = retractor.sign(w.canonical_bytes());
  return w;
}

base::Result<void, VemlaError> Retractacion::verify() const {
  if (retractor != IdentityId::from_public_key(retractor_key)) return base::Err{VemlaError::AttesterMismatch};
  return identity::verify_signature(retractor_key, canonical_bytes(), signature);
}

}  // namespace vemla_core::lifecycle
