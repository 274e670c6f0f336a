/*
 * Checks a seal's signature and decides whether one seal can follow another of the same key. The
 * comparison settles keys, signatures and totals first, and only then branches on the epochs, so
 * the two helpers can assume verified seals whose total did not fall.
 */
#include "fork_proof/monotonico/sello.hpp"

#include "vemla_core/keypair.hpp"

namespace fork_proof::monotonico {

bool verificar_sello(const SelloEpoca& sello) {
  return vemla_core::identity::verify_signature(sello.clave, sello.mensaje(), sello.firma).ok();
}

bool sello_concuerda(const SelloEpoca& sello, std::uint64_t epoca, std::uint64_t gastado,
                     const vemla_core::PublicKey& clave) {
  return sello.clave == clave && sello.epoca == epoca && sello.gastado == gastado && verificar_sello(sello);
}

namespace {

using C = CotejoSello;

// Step 4: two seals of one epoch.
CotejoSello dentro_de_la_epoca(const SelloEpoca& a, const SelloEpoca& b) {
  if (b.entradas < a.entradas) return {C::Retroceso{a.entradas, b.entradas}};
  // Seals of one epoch share the account root, which binds the previous seal, so a differing
  // previous seal means a different log even if entries were added.
  if (a.sello_previo != b.sello_previo) return {C::Bifurcacion{}};
  if (a.entradas == b.entradas) {
    if (a.cabeza == b.cabeza) return {C::Coherente{}};
    return {C::Bifurcacion{}};
  }
  return {C::Coherente{}};
}

// Step 5: B is the epoch right after A's.
CotejoSello epoca_siguiente(const SelloEpoca& a, const SelloEpoca& b) {
  if (b.sello_previo == a.hash()) return {C::Coherente{}};
  return {C::EnlaceRoto{}};
}

}  // namespace

CotejoSello cotejar_sello(const SelloEpoca& a, const SelloEpoca& b, const vemla_core::PublicKey& clave) {
  if (a.clave != clave || b.clave != clave) return {C::OtraClave{}};
  if (!verificar_sello(a) || !verificar_sello(b)) return {C::FirmaInvalida{}};
  if (b.gastado < a.gastado) return {C::Retroceso{a.gastado, b.gastado}};
  if (b.epoca == a.epoca) return dentro_de_la_epoca(a, b);
  // Subtracting after the order test avoids computing a.epoca + 1, which would wrap to 0 at the
  // largest epoch. Epochs 4 and 5 take this branch; 4 and 6 fall through to coherent.
  if (a.epoca < b.epoca && b.epoca - a.epoca == 1) return epoca_siguiente(a, b);
  if (b.epoca > a.epoca) return {C::Coherente{}};
  return {C::Retroceso{a.epoca, b.epoca}};
}

std::string to_text(const ErrorPublicacion& e) { return "no se pudo publicar el sello: " + e.causa; }

}  // namespace fork_proof::monotonico
