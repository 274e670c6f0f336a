// The witness: sequences of logs and seals shown to it, what each answers
// and what it keeps, and checkpoints compared with what it holds.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "fixtures.hpp"
#include "offsets.hpp"
#include "fork_proof/monotonico/cuenta_soberana.hpp"
#include "fork_proof/testigo/testigo.hpp"
#include "support.hpp"

namespace {

using fork_proof::ErrorLog;
using fork_proof::LogFirmado;
using fork_proof::monotonico::SelloEpoca;
using fork_proof::testigo::Checkpoint;
using fork_proof::testigo::CotejoCheckpoint;
using fork_proof::testigo::ObservacionLog;
using fork_proof::testigo::ObservacionSello;
using fork_proof::testigo::Testigo;
using OL = ObservacionLog;
using OS = ObservacionSello;

// Records shown one by one to a fresh witness: each step's answer, then what
// the witness holds at the end under one key (none: nothing).
template <class Registro, class Observacion>
struct Secuencia {
  // A record to show and the answer it must get. All steps of a sequence go to the same witness,
  // so their order is part of the case.
  struct Paso {
    Registro registro;
    Observacion esperado;
  };
  const char* nombre;
  std::vector<Paso> pasos;
  std::optional<Registro> guardado;
};

// Runs each case on its own witness. `observar` shows it one record and gives back the answer;
// `guardado` looks up what is held under the key the caller chose, as a pointer that is null when
// there is nothing. The same walk therefore serves logs and seals.
template <class Registro, class Observacion, class Observar, class Guardado>
void recorrer(const std::vector<Secuencia<Registro, Observacion>>& casos, Observar observar, Guardado guardado) {
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Testigo t;
    // A wrong answer does not stop the sequence, so the later steps and the final state are still
    // reported.
    for (const auto& p : c.pasos) EXPECT_EQ(observar(t, p.registro), p.esperado);
    const Registro* g = guardado(t);
    // Presence is compared before content: past this line both sides hold a record or neither
    // does, so `*c.guardado` is read only when it has a value. A failure here leaves `recorrer`,
    // and the cases after it do not run.
    ASSERT_EQ(g != nullptr, c.guardado.has_value());
    if (g) {
      EXPECT_EQ(*g, *c.guardado);
    }
  }
}

