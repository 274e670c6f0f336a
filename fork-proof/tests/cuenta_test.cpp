// Sovereign accounts: the account root's and the spend's bytes, spending,
// sealing and replaying a log, the seal checks, and how two seals of one
// key compare.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "b3sum.hpp"
#include "fixtures.hpp"
#include "fork_proof/monotonico/avance.hpp"
#include "fork_proof/monotonico/cuenta_soberana.hpp"
#include "fork_proof/monotonico/sello.hpp"
#include "format/etiquetas.hpp"
#include "offsets.hpp"
#include "support.hpp"

namespace {

using fixtures::Bytes;
using fixtures::sello_firmado;
using fork_proof::Escritor;
using fork_proof::LogFirmado;
using fork_proof::monotonico::Avance;
using fork_proof::monotonico::cotejar_sello;
using fork_proof::monotonico::CotejoSello;
using fork_proof::monotonico::CuentaSoberana;
using fork_proof::monotonico::raiz_cuenta;
using fork_proof::monotonico::reconstruir_gasto;
using fork_proof::monotonico::sello_concuerda;
using fork_proof::monotonico::SelloEpoca;
using fork_proof::monotonico::verificar_sello;

// Serves both as the largest total and as the largest epoch, so the tests can land exactly on the
// limit and step one past it.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Overwrites bytes in place from offset `en` and never grows `m`, so the caller must size the
// buffer first: `en` plus the field's length may not pass `m.size()`.
void poner(Bytes& m, std::size_t en, const Bytes& campo) {
  std::copy(campo.begin(), campo.end(), m.begin() + static_cast<long>(en));
}

// The expected digest comes from a buffer laid out by hand and hashed by b3sum, so a change to a
// field's offset, width or byte order in raiz_cuenta shows up here even if the accounts still
// agree with each other.
TEST(RaizCuenta, IsBlake3OfTheGenesisBytesAtFixedOffsets) {
  // In the second case the bytes of epoca and arrastre are all distinct, so reversing either
  // number or exchanging the two changes the digest. The all-zero case could not show that.
  struct Caso {
    std::uint64_t epoca, arrastre;
    base::Bytes32 previo;
  } casos[] = {
      {0, 0, {}}, {0x0102030405060708, 0x1112131415161718, casos::b32(0xEE)}, {kMax, kMax, casos::b32(1)}};
  for (const auto& c : casos) {
    // The last field starts at 53 and takes 32 bytes, hence 85. The buffer starts as zeros, so a
    // byte that no field covers must be hashed as zero.
    Bytes m(85, 0);
    poner(m, 0, offsets::ascii(format::etiquetas::kGenesisCuenta));
    poner(m, 35, {0x01, 0x00});
    poner(m, 37, offsets::le(c.epoca, 8));
    poner(m, 45, offsets::le(c.arrastre, 8));
    poner(m, 53, offsets::de(c.previo));
    EXPECT_EQ(base::to_hex(raiz_cuenta(c.epoca, c.arrastre, c.previo)), b3sum::de(m)) << c.epoca;
  }
}

TEST(Avance, PayloadIsFortyEightBytesAtFixedOffsets) {
  // Two 8-byte numbers and a 32-byte reference make the 48 bytes. Each row below pairs a field's
  // offset and bytes with a change that really alters it: the last byte of referencia, for one,
  // goes from 0x33 to 0.
  const Avance a{0x0102030405060708, 0x1112131415161718, casos::b32(0x33)};
  offsets::comprobar<Avance>(a,
                             [](const Avance& x) {
                               const auto c = x.a_carga();
                               return Bytes(c.begin(), c.end());
                             },
                             {
                                 {"epoca", 0, offsets::le(a.epoca, 8), [](Avance& x) { x.epoca = 9; }},
                                 {"monto", 8, offsets::le(a.monto, 8), [](Avance& x) { x.monto = kMax; }},
                                 {"referencia", 16, offsets::de(a.referencia), [](Avance& x) { x.referencia[31] = 0; }},
                             });
  const auto c = a.a_carga();
  EXPECT_EQ(Avance::de_carga(c), a);
  // Lengths on both sides of 48 are refused, and so is 96, which would hold two payloads: de_carga
  // wants the exact size and does not read a first payload and ignore the rest.
  for (std::size_t n : {0, 1, 47, 49, 96}) {
    Bytes b(n, 0x33);
    EXPECT_FALSE(Avance::de_carga(b)) << n;
  }
}

TEST(CuentaSoberana, ASealRightAfterNuevaCoversNothing) {
  const CuentaSoberana c = CuentaSoberana::nueva(fixtures::semilla(1), 7);
  const SelloEpoca s = c.sellar();
  EXPECT_EQ(s.epoca, 7u);
  EXPECT_EQ(s.entradas, 0u);
  EXPECT_EQ(s.gastado, 0u);
  // With no spends the sealed head is the account root, not zeros, so even an empty seal commits
  // to the epoch, the carried spend and the previous seal.
  EXPECT_EQ(s.cabeza, raiz_cuenta(7, 0, {}));
  EXPECT_EQ(s.sello_previo, base::Bytes32{});
  EXPECT_EQ(s.clave, Escritor::desde_semilla(fixtures::semilla(1)).autor());
  EXPECT_TRUE(verificar_sello(s));
  // Checks the same signature through libsodium directly, so signing and verifying cannot agree
  // merely by sharing a mistake.
  EXPECT_TRUE(support::sodium_verifies(s.clave, s.mensaje(), s.firma));
  EXPECT_EQ(c.escritor().raiz(), raiz_cuenta(7, 0, {}));
  EXPECT_EQ(c.sellar(), s);  // sealing changes nothing and is deterministic
}

TEST(CuentaSoberana, SpendsAreLogEntriesThatReplayToTheTotal) {
  CuentaSoberana c = CuentaSoberana::nueva(fixtures::semilla(1), 4);
  // Both ways of spending return the new running total, not the amount just spent: 5, then 5 + 7 =
  // 12.
  EXPECT_EQ(c.gastar(5), 5u);
  EXPECT_EQ(c.gastar_por(casos::b32(0xAA), 7), 12u);
  EXPECT_EQ(c.gastado(), 12u);
  const LogFirmado& l = c.escritor().log();
  ASSERT_EQ(l.entradas.size(), 2u);
  // A plain gastar stores a zero reference, while gastar_por stores the one it is given. Both
  // entries carry the account's epoch, which the replay checks against the epoch it is asked for.
  EXPECT_EQ(Avance::de_carga(l.entradas[0].carga), (Avance{4, 5, {}}));
  EXPECT_EQ(Avance::de_carga(l.entradas[1].carga), (Avance{4, 7, casos::b32(0xAA)}));
  const SelloEpoca s = c.sellar();
  EXPECT_EQ(s.entradas, 2u);
  EXPECT_EQ(s.gastado, 12u);
  EXPECT_EQ(s.cabeza, l.cabeza());
  EXPECT_TRUE(support::sodium_verifies(s.clave, s.mensaje(), s.firma));

  // The log does not store its starting values, so whoever replays it must supply epoch, carried
  // spend and previous seal. All three go into the root that entry 0 follows, and one wrong value
  // yields no total: a carried spend of 1 gives nothing, not 13.
  EXPECT_EQ(reconstruir_gasto(l, 4, 0, {}), 12u);
  EXPECT_FALSE(reconstruir_gasto(l, 5, 0, {}));
  EXPECT_FALSE(reconstruir_gasto(l, 4, 1, {}));
  EXPECT_FALSE(reconstruir_gasto(l, 4, 0, casos::b32(1)));
}

TEST(CuentaSoberana, CarriedSpendCountsFromTheStart) {
  // The carried 100 enters twice: as the starting total and as part of the root. The seal
  // therefore states 100 before any spend, and 105 after a spend of 5.
  CuentaSoberana c = CuentaSoberana::reanudar(fixtures::semilla(1), 2, 100);
  EXPECT_EQ(c.gastado(), 100u);
  EXPECT_EQ(c.arrastre(), 100u);
  EXPECT_EQ(c.sellar().gastado, 100u);
  EXPECT_EQ(c.sellar().cabeza, raiz_cuenta(2, 100, {}));
  c.gastar(5);
  EXPECT_EQ(c.sellar().gastado, 105u);
  EXPECT_EQ(reconstruir_gasto(c.escritor().log(), 2, 100, {}), 105u);
}

TEST(CuentaSoberana, TotalSaturatesAndASaturatedLogDoesNotReplay) {
  // Starting 3 below the limit, a spend of 2 gives kMax - 1 and the next spend of 5 is capped at
  // kMax instead of wrapping round to a small total. From then on the total stays there.
  CuentaSoberana c = CuentaSoberana::reanudar(fixtures::semilla(1), 0, kMax - 3);
  EXPECT_EQ(c.gastar(2), kMax - 1);
  EXPECT_EQ(c.gastar(5), kMax);
  EXPECT_EQ(c.gastar(0), kMax);
  EXPECT_EQ(c.gastar(kMax), kMax);
  EXPECT_EQ(c.sellar().gastado, kMax);
  // The spend that passed the limit is still in the log with its full amount. The replay adds 5 to
  // kMax - 1, finds that the sum does not fit and returns nothing, where the account itself had
  // capped.
  EXPECT_FALSE(reconstruir_gasto(c.escritor().log(), 0, kMax - 3, {}));
  // Up to the largest value exactly, the log still replays.
  CuentaSoberana justa = CuentaSoberana::reanudar(fixtures::semilla(1), 0, kMax - 3);
  // Reaching the limit is not passing it: kMax - 3 + 3 fits, so the replay must return kMax here
  // and not treat that value as a sign of overflow.
  justa.gastar(3);
  EXPECT_EQ(reconstruir_gasto(justa.escritor().log(), 0, kMax - 3, {}), kMax);
}

TEST(ReconstruirGasto, RefusesLogsThatAreNotThisEpochsSpends) {
  const base::Bytes32 raiz = raiz_cuenta(3, 10, casos::b32(2));
  // Writes through a bare Escritor instead of an account, so payloads of the wrong length or epoch
  // still get a correct chain and valid signatures. Those rows can then be refused only for what
  // the payload says.
  auto escrito = [&](std::initializer_list<Bytes> cargas) {
    Escritor w = Escritor::desde_semilla_con_raiz(fixtures::semilla(1), raiz);
    for (const auto& c : cargas) w.anexar(c);
    return w.log();
  };
  auto avance = [](std::uint64_t epoca, std::uint64_t monto) {
    const auto c = Avance{epoca, monto, {}}.a_carga();
    return Bytes(c.begin(), c.end());
  };
  LogFirmado danado = escrito({avance(3, 1), avance(3, 2)});
  // Byte 8 is the lowest byte of monto, so the amount turns from 2 into 3. The payload stays well
  // formed and no later entry follows it, which leaves the signature as the only thing that can
  // give the change away.
  danado.entradas[1].carga[8] ^= 1;
  Bytes larga = avance(3, 1);
  // The first 48 bytes are still a valid spend of this epoch; only the extra byte makes the
  // payload wrong.
  larga.push_back(0);
  struct Caso {
    const char* nombre;
    LogFirmado log;
    std::optional<std::uint64_t> total;
  } casos[] = {
      {"no spend: the carried spend", escrito({}), 10},
      {"two spends", escrito({avance(3, 1), avance(3, 2)}), 13},
      {"a spend of 0", escrito({avance(3, 0)}), 10},
      {"a damaged entry", danado, std::nullopt},
      {"a payload of 47 bytes", escrito({avance(3, 1), Bytes(47, 0)}), std::nullopt},
      {"a payload of 49 bytes", escrito({larga}), std::nullopt},
      {"a spend of another epoch", escrito({avance(3, 1), avance(4, 1)}), std::nullopt},
      {"a sum past the largest value", escrito({avance(3, kMax - 10), avance(3, 1)}), std::nullopt},
      {"a sum of exactly the largest value", escrito({avance(3, kMax - 10)}), kMax},
  };
  // Every log is replayed from epoch 3 with 10 carried, so spends of 1 and 2 give 13. A refused
  // log gives no partial sum: a valid spend of 1 before the 47-byte payload does not produce 11.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(reconstruir_gasto(c.log, 3, 10, casos::b32(2)), c.total);
  }
}

