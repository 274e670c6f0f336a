// The store on real files: a commons of 1,000 objects with 20 movements
// each, opened, listed, loaded and verified; one take appended to a
// 1,000-movement chain through the locked update.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "ormel_core/cadena.hpp"
#include "ormel_store/almacen.hpp"

namespace {

namespace fsys = std::filesystem;

vemla_core::Keypair par(std::uint8_t n) {
  vemla_core::Seed s{};
  s.fill(n);
  return vemla_core::Keypair::from_seed(s);
}

void mover(ormel_core::CadenaCustodia& c, const vemla_core::Keypair& k, std::uint64_t t) {
  ormel_core::MovimientoCore m;
  m.objeto = c.nacimiento.id();
  m.previo = c.cabeza();
  if (c.movimientos.size() % 2 == 0) m.accion = ormel_core::Tomo{};
  else m.accion = ormel_core::Devolvio{};
  m.actor = ormel_core::Persona{k.public_key()};
  m.momento = t;
  c.movimientos.push_back(ormel_core::Movimiento::firmar(k, std::move(m)));
}

struct Store {
  fsys::path root;
  explicit Store(int objects, int movements) {
    std::string templ = (fsys::temp_directory_path() / "ormel-bench-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    auto a = *ormel_store::Almacen::abrir_en(root);
    const auto k = par(3);
    for (int i = 0; i < objects; ++i) {
      ormel_core::NacimientoCore core;
      core.nombre = "objeto " + std::to_string(i);
      ormel_core::CadenaCustodia c{ormel_core::Nacimiento::firmar(k, core), {}};
      for (int j = 0; j < movements; ++j) mover(c, k, static_cast<std::uint64_t>(j + 1));
      (void)a.guardar_cadena(c.nacimiento.id(), c);
    }
  }
  ~Store() { fsys::remove_all(root); }
};

void BM_LoadAndVerifyCommons(benchmark::State& state) {
  Store s(1000, 20);
  for (auto _ : state) {
    auto a = *ormel_store::Almacen::abrir_en(s.root);
    auto rosters = *a.rosters();
    std::size_t ok = 0;
    for (const auto& id : *a.listar_objetos()) {
      auto c = a.cargar_cadena(id);
      ok += c->verificar_con_rosters(rosters).problemas.empty();
    }
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LoadAndVerifyCommons)->Unit(benchmark::kMillisecond);

void BM_AppendTakeToLongChain(benchmark::State& state) {
  Store s(1, 1000);
  auto a = *ormel_store::Almacen::abrir_en(s.root);
  const auto id = (*a.listar_objetos()).front();
  const auto k = par(3);
  std::uint64_t t = 5000;
  for (auto _ : state) {
    auto r = a.modificar_cadena(id, [&](ormel_core::CadenaCustodia c)
                                        -> ormel_store::Result<std::optional<ormel_core::CadenaCustodia>> {
      benchmark::DoNotOptimize(c.verificar());
      mover(c, k, ++t);
      return std::optional{std::move(c)};
    });
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_AppendTakeToLongChain)->Unit(benchmark::kMillisecond);

}  // namespace
