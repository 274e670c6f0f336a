// A revocation backed by a fork proof: accepted only with a valid proof, the
// compromise reason, the proof's author as its target and enough listed
// signers, checked in that order.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "fork_proof/escritor.hpp"
#include "vemla_graph/forkproof.hpp"

namespace {

using fork_proof::Escritor;
using vemla_core::IdentityId;
using vemla_core::Keypair;
using vemla_core::lifecycle::Revocation;
using vemla_core::lifecycle::RevReason;
using vemla_graph::forkproof::RevocacionPorBifurcacion;

// Fills the whole seed with n, so the same n gives the same key pair on every run.
vemla_core::Seed semilla(std::uint8_t n) {
  vemla_core::Seed s{};
  s.fill(n);
  return s;
}

// Two logs of one author that differ from position 2 on.
fork_proof::ForkProof prueba() {
  // Both writers start from one seed and so share an author key; without that, differing logs
  // would not be a fork.
  Escritor a = Escritor::desde_semilla(semilla(1));
  Escritor b = Escritor::desde_semilla(semilla(1));
  for (std::uint8_t i = 0; i < 4; ++i) {
    a.anexar({i});
    // Entries 0 and 1 match a's; then b gets 102 and 103 where a has 2 and 3. The cast is needed
    // because the sum is an int, which would narrow inside the braces.
    b.anexar({static_cast<std::uint8_t>(i < 2 ? i : 100 + i)});
  }
  // Dereferencing relies on the logs above differing, so that there is a fork to return.
  return *fork_proof::detectar_fork(a.log(), b.log());
}

TEST(RevocacionPorBifurcacion, NeedsTheProofTheReasonTheTargetAndTheSigners) {
  const auto p = prueba();
  // Stops here on a bad proof, since the rejections expected below would then hold for the wrong
  // reason.
  ASSERT_TRUE(p.verificar());
  const std::vector<Keypair> grupo = {Keypair::from_seed(semilla(10)), Keypair::from_seed(semilla(11)),
                                      Keypair::from_seed(semilla(12))};
  const std::vector<IdentityId> lista = {grupo[0].identity_id(), grupo[1].identity_id(), grupo[2].identity_id()};
  // The third key of grupo is listed but does not sign, which leaves it free to serve as the wrong
  // target and as a list without either signer.
  const std::vector<Keypair> dos(grupo.begin(), grupo.begin() + 2);
  auto revocacion = [&](const vemla_core::PublicKey& objetivo, RevReason motivo, std::span<const Keypair> firmantes) {
    return Revocation::create(objetivo, motivo, 1000, std::nullopt, firmantes);
  };
  const RevocacionPorBifurcacion buena{revocacion(p.autor, RevReason::Compromised, dos), p};
  EXPECT_EQ(buena.objetivo(), IdentityId::from_public_key(p.autor));
  // Changes a copy, so buena stays intact and each case differs from it only by its own edit.
  auto con = [&](const std::function<void(RevocacionPorBifurcacion&)>& cambiar) {
    RevocacionPorBifurcacion r = buena;
    cambiar(r);
    return r;
  };
  struct Caso {
    const char* nombre;
    RevocacionPorBifurcacion r;
    std::size_t minimo;
    std::vector<IdentityId> lista;
    bool valida;
  } casos[] = {
      {"a valid proof, the compromise reason, two listed signers", buena, 2, lista, true},
      {"a threshold of zero is the caller's choice", con([](auto& r) { r.revocacion.signatures.clear(); }), 0, {},
       true},
      {"another reason, even with enough signers",
       con([&](auto& r) { r.revocacion = revocacion(p.autor, RevReason::Lost, dos); }), 2, lista, false},
      {"another target, even with enough signers",
       con([&](auto& r) {
         // Signed afresh rather than edited, so the signatures cover the new target and the
         // mismatch with p.autor is what gets tested.
         r.revocacion = revocacion(grupo[2].public_key(), RevReason::Compromised, dos);
       }),
       2, lista, false},
      {"a proof of two identical entries", con([](auto& r) { r.prueba.entrada_b = r.prueba.entrada_a; }), 2, lista,
       false},
      {"a proof whose entry is not signed by its author", con([](auto& r) { r.prueba.entrada_b.firma[0] ^= 1; }), 2,
       lista, false},
      {"too few signers", buena, 3, lista, false},
      {"signers not on the list", buena, 1, {grupo[2].identity_id()}, false},
      {"a damaged revocation signature", con([](auto& r) { r.revocacion.signatures[0].signature[5] ^= 1; }), 2,
       lista, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // With two signatures in buena, a minimo of 2 passes and 3 fails.
    EXPECT_EQ(c.r.verificar(c.minimo, c.lista), c.valida);
  }
}

}  // namespace
