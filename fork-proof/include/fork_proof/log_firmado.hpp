#pragma once
// Signed logs: an append-only sequence of entries, each naming its position
// and the digest of the entry before it, each signed by one author key. A
// reader holding the author's key checks the whole chain; a verifier supplies
// the root that stands before entry 0 (32 zero bytes for a plain log, the
// account root for a sovereign account's log), since the log does not carry
// it.

#include <cstdint>
#include <span>
#include <vector>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "vemla_core/identity.hpp"

namespace fork_proof {

using vemla_core::PublicKey;
using vemla_core::Signature;

// Why a log failed its check. It names the kind of the first failure only,
// not the entry's position.
enum class ErrorLog : std::uint8_t {
  NumeroInesperado,  // an entry's `numero` is not its position
  PrevioRoto,        // an entry's `previo` is not the root or the previous entry's digest
  FirmaInvalida,     // the author key or the signature is refused, or does not verify
};

struct EntradaFirmada {
  std::vector<std::uint8_t> carga;  // the payload, uninterpreted here
  std::uint64_t numero = 0;         // position in the log, from 0
  base::Bytes32 previo{};           // digest of the previous entry; for entry 0 the root
  Signature firma{};                // by the author over the entry digest

  // The entry digest: BLAKE3 of `numero` as 8 bytes little-endian @0,
  // `previo` @8 and the payload @40; 40 + payload bytes, no signing-domain
  // tag. It covers neither the signature nor the author. The signature is
  // made over these 32 bytes themselves.
  static base::Bytes32 resumen(std::uint64_t numero, const base::Bytes32& previo,
                               std::span<const std::uint8_t> carga);
  // This entry's digest.
  base::Bytes32 hash() const { return resumen(numero, previo, carga); }

  // The author's signature over this entry's digest passes the strict
  // Ed25519 check.
  bool verificar_firma(const PublicKey& autor) const;

  bool operator==(const EntradaFirmada&) const = default;
};

struct LogFirmado {
  std::vector<EntradaFirmada> entradas;  // in position order
  PublicKey autor{};                     // the author's Ed25519 public key

  // Entry by entry, in order: `numero`, then `previo`, then the signature;
  // the first failure ends the check. An empty log passes from any root.
  base::Result<void, ErrorLog> verificar_desde(const base::Bytes32& raiz) const;
  // From the root of 32 zero bytes.
  base::Result<void, ErrorLog> verificar() const { return verificar_desde(base::Bytes32{}); }

  // The last entry's digest; 32 zero bytes for an empty log (whatever its
  // root).
  base::Bytes32 cabeza() const;

  bool operator==(const LogFirmado&) const = default;
};

}  // namespace fork_proof
