// Signed logs and their writer: the entry digest's bytes, signatures that an
// outside verifier accepts, how a log fails its check, and how a writer
// derives its key, resumes and signs.

#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>

#include "b3sum.hpp"
#include "fixtures.hpp"
#include "format/hash.hpp"
#include "fork_proof/escritor.hpp"
#include "fork_proof/log_firmado.hpp"
#include "offsets.hpp"
#include "support.hpp"

namespace {

using fixtures::Bytes;
using fork_proof::EntradaFirmada;
using fork_proof::ErrorLog;
using fork_proof::Escritor;
using fork_proof::LogFirmado;

// The digest input built by hand from the layout: numero LE8 @0, previo @8,
// the payload @40, nothing else.
Bytes entrada_a_mano(std::uint64_t numero, const base::Bytes32& previo, const Bytes& carga) {
  // Eight bytes of numero and 32 of previo put the payload at 40. Nothing records the payload's
  // length, so an empty payload leaves exactly 40 bytes to hash.
  Bytes m(40 + carga.size(), 0);
  const Bytes n = offsets::le(numero, 8);
  std::copy(n.begin(), n.end(), m.begin());
  std::copy(previo.begin(), previo.end(), m.begin() + 8);
  std::copy(carga.begin(), carga.end(), m.begin() + 40);
  return m;
}

TEST(EntradaFirmada, DigestIsBlake3OfNumeroPrevioAndPayloadAtFixedOffsets) {
  Bytes grande(1000);
  // The factor 7 makes neighbouring bytes differ, so a shifted or truncated payload changes the
  // digest. With the 40 bytes before it the input is 1040 bytes, more than one 1024-byte BLAKE3
  // chunk.
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<std::uint8_t>(i * 7);
  struct Caso {
    const char* nombre;
    std::uint64_t numero;
    base::Bytes32 previo;
    Bytes carga;
  } casos[] = {
      {"first entry, zero root, empty payload", 0, {}, {}},
      {"every byte of numero distinct", 0x0807060504030201, casos::b32(0xAB), fixtures::carga("hola")},
      {"largest numero, long payload", ~std::uint64_t{0}, casos::b32(1), grande},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Bytes m = entrada_a_mano(c.numero, c.previo, c.carga);
    const base::Bytes32 d = EntradaFirmada::resumen(c.numero, c.previo, c.carga);
    EXPECT_EQ(base::to_hex(d), b3sum::de(m));
    // hash() on an entry must agree with the static resumen over the same three fields, since
    // signing, chaining and checking all rest on this one digest.
    EXPECT_EQ((EntradaFirmada{c.carga, c.numero, c.previo, {}}.hash()), d);
    // The signature is no part of the digest.
    EXPECT_EQ((EntradaFirmada{c.carga, c.numero, c.previo, support::par(9).sign(m)}.hash()), d);
  }
}

TEST(EntradaFirmada, EntriesAreSignedOverTheirBareDigestAsLibsodiumChecks) {
  const Escritor w = fixtures::escrito(3, 4, casos::b32(5));
  for (const EntradaFirmada& e : w.entradas()) {
    const base::Bytes32 d = e.hash();
    // The signed message is the 32-byte digest itself, with no label in front. An outside verifier
    // needs only the author key and the recomputed digest.
    EXPECT_TRUE(support::sodium_verifies(w.autor(), d, e.firma));
    EXPECT_TRUE(e.verificar_firma(w.autor()));
    EXPECT_FALSE(e.verificar_firma(support::par(4).public_key()));
    // A key that does not decode to a curve point gives false, like a wrong key, so the caller has
    // no separate failure to handle.
    EXPECT_FALSE(e.verificar_firma(support::not_a_point()));
  }
}

TEST(Escritor, KeyIsLibsodiumsKeyOfTheSeedsDigest) {
  for (std::uint8_t n : {0, 1, 0xFF}) {
    const auto s = fixtures::semilla(n);
    // The seed is hashed with BLAKE3 first, and that digest is what Ed25519 takes as its seed.
    // Changing this step would give existing seeds a different author.
    const auto digest = base::hex32(b3sum::de(s));
    ASSERT_TRUE(digest);
    std::array<std::uint8_t, 32> pk{};
    std::array<std::uint8_t, 64> sk{};
    crypto_sign_seed_keypair(pk.data(), sk.data(), digest->data());
    EXPECT_EQ(Escritor::desde_semilla(s).autor(), pk);
    // The root has no part in the key: one seed signs as the same author whatever root its log
    // starts from.
    EXPECT_EQ(Escritor::desde_semilla_con_raiz(s, casos::b32(2)).autor(), pk);
  }
}

TEST(Escritor, StandardSeedIsTheEd25519SeedItself) {
  // RFC 8032, 7.1, TEST 1.
  const auto seed = base::hex32("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const auto pk = base::hex32("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  ASSERT_TRUE(seed && pk);
  const auto w = Escritor::desde_semilla_estandar_con_raiz(*seed, casos::b32(3));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->autor(), *pk);
  EXPECT_EQ(w->raiz(), casos::b32(3));
  // The ordinary constructor hashes the seed and the standard one does not, so the same 32 bytes
  // lead to two authors. A log has to be resumed the same way it was begun.
  EXPECT_NE(w->autor(), Escritor::desde_semilla_con_raiz(*seed, casos::b32(3)).autor());
  EXPECT_FALSE(Escritor::desde_semilla_estandar_con_raiz(vemla_core::Seed{}, casos::b32(3)));
  // The zero seed is refused only by the standard constructor.
  EXPECT_EQ(Escritor::desde_semilla(vemla_core::Seed{}).entradas().size(), 0u);
}

TEST(Escritor, AppendsChainedNumberedEntriesAndReportsItsHead) {
  const base::Bytes32 raiz = casos::b32(0x42);
  Escritor w = Escritor::desde_semilla_con_raiz(fixtures::semilla(1), raiz);
  // An empty writer reports its root as head, but the log it hands out reports zeros, because
  // LogFirmado holds only entries and an author. Once there is an entry, both give the last
  // entry's digest.
  EXPECT_EQ(w.cabeza(), raiz);
  EXPECT_EQ(w.log().cabeza(), base::Bytes32{});
  w.anexar(fixtures::carga("a"));
  // An empty payload is still a full entry: it takes number 1, gets a digest, and the next entry
  // follows it.
  w.anexar({});
  w.anexar(fixtures::carga("c"));
  ASSERT_EQ(w.entradas().size(), 3u);
  // Walks the chain as a verifier would: entry 0 must follow the root, and each later entry the
  // digest of the one before. After the loop `previo` holds the last digest, which must be the
  // head.
  base::Bytes32 previo = raiz;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(w.entradas()[i].numero, i);
    EXPECT_EQ(w.entradas()[i].previo, previo);
    previo = w.entradas()[i].hash();
  }
  EXPECT_EQ(w.cabeza(), previo);
  EXPECT_EQ(w.log().cabeza(), previo);
  EXPECT_EQ(w.log().autor, w.autor());
  EXPECT_TRUE(w.log().verificar_desde(raiz));
  // Two writers of one seed write the same bytes.
  EXPECT_EQ(fixtures::log_de(7, 5), fixtures::log_de(7, 5));
  EXPECT_NE(fixtures::log_de(7, 1).autor, fixtures::log_de(8, 1).autor);
}

