// Executing a proposal with 100 approvals of a 100-member board: the loss
// check, the canonical bytes and one signature check per distinct key. The
// fund is reset outside the timing, so every iteration pays.

#include <benchmark/benchmark.h>

#include "ormel_mutual/ejecutar.hpp"

namespace {

vemla_core::Keypair par(std::uint8_t n) {
  vemla_core::Seed s{};
  s.fill(n);
  return vemla_core::Keypair::from_seed(s);
}

void BM_EjecutarPropuesta100(benchmark::State& state) {
  const auto creador = par(0);
  ormel_core::NacimientoCore nc;
  nc.nombre = "taladro";
  ormel_core::CadenaCustodia cadena{ormel_core::Nacimiento::firmar(creador, nc), {}};
  ormel_core::MovimientoCore m;
  m.objeto = cadena.nacimiento.id();
  m.previo = cadena.cabeza();
  m.accion = ormel_core::FaltaObservada{"no volvió"};
  m.actor = ormel_core::Persona{creador.public_key()};
  cadena.movimientos.push_back(ormel_core::Movimiento::firmar(creador, m));

  ormel_mutual::Propuesta p{{cadena.nacimiento.id(), 10, "taladro perdido", 1}, {}};
  std::vector<ormel_core::Clave> junta;
  const auto c = p.reposicion.canonico();
  for (int i = 1; i <= 100; ++i) {
    const auto k = par(static_cast<std::uint8_t>(i));
    junta.push_back(k.public_key());
    p.firmas.push_back({k.public_key(), k.sign(c)});
  }
  const auto inicial = ormel_mutual::Fondo::nuevo(1'000'000, 100);
  for (auto _ : state) {
    state.PauseTiming();
    auto fondo = inicial;
    state.ResumeTiming();
    auto r = ormel_mutual::ejecutar_propuesta(p, cadena, junta, fondo);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EjecutarPropuesta100);

}  // namespace
