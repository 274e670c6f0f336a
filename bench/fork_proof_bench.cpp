// Signed logs at the size of a long-lived author: verifying a log of
// 100,000 entries, finding the fork between two such logs that differ only
// in their last entry, replaying an account of 100,000 spends, and a
// witness shown one log as it grows by one entry, 1,000 times.

#include <benchmark/benchmark.h>

#include <string>

#include "fork_proof/escritor.hpp"
#include "fork_proof/fork_proof.hpp"
#include "fork_proof/monotonico/cuenta_soberana.hpp"
#include "fork_proof/testigo/testigo.hpp"

namespace {

using fork_proof::Escritor;
using fork_proof::LogFirmado;

constexpr std::size_t kEntradas = 100'000;

vemla_core::Seed semilla(std::uint8_t n) {
  vemla_core::Seed s{};
  s.fill(n);
  return s;
}

std::vector<std::uint8_t> carga(std::size_t i) {
  const std::string t = "entrada " + std::to_string(i);
  return {t.begin(), t.end()};
}

// Two logs of one author, equal but for their last entry.
struct Bifurcados {
  LogFirmado a, b;
};

const Bifurcados& bifurcados() {
  static const Bifurcados b = [] {
    Escritor w = Escritor::desde_semilla(semilla(1));
    for (std::size_t i = 0; i + 1 < kEntradas; ++i) w.anexar(carga(i));
    Escritor otro = w;
    w.anexar(carga(kEntradas));
    otro.anexar(carga(kEntradas + 1));
    return Bifurcados{w.log(), otro.log()};
  }();
  return b;
}

void BM_VerificarLog100k(benchmark::State& state) {
  const LogFirmado& log = bifurcados().a;
  for (auto _ : state) benchmark::DoNotOptimize(log.verificar());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntradas));
}
BENCHMARK(BM_VerificarLog100k)->Unit(benchmark::kMillisecond);

void BM_DetectarFork100kAlFinal(benchmark::State& state) {
  const Bifurcados& f = bifurcados();
  for (auto _ : state) benchmark::DoNotOptimize(fork_proof::detectar_fork(f.a, f.b));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntradas));
}
BENCHMARK(BM_DetectarFork100kAlFinal)->Unit(benchmark::kMillisecond);

void BM_ReconstruirGasto100k(benchmark::State& state) {
  static const LogFirmado log = [] {
    auto c = fork_proof::monotonico::CuentaSoberana::nueva(semilla(2), 9);
    for (std::size_t i = 0; i < kEntradas; ++i) c.gastar(i % 17);
    return c.escritor().log();
  }();
  for (auto _ : state) benchmark::DoNotOptimize(fork_proof::monotonico::reconstruir_gasto(log, 9, 0, {}));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntradas));
}
BENCHMARK(BM_ReconstruirGasto100k)->Unit(benchmark::kMillisecond);

// The witness is shown the log after each of its 1,000 entries is appended.
void BM_TestigoCreceMil(benchmark::State& state) {
  static const LogFirmado mil = [] {
    Escritor w = Escritor::desde_semilla(semilla(3));
    for (std::size_t i = 0; i < 1000; ++i) w.anexar(carga(i));
    return w.log();
  }();
  for (auto _ : state) {
    fork_proof::testigo::Testigo t;
    LogFirmado visto{{}, mil.autor};
    for (const auto& e : mil.entradas) {
      visto.entradas.push_back(e);
      benchmark::DoNotOptimize(t.observar_log(visto));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_TestigoCreceMil)->Unit(benchmark::kMillisecond);

}  // namespace
