/*
 * Keeps a running total beside a signed log of spends, and recomputes that total from the log
 * alone for an auditor. The constructor derives the log's root from the epoch, the carried spend
 * and the previous seal's digest; spends are then appended under that epoch, and sealing signs the
 * current state. An auditor has to supply the same three root inputs, or a log with entries fails
 * at its first one.
 */
#include "fork_proof/monotonico/cuenta_soberana.hpp"

#include <limits>

#include "format/etiquetas.hpp"
#include "format/hash.hpp"
#include "format/message_builder.hpp"
#include "fork_proof/monotonico/avance.hpp"

namespace fork_proof::monotonico {

namespace {

// 35 (tag) + 2 + 8 + 8 + 32 = 85, so a change to a field's width changes this sum too.
constexpr std::size_t kLongitudGenesis = 85;

}  // namespace

base::Bytes32 raiz_cuenta(std::uint64_t epoca, std::uint64_t arrastre, const base::Bytes32& sello_previo) {
  const auto genesis = format::MessageBuilder(kLongitudGenesis)
                           .tag(format::etiquetas::kGenesisCuenta)
                           .u16(1)
                           .u64(epoca)
                           .u64(arrastre)
                           .raw(sello_previo)
                           .take_fixed<kLongitudGenesis>();
  return format::cable::hash(genesis);
}

CuentaSoberana::CuentaSoberana(const Seed& semilla, std::uint64_t epoca, std::uint64_t arrastre,
                               const base::Bytes32& sello_previo)
    : escritor_(Escritor::desde_semilla_con_raiz(semilla, raiz_cuenta(epoca, arrastre, sello_previo))),
      gastado_(arrastre),
      epoca_(epoca),
      arrastre_(arrastre),
      sello_previo_(sello_previo) {}

CuentaSoberana CuentaSoberana::nueva(const Seed& semilla, std::uint64_t epoca) {
  return CuentaSoberana(semilla, epoca, 0, base::Bytes32{});
}

CuentaSoberana CuentaSoberana::reanudar(const Seed& semilla, std::uint64_t epoca, std::uint64_t arrastre) {
  return CuentaSoberana(semilla, epoca, arrastre, base::Bytes32{});
}

CuentaSoberana CuentaSoberana::reanudar_tras(const Seed& semilla, std::uint64_t epoca, std::uint64_t arrastre,
                                             const base::Bytes32& sello_previo) {
  return CuentaSoberana(semilla, epoca, arrastre, sello_previo);
}

std::uint64_t CuentaSoberana::gastar(std::uint64_t monto) { return gastar_por(base::Bytes32{}, monto); }

std::uint64_t CuentaSoberana::gastar_por(const base::Bytes32& referencia, std::uint64_t monto) {
  const auto carga = Avance{epoca_, monto, referencia}.a_carga();
  escritor_.anexar({carga.begin(), carga.end()});
  // On overflow the builtin has already stored the wrapped sum, so the maximum overwrites it. The
  // entry appended above keeps the full amount, which is why reconstruir_gasto gives none for such
  // a log.
  if (__builtin_add_overflow(gastado_, monto, &gastado_)) gastado_ = std::numeric_limits<std::uint64_t>::max();
  return gastado_;
}

SelloEpoca CuentaSoberana::sellar() const {
  SelloEpoca s;
  s.epoca = epoca_;
  s.gastado = gastado_;
  s.cabeza = escritor_.cabeza();
  s.entradas = escritor_.entradas().size();
  s.sello_previo = sello_previo_;
  s.clave = escritor_.autor();
  // The message is taken from the seal itself, so the fields above have to be set before signing.
  s.firma = escritor_.firmar_mensaje(s.mensaje());
  return s;
}

std::optional<std::uint64_t> reconstruir_gasto(const LogFirmado& log, std::uint64_t epoca, std::uint64_t arrastre,
                                               const base::Bytes32& sello_previo) {
  if (!log.verificar_desde(raiz_cuenta(epoca, arrastre, sello_previo))) return std::nullopt;
  // With 10 carried and spends of 3 and 4, the total goes 10, 13, 17; an empty log gives 10.
  std::uint64_t total = arrastre;
  for (const EntradaFirmada& e : log.entradas) {
    const std::optional<Avance> avance = Avance::de_carga(e.carga);
    // The chain check covers numbering, links and signatures but not what a payload means, so its
    // length and epoch are tested here.
    if (!avance || avance->epoca != epoca) return std::nullopt;
    if (__builtin_add_overflow(total, avance->monto, &total)) return std::nullopt;
  }
  return total;
}

}  // namespace fork_proof::monotonico