TEST(Escritor, ResumesOnlyItsOwnLogFromItsOwnRoot) {
  const base::Bytes32 raiz = casos::b32(6);
  const LogFirmado tres = fixtures::log_de(1, 3, raiz);
  LogFirmado roto = tres;
  roto.entradas[1].carga[0] ^= 1;
  // Uses the same seed without hashing it, so its author differs from the one reanudar_desde
  // derives. Its log is empty, so no signature can fail: the author must be compared even when
  // there are no entries.
  const auto estandar = Escritor::desde_semilla_estandar_con_raiz(fixtures::semilla(1), raiz);
  ASSERT_TRUE(estandar);
  struct Caso {
    const char* nombre;
    vemla_core::Seed semilla;
    LogFirmado log;
    base::Bytes32 raiz;
    // An empty log resumes from whatever root is given, since no entry contradicts it. With
    // entries, entry 0 names the root, so a log begun at 6 is refused at 7.
    bool resume;
  } casos[] = {
      {"its own log", fixtures::semilla(1), tres, raiz, true},
      {"its own empty log", fixtures::semilla(1), fixtures::log_de(1, 0), raiz, true},
      {"another seed", fixtures::semilla(2), tres, raiz, false},
      {"another root", fixtures::semilla(1), tres, casos::b32(7), false},
      {"a damaged entry", fixtures::semilla(1), roto, raiz, false},
      {"a log begun with the seed as the Ed25519 seed", fixtures::semilla(1), estandar->log(), raiz, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto w = Escritor::reanudar_desde(c.semilla, c.log, c.raiz);
    ASSERT_EQ(w.has_value(), c.resume);
    if (!w) continue;
    EXPECT_EQ(w->log(), c.log);
    EXPECT_EQ(w->raiz(), c.raiz);
  }
  // Carrying on after a resume writes what one writer would have written.
  auto w = Escritor::reanudar_desde(fixtures::semilla(1), tres, raiz);
  ASSERT_TRUE(w);
  // Numbering continues at 3 and entry 3 follows the digest of entry 2. Ed25519 signatures are
  // deterministic, so the resumed log can be compared whole, signatures included, with one written
  // in a single run.
  for (std::size_t i = 3; i < 6; ++i) w->anexar(fixtures::carga_n(i));
  EXPECT_EQ(w->log(), fixtures::log_de(1, 6, raiz));
  // `reanudar` is the zero root.
  EXPECT_TRUE(Escritor::reanudar(fixtures::semilla(1), fixtures::log_de(1, 2)));
  EXPECT_FALSE(Escritor::reanudar(fixtures::semilla(1), tres));
}

// firmar_mensaje signs any bytes with the author key. Handed an entry's
// digest it returns exactly that entry's signature: this is why it must
// never sign a 32-byte value from outside.
TEST(Escritor, FirmarMensajeOfADigestIsAnEntrySignature) {
  Escritor w = fixtures::escrito(1, 2);
  const LogFirmado antes = w.log();
  const EntradaFirmada& e = w.entradas()[1];
  EXPECT_EQ(w.firmar_mensaje(e.hash()), e.firma);
  // Signing a message appends nothing: the log is the same before and after.
  EXPECT_EQ(w.log(), antes);

  // An outside 32-byte value that is the digest of an entry the author never
  // wrote, signed through firmar_mensaje, makes a valid entry.
  EntradaFirmada falsa{fixtures::carga("nunca"), 1, w.entradas()[0].hash(), {}};
  falsa.firma = w.firmar_mensaje(falsa.hash());
  LogFirmado otro = w.log();
  // The made-up entry has number 1 and follows entry 0, and no later entry names the digest it
  // replaces, so the whole log verifies.
  otro.entradas[1] = falsa;
  EXPECT_TRUE(otro.verificar());

  const Bytes m = fixtures::carga("cualquier mensaje");
  EXPECT_TRUE(support::sodium_verifies(w.autor(), m, w.firmar_mensaje(m)));
}

// A log of six entries from seed 1, changed by `cambiar`.
LogFirmado seis(const std::function<void(LogFirmado&)>& cambiar) {
  // Builds a fresh log on each call, so one row's change cannot reach another row.
  LogFirmado l = fixtures::log_de(1, 6);
  cambiar(l);
  return l;
}

TEST(LogFirmado, VerificationFailsAtTheFirstBadEntryWithItsKind) {
  const base::Bytes32 raiz = casos::b32(9);
  // Entry 3 replaced by a validly signed entry with another payload.
  const EntradaFirmada sustituta = fixtures::bifurcado(1, 6, 3).entradas[3];
  struct Caso {
    const char* nombre;
    LogFirmado log;
    base::Bytes32 raiz;
    std::optional<ErrorLog> error;
  } casos[] = {
      {"an empty log from the zero root", LogFirmado{{}, support::par(1).public_key()}, {}, std::nullopt},
      {"an empty log from any root", LogFirmado{{}, support::not_a_point()}, raiz, std::nullopt},
      {"an intact log", seis([](LogFirmado&) {}), {}, std::nullopt},
      {"a log from another root, checked from zeros", fixtures::log_de(1, 3, raiz), {}, ErrorLog::PrevioRoto},
      {"a log from another root, checked from it", fixtures::log_de(1, 3, raiz), raiz, std::nullopt},
      {"an intact log checked from another root", seis([](LogFirmado&) {}), raiz, ErrorLog::PrevioRoto},
      {"two entries swapped", seis([](LogFirmado& l) { std::swap(l.entradas[2], l.entradas[3]); }), {},
       ErrorLog::NumeroInesperado},
      {"an entry dropped", seis([](LogFirmado& l) { l.entradas.erase(l.entradas.begin() + 2); }), {},
       ErrorLog::NumeroInesperado},
      {"an entry duplicated", seis([](LogFirmado& l) { l.entradas.insert(l.entradas.begin() + 2, l.entradas[2]); }),
       {}, ErrorLog::NumeroInesperado},
      {"a payload byte of entry 3 changed", seis([](LogFirmado& l) { l.entradas[3].carga[0] ^= 1; }), {},
       ErrorLog::FirmaInvalida},
      {"a signature byte changed", seis([](LogFirmado& l) { l.entradas[5].firma[63] ^= 1; }), {},
       ErrorLog::FirmaInvalida},
      {"entry 3 replaced by another signed entry: entry 4 breaks",
       seis([&](LogFirmado& l) { l.entradas[3] = sustituta; }), {}, ErrorLog::PrevioRoto},
      {"the last entry replaced by another signed entry", seis([&](LogFirmado& l) {
         // Dropping entries 4 and 5 makes the substitute the last entry, and the log verifies. A
         // log checked alone cannot show that its last entry was exchanged for another by the same
         // author; that takes a second copy, as in detectar_fork.
         l.entradas.resize(4);
         l.entradas[3] = sustituta;
       }),
       {}, std::nullopt},
      {"another author", seis([](LogFirmado& l) { l.autor = support::par(2).public_key(); }), {},
       ErrorLog::FirmaInvalida},
      {"an author key that is no point", seis([](LogFirmado& l) { l.autor = support::not_a_point(); }), {},
       ErrorLog::FirmaInvalida},
      {"numero is checked before previo", seis([](LogFirmado& l) {
         l.entradas[2].numero = 7;
         // The digest covers numero and previo, so this entry now fails all three checks at once.
         // The reported kind shows that numero comes first.
         l.entradas[2].previo[0] ^= 1;
       }),
       {}, ErrorLog::NumeroInesperado},
      {"previo is checked before the signature", seis([](LogFirmado& l) { l.entradas[2].previo[0] ^= 1; }), {},
       ErrorLog::PrevioRoto},
      {"the first failure ends the check", seis([](LogFirmado& l) {
         l.entradas[1].firma[0] ^= 1;
         // Within one entry numero is checked before the signature, yet entry 1's bad signature is
         // reported and not entry 4's number. The check therefore finishes each entry before
         // moving to the next.
         l.entradas[4].numero = 0;
       }),
       {}, ErrorLog::FirmaInvalida},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // With no entries there is nothing to check, so an empty log passes from any root and even
    // with a key that is no point. Success then says nothing about the author.
    const auto r = c.log.verificar_desde(c.raiz);
    ASSERT_EQ(r.ok(), !c.error);
    if (c.error) {
      // error() is read only in rows that expect a failure; the ASSERT above has already made sure
      // that the result is one.
      EXPECT_EQ(r.error(), *c.error);
    }
    if (c.raiz == base::Bytes32{}) {
      // verificar() must give the same result as verificar_desde with the zero root, failures
      // included.
      EXPECT_EQ(c.log.verificar(), r);
    }
  }
}

TEST(LogFirmado, HeadIsTheLastDigestOrZeros) {
  EXPECT_EQ((LogFirmado{{}, support::par(1).public_key()}.cabeza()), base::Bytes32{});
  const LogFirmado l = fixtures::log_de(1, 3, casos::b32(4));
  // The head is the last entry's digest and does not depend on knowing the root, which enters only
  // through the previous digest of entry 0.
  EXPECT_EQ(l.cabeza(), l.entradas[2].hash());
}

}  // namespace
