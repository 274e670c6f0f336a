#pragma once
// A repayment of an object's recorded loss, the board's approvals of it,
// and the proposal that collects them.
//
// Records are encoded with the compact record encoding (`format::encode`,
// `format::decode`), also as sequences of approvals.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "base/hex.hpp"
#include "ormel_core/ids.hpp"

namespace ormel_mutual {

struct Reposicion {
  ormel_core::IdObjeto objeto;
  std::int64_t monto = 0;
  std::string motivo;
  std::uint64_t momento = 0;  // only the canonical bytes and the id depend on it

  // The bytes the board signs and the id hashes, never stored (73 + L):
  // tag "ormel.reposicion" @0, 01 @16, objeto @17, monto (two's
  // complement) @49, L = motivo's length @57, motivo @65, momento @65 + L;
  // integers are 8 bytes little-endian.
  std::vector<std::uint8_t> canonico() const;
  // The digest of the canonical bytes; it names the proposal's file.
  base::Bytes32 id() const;

  static auto fields(auto& r) { return std::tie(r.objeto, r.monto, r.motivo, r.momento); }
  bool operator==(const Reposicion&) const = default;
};

// A board member's approval: the member's Ed25519 signature of the
// repayment's canonical bytes.
struct FirmaDirectiva {
  ormel_core::Clave clave{};
  ormel_core::Firma firma{};  // 64 raw bytes on the wire

  // Whether `firma` is `clave`'s signature of `canonico`.
  bool valida(std::span<const std::uint8_t> canonico) const;

  static auto fields(auto& r) { return std::tie(r.clave, r.firma); }
  bool operator==(const FirmaDirectiva&) const = default;
};

struct Propuesta {
  Reposicion reposicion;
  std::vector<FirmaDirectiva> firmas;

  // Adds an approval that verifies against the repayment. One that does not
  // verify is dropped; a key's valid approval already present makes a new
  // one of that key change nothing, and a present one of that key that does
  // not verify is replaced by the new valid one, so a forged entry never
  // blocks the member's real approval.
  void firmar(const FirmaDirectiva& f);
  // The same for each approval of `nuevas` in order, as one pass: the
  // canonical bytes are built once, signers are found through an index of
  // the keys present, and each approval's signature is checked at most
  // once, so merging a stored proposal of n approvals costs n checks, not
  // n scans of the list.
  void firmar(std::span<const FirmaDirectiva> nuevas);

  static auto fields(auto& r) { return std::tie(r.reposicion, r.firmas); }
  bool operator==(const Propuesta&) const = default;
};

}  // namespace ormel_mutual
