/*
 * Remembers one log per author and one seal per key, and classifies each new one against what it
 * holds. Both observers verify the input before looking at history, so whatever is stored has
 * passed its check and later comparisons can rely on that. A reported fork or regression leaves
 * the stored version in place as the reference for the next observation.
 */
#include "fork_proof/testigo/testigo.hpp"

#include <algorithm>

#include "fork_proof/monotonico/sello.hpp"
#include "tramo.hpp"

namespace fork_proof::testigo {

namespace {

// Step 1 of `observar_log`: the log's check from the zero root. The stored
// log of the same author passed that check, and the check of an entry
// depends only on the entry, its position, the author and the entry before
// it, so the leading entries identical to the stored ones pass again and
// only the rest is checked.
base::Result<void, ErrorLog> verificar_contra(const LogFirmado& log, const LogFirmado* guardado) {
  std::size_t iguales = 0;
  if (guardado) {
    const std::size_t comunes = std::min(log.entradas.size(), guardado->entradas.size());
    while (iguales < comunes && log.entradas[iguales] == guardado->entradas[iguales]) ++iguales;
  }
  // Zero covers no stored log, an empty log on either side, and a differing first entry; it also
  // keeps the index below from underflowing. With 4 stored entries and 6 shown, the first 4
  // identical, checking resumes at position 4 with the digest of entry 3.
  if (iguales == 0) return log.verificar();
  return detail::verificar_tramo(log, iguales, log.entradas[iguales - 1].hash());
}

std::uint64_t aumento(const SelloEpoca& antes, const SelloEpoca& despues) {
  return despues.gastado > antes.gastado ? despues.gastado - antes.gastado : 0;
}

}  // namespace

ObservacionLog Testigo::observar_log(const LogFirmado& log) {
  using O = ObservacionLog;
  const auto it = logs_.find(log.autor);
  const LogFirmado* guardado = it == logs_.end() ? nullptr : &it->second;
  if (auto r = verificar_contra(log, guardado); !r) return {O::Invalido{r.error()}};
  if (!guardado) {
    // An empty log verifies too, so it can be stored here, and a later log with entries then
    // counts as growth.
    logs_.emplace(log.autor, log);
    return {O::Primero{}};
  }
  // Both logs verified from the same root, so their first differing entries name the same previo
  // and yield a proof. Past this line the shorter log is a prefix of the longer, signatures aside.
  if (auto prueba = detectar_fork(*guardado, log)) return {O::Bifurcacion{std::move(*prueba)}};
  if (guardado->entradas.size() >= log.entradas.size()) return {O::SinNovedad{}};
  // guardado points at the map's own element, so the difference has to be taken before the
  // assignment replaces it.
  const std::uint64_t nuevas = log.entradas.size() - guardado->entradas.size();
  it->second = log;
  return {O::Crecio{nuevas}};
}

ObservacionSello Testigo::observar_sello(const SelloEpoca& sello) {
  using O = ObservacionSello;
  using C = monotonico::CotejoSello;
  if (!monotonico::verificar_sello(sello)) return {O::Invalido{}};
  const auto it = sellos_.find(sello.clave);
  if (it == sellos_.end()) {
    sellos_.emplace(sello.clave, sello);
    return {O::Primero{}};
  }
  SelloEpoca& guardado = it->second;
  // Tested first because cotejar_sello would call an identical seal coherent.
  if (guardado == sello) return {O::Repetido{}};
  const C cotejo = monotonico::cotejar_sello(guardado, sello, sello.clave);
  if (std::holds_alternative<C::Coherente>(cotejo.valor)) {
    // guardado refers to the stored seal, so the rise is computed before it is overwritten: from 7
    // to 12 gives 5.
    const std::uint64_t subida = aumento(guardado, sello);
    guardado = sello;
    return {O::Coherente{subida}};
  }
  if (const auto* r = std::get_if<C::Retroceso>(&cotejo.valor)) return {O::Retroceso{r->antes, r->despues}};
  if (std::holds_alternative<C::Bifurcacion>(cotejo.valor)) return {O::Bifurcacion{}};
  if (std::holds_alternative<C::EnlaceRoto>(cotejo.valor)) {
    const std::uint64_t subida = aumento(guardado, sello);
    guardado = sello;
    return {O::EnlaceRoto{subida}};
  }
  // Remaining outcomes are another key or a bad signature, which the lookup by clave and the
  // earlier checks already exclude.
  return {O::Invalido{}};
}

std::optional<Checkpoint> Testigo::checkpoint(const PublicKey& autor) const {
  const LogFirmado* l = log(autor);
  if (!l) return std::nullopt;
  return Checkpoint{l->autor, l->cabeza(), l->entradas.size()};
}

CotejoCheckpoint Testigo::cotejar(const Checkpoint& c) const {
  const LogFirmado* l = log(c.autor);
  if (!l) return CotejoCheckpoint::Desconocido;
  // Length 0 has no entry to index, so only the zero head matches, whatever the stored log's
  // length.
  if (c.entradas == 0) return c.cabeza == base::Bytes32{} ? CotejoCheckpoint::Coincide : CotejoCheckpoint::Conflicto;
  if (c.entradas > l->entradas.size()) return CotejoCheckpoint::Adelantado;
  // A checkpoint of 3 entries is compared with the digest of entry 2, so an older checkpoint still
  // matches after the log has grown.
  return l->entradas[c.entradas - 1].hash() == c.cabeza ? CotejoCheckpoint::Coincide : CotejoCheckpoint::Conflicto;
}

const LogFirmado* Testigo::log(const PublicKey& autor) const {
  const auto it = logs_.find(autor);
  return it == logs_.end() ? nullptr : &it->second;
}

const SelloEpoca* Testigo::sello(const PublicKey& clave) const {
  const auto it = sellos_.find(clave);
  return it == sellos_.end() ? nullptr : &it->second;
}

}  // namespace fork_proof::testigo
