// Logs and seals changed at random (field bytes; entries swapped, dropped,
// duplicated, cut, or taken from a fork) through every check: nothing
// crashes or trips the sanitizers, a proof found between two logs that
// verify is itself valid, the witness only ever holds logs and seals that
// verify, and the seals reach every outcome the witness has.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <variant>
#include <vector>

#include "fixtures.hpp"
#include "fork_proof/fork_proof.hpp"
#include "fork_proof/monotonico/cuenta_soberana.hpp"
#include "fork_proof/monotonico/sello.hpp"
#include "fork_proof/testigo/testigo.hpp"

namespace {

using fork_proof::EntradaFirmada;
using fork_proof::LogFirmado;
using fork_proof::monotonico::SelloEpoca;
using fork_proof::testigo::Checkpoint;
using fork_proof::testigo::Testigo;

template <std::size_t N>
void tocar(std::mt19937_64& rng, std::array<std::uint8_t, N>& a) {
  a[rng() % N] ^= static_cast<std::uint8_t>(1 + rng() % 255);
}

LogFirmado mutado(std::mt19937_64& rng, LogFirmado l, const LogFirmado& bifurcacion) {
  for (int k = 0, veces = 1 + static_cast<int>(rng() % 3); k < veces; ++k) {
    const std::size_t n = l.entradas.size();
    if (n == 0) {
      l.entradas.push_back(bifurcacion.entradas[0]);
      continue;
    }
    EntradaFirmada& e = l.entradas[rng() % n];
    switch (rng() % 10) {
      case 0:
        if (e.carga.empty()) {
          e.carga.push_back(static_cast<std::uint8_t>(rng()));
        } else {
          e.carga[rng() % e.carga.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        }
        break;
      case 1: tocar(rng, e.previo); break;
      case 2: tocar(rng, e.firma); break;
      case 3: e.numero ^= std::uint64_t{1} << (rng() % 64); break;
      case 4: tocar(rng, l.autor); break;
      case 5: std::swap(l.entradas[rng() % n], l.entradas[rng() % n]); break;
      case 6: l.entradas.erase(l.entradas.begin() + static_cast<long>(rng() % n)); break;
      case 7: l.entradas.insert(l.entradas.begin() + static_cast<long>(rng() % n), l.entradas[rng() % n]); break;
      case 8: l.entradas.resize(rng() % n); break;
      default: {  // an entry of the fork, validly signed, put at its own position
        const std::size_t i = rng() % bifurcacion.entradas.size();
        if (i < n) l.entradas[i] = bifurcacion.entradas[i];
      }
    }
  }
  return l;
}

void solo_logs_validos(const Testigo& t) {
  for (const auto& [autor, l] : t.logs()) {
    EXPECT_EQ(autor, l.autor);
    EXPECT_TRUE(l.verificar());
  }
}

TEST(Aleatorio, MutatedLogsThroughChecksForksAndTheWitness) {
  std::mt19937_64 rng(20261215);
  // Payloads of every length from 0 to 9.
  auto w = fork_proof::Escritor::desde_semilla(fixtures::semilla(1));
  auto f = fork_proof::Escritor::desde_semilla(fixtures::semilla(1));
  for (std::uint8_t i = 0; i < 10; ++i) {
    w.anexar(fixtures::Bytes(i, i));
    f.anexar(fixtures::Bytes(i, i < 3 ? i : 0xF0));
  }
  const LogFirmado base = w.log();
  const LogFirmado bifurcacion = f.log();  // differs from `base` from entry 3 on
  LogFirmado prefijo = base;
  prefijo.entradas.resize(4);
  Testigo t;
  ASSERT_TRUE(t.observar_log(prefijo).valor.index() == 0);
  for (int ronda = 0; ronda < 600; ++ronda) {
    SCOPED_TRACE(ronda);
    const LogFirmado& origen = ronda % 3 == 0 ? bifurcacion : base;
    const LogFirmado m = mutado(rng, origen, ronda % 2 ? bifurcacion : base);
    const bool valido = m.verificar().ok();
    (void)m.verificar_desde(fork_proof::monotonico::raiz_cuenta(0, 0, {}));
    for (const auto& [a, b] : {std::pair{&base, &m}, std::pair{&m, &base}}) {
      const auto p = fork_proof::detectar_fork(*a, *b);
      if (!p) continue;
      EXPECT_EQ(p->numero, p->entrada_a.numero);
      const bool ok = p->verificar();
      if (valido) {
        EXPECT_TRUE(ok);
      }
    }
    (void)t.observar_log(m);
    solo_logs_validos(t);
    Checkpoint c{m.autor, m.cabeza(), m.entradas.size()};
    (void)t.cotejar(c);
    c.entradas = rng() % 16;
    (void)t.cotejar(c);
    if (const auto propio = t.checkpoint(base.autor)) {
      EXPECT_EQ(t.cotejar(*propio), fork_proof::testigo::CotejoCheckpoint::Coincide);
    }
  }
}

TEST(Aleatorio, MutatedSealsThroughTheComparisonAndTheWitness) {
  std::mt19937_64 rng(1215);
  auto cuenta = fork_proof::monotonico::CuentaSoberana::nueva(fixtures::semilla(4), 2);
  std::vector<SelloEpoca> sellos{cuenta.sellar()};
  for (int i = 0; i < 4; ++i) {
    cuenta.gastar(static_cast<std::uint64_t>(i + 1));
    sellos.push_back(cuenta.sellar());
  }
  const auto& escritor = cuenta.escritor();  // signs seals again with the account's key
  Testigo t;
  using Observacion = decltype(fork_proof::testigo::ObservacionSello::valor);
  std::array<bool, std::variant_size_v<Observacion>> vistos{};
  for (int ronda = 0; ronda < 1500; ++ronda) {
    SCOPED_TRACE(ronda);
    if (ronda % 50 == 0) t = Testigo{};  // a seal far ahead would otherwise stop every later one
    SelloEpoca s = sellos[rng() % sellos.size()];
    switch (rng() % 9) {
      case 0: s.epoca ^= std::uint64_t{1} << (rng() % 64); break;
      case 1: s.gastado ^= std::uint64_t{1} << (rng() % 64); break;
      case 2: tocar(rng, s.cabeza); break;
      case 3: s.entradas ^= std::uint64_t{1} << (rng() % 64); break;
      case 4: tocar(rng, s.sello_previo); break;
      case 5: tocar(rng, s.clave); break;
      case 6: tocar(rng, s.firma); break;
      case 7:  // a little further on, or linked to another seal
        s.epoca += rng() % 3;
        s.gastado += rng() % 4;
        s.entradas += rng() % 3;
        if (rng() & 1) s.sello_previo = sellos[rng() % sellos.size()].hash();
        break;
      default: break;  // a seal as the account made it
    }
    if (rng() % 2) s.firma = escritor.firmar_mensaje(s.mensaje());  // valid again, unless the key changed
    (void)fork_proof::monotonico::cotejar_sello(sellos[0], s, escritor.autor());
    (void)fork_proof::monotonico::cotejar_sello(s, sellos[0], s.clave);
    vistos[t.observar_sello(s).valor.index()] = true;
    for (const auto& [clave, guardado] : t.sellos()) {
      EXPECT_EQ(clave, guardado.clave);
      EXPECT_TRUE(fork_proof::monotonico::verificar_sello(guardado));
    }
  }
  // Otherwise a branch of the witness went unexercised and its checks above
  // proved nothing about it.
  constexpr const char* kNombres[] = {"Primero",     "Repetido", "Coherente", "Retroceso",
                                      "Bifurcacion", "Invalido", "EnlaceRoto"};
  static_assert(std::size(kNombres) == std::variant_size_v<Observacion>);
  for (std::size_t i = 0; i < vistos.size(); ++i) EXPECT_TRUE(vistos[i]) << kNombres[i] << " never occurred";
}

}  // namespace
