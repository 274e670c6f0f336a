// The store on real files: a commons of 1,000 objects with 20 movements
// each, opened, listed, loaded and verified; one take appended to a
// 1,000-movement chain through the locked update; one approval saved onto
// a proposal of 20,000 stored approvals, beside its floor, the 20,000
// signature checks the merge cannot avoid, and theirs, one approval's check
// repeated as often; a chain of 20,000 movements saved (checked against
// its reader before it is written), beside its floor, the same bytes
// encoded and written atomically unchecked; and a store of 2,000 points
// and 2,000 attestations opened, with its rosters and trust graph.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "base/directorio.hpp"
#include "format/codec.hpp"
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

// What every take and return reads first: a store of 2,000 custody points
// and 2,000 attestations opened, its rosters and its trust graph loaded.
void BM_OpenRostersAndGraph(benchmark::State& state) {
  Store s(0, 0);
  auto a = *ormel_store::Almacen::abrir_en(s.root);
  const auto k = par(4);
  for (int i = 0; i < 2000; ++i) {
    ormel_core::Punto p;
    p.core.nombre = "punto " + std::to_string(i);
    p.core.id = ormel_core::IdPunto::desde_nombre(p.core.nombre);
    p.core.anfitrion = k.public_key();
    p.core.miembros = {k.public_key()};
    p.firma = k.sign(format::encode(p.core));
    (void)a.guardar_punto(p);
    vemla_core::claim::Claim c;
    c.subject = par(5).identity_id();
    c.predicate = "vecina-de";
    c.object = "objeto " + std::to_string(i);
    c.issued_at = 10;
    (void)a.guardar_aval(vemla_core::attest::Attestation::create(k, std::move(c)));
  }
  for (auto _ : state) {
    auto b = *ormel_store::Almacen::abrir_en(s.root);
    benchmark::DoNotOptimize(b.rosters()->size());
    benchmark::DoNotOptimize(b.cargar_grafo()->attestations().size());
  }
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_OpenRostersAndGraph)->Unit(benchmark::kMillisecond);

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

// A repayment with the approvals of 20,000 distinct board members.
struct Aprobada {
  ormel_mutual::Reposicion r{ormel_core::IdObjeto{}, 10, "taladro perdido", 1};
  std::vector<ormel_mutual::FirmaDirectiva> firmas;
  Aprobada() {
    const auto c = r.canonico();
    for (std::uint32_t i = 0; i < 20'000; ++i) {
      vemla_core::Seed seed{};
      std::memcpy(seed.data(), &i, sizeof i);
      seed[31] = 0x5a;
      const auto k = vemla_core::Keypair::from_seed(seed);
      firmas.push_back({k.public_key(), k.sign(c)});
    }
  }
};

const Aprobada& aprobada() {
  static const Aprobada a;
  return a;
}

void BM_SaveOneApprovalOnto20000(benchmark::State& state) {
  const Aprobada& ap = aprobada();
  Store s(0, 0);
  auto a = *ormel_store::Almacen::abrir_en(s.root);
  (void)a.guardar_propuesta({ap.r, ap.firmas});
  const auto nuevo = par(7);
  const ormel_mutual::Propuesta una{ap.r, {{nuevo.public_key(), nuevo.sign(ap.r.canonico())}}};
  for (auto _ : state) {
    auto r = a.guardar_propuesta(una);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SaveOneApprovalOnto20000)->Unit(benchmark::kMillisecond);

void BM_MergeOneApprovalWith20000(benchmark::State& state) {
  const Aprobada& ap = aprobada();
  const auto nuevo = par(7);
  const ormel_mutual::Propuesta una{ap.r, {{nuevo.public_key(), nuevo.sign(ap.r.canonico())}}};
  for (auto _ : state) {
    auto unida = una;
    unida.firmar(ap.firmas);
    benchmark::DoNotOptimize(unida);
  }
}
BENCHMARK(BM_MergeOneApprovalWith20000)->Unit(benchmark::kMillisecond);

// The floor: each stored approval's signature checked once.
void BM_Check20000Signatures(benchmark::State& state) {
  const Aprobada& ap = aprobada();
  const auto c = ap.r.canonico();
  for (auto _ : state) {
    std::size_t validas = 0;
    for (const auto& f : ap.firmas) validas += f.valida(c);
    benchmark::DoNotOptimize(validas);
  }
}
BENCHMARK(BM_Check20000Signatures)->Unit(benchmark::kMillisecond);

// The floor of that floor: one member's approval checked 20,000 times, each
// check one Ed25519 verification of the same bytes.
void BM_VerifyOneApproval20000Times(benchmark::State& state) {
  const Aprobada& ap = aprobada();
  const auto c = ap.r.canonico();
  const auto& f = ap.firmas.front();
  for (auto _ : state) {
    std::size_t validas = 0;
    for (std::size_t i = 0; i < ap.firmas.size(); ++i) validas += f.valida(c);
    benchmark::DoNotOptimize(validas);
  }
}
BENCHMARK(BM_VerifyOneApproval20000Times)->Unit(benchmark::kMillisecond);

// A chain of 20,000 movements.
ormel_core::CadenaCustodia larga() {
  const auto k = par(3);
  ormel_core::NacimientoCore core;
  core.nombre = "bicicleta";
  ormel_core::CadenaCustodia c{ormel_core::Nacimiento::firmar(k, core), {}};
  for (int j = 0; j < 20'000; ++j) mover(c, k, static_cast<std::uint64_t>(j + 1));
  return c;
}

void BM_SaveChainOf20000(benchmark::State& state) {
  const auto c = larga();
  Store s(0, 0);
  auto a = *ormel_store::Almacen::abrir_en(s.root);
  (void)a.guardar_cadena(c.nacimiento.id(), c);
  for (auto _ : state) {
    auto r = a.guardar_cadena(c.nacimiento.id(), c);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(format::encode(c).size()));
}
BENCHMARK(BM_SaveChainOf20000)->Unit(benchmark::kMillisecond);

// The floor: the chain encoded and written beside itself, flushed and
// renamed into place, with no reader's check.
void BM_WriteChainOf20000Unchecked(benchmark::State& state) {
  const auto c = larga();
  Store s(0, 0);
  const fsys::path dir = s.root / "objetos" / "x";
  fsys::create_directories(dir);
  for (auto _ : state) {
    auto r = base::fs::write_atomic(dir, "cadena.pc", format::encode(c), 0666);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(format::encode(c).size()));
}
BENCHMARK(BM_WriteChainOf20000Unchecked)->Unit(benchmark::kMillisecond);

}  // namespace
