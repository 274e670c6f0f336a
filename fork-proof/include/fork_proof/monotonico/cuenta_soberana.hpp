#pragma once
// Sovereign accounts: a spending counter its owner keeps alone and others
// can audit. Every spend is an entry of a signed log; the total only grows;
// each epoch ends with a seal signed by the owner. Each epoch's log starts
// from an account root that binds the epoch, the spend carried into it and
// the previous seal's digest, so the logs and seals of consecutive epochs
// form one chain.
//
// An account's log starts from its account root, not from zeros: a witness,
// which checks logs from the zero root, refuses it.

#include <cstdint>
#include <optional>

#include "base/hex.hpp"
#include "fork_proof/escritor.hpp"
#include "fork_proof/log_firmado.hpp"
#include "format/sello_epoca.hpp"

namespace fork_proof::monotonico {

using format::tipos::SelloEpoca;

// The digest of 85 bytes: the account-genesis tag @0 (35), the version
// 01 00 @35, `epoca` @37 and `arrastre` @45 (8 bytes little-endian each),
// `sello_previo` @53.
base::Bytes32 raiz_cuenta(std::uint64_t epoca, std::uint64_t arrastre, const base::Bytes32& sello_previo);

class CuentaSoberana {
 public:
  using Seed = vemla_core::Seed;

  // Epoch `epoca` from nothing: no carried spend, no previous seal.
  static CuentaSoberana nueva(const Seed& semilla, std::uint64_t epoca);
  // A new epoch's empty log, with `arrastre` already spent.
  static CuentaSoberana reanudar(const Seed& semilla, std::uint64_t epoca, std::uint64_t arrastre);
  // The same, following the seal whose digest is `sello_previo`.
  static CuentaSoberana reanudar_tras(const Seed& semilla, std::uint64_t epoca, std::uint64_t arrastre,
                                      const base::Bytes32& sello_previo);

  // Appends the spend to the log and returns the new total, which stops at
  // the largest 64-bit value instead of wrapping.
  std::uint64_t gastar(std::uint64_t monto);
  std::uint64_t gastar_por(const base::Bytes32& referencia, std::uint64_t monto);

  // The signed seal of the account as it stands: its epoch, total, log head
  // (the root when nothing was spent), entry count and previous seal. The
  // account is not changed.
  SelloEpoca sellar() const;

  const Escritor& escritor() const { return escritor_; }
  std::uint64_t gastado() const { return gastado_; }  // carried spend included
  std::uint64_t epoca() const { return epoca_; }
  std::uint64_t arrastre() const { return arrastre_; }
  const base::Bytes32& sello_previo() const { return sello_previo_; }

 private:
  CuentaSoberana(const Seed& semilla, std::uint64_t epoca, std::uint64_t arrastre, const base::Bytes32& sello_previo);

  Escritor escritor_;  // its root is raiz_cuenta(epoca_, arrastre_, sello_previo_)
  std::uint64_t gastado_ = 0;
  std::uint64_t epoca_ = 0;
  std::uint64_t arrastre_ = 0;
  base::Bytes32 sello_previo_{};
};

// The total an account's log of epoch `epoca` adds up to, from the carried
// spend: none when the log does not verify from that epoch's account root,
// when a payload is not a 48-byte spend, when a spend names another epoch,
// or when the sum passes the largest 64-bit value.
std::optional<std::uint64_t> reconstruir_gasto(const LogFirmado& log, std::uint64_t epoca, std::uint64_t arrastre,
                                               const base::Bytes32& sello_previo);

}  // namespace fork_proof::monotonico