TEST(Sello, ChecksKeySignatureAndStatedValues) {
  const auto par = support::par(1);
  const SelloEpoca s = sello_firmado(5, 50, 1, 4, casos::b32(2), par);
  // Changes a copy and does not sign it again, so the copy keeps the signature made over the old
  // fields.
  auto con = [&](const std::function<void(SelloEpoca&)>& cambiar) {
    SelloEpoca x = s;
    cambiar(x);
    return x;
  };
  struct Caso {
    const char* nombre;
    SelloEpoca sello;
    bool valido;
  } casos[] = {
      {"signed by its key", s, true},
      {"a field changed after signing", con([](SelloEpoca& x) { x.entradas = 5; }), false},
      {"a signature byte changed", con([](SelloEpoca& x) { x.firma[0] ^= 1; }), false},
      {"another key", con([](SelloEpoca& x) { x.clave = support::par(2).public_key(); }), false},
      {"a key that is no point", con([](SelloEpoca& x) { x.clave = support::not_a_point(); }), false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(verificar_sello(c.sello), c.valido);
    // Passes the seal's own key along with its true epoch and total, so the answer here can turn
    // only on the signature and must match verificar_sello.
    EXPECT_EQ(sello_concuerda(c.sello, 5, 50, c.sello.clave), c.valido);
  }
  // The signature is good in these three checks, but one expected value differs each time. A valid
  // signature alone is not agreement; the epoch, the total and the key must each match what the
  // caller expects.
  EXPECT_FALSE(sello_concuerda(s, 6, 50, par.public_key()));
  EXPECT_FALSE(sello_concuerda(s, 5, 51, par.public_key()));
  EXPECT_FALSE(sello_concuerda(s, 5, 50, support::par(2).public_key()));
  EXPECT_EQ(to_text(fork_proof::monotonico::ErrorPublicacion{"sin red"}), "no se pudo publicar el sello: sin red");
}

TEST(CotejarSello, ARowPerStepInItsOrder) {
  const auto par = support::par(1);
  const auto otro = support::par(2);
  const base::Bytes32 previo = casos::b32(2);
  // Most rows set this seal against a variation of it: epoch 5, total 50, head filled with 1, four
  // entries. Rows that break two rules at once fix which step answers first, so reordering the
  // steps changes their outcome.
  const SelloEpoca a = sello_firmado(5, 50, 1, 4, previo, par);
  // Takes the seal by value, so `a` itself stays valid. The byte is flipped after signing, which
  // leaves all stated fields as they were.
  auto roto = [](SelloEpoca s) {
    s.firma[3] ^= 1;
    return s;
  };
  using C = CotejoSello;
  // Retroceso carries the pair from the step that failed: totals {50, 40}, entry counts {4, 3} or
  // epochs {5, 4}. A seal lower in both total and epoch reports the totals. With more entries the
  // heads may differ, since two seals alone cannot show whether one log extends the other.
  struct Caso {
    const char* nombre;
    SelloEpoca a, b;
    CotejoSello esperado;
  } casos[] = {
      {"a seal with itself", a, a, {C::Coherente{}}},
      // 1: the key.
      {"A by another key", sello_firmado(5, 50, 1, 4, previo, otro), a, {C::OtraClave{}}},
      {"B by another key, both signatures valid", a, sello_firmado(5, 60, 1, 6, previo, otro), {C::OtraClave{}}},
      {"another key with a bad signature: the key first",
       roto(sello_firmado(5, 50, 1, 4, previo, otro)),
       a,
       {C::OtraClave{}}},
      // 2: the signatures.
      {"A's signature fails", roto(a), a, {C::FirmaInvalida{}}},
      {"B's signature fails", a, roto(sello_firmado(5, 60, 1, 6, previo, par)), {C::FirmaInvalida{}}},
      {"a bad signature and a lower total: the signature first",
       a,
       roto(sello_firmado(5, 40, 1, 6, previo, par)),
       {C::FirmaInvalida{}}},
      // 3: the totals, whatever the epochs.
      {"a lower total in the same epoch", a, sello_firmado(5, 40, 1, 6, previo, par), {C::Retroceso{50, 40}}},
      {"a lower total at a lower epoch: the totals",
       a,
       sello_firmado(4, 40, 1, 4, previo, par),
       {C::Retroceso{50, 40}}},
      {"a lower total at the next epoch", a, sello_firmado(6, 40, 1, 0, a.hash(), par), {C::Retroceso{50, 40}}},
      // 4: the same epoch.
      {"fewer entries", a, sello_firmado(5, 50, 1, 3, previo, par), {C::Retroceso{4, 3}}},
      {"fewer entries and another previous seal: the entries",
       a,
       sello_firmado(5, 50, 1, 3, casos::b32(9), par),
       {C::Retroceso{4, 3}}},
      {"more entries but another previous seal",
       a,
       sello_firmado(5, 60, 7, 6, casos::b32(9), par),
       {C::Bifurcacion{}}},
      {"as many entries with another head", a, sello_firmado(5, 50, 7, 4, previo, par), {C::Bifurcacion{}}},
      {"as many entries, the same head, a higher total", a, sello_firmado(5, 55, 1, 4, previo, par), {C::Coherente{}}},
      {"more entries, with any head", a, sello_firmado(5, 60, 7, 6, previo, par), {C::Coherente{}}},
      // 5: the next epoch.
      {"the next epoch naming A", a, sello_firmado(6, 50, 3, 0, a.hash(), par), {C::Coherente{}}},
      {"the next epoch not naming A", a, sello_firmado(6, 50, 3, 0, previo, par), {C::EnlaceRoto{}}},
      // 6: skipped epochs.
      {"two epochs on, no link checked", a, sello_firmado(7, 50, 3, 0, casos::b32(8), par), {C::Coherente{}}},
      // 7: an earlier epoch.
      {"an earlier epoch", a, sello_firmado(4, 50, 1, 9, previo, par), {C::Retroceso{5, 4}}},
      {"from the largest epoch to 0",
       sello_firmado(kMax, 1, 1, 1, previo, par),
       sello_firmado(0, 1, 1, 1, previo, par),
       {C::Retroceso{kMax, 0}}},
      {"from 0 to the largest epoch",
       sello_firmado(0, 1, 1, 1, previo, par),
       sello_firmado(kMax, 1, 1, 1, previo, par),
       {C::Coherente{}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(cotejar_sello(c.a, c.b, par.public_key()), c.esperado);
  }
}

TEST(CuentaSoberana, EpochsChainThroughReanudarTras) {
  const auto seed = fixtures::semilla(4);
  CuentaSoberana e3 = CuentaSoberana::nueva(seed, 3);
  e3.gastar(5);
  e3.gastar(7);
  const SelloEpoca s3 = e3.sellar();

  // The next epoch takes two things from the last seal: its total, 12, as the carried spend, and
  // its hash as the link. The seed must stay the same too, or the comparison ends at the key.
  CuentaSoberana e4 = CuentaSoberana::reanudar_tras(seed, 4, s3.gastado, s3.hash());
  EXPECT_EQ(e4.gastado(), 12u);
  EXPECT_EQ(e4.sello_previo(), s3.hash());
  // Sealed before the spend, so epoch 4 has two seals, with 0 and 1 entries and totals 12 and 13.
  // Both name s3, and the later one counts as growth of the earlier.
  const SelloEpoca s4_vacio = e4.sellar();
  e4.gastar(1);
  const SelloEpoca s4 = e4.sellar();
  EXPECT_EQ(reconstruir_gasto(e4.escritor().log(), 4, 12, s3.hash()), 13u);
  EXPECT_FALSE(reconstruir_gasto(e4.escritor().log(), 4, 12, {}));

  CuentaSoberana e5 = CuentaSoberana::reanudar_tras(seed, 5, s4.gastado, s4.hash());
  e5.gastar(2);
  const SelloEpoca s5 = e5.sellar();

  const auto clave = s3.clave;
  using C = CotejoSello;
  EXPECT_EQ(cotejar_sello(s3, s4_vacio, clave), C{C::Coherente{}});
  EXPECT_EQ(cotejar_sello(s3, s4, clave), C{C::Coherente{}});
  EXPECT_EQ(cotejar_sello(s4_vacio, s4, clave), C{C::Coherente{}});
  EXPECT_EQ(cotejar_sello(s4, s5, clave), C{C::Coherente{}});
  // Epoch 4 is skipped, so s5 names a seal that is not at hand and its link goes unchecked; the
  // total rising from 12 to 15 is enough.
  EXPECT_EQ(cotejar_sello(s3, s5, clave), C{C::Coherente{}});
  // In reverse order both the total and the epoch go down, and the totals answer first: {15, 12},
  // not {5, 3}.
  EXPECT_EQ(cotejar_sello(s5, s3, clave), (C{C::Retroceso{15, 12}}));
  // Resumed without naming the previous seal, the next epoch's seal breaks
  // the link.
  const SelloEpoca suelto = CuentaSoberana::reanudar(seed, 4, s3.gastado).sellar();
  // Key, signature and total of 12 all hold. Only the zero previous seal, where the hash of s3
  // belongs, tells this seal from a proper successor.
  EXPECT_EQ(cotejar_sello(s3, suelto, clave), C{C::EnlaceRoto{}});
}

}  // namespace
