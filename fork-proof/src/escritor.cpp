/*
 * Holds a key pair and a log, and grows the log one signed entry at a time. A new entry takes its
 * number from the log's length and its previo from the current head, so the chain begins at the
 * writer's root. Resuming accepts an existing log only when it matches both the derived key and
 * the root.
 */
#include "fork_proof/escritor.hpp"

#include <utility>

#include "crypto/wipe.hpp"
#include "format/hash.hpp"

namespace fork_proof {

namespace {

// The key pair of a seed: the standard derivation applied to the seed's
// digest.
vemla_core::Keypair par_de_semilla(const Escritor::Seed& semilla) {
  vemla_core::Seed digest = format::cable::hash(semilla);
  vemla_core::Keypair par = vemla_core::Keypair::from_seed(digest);
  crypto::wipe(digest);
  return par;
}

}  // namespace

// The public key is read from par before par is moved away, which relies on log_ being declared
// ahead of par_: members initialise in declaration order, not in this list's order.
Escritor::Escritor(vemla_core::Keypair par, const base::Bytes32& raiz)
    : log_{{}, par.public_key()}, par_(std::move(par)), raiz_(raiz) {}

Escritor Escritor::desde_semilla(const Seed& semilla) { return desde_semilla_con_raiz(semilla, base::Bytes32{}); }

Escritor Escritor::desde_semilla_con_raiz(const Seed& semilla, const base::Bytes32& raiz) {
  return Escritor(par_de_semilla(semilla), raiz);
}

std::optional<Escritor> Escritor::desde_semilla_estandar_con_raiz(const Seed& semilla, const base::Bytes32& raiz) {
  if (semilla == Seed{}) return std::nullopt;
  // The seed is used directly, without the hashing in par_de_semilla, so one seed gives different
  // keys here and in desde_semilla_con_raiz.
  return Escritor(vemla_core::Keypair::from_seed(semilla), raiz);
}

std::optional<Escritor> Escritor::reanudar_desde(const Seed& semilla, LogFirmado log, const base::Bytes32& raiz) {
  Escritor e(par_de_semilla(semilla), raiz);
  if (log.autor != e.autor() || !log.verificar_desde(raiz)) return std::nullopt;
  e.log_.entradas = std::move(log.entradas);
  return e;
}

std::optional<Escritor> Escritor::reanudar(const Seed& semilla, LogFirmado log) {
  return reanudar_desde(semilla, std::move(log), base::Bytes32{});
}

void Escritor::anexar(std::vector<std::uint8_t> carga) {
  EntradaFirmada e{std::move(carga), log_.entradas.size(), cabeza(), {}};
  // The digest leaves the signature out, so it can be computed while firma is still empty.
  e.firma = par_.sign(e.hash());
  log_.entradas.push_back(std::move(e));
}

base::Bytes32 Escritor::cabeza() const { return log_.entradas.empty() ? raiz_ : log_.entradas.back().hash(); }

Signature Escritor::firmar_mensaje(std::span<const std::uint8_t> mensaje) const { return par_.sign(mensaje); }

}  // namespace fork_proof
