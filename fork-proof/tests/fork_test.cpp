// Fork detection between two logs, and the checks a fork proof must pass.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "fixtures.hpp"
#include "offsets.hpp"
#include "fork_proof/fork_proof.hpp"
#include "support.hpp"

namespace {

using fork_proof::detectar_fork;
using fork_proof::EntradaFirmada;
using fork_proof::ForkProof;
using fork_proof::LogFirmado;

TEST(DetectarFork, FindsTheFirstPositionWhereOneAuthorSignedTwoEntries) {
  const LogFirmado seis = fixtures::log_de(1, 6);
  LogFirmado previo_forjado = seis;  // entry 3 names another previous digest
  // The entries at position 3 now differ but no longer follow the same digest. A proof names one
  // previous digest for both entries, so none can be built from this pair.
  previo_forjado.entradas[3].previo[0] ^= 1;
  LogFirmado sin_firma = seis;  // entry 3's payload changed, its signature left as it was
  // detectar_fork compares entries without checking signatures, so it still returns a proof here,
  // and verificar() then refuses it. A proof must pass verificar() before it counts as evidence.
  sin_firma.entradas[3].carga[0] ^= 1;
  const base::Bytes32 raiz = casos::b32(5);
  // Writes four entries whose payloads change from position `en` on: 4 leaves the log unforked and
  // 0 forks it at once. Both logs share a nonzero root, so the common previous digest at position
  // 0 is that root and not zeros.
  auto con_raiz = [&](std::size_t en) {
    auto w = fork_proof::Escritor::desde_semilla_con_raiz(fixtures::semilla(1), raiz);
    for (std::size_t i = 0; i < 4; ++i) w.anexar(i < en ? fixtures::carga_n(i) : fixtures::carga("otra"));
    return w.log();
  };
  struct Caso {
    const char* nombre;
    LogFirmado a, b;
    std::optional<std::uint64_t> numero;  // of the proof; none: no fork
    bool prueba_valida;
  } casos[] = {
      {"payloads differ from position 3", seis, fixtures::bifurcado(1, 6, 3), 3, true},
      {"the shorter log differs inside the common part", seis, fixtures::bifurcado(1, 4, 3), 3, true},
      {"a fork at position 0", seis, fixtures::bifurcado(1, 2, 0), 0, true},
      {"a fork at position 0 from another root", con_raiz(4), con_raiz(0), 0, true},
      {"equal logs", seis, seis, std::nullopt, false},
      {"a log and its prefix", seis, fixtures::log_de(1, 4), std::nullopt, false},
      {"a prefix and its log", fixtures::log_de(1, 4), seis, std::nullopt, false},
      {"an empty log", seis, fixtures::log_de(1, 0), std::nullopt, false},
      {"different authors", seis, fixtures::bifurcado(2, 6, 3), std::nullopt, false},
      {"the first differing entries follow different digests", seis, previo_forjado, std::nullopt, false},
      {"signatures are not checked", seis, sin_firma, 3, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto p = detectar_fork(c.a, c.b);
    ASSERT_EQ(p.has_value(), c.numero.has_value());
    if (!p) continue;
    EXPECT_EQ(p->numero, *c.numero);
    // The entries keep the order of the arguments: entrada_a comes from the first log, entrada_b
    // from the second.
    EXPECT_EQ(p->entrada_a, c.a.entradas[*c.numero]);
    EXPECT_EQ(p->entrada_b, c.b.entradas[*c.numero]);
    EXPECT_EQ(p->autor, c.a.autor);
    EXPECT_EQ(p->previo, c.a.entradas[*c.numero].previo);
    EXPECT_EQ(p->verificar(), c.prueba_valida);
  }
}

TEST(ForkProof, RefusesProofsThatDoNotShowTwoSignedEntriesForOnePosition) {
  // The two logs agree on entries 0 and 1 and part at position 2, so both entries in the proof
  // follow the digest of entry 1.
  const auto valida = detectar_fork(fixtures::log_de(1, 5), fixtures::bifurcado(1, 5, 2));
  ASSERT_TRUE(valida);
  // Changes a copy, so each row starts again from the valid proof and shows the effect of its own
  // change only.
  auto con = [&](const std::function<void(ForkProof&)>& cambiar) {
    ForkProof p = *valida;
    cambiar(p);
    return p;
  };
  const auto otra_clave = support::par(2);
  struct Caso {
    const char* nombre;
    ForkProof prueba;
    bool valida;
  } casos[] = {
      {"two signed entries for one position", *valida, true},
      {"the entries in the other order", con([](ForkProof& p) { std::swap(p.entrada_a, p.entrada_b); }), true},
      {"two identical entries", con([](ForkProof& p) { p.entrada_b = p.entrada_a; }), false},
      {"the same entry with another signature",
       con([&](ForkProof& p) {
         p.entrada_b = p.entrada_a;
         // The signature is not part of the digest, so both entries still have the same one. A
         // second signature on one entry must not pass for a second entry.
         p.entrada_b.firma = otra_clave.sign(p.entrada_a.hash());
       }),
       false},
      {"entry b at another position", con([](ForkProof& p) { p.entrada_b.numero = 3; }), false},
      {"the proof names another position", con([](ForkProof& p) { p.numero = 3; }), false},
      {"entry a follows another digest", con([](ForkProof& p) { p.entrada_a.previo[0] ^= 1; }), false},
      {"the proof names another previous digest", con([](ForkProof& p) { p.previo[31] ^= 1; }), false},
      {"entry b signed by another key",
       con([&](ForkProof& p) { p.entrada_b.firma = otra_clave.sign(p.entrada_b.hash()); }), false},
      {"entry a's signature damaged", con([](ForkProof& p) { p.entrada_a.firma[10] ^= 1; }), false},
      {"another author", con([&](ForkProof& p) { p.autor = otra_clave.public_key(); }), false},
      {"an author key that is no point", con([](ForkProof& p) { p.autor = support::not_a_point(); }), false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The check is symmetric, as the swapped row shows: the entries may come in either order, but
    // they must differ and both must match the position, previous digest and author that the proof
    // names.
    EXPECT_EQ(c.prueba.verificar(), c.valida);
  }
}

}  // namespace
