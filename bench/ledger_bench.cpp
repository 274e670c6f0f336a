// The ledger's heavy paths: verifying a long chain, merging two long
// copies, and building the custody graph (done once per drawn frame).

#include <benchmark/benchmark.h>

#include "ormel_core/cadena.hpp"
#include "ormel_core/grafo.hpp"

namespace {

using namespace ormel_core;

vemla_core::Keypair par(std::uint8_t n) {
  vemla_core::Seed seed{};
  seed.fill(n);
  return vemla_core::Keypair::from_seed(seed);
}

// A linear chain of alternating takes and returns, `desde` seconds on.
CadenaCustodia cadena(std::size_t n, std::uint64_t desde = 1700000000, std::uint8_t quien = 2) {
  auto ana = par(1);
  auto otro = par(quien);
  NacimientoCore core;
  core.nombre = "Taladro";
  core.origen = IdPunto::desde_nombre("biblioteca");
  CadenaCustodia c{Nacimiento::firmar(ana, core), {}};
  c.movimientos.reserve(n);
  Hash previo = c.nacimiento.id().bytes;
  for (std::size_t i = 0; i < n; ++i) {
    MovimientoCore m;
    m.objeto = c.nacimiento.id();
    m.previo = previo;
    m.accion = i % 2 ? Accion{Devolvio{}} : Accion{Tomo{}};
    m.actor = Persona{otro.public_key()};
    m.punto = IdPunto::desde_nombre("plaza");
    m.momento = desde + i;
    c.movimientos.push_back(Movimiento::firmar(otro, m));
    previo = c.movimientos.back().hash();
  }
  return c;
}

void BM_VerificarCadena(benchmark::State& state) {
  auto c = cadena(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(c.verificar());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_VerificarCadena)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Fusionar(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  // Same object, two signers: the copies share no movement.
  auto a = cadena(n, 1700000000, 2);
  auto b = cadena(n, 1700000001, 3);
  for (auto _ : state) {
    auto copia = a;
    copia.fusionar(b);
    benchmark::DoNotOptimize(copia);
  }
}
BENCHMARK(BM_Fusionar)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_GrafoCustodia(benchmark::State& state) {
  auto c = cadena(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    grafo::GrafoCustodia g(c);
    benchmark::DoNotOptimize(g.nodos());
    benchmark::DoNotOptimize(g.aristas());
  }
}
BENCHMARK(BM_GrafoCustodia)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
