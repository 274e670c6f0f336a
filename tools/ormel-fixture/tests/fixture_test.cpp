/*
 * Checks the fixture writer at two levels: two tests call it in-process on a store in a temporary
 * directory, and the third runs the built program twice over one store. Where writing should
 * succeed, the result is read back through the store's own interface, so keys, rosters and chains
 * are seen as a reader would find them. The in-process tests pass a constant as the current time,
 * which keeps relative times and overdue loans the same on every run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <sys/stat.h>

#include "ormel_core/cadena.hpp"
#include "ormel_fixture/fixture.hpp"

namespace {

namespace fsys = std::filesystem;

// mkdtemp writes the generated name over the X's, so the template has to be a writable string. The
// destructor also runs after a failed ASSERT, which merely returns from the test.
struct TempDir {
  fsys::path path;
  TempDir() {
    std::string templ = (fsys::temp_directory_path() / "ormel-fixture-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() { fsys::remove_all(path); }
};

constexpr std::uint64_t kAhora = 1'800'000'000;

TEST(Fixture, DemoStoreHasEveryStateAndVerifies) {
  std::ifstream in(std::string(ORMEL_SOURCE_DIR) + "/tools/ormel-fixture/demo.json");
  const std::string demo{std::istreambuf_iterator<char>(in), {}};
  TempDir tmp;
  auto a = ormel_store::Almacen::abrir_en(tmp.path);
  ASSERT_TRUE(a);
  auto r = ormel_fixture::escribir(demo, *a, kAhora);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->objetos.size(), 12u);

  auto kp = a->keypair_activo();
  ASSERT_TRUE(kp);
  EXPECT_EQ(kp->first, "ana");
  auto rosters = a->rosters();
  ASSERT_TRUE(rosters);
  EXPECT_EQ(rosters->size(), 2u);

  std::map<std::string, int> states;
  for (const auto& o : r->objetos) {
    auto c = a->cargar_cadena(o.id);
    ASSERT_TRUE(c) << o.nombre;
    EXPECT_EQ(c->nacimiento.id(), o.id);
    const auto informe = c->verificar_con_rosters(*rosters);
    EXPECT_TRUE(informe.problemas.empty()) << o.nombre;
    EXPECT_EQ(informe.aplicados, c->movimientos.size()) << o.nombre;
    // Held by a person with the active key; a third party or a witness with that same key does not
    // count. The variant's kind is tested before std::get, which throws on the wrong one.
    const bool mine = informe.tenedor &&
                      std::holds_alternative<ormel_core::Persona>(*informe.tenedor) &&
                      std::get<ormel_core::Persona>(*informe.tenedor).clave == kp->second.public_key();
    // The order decides: overdue is tried before plain "mio", which would also match it. A take by
    // ana with "vence_en": -60 expires at 1799999940, below kAhora, and counts as "mio vencido".
    if (informe.retirado) ++states["retirado"];
    else if (informe.disponible) ++states["disponible"];
    else if (mine && informe.vence && *informe.vence < kAhora) ++states["mio vencido"];
    else if (mine) ++states["mio"];
    else ++states["de otro"];
  }
  // operator[] gives 0 for a state that never came up, so a missing one fails under its own name.
  for (const char* s : {"retirado", "disponible", "mio vencido", "mio", "de otro"})
    EXPECT_GT(states[s], 0) << s;
}

TEST(Fixture, Errors) {
  TempDir tmp;
  auto a = ormel_store::Almacen::abrir_en(tmp.path);
  ASSERT_TRUE(a);
  // A point too large for the listing that every take and return reads.
  const std::string punto_enorme = R"({"identidades": ["eva"], "puntos": [{"nombre": ")" +
                                   std::string(1'100'000, 'p') + R"(", "anfitrion": "eva", "miembros": ["eva"]}]})";
  // The rows share one store and their order matters: the second fails on its object only after
  // ana has been written, and the fourth relies on that.
  struct Case {
    std::string json;
    const char* error_part;
  } cases[] = {
      {"not json", "no es JSON"},
      {R"({"identidades": ["ana"], "objetos": [{"nombre": "x", "creador": "nadie"}]})", "identidad desconocida «nadie»"},
      {R"({"objetos": [{"creador": "ana"}]})", "falta el texto «nombre»"},
      {R"({"identidades": ["ana"]})", "ya existe"},  // the store of the first case already has ana
      {punto_enorme, "archivo demasiado grande: "},
      // Names the store would read back otherwise than written.
      {R"({"identidades": [" lía"]})", "no puede empezar ni acabar en espacio en blanco"},
      {R"({"identidades": ["lía\u2003"]})", "no puede empezar ni acabar en espacio en blanco"},
  };
  for (const auto& c : cases) {
    auto r = ormel_fixture::escribir(c.json, *a, kAhora);
    ASSERT_FALSE(r) << c.json.substr(0, 200);
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
}

// The program itself, run twice over one store as a user would start it:
// identities named like the store's temporaries keep their seeds through
// every open, and stray entries in the points' and attestations'
// directories (a directory, a FIFO, a dangling link, a 2 MiB file) stop
// no listing of the points the program wrote.
TEST(Fixture, TheProgramKeepsSeedsNamedLikeTemporariesBesideStrayEntries) {
  TempDir tmp;
  const fsys::path store = tmp.path / "almacen";
  const auto run = [&](const std::string& description) {
    const fsys::path file = tmp.path / "descripcion.json";
    std::ofstream(file) << description;
    const std::string command = std::string(ORMEL_FIXTURE_BIN) + " '" + file.string() + "' '" + store.string() +
                                "' > '" + (tmp.path / "salida").string() + "' 2>&1";
    return std::system(command.c_str());
  };
  ASSERT_EQ(run(R"({"identidades": [".tmp-0-x", ".tmp-99999999-y"],
                    "puntos": [{"nombre": "Plaza", "anfitrion": ".tmp-0-x", "miembros": [".tmp-0-x"]}],
                    "objetos": [{"nombre": "Bici", "creador": ".tmp-0-x", "origen": "Plaza"}]})"),
            0);
  // create_directory makes no parents, so this also needs the first run to have made both
  // directories.
  for (const char* dir : {"puntos", "avales"}) {
    fsys::create_directory(store / dir / "zz-directorio");
    ASSERT_EQ(::mkfifo((store / dir / "zz-fifo").c_str(), 0600), 0);
    fsys::create_symlink(tmp.path / "nada", store / dir / "zz-enlace");
    std::ofstream(store / dir / "zz-grande") << "x";
    fsys::resize_file(store / dir / "zz-grande", 2 << 20);
  }
  // A second start: another open, and a write beside what is there.
  ASSERT_EQ(run(R"({"identidades": ["ana"], "objetos": [{"nombre": "Taladro", "creador": "ana"}]})"), 0);

  auto a = ormel_store::Almacen::abrir_en(store);
  ASSERT_TRUE(a);
  auto kp = a->keypair_activo();
  ASSERT_TRUE(kp) << kp.error().full();
  // The second run created ana without "activa", so the first identity stays active.
  EXPECT_EQ(kp->first, ".tmp-0-x");
  EXPECT_EQ(*a->listar_identidades(), (std::vector<std::string>{".tmp-0-x", ".tmp-99999999-y", "ana"}));
  auto rosters = a->rosters();
  ASSERT_TRUE(rosters) << rosters.error().full();
  ASSERT_EQ(rosters->size(), 1u);
  // The roster holds the key signed in by the first run; equality with the key loaded now shows
  // that the seed is still the same one.
  EXPECT_EQ(rosters->begin()->second, (std::set<ormel_core::Clave>{kp->second.public_key()}));
  auto grafo = a->cargar_grafo();
  ASSERT_TRUE(grafo) << grafo.error().full();
  auto ids = a->listar_objetos();
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), 2u);
}

}  // namespace
