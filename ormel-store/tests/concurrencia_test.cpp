// Crashes and overlapping writers: every chain file stays whole, and no
// movement is ever lost.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "fixture.hpp"

namespace {

using fixture::TempDir;
using Cadena = ormel_core::CadenaCustodia;
using Paso = ormel_store::Result<std::optional<Cadena>>;

// One take or return, whichever the chain's state calls for: the shape of
// the application's gesture, run under the store's lock.
// `momento` 0 stands for "one later than the chain's length".
ormel_store::Result<void> alternar(const ormel_store::Almacen& a, const ormel_core::IdObjeto& id,
                                   const vemla_core::Keypair& quien, std::uint64_t momento = 0) {
  // The choice between take and return is made inside the callback, from the chain it is handed,
  // so two callers never act on the same earlier state. With `momento` 0 and 3 movements on the
  // chain, the new one is stamped 4.
  return a.modificar_cadena(id, [&](Cadena c) -> Paso {
    const bool libre = !c.verificar().tenedor.has_value();
    fixture::mover(c, quien, libre, momento ? momento : c.movimientos.size() + 1);
    return std::optional{std::move(c)};
  });
}

// Sound means that verification reports no problems and applies every movement stored. `at_least`
// is a floor, for callers that can't know the exact count.
void expect_sound(const Cadena& c, std::size_t at_least) {
  const auto informe = c.verificar();
  EXPECT_TRUE(informe.problemas.empty());
  EXPECT_EQ(informe.aplicados, c.movimientos.size());
  EXPECT_GE(c.movimientos.size(), at_least);
}

// Member order matters: `a` opens `tmp.path`, so `tmp` must be built first and destroyed last. The
// constructor aborts on a failed save because gtest's fatal assertions can't be used in a
// constructor.
struct Stored {
  TempDir tmp;
  ormel_store::Almacen a = fixture::abrir(tmp.path);
  vemla_core::Keypair ana = fixture::par(1);
  ormel_core::IdObjeto id;
  Stored() {
    auto c = fixture::nacer(ana, "bici");
    id = c.nacimiento.id();
    if (!a.guardar_cadena(id, c)) std::abort();
  }
};

TEST(Concurrencia, KilledWriterNeverLeavesABrokenChain) {
  Stored s;
  std::mt19937 rng(1234);
  std::size_t seen = 0;
  for (int round = 0; round < 25; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child loops until it is killed and must not return into the test: `_exit` skips
    // destructors, so its copy of `s` can't remove the directory the parent still uses.
    if (child == 0) {
      for (;;) {
        if (!alternar(s.a, s.id, s.ana)) ::_exit(3);
      }
    }
    // A delay of 1 to 150 ms makes the kill land at varying points of a save.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(1000, 150000)(rng)));
    ASSERT_NO_FATAL_FAILURE(fixture::matar_escritor(child));
    auto c = s.a.cargar_cadena(s.id);
    ASSERT_TRUE(c) << c.error().full();
    expect_sound(*c, seen);
    // Each round continues on the same chain, so its length becomes the next round's floor: after
    // 40 movements, reading back 39 fails.
    seen = c->movimientos.size();
  }
  // Without this the test would also pass if no child ever saved a movement.
  EXPECT_GT(seen, 0u);
}

TEST(Concurrencia, ThreadsNeverLoseAMovement) {
  Stored s;
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread opens its own handle, as every task does.
      auto mine = fixture::abrir(s.tmp.path);
      const auto quien = fixture::par(static_cast<std::uint8_t>(10 + t));
      for (int i = 0; i < kEach; ++i)
        if (!alternar(mine, s.id, quien)) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto c = s.a.cargar_cadena(s.id);
  ASSERT_TRUE(c);
  // The count is exact, 4 × 25 = 100: two writers building on the same state would leave it short
  // even with no call failing.
  EXPECT_EQ(c->movimientos.size(), std::size_t{kThreads * kEach});
  expect_sound(*c, kThreads * kEach);
}

TEST(Concurrencia, ProcessesNeverLoseAMovement) {
  Stored s;
  constexpr int kEach = 25;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      auto mine = fixture::abrir(s.tmp.path);
      const auto quien = fixture::par(static_cast<std::uint8_t>(20 + p));
      for (int i = 0; i < kEach; ++i)
        if (!alternar(mine, s.id, quien)) ::_exit(3);
      ::_exit(0);
    }
  }
  ASSERT_NO_FATAL_FAILURE(fixture::esperar_hijos(children));
  auto c = s.a.cargar_cadena(s.id);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->movimientos.size(), std::size_t{2 * kEach});
  expect_sound(*c, 2 * kEach);
}

// Writers taking and returning within one second while others import a
// stale copy: every merge keeps the line, so no take names an older head.
TEST(Concurrencia, WritersAndImportersOfAStaleCopyKeepOneLine) {
  Stored s;
  // These movements and the writers' later ones all carry moment 1000, so time can't tell their
  // order and the `previo` links have to.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(alternar(s.a, s.id, s.ana, 1000));
  const auto vieja = s.a.exportar_cadena(s.id);
  ASSERT_TRUE(vieja);
  constexpr int kWriters = 4, kImporters = 2, kEach = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kWriters + kImporters; ++t) {
    threads.emplace_back([&, t] {
      auto mine = fixture::abrir(s.tmp.path);
      const auto quien = fixture::par(static_cast<std::uint8_t>(30 + t));
      for (int i = 0; i < kEach; ++i) {
        const bool ok = t < kWriters ? bool(alternar(mine, s.id, quien, 1000)) : bool(mine.importar_cadena(*vieja));
        if (!ok) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto c = s.a.cargar_cadena(s.id);
  ASSERT_TRUE(c);
  // The stale copy holds just the first 3 movements, so imports must neither add nor drop any: 3 +
  // 4 × 25 = 103.
  ASSERT_EQ(c->movimientos.size(), std::size_t{3 + kWriters * kEach});
  std::size_t gaps = 0, forks = 0;
  std::set<ormel_core::Hash> named;
  // The first movement has no predecessor and must name the object's id instead.
  ormel_core::Hash before = s.id.bytes;
  for (const auto& m : c->movimientos) {
    if (m.core.previo != before) ++gaps;
    // A `previo` seen twice means two movements follow the same head. If A and B both name H, B
    // counts as a fork, and also as a gap because it doesn't name A.
    if (!named.insert(m.core.previo).second) ++forks;
    before = m.hash();
  }
  EXPECT_EQ(gaps, 0u);
  EXPECT_EQ(forks, 0u);
  expect_sound(*c, 3 + kWriters * kEach);
}

}  // namespace