// Every case ends by looking up the author of `seis`, so a refused log must leave that author as
// it was: absent, or with the log stored earlier.
TEST(Testigo, LogSequences) {
  const LogFirmado seis = fixtures::log_de(1, 6);
  LogFirmado firma_rota = seis;
  // Entry 2 is the first one past the two-entry log stored in one of the cases below, so there the
  // damage lies in the new part only.
  firma_rota.entradas[2].firma[0] ^= 1;
  LogFirmado cola_rota = fixtures::log_de(1, 8);  // extends `seis`, entry 7 damaged
  // The payload changes but the signature does not, hence the signature error. Entry 6 is still
  // good, yet the case expects the six stored entries and not seven: an extension is taken whole
  // or not at all.
  cola_rota.entradas[7].carga[0] ^= 1;
  LogFirmado cola_fuera_de_orden = fixtures::log_de(1, 8);
  // After the swap, position 6 carries the entry made for position 7. Each entry keeps its own
  // signature, and the error expected is the one for the number.
  std::swap(cola_fuera_de_orden.entradas[6], cola_fuera_de_orden.entradas[7]);
  // Its third argument starts the chain from an account root in place of the default one, so the
  // refusal expected concerns the link to the previous entry, not a signature.
  const LogFirmado de_cuenta = fixtures::log_de(1, 2, fork_proof::monotonico::raiz_cuenta(0, 0, {}));
  const std::vector<Secuencia<LogFirmado, ObservacionLog>> casos = {
      {"the same log twice, then a prefix",
       {{seis, {OL::Primero{}}}, {seis, {OL::SinNovedad{}}}, {fixtures::log_de(1, 3), {OL::SinNovedad{}}}},
       seis},
      {"a log, then its extension by two",
       {{fixtures::log_de(1, 4), {OL::Primero{}}}, {seis, {OL::Crecio{2}}}},
       seis},
      {"an empty log, then three entries",
       {{fixtures::log_de(1, 0), {OL::Primero{}}}, {fixtures::log_de(1, 3), {OL::Crecio{3}}}},
       fixtures::log_de(1, 3)},
      {"a broken signature from an author never seen: nothing stored",
       {{firma_rota, {OL::Invalido{ErrorLog::FirmaInvalida}}}},
       std::nullopt},
      {"an account's log, from its own root: refused",
       {{de_cuenta, {OL::Invalido{ErrorLog::PrevioRoto}}}},
       std::nullopt},
      {"a broken signature after a good log: the stored log stays",
       {{fixtures::log_de(1, 2), {OL::Primero{}}}, {firma_rota, {OL::Invalido{ErrorLog::FirmaInvalida}}}},
       fixtures::log_de(1, 2)},
      {"an extension whose new entry is damaged",
       {{seis, {OL::Primero{}}}, {cola_rota, {OL::Invalido{ErrorLog::FirmaInvalida}}}},
       seis},
      {"an extension whose new entries are out of order",
       {{seis, {OL::Primero{}}}, {cola_fuera_de_orden, {OL::Invalido{ErrorLog::NumeroInesperado}}}},
       seis},
      {"another author is kept apart",
       {{seis, {OL::Primero{}}}, {fixtures::log_de(2, 1), {OL::Primero{}}}, {fixtures::log_de(1, 7), {OL::Crecio{1}}}},
       fixtures::log_de(1, 7)},
  };
  // The lookup uses one fixed author, which is how the case with two authors shows that author 2's
  // log neither replaces nor joins author 1's: the latter goes from 6 entries to 7.
  recorrer(
      casos, [](Testigo& t, const LogFirmado& l) { return t.observar_log(l); },
      [&](const Testigo& t) { return t.log(seis.autor); });
}

// Both logs agree on positions 0 to 3 and differ at 4. The proof must carry the stored entry as
// `entrada_a` and the newly shown one as `entrada_b`.
TEST(Testigo, AForkAtPositionFourIsProvedAndTheFirstLogStays) {
  Testigo t;
  const LogFirmado primero = fixtures::log_de(1, 6);
  ASSERT_EQ(t.observar_log(primero), OL{OL::Primero{}});
  // Five entries is the shortest log that reaches position 4. The witness is shared by the three
  // rounds, so each fork is compared with `primero` only if the earlier forks were not stored.
  for (std::size_t largo : {5, 6, 9}) {  // shorter, as long, longer: all contradict it
    SCOPED_TRACE(largo);
    const LogFirmado otro = fixtures::bifurcado(1, largo, 4);
    const ObservacionLog o = t.observar_log(otro);
    // The pointer looks into `o`, which must outlive it, and is null when the answer is of another
    // kind; the assertion below comes before any use of it.
    const auto* b = std::get_if<OL::Bifurcacion>(&o.valor);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->prueba.numero, 4u);
    EXPECT_EQ(b->prueba.entrada_a, primero.entradas[4]);
    EXPECT_EQ(b->prueba.entrada_b, otro.entradas[4]);
    // `verificar` is given no log: the proof has to hold from what it carries.
    EXPECT_TRUE(b->prueba.verificar());
    EXPECT_EQ(*t.log(primero.autor), primero);
  }
}

