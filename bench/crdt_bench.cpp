// The line sequence on a 200,000-line document (build, render, order, one
// changed line), the line diff's table on two 4,000-line texts, and the
// escrow join of 64-replica states.

#include <benchmark/benchmark.h>

#include <string>

#include "crdt/escrow.hpp"
#include "crdt/secuencia.hpp"

namespace {

using crdt::secuencia::Secuencia;

std::string documento(std::size_t n, const char* etiqueta = "linea numero ") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += etiqueta + std::to_string(i) + "\n";
  return out;
}

const std::string& largo() {
  static const std::string t = documento(200000);
  return t;
}

void BM_DesdeTexto(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Secuencia::desde_texto(largo(), 1));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 200000);
}
BENCHMARK(BM_DesdeTexto)->Unit(benchmark::kMillisecond);

void BM_ATexto(benchmark::State& state) {
  const Secuencia s = Secuencia::desde_texto(largo(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(s.a_texto());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 200000);
}
BENCHMARK(BM_ATexto)->Unit(benchmark::kMillisecond);

void BM_OrdenCompleto(benchmark::State& state) {
  const Secuencia s = Secuencia::desde_texto(largo(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(s.orden_completo());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 200000);
}
BENCHMARK(BM_OrdenCompleto)->Unit(benchmark::kMillisecond);

// aplicar_texto on a fresh copy of `base` each round; the copy is not timed.
void medir_aplicar(benchmark::State& state, const Secuencia& base, const std::string& nuevo) {
  for (auto _ : state) {
    state.PauseTiming();
    Secuencia s = base;
    state.ResumeTiming();
    s.aplicar_texto(nuevo, 2);
    benchmark::DoNotOptimize(s);
  }
}

// One line changed in the middle: the prefix and suffix path.
void BM_AplicarUnaLinea(benchmark::State& state) {
  std::string cambiado = largo();
  cambiado.replace(cambiado.find("linea numero 100000\n"), 19, "cambiada");
  medir_aplicar(state, Secuencia::desde_texto(largo(), 1), cambiado);
}
BENCHMARK(BM_AplicarUnaLinea)->Unit(benchmark::kMillisecond);

// Two 4,000-line texts that share every other line: the full table.
void BM_AplicarLcs4000(benchmark::State& state) {
  std::string nuevo;
  for (std::size_t i = 0; i < 4000; ++i) {
    nuevo += (i % 2 ? "otra " : "linea numero ") + std::to_string(i) + "\n";
  }
  medir_aplicar(state, Secuencia::desde_texto(documento(4000), 1), nuevo);
}
BENCHMARK(BM_AplicarLcs4000)->Unit(benchmark::kMillisecond);

crdt::escrow::EscrowState con_movimientos(std::uint64_t semilla) {
  std::vector<std::int64_t> inicial(64, 1000000);
  auto s = crdt::escrow::EscrowState::make(inicial);
  for (std::uint64_t k = 0; k < 2000; ++k) {
    std::uint64_t x = (k + 1) * 6364136223846793005ULL + semilla * 1442695040888963407ULL;
    (void)s.grant((x >> 8) % 64, (x >> 20) % 64, static_cast<std::int64_t>((x >> 40) % 100));
    (void)s.spend((x >> 30) % 64, static_cast<std::int64_t>((x >> 50) % 50));
  }
  return s;
}

void BM_EscrowJoin64(benchmark::State& state) {
  const auto a = con_movimientos(1);
  const auto b = con_movimientos(2);
  for (auto _ : state) benchmark::DoNotOptimize(a.join(b));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_EscrowJoin64);

}  // namespace
