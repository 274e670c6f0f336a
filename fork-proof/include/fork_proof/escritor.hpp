#pragma once
// The author's side of a signed log: it holds the key pair and appends
// entries signed by it.
//
// Every constructor but one makes the key pair from the digest of the given
// 32-byte seed, never from the seed itself, so the same seed always gives
// the same author key; the digest is erased once the pair is made.
// `desde_semilla_estandar_con_raiz` uses the seed as the Ed25519 seed, and a
// log begun that way cannot be resumed, since resuming takes the digest.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/hex.hpp"
#include "fork_proof/log_firmado.hpp"
#include "vemla_core/keypair.hpp"

namespace fork_proof {

class Escritor {
 public:
  using Seed = vemla_core::Seed;

  // Empty, from the root of 32 zero bytes.
  static Escritor desde_semilla(const Seed& semilla);
  // Empty, from the given root.
  static Escritor desde_semilla_con_raiz(const Seed& semilla, const base::Bytes32& raiz);
  // Empty, with the seed itself as the Ed25519 seed; none for 32 zero bytes.
  static std::optional<Escritor> desde_semilla_estandar_con_raiz(const Seed& semilla, const base::Bytes32& raiz);
  // Carries on a log written earlier with the same seed and root. None, and
  // the log is dropped, when the seed's key is not the log's author or the
  // log does not verify from the root.
  static std::optional<Escritor> reanudar_desde(const Seed& semilla, LogFirmado log, const base::Bytes32& raiz);
  // The same from the zero root.
  static std::optional<Escritor> reanudar(const Seed& semilla, LogFirmado log);

  // Appends the next entry: its position, the head as `previo`, and the
  // signature of its digest.
  void anexar(std::vector<std::uint8_t> carga);

  // The last entry's digest, or the root when nothing was appended (unlike
  // `LogFirmado::cabeza`, which gives zeros for an empty log).
  base::Bytes32 cabeza() const;

  // The author key's signature of any bytes; the log is not touched.
  //
  // Entry signatures cover a bare 32-byte digest with no signing-domain tag,
  // so this must never sign a 32-byte value that came from outside: that
  // value may be the digest of an entry the author never wrote, and its
  // signature would be a valid entry, enough for a fork proof against the
  // author.
  Signature firmar_mensaje(std::span<const std::uint8_t> mensaje) const;

  // The log written so far: its entries and the author key.
  const LogFirmado& log() const { return log_; }
  const std::vector<EntradaFirmada>& entradas() const { return log_.entradas; }
  const PublicKey& autor() const { return log_.autor; }
  const base::Bytes32& raiz() const { return raiz_; }

 private:
  Escritor(vemla_core::Keypair par, const base::Bytes32& raiz);

  LogFirmado log_;  // `autor` is always `par_`'s public key
  vemla_core::Keypair par_;
  base::Bytes32 raiz_{};
};

}  // namespace fork_proof