// Checkpoints are taken at 4 and at 6 entries of one history, then altered copies are compared
// with the log of 6.
TEST(Testigo, CheckpointsAgainstTheStoredLog) {
  Testigo t;
  const LogFirmado cuatro = fixtures::log_de(1, 4);
  EXPECT_FALSE(t.checkpoint(cuatro.autor));
  ASSERT_EQ(t.observar_log(cuatro), OL{OL::Primero{}});
  // This is a copy, so it still states 4 entries after the log grows and can serve below as the
  // earlier checkpoint.
  const Checkpoint propio = *t.checkpoint(cuatro.autor);
  EXPECT_EQ(propio, (Checkpoint{cuatro.autor, cuatro.cabeza(), 4}));
  ASSERT_EQ(t.observar_log(fixtures::log_de(1, 6)), (OL{OL::Crecio{2}}));
  const Checkpoint crecido = *t.checkpoint(cuatro.autor);
  EXPECT_EQ(crecido, (Checkpoint{cuatro.autor, fixtures::log_de(1, 6).cabeza(), 6}));

  Checkpoint cabeza_cambiada = crecido;
  // The count stays at 6, so only the head can cause the conflict.
  cabeza_cambiada.cabeza[17] ^= 1;
  const auto ajeno = support::par(9).public_key();
  // The stated count selects what the head is compared with. With 6 entries stored, count 7 is
  // ahead whatever its head, and count 4 must match the head after four entries, so the latest
  // head conflicts there. Count 0 matches a zero head only. The largest count would wrap to 0 if
  // one were added to it.
  struct Caso {
    const char* nombre;
    Checkpoint c;
    CotejoCheckpoint esperado;
  } casos[] = {
      {"its own checkpoint", crecido, CotejoCheckpoint::Coincide},
      {"an earlier checkpoint of the same history", propio, CotejoCheckpoint::Coincide},
      {"one entry beyond the stored log", {crecido.autor, crecido.cabeza, 7}, CotejoCheckpoint::Adelantado},
      {"the largest count", {crecido.autor, crecido.cabeza, std::numeric_limits<std::uint64_t>::max()},
       CotejoCheckpoint::Adelantado},
      {"a head changed by one byte", cabeza_cambiada, CotejoCheckpoint::Conflicto},
      {"an earlier count with the latest head", {crecido.autor, crecido.cabeza, 4}, CotejoCheckpoint::Conflicto},
      {"no entries and a zero head", {crecido.autor, {}, 0}, CotejoCheckpoint::Coincide},
      {"no entries and another head", {crecido.autor, crecido.cabeza, 0}, CotejoCheckpoint::Conflicto},
      {"an author never seen", {ajeno, crecido.cabeza, 6}, CotejoCheckpoint::Desconocido},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(t.cotejar(c.c), c.esperado);
  }
  // An empty stored log states zeros.
  Testigo vacio;
  // An empty log is still stored, so its author has a checkpoint, unlike the author never seen
  // above.
  ASSERT_EQ(vacio.observar_log(fixtures::log_de(3, 0)), OL{OL::Primero{}});
  const auto c = vacio.checkpoint(fixtures::log_de(3, 0).autor);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (Checkpoint{c->autor, {}, 0}));
  EXPECT_EQ(vacio.cotejar(*c), CotejoCheckpoint::Coincide);
}

// Builds a signed seal. `n` picks the key pair; the default keeps the seals of a case under one
// key, which the witness needs to compare them.
SelloEpoca firmado(std::uint64_t epoca, std::uint64_t gastado, std::uint8_t cabeza, std::uint64_t entradas,
                   base::Bytes32 previo, std::uint8_t n = 1) {
  return fixtures::sello_firmado(epoca, gastado, cabeza, entradas, previo, support::par(n));
}

