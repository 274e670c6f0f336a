// Side records under racing writers and killed ones: one seed per minutes,
// no approval lost, and every file whole.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <latch>
#include <random>
#include <set>
#include <thread>

#include "fixture.hpp"

namespace {

using fixture::TempDir;
using ormel_store::Id;
namespace fsys = std::filesystem;

// Races threads and processes over one store directory, then reads back what reached the disk.
// Each contender opens its own store on a directory the parent has already opened, so they meet
// only through files. Children leave by `_exit` or a kill, which skips destructors, so the
// `TempDir` copied by the fork never removes the directory the parent still uses. Checks on the
// stored files run in the parent, after the contenders have ended.
ormel_mutual::Reposicion reposicion() {
  return {ormel_core::IdObjeto{}, 30, "cadena rota", 5};
}

TEST(LateralesConcurrencia, RacingFirstUsesOfASeedAllGetTheStoredOne) {
  for (int round = 0; round < 10; ++round) {
    TempDir tmp;
    fixture::abrir(tmp.path);
    Id id{};
    id[0] = static_cast<std::uint8_t>(round);
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::optional<Id>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        auto a = fixture::abrir(tmp.path);
        // The store is opened before the latch, so all eight threads reach the first use of the
        // seed together instead of being spread out by opening.
        start.arrive_and_wait();
        // Each thread writes only its own slot, so no lock is needed; a failed call leaves the
        // slot empty for the check after the joins.
        if (auto s = a.semilla_actas(id)) got[t] = *s;
      });
    }
    for (auto& t : threads) t.join();
    const std::string stored = fixture::read_file(tmp.path / "actas" / (base::to_hex(id) + ".seed"));
    ASSERT_EQ(stored.size(), 32u);
    for (const auto& g : got) {
      ASSERT_TRUE(g);
      EXPECT_EQ(std::string(g->begin(), g->end()), stored);
    }
    // No temporary file outlives its writer.
    EXPECT_EQ(std::distance(fsys::directory_iterator(tmp.path / "actas"), {}), 1);
  }
}

TEST(LateralesConcurrencia, TwoProcessesApprovingOneProposalLoseNoApproval) {
  TempDir tmp;
  fixture::abrir(tmp.path);
  const auto r = reposicion();
  constexpr int kEach = 12;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      auto a = fixture::abrir(tmp.path);
      // Each save carries only this member's approval, as a member who
      // loaded the proposal before the other's save would.
      for (int i = 0; i < kEach; ++i) {
        // Keys must not overlap between the processes: p = 0 uses 1 to 12 and p = 1 uses 13 to 24,
        // which makes 24 distinct approvals.
        const auto k = fixture::par(static_cast<std::uint8_t>(1 + p * kEach + i));
        ormel_mutual::Propuesta mine{r, {}};
        mine.firmar({k.public_key(), k.sign(r.canonico())});
        if (!a.guardar_propuesta(mine)) ::_exit(3);
      }
      ::_exit(0);
    }
  }
  ASSERT_NO_FATAL_FAILURE(fixture::esperar_hijos(children));
  auto stored = fixture::abrir(tmp.path).cargar_propuesta(r.id());
  ASSERT_TRUE(stored) << stored.error().full();
  std::set<ormel_core::Clave> claves;
  for (const auto& f : stored->firmas) claves.insert(f.clave);
  EXPECT_EQ(claves.size(), std::size_t{2 * kEach});
  // The set above shows that no approval was lost; the equal list size shows that none was stored
  // twice.
  EXPECT_EQ(stored->firmas.size(), std::size_t{2 * kEach});
}

TEST(LateralesConcurrencia, AKilledWriterLeavesEveryFileWhole) {
  TempDir tmp;
  fixture::abrir(tmp.path);
  // The fixed seed repeats the same sequence of delays on each run, though where a kill lands
  // still depends on scheduling.
  std::mt19937 rng(28);
  const auto k = fixture::par(1);
  for (int round = 0; round < 15; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto a = fixture::abrir(tmp.path);
      for (std::uint64_t i = 0;; ++i) {
        Id id{};
        // Only four ids are used, so from i = 4 on the writer replaces existing files as well as
        // creating new ones.
        id[0] = static_cast<std::uint8_t>(i % 4);
        auto fondo = ormel_mutual::Fondo::nuevo(static_cast<std::int64_t>(i), i % 3);
        auto r = reposicion();
        r.momento = i % 4;
        ormel_mutual::Propuesta p{r, {}};
        p.firmar({k.public_key(), k.sign(r.canonico())});
        // The entry's length changes with each pass: id 0 gets 0 bytes at i = 0, then 4 at i = 4.
        ormel_actas::Actas actas{{std::vector<std::uint8_t>(static_cast<std::size_t>(i % 5000), 7)}, {}};
        if (!a.guardar_fondo(id, fondo) || !a.guardar_propuesta(p) || !a.guardar_actas(id, actas) ||
            !a.semilla_actas(id)) {
          ::_exit(3);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(500, 40000)(rng)));
    ASSERT_NO_FATAL_FAILURE(fixture::matar_escritor(child));

    // Opening again clears the dead writer's temporaries; what is left
    // decodes, every file of it.
    auto a = fixture::abrir(tmp.path);
    for (const char* sub : {"fondos", "reposiciones", "actas"}) {
      for (const auto& e : fsys::directory_iterator(tmp.path / sub)) {
        const std::string name = e.path().filename();
        ASSERT_EQ(name.find(".tmp-"), std::string::npos) << name;
        // A 32-byte id takes 64 hex digits, and the extension follows them.
        auto id = ormel_store::deshex(name.substr(0, 64));
        ASSERT_TRUE(id) << name;
        if (std::string_view(sub) == "fondos") {
          auto f = a.cargar_fondo(*id);
          ASSERT_TRUE(f && f->has_value()) << name;
        } else if (std::string_view(sub) == "reposiciones") {
          auto p = a.cargar_propuesta(*id);
          ASSERT_TRUE(p) << name << ": " << p.error().full();
          // Each save is signed with the same key, so repeated saves must still leave one
          // approval.
          EXPECT_EQ(p->firmas.size(), 1u);
        } else if (name.ends_with(".seed")) {
          ASSERT_TRUE(a.semilla_actas(*id)) << name;
        } else {
          auto m = a.cargar_actas(*id);
          ASSERT_TRUE(m && m->has_value()) << name;
        }
      }
    }
  }
}

}  // namespace
