/*
 * Computes entry digests and checks that a log is an unbroken, signed chain. The check walks the
 * entries in order, carrying the digest that the next one has to name, and stops at the first
 * error. A full check starts at position 0 with the root.
 */
#include "fork_proof/log_firmado.hpp"

#include "format/hash.hpp"
#include "format/message_builder.hpp"
#include "tramo.hpp"
#include "vemla_core/keypair.hpp"

namespace fork_proof {

base::Bytes32 EntradaFirmada::resumen(std::uint64_t numero, const base::Bytes32& previo,
                                      std::span<const std::uint8_t> carga) {
  const auto mensaje = format::MessageBuilder(40 + carga.size()).u64(numero).raw(previo).raw(carga).take();
  return format::cable::hash(mensaje);
}

namespace {

bool firma_valida(const PublicKey& autor, const base::Bytes32& resumen, const Signature& firma) {
  return vemla_core::identity::verify_signature(autor, resumen, firma).ok();
}

}  // namespace

bool EntradaFirmada::verificar_firma(const PublicKey& autor) const { return firma_valida(autor, hash(), firma); }

namespace detail {

base::Result<void, ErrorLog> verificar_tramo(const LogFirmado& log, std::size_t desde, base::Bytes32 esperado) {
  // When desde equals the log's length the loop does not run and the check succeeds, as it does
  // for an empty log.
  for (std::size_t i = desde; i < log.entradas.size(); ++i) {
    const EntradaFirmada& e = log.entradas[i];
    if (e.numero != i) return base::Err{ErrorLog::NumeroInesperado};
    if (e.previo != esperado) return base::Err{ErrorLog::PrevioRoto};
    const base::Bytes32 resumen = e.hash();
    if (!firma_valida(log.autor, resumen, e.firma)) return base::Err{ErrorLog::FirmaInvalida};
    // Entry 0 has to name the root, entry 1 the digest of entry 0, and so on; changing an early
    // payload therefore breaks the link after it.
    esperado = resumen;
  }
  return {};
}

}  // namespace detail

base::Result<void, ErrorLog> LogFirmado::verificar_desde(const base::Bytes32& raiz) const {
  return detail::verificar_tramo(*this, 0, raiz);
}

base::Bytes32 LogFirmado::cabeza() const { return entradas.empty() ? base::Bytes32{} : entradas.back().hash(); }

}  // namespace fork_proof