TEST(Testigo, SealSequences) {
  const base::Bytes32 previo = casos::b32(2);
  // The other seals are chosen against this one: epoch 5, total 50, head 1, 4 entries.
  const SelloEpoca a = firmado(5, 50, 1, 4, previo);
  SelloEpoca roto = a;
  roto.firma[0] ^= 1;
  const SelloEpoca suelto = firmado(6, 70, 3, 2, casos::b32(9));  // the next epoch, not naming `a`
  // `Coherente` and `EnlaceRoto` carry the rise in the total: 60 after 50 gives 10, 70 after 50
  // gives 20. `Retroceso` carries the stored value, then the shown one, for whichever of total,
  // entries or epoch went back. Entries are compared within an epoch only: going from 4 to 1 is
  // coherent when the epoch moves from 5 to 6.
  const std::vector<Secuencia<SelloEpoca, ObservacionSello>> casos = {
      {"the same seal twice", {{a, {OS::Primero{}}}, {a, {OS::Repetido{}}}}, a},
      {"a later seal of the epoch", {{a, {OS::Primero{}}}, {firmado(5, 60, 7, 6, previo), {OS::Coherente{10}}}},
       firmado(5, 60, 7, 6, previo)},
      {"more entries and the same total", {{a, {OS::Primero{}}}, {firmado(5, 50, 7, 5, previo), {OS::Coherente{0}}}},
       firmado(5, 50, 7, 5, previo)},
      {"the next epoch naming the stored seal",
       {{a, {OS::Primero{}}}, {firmado(6, 55, 3, 1, a.hash()), {OS::Coherente{5}}}},
       firmado(6, 55, 3, 1, a.hash())},
      {"a broken link replaces the stored seal, and the next seal is compared with it",
       {{a, {OS::Primero{}}},
        {suelto, {OS::EnlaceRoto{20}}},
        {firmado(7, 70, 3, 0, suelto.hash()), {OS::Coherente{0}}}},
       firmado(7, 70, 3, 0, suelto.hash())},
      {"a lower total: the stored seal stays",
       {{a, {OS::Primero{}}}, {firmado(5, 40, 1, 6, previo), {OS::Retroceso{50, 40}}}},
       a},
      {"fewer entries", {{a, {OS::Primero{}}}, {firmado(5, 50, 1, 3, previo), {OS::Retroceso{4, 3}}}}, a},
      {"an earlier epoch", {{a, {OS::Primero{}}}, {firmado(4, 50, 1, 4, previo), {OS::Retroceso{5, 4}}}}, a},
      {"the same count with another head",
       {{a, {OS::Primero{}}}, {firmado(5, 50, 9, 4, previo), {OS::Bifurcacion{}}}},
       a},
      {"a bad signature from a key never seen: nothing stored", {{roto, {OS::Invalido{}}}}, std::nullopt},
      {"a bad signature after a good seal", {{a, {OS::Primero{}}}, {roto, {OS::Invalido{}}}}, a},
      {"another key is kept apart",
       {{a, {OS::Primero{}}}, {firmado(1, 0, 1, 0, {}, 2), {OS::Primero{}}}, {a, {OS::Repetido{}}}},
       a},
  };
  recorrer(
      casos, [](Testigo& t, const SelloEpoca& x) { return t.observar_sello(x); },
      [&](const Testigo& t) { return t.sello(a.clave); });
}

// Uses seals made by real accounts in place of fixtures, so what an account signs and what the
// witness expects are checked together.
TEST(Testigo, FollowsAnAccountsSealsAcrossEpochs) {
  const auto seed = fixtures::semilla(4);
  fork_proof::monotonico::CuentaSoberana e0 = fork_proof::monotonico::CuentaSoberana::nueva(seed, 0);
  Testigo t;
  EXPECT_EQ(t.observar_sello(e0.sellar()), OS{OS::Primero{}});
  e0.gastar(5);
  EXPECT_EQ(t.observar_sello(e0.sellar()), (OS{OS::Coherente{5}}));
  // The witness holds the seal shown just above, while the next account will name this one.
  // Sealing again without spending must therefore give the same hash, or the link would count as
  // broken.
  const SelloEpoca s0 = e0.sellar();
  // The new epoch takes over the total and the hash of the last seal. Spending 7 on top of 5 makes
  // the total 12, a rise of 7 for the witness.
  auto e1 = fork_proof::monotonico::CuentaSoberana::reanudar_tras(seed, 1, s0.gastado, s0.hash());
  e1.gastar(7);
  EXPECT_EQ(t.observar_sello(e1.sellar()), (OS{OS::Coherente{7}}));
  // Both the epoch and the total are lower here, and the answer expected is the one about the
  // total, 12 against 5.
  EXPECT_EQ(t.observar_sello(s0), (OS{OS::Retroceso{12, 5}}));
  // The account's log itself is not one the witness takes.
  EXPECT_EQ(t.observar_log(e1.escritor().log()), OL{OL::Invalido{ErrorLog::PrevioRoto}});
  // Seals were accepted from this account, but they are kept apart from logs, and the refused log
  // left no entry.
  EXPECT_TRUE(t.logs().empty());
}

}  // namespace
