#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "base/hex.hpp"
#include "fixture.hpp"

namespace {

using fixture::TempDir;
using ormel_store::Almacen;
namespace fsys = std::filesystem;

// Sets or unsets an environment variable for one test, restoring it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Abrir, RootRules) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::optional<std::string> ormel_home, home;
    std::optional<fsys::path> root;  // nullopt: "sin $HOME"
  } cases[] = {
      {"ORMEL_HOME wins over HOME", (tmp.path / "a").string(), (tmp.path / "h").string(), tmp.path / "a"},
      {"HOME + .local/share/ormel", std::nullopt, (tmp.path / "h").string(), tmp.path / "h/.local/share/ormel"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv e1("ORMEL_HOME", c.ormel_home);
    ScopedEnv e2("HOME", c.home);
    auto a = Almacen::abrir();
    if (!c.root) {
      ASSERT_FALSE(a) << c.name;
      EXPECT_EQ(a.error().message(), "sin $HOME");
      EXPECT_EQ(a.error().chain().size(), 1u);
      continue;
    }
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->raiz(), *c.root) << c.name;
    for (const auto sub : ormel_store::kSubdirectorios)
      EXPECT_TRUE(fsys::is_directory(*c.root / sub)) << c.name << " " << sub;
    // Opening again is fine and changes nothing.
    EXPECT_TRUE(Almacen::abrir()) << c.name;
  }
  // Each root is a store of its own: an identity made under ORMEL_HOME's,
  // with HOME set as well, is there and not under HOME's.
  {
    ScopedEnv e1("ORMEL_HOME", (tmp.path / "a").string());
    ScopedEnv e2("HOME", (tmp.path / "h").string());
    auto propia = Almacen::abrir();
    ASSERT_TRUE(propia);
    ASSERT_TRUE(propia->crear_identidad("x"));
    EXPECT_EQ(*propia->listar_identidades(), std::vector<std::string>{"x"});
  }
  ScopedEnv e1("ORMEL_HOME", std::nullopt);
  ScopedEnv e2("HOME", (tmp.path / "h").string());
  auto casa = Almacen::abrir();
  ASSERT_TRUE(casa);
  EXPECT_EQ(*casa->listar_identidades(), std::vector<std::string>{});
}

TEST(Abrir, RootUnderARegularFileNamesTheFirstDirectory) {
  TempDir tmp;
  fixture::write_file(tmp.path / "plain", "x");
  auto a = Almacen::abrir_en(tmp.path / "plain" / "root");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(), "creando " + (tmp.path / "plain/root/identidad").string());
  EXPECT_EQ(a.error().chain().size(), 2u);  // the context and the OS error
}

TEST(Objetos, ListingTakesOnlyHexNamesInByteOrder) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  const std::string upper(64, 'A');
  const std::string lower_b(64, 'b');
  const fsys::path objetos = tmp.path / "objetos";
  fsys::create_directories(objetos / upper);
  fsys::create_directories(objetos / std::string(63, 'c'));
  fsys::create_directories(objetos / (std::string(63, 'c') + "g"));
  fsys::create_directories(objetos / (lower_b + ".tmp"));
  fixture::write_file(objetos / lower_b, "not a directory");
  auto ids = a.listar_objetos();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2u);
  EXPECT_EQ(base::to_hex(ids->at(0).bytes), std::string(64, 'a'));
  EXPECT_EQ(base::to_hex(ids->at(1).bytes), lower_b);
  // The plain file is listed, and loading it is "unknown object".
  auto c = a.cargar_cadena(ids->at(1));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "no conozco el objeto " + lower_b);
  EXPECT_EQ(c.error().chain().size(), 1u);

  fsys::remove_all(objetos);
  auto none = a.listar_objetos();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(Cadenas, SaveLoadExportAndErrors) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  const auto ana = fixture::par(1);
  auto c = fixture::nacer(ana, "taladro");
  fixture::mover(c, ana, true, 100);
  const auto id = c.nacimiento.id();

  ASSERT_TRUE(a.guardar_cadena(id, c));
  auto back = a.cargar_cadena(id);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
  const auto bytes = format::encode(c);
  const fsys::path file = tmp.path / "objetos" / base::to_hex(id.bytes) / "cadena.pc";
  EXPECT_EQ(fixture::read_file(file), std::string(bytes.begin(), bytes.end()));
  auto exported = a.exportar_cadena(id);
  ASSERT_TRUE(exported);
  EXPECT_EQ(*exported, bytes);

  // No temporary file is ever left beside the record.
  EXPECT_EQ(std::distance(fsys::directory_iterator(file.parent_path()), {}), 1);

  ormel_core::IdObjeto unknown{};
  unknown.bytes.fill(0xAB);
  auto missing = a.cargar_cadena(unknown);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no conozco el objeto abababababababababababababababababababababababababababababababab");

  fixture::write_file(file, std::string("\x05", 1));
  auto bad = a.cargar_cadena(id);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "deserializando cadena");
  EXPECT_EQ(bad.error().chain().size(), 2u);
}

TEST(Cadenas, NonRegularFilesNeverBlock) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  ormel_core::IdObjeto id{};
  id.bytes.fill(7);
  const fsys::path dir = tmp.path / "objetos" / base::to_hex(id.bytes);
  fsys::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir / "cadena.pc").c_str(), 0600), 0);
  auto c = a.cargar_cadena(id);  // would hang on a blocking open
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "no conozco el objeto " + base::to_hex(id.bytes));

  // Under a name no point takes, a FIFO is none of the store's; under a
  // point's own name it fails the listing, never blocks it.
  ASSERT_EQ(::mkfifo((tmp.path / "puntos" / "fifo.pc").c_str(), 0600), 0);
  EXPECT_TRUE(a.listar_puntos());
  const fsys::path propio = a.punto_path(ormel_core::IdPunto::desde_nombre("plaza"));
  ASSERT_EQ(::mkfifo(propio.c_str(), 0600), 0);
  EXPECT_FALSE(a.listar_puntos());
  EXPECT_FALSE(a.rosters());
}

TEST(Cadenas, ImportNewSubsetExtraAndUnreadable) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  const auto ana = fixture::par(1);
  const auto beto = fixture::par(2);
  auto full = fixture::nacer(ana, "escalera");
  fixture::mover(full, ana, true, 10);
  fixture::mover(full, ana, false, 20);
  fixture::mover(full, beto, true, 30);
  const auto id = full.nacimiento.id();

  auto subset = full;
  subset.movimientos.resize(1);

  auto r = a.importar_cadena(format::encode(subset));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, id);
  EXPECT_TRUE(r->second);

  // Extra movements are appended and put in canonical order.
  r = a.importar_cadena(format::encode(full));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->second);
  auto stored = a.cargar_cadena(id);
  ASSERT_TRUE(stored);
  auto canonical = full;
  canonical.ordenar_canonico();
  EXPECT_EQ(stored->movimientos, canonical.movimientos);

  // A subset adds nothing.
  r = a.importar_cadena(format::encode(subset));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->second);
  EXPECT_EQ(a.cargar_cadena(id)->movimientos.size(), 3u);

  auto garbage = a.importar_cadena(std::vector<std::uint8_t>{0xFF});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().message(), "deserializando cadena importada");

  // A stored chain that does not decode fails the import and stays as it is.
  const fsys::path file = tmp.path / "objetos" / base::to_hex(id.bytes) / "cadena.pc";
  fixture::write_file(file, "broken");
  r = a.importar_cadena(format::encode(full));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "deserializando cadena");
  EXPECT_EQ(fixture::read_file(file), "broken");
}

TEST(Cadenas, ModifyUnderLock) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  const auto ana = fixture::par(1);
  auto c = fixture::nacer(ana, "sierra");
  const auto id = c.nacimiento.id();

  // An object without a chain: the load error, and no directory is made.
  int calls = 0;
  auto none = a.modificar_cadena(id, [&](ormel_core::CadenaCustodia x) -> ormel_store::Result<std::optional<ormel_core::CadenaCustodia>> {
    ++calls;
    return std::optional{std::move(x)};
  });
  ASSERT_FALSE(none);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(fsys::exists(tmp.path / "objetos" / base::to_hex(id.bytes)));

  ASSERT_TRUE(a.guardar_cadena(id, c));
  auto taken = a.modificar_cadena(id, [&](ormel_core::CadenaCustodia x) -> ormel_store::Result<std::optional<ormel_core::CadenaCustodia>> {
    fixture::mover(x, ana, true, 5);
    return std::optional{std::move(x)};
  });
  ASSERT_TRUE(taken);
  EXPECT_EQ(a.cargar_cadena(id)->movimientos.size(), 1u);

  // nullopt saves nothing; an error comes back as it is.
  EXPECT_TRUE(a.modificar_cadena(id, [](ormel_core::CadenaCustodia) -> ormel_store::Result<std::optional<ormel_core::CadenaCustodia>> {
    return std::optional<ormel_core::CadenaCustodia>{};
  }));
  auto refused = a.modificar_cadena(id, [](ormel_core::CadenaCustodia) -> ormel_store::Result<std::optional<ormel_core::CadenaCustodia>> {
    return base::Err{ormel_store::StoreError::plain("está en mano de otro")};
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "está en mano de otro");
  EXPECT_EQ(a.cargar_cadena(id)->movimientos.size(), 1u);
}

TEST(Puntos, RostersAndListing) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  const auto host = fixture::par(9);
  const auto ana = fixture::par(1);
  const auto beto = fixture::par(2);
  const auto p1 = fixture::punto(host, "plaza", {ana.public_key(), ana.public_key()});
  ASSERT_TRUE(a.guardar_punto(p1));
  EXPECT_EQ(a.punto_path(p1.core.id), tmp.path / "puntos" / (base::to_hex(p1.core.id.bytes) + ".pc"));

  auto loaded = a.cargar_punto(p1.core.id);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ(**loaded, p1);
  auto absent = a.cargar_punto(ormel_core::IdPunto::desde_nombre("nada"));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());

  // Same id, listed later (by name: "ff…ff.pc"), signed: its roster wins.
  auto p1_later = fixture::punto(host, "plaza", {beto.public_key()});
  fixture::write_file(tmp.path / "puntos" / (std::string(64, 'f') + ".pc"),
                      std::string(reinterpret_cast<const char*>(format::encode(p1_later).data()),
                                  format::encode(p1_later).size()));
  // A forged point: bad signature; listed but never in the rosters.
  auto forged = fixture::punto(host, "taller", {beto.public_key()});
  forged.firma[0] ^= 1;
  ASSERT_TRUE(a.guardar_punto(forged));
  // Undecodable: skipped by both.
  fixture::write_file(tmp.path / "puntos" / (std::string(64, 'e') + ".pc"), "\x01");

  auto listed = a.listar_puntos();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 3u);
  auto rosters = a.rosters();
  ASSERT_TRUE(rosters);
  ASSERT_EQ(rosters->size(), 1u);
  EXPECT_EQ(rosters->at(p1.core.id), (std::set<ormel_core::Clave>{beto.public_key()}));

  fixture::write_file(a.punto_path(forged.core.id), "\x01");
  auto bad_read = a.cargar_punto(forged.core.id);
  ASSERT_FALSE(bad_read);
  EXPECT_EQ(bad_read.error().message(), "deserializando punto");

  fsys::create_directories(tmp.path / "puntos" / (std::string(64, 'd') + ".pc"));
  EXPECT_FALSE(a.listar_puntos());
  EXPECT_FALSE(a.rosters());

  fsys::remove_all(tmp.path / "puntos");
  EXPECT_TRUE(a.rosters()->empty());
}

TEST(Identidades, CreateUseListAndActive) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  auto none = a.identidad_activa();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no hay identidad activa; corre «ormel identity new <nombre>»");

  auto ana = a.crear_identidad("ana");
  ASSERT_TRUE(ana);
  EXPECT_EQ(fixture::read_file(tmp.path / "identidad/activa"), "ana");
  struct stat st {};
  ASSERT_EQ(::stat(a.seed_path("ana").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  ASSERT_TRUE(a.crear_identidad("beto"));
  EXPECT_EQ(*a.identidad_activa(), "ana");  // a second one does not change it
  auto kp = a.keypair_activo();
  ASSERT_TRUE(kp);
  EXPECT_EQ(kp->first, "ana");
  EXPECT_EQ(kp->second.public_key(), ana->public_key());

  const std::string seed_before = fixture::read_file(a.seed_path("ana"));
  auto again = a.crear_identidad("ana");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "la identidad «ana» ya existe");
  EXPECT_EQ(fixture::read_file(a.seed_path("ana")), seed_before);

  ASSERT_TRUE(a.usar_identidad("beto"));
  EXPECT_EQ(*a.identidad_activa(), "beto");
  auto nobody = a.usar_identidad("carla");
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().message(), "no existe la identidad «carla»");

  fixture::write_file(tmp.path / "identidad/notas.txt", "x");
  EXPECT_EQ(*a.listar_identidades(), (std::vector<std::string>{"ana", "beto"}));

  // A line end after the name is trimmed; an empty name is the file ".seed".
  fixture::write_file(tmp.path / "identidad/activa", "ana\n");
  EXPECT_EQ(a.keypair_activo()->first, "ana");
  fixture::write_file(tmp.path / "identidad/activa", "");
  EXPECT_EQ(*a.identidad_activa(), "");
  EXPECT_EQ(a.seed_path(""), tmp.path / "identidad/.seed");

  struct Corrupt {
    std::size_t size;
  } sizes[] = {{31}, {33}, {0}};
  fixture::write_file(tmp.path / "identidad/activa", "ana");
  for (const auto& c : sizes) {
    fixture::write_file(a.seed_path("ana"), std::string(c.size, 'x'));
    auto k = a.keypair_activo();
    ASSERT_FALSE(k);
    EXPECT_EQ(k.error().message(), "seed de «ana» corrupta (no son 32 bytes)") << c.size;
  }
  fsys::remove(a.seed_path("ana"));
  auto gone = a.keypair_activo();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "leyendo seed de «ana»");

  fsys::remove_all(tmp.path / "identidad");
  EXPECT_FALSE(a.listar_identidades());
}

TEST(Identidades, NamesThatWouldLeaveTheDirectoryAreRefused) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  const std::string nul_name("a\0b", 3);
  struct Case {
    std::string nombre;
  } cases[] = {{"../escape"}, {"/etc/x"}, {"a/b"}, {nul_name}};
  for (const auto& c : cases) {
    auto r = a.crear_identidad(c.nombre);
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_NE(r.error().message().find("nombre de identidad no válido"), std::string::npos);
    EXPECT_FALSE(a.usar_identidad(c.nombre));
    // The same check holds for a name read back from activa.
    fixture::write_file(tmp.path / "identidad/activa", c.nombre);
    EXPECT_FALSE(a.identidad_activa()) << c.nombre;
  }
  EXPECT_FALSE(fsys::exists(tmp.path / "escape.seed"));
  EXPECT_TRUE(a.crear_identidad(""));  // the empty name stays allowed
}

TEST(Identidades, ConcurrentCreationHasOneWinner) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  for (int round = 0; round < 20; ++round) {
    const std::string name = "n" + std::to_string(round);
    std::atomic<int> wins{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        if (a.crear_identidad(name)) ++wins;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wins.load(), 1) << name;
  }
}

// A name is written to "activa" as given and read back trimmed of white
// space, as UTF-8: a name the reading would change or refuse leaves a
// store whose identity never loads ("leyendo seed de «ana»"), with every
// take and return failing. Such a name is either refused when the
// identity is made, or loads back as that very identity.
TEST(Identidades, ANameLoadsBackAsItselfOrIsRefused) {
  struct Case {
    std::string nombre;
    bool must_load;  // a name a person writes
  } cases[] = {
      {"ana", true},
      {"María José", true},
      {"山田", true},
      {" ana", false},
      {"ana ", false},
      {"ana\n", false},
      {"\u00a0ana", false},  // a no-break space, white space to the reader
      {"\xc3\x28", false},   // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("«" + c.nombre + "»");
    TempDir tmp;
    auto a = fixture::abrir(tmp.path);
    auto creada = a.crear_identidad(c.nombre);
    if (c.must_load) {
      ASSERT_TRUE(creada) << creada.error().full();
    }
    if (!creada) {
      EXPECT_FALSE(fsys::exists(tmp.path / "identidad/activa"));
      continue;
    }
    auto activa = a.keypair_activo();
    if (!activa) {
      ADD_FAILURE() << "made, yet never loads: " << activa.error().full();
      continue;
    }
    EXPECT_EQ(activa->first, c.nombre);
    EXPECT_EQ(activa->second.public_key(), creada->public_key());
  }
}

// What writers that died mid-write left: removed at the next open, while
// the files of live writers (this process) stay and are never listed.
TEST(Restos, LeftoversOfDeadWritersAreRemovedAtOpen) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  const std::string vivo = std::to_string(::getpid());
  struct Caso {
    fsys::path archivo;
    bool queda;
  } casos[] = {
      {"identidad/.tmp-999999999-ab12", false},
      {"puntos/.tmp-999999999-ab12", false},
      {"objetos/.tmp-999999999-ab12/cadena.pc", false},  // a new object's directory
      {"objetos/.tmp-999999999-ab12/.tmp-999999999-cd34", false},
      {".privado/tmp-999999999-abcdef", false},  // the older layout's scratch files
      {"identidad/.tmp-" + vivo + "-ab12", true},
      {"puntos/.tmp-" + vivo + "-ab12", true},
      {".privado/tmp-" + vivo + "-abcdef", true},
      // Not a temporary name: records are never touched.
      {"puntos/tmp-999999999-abcdef.pc", true},
      {"identidad/.tmp-x-ab12.seed", true},
  };
  for (const auto& c : casos) fixture::write_file(tmp.path / c.archivo, "half");
  fixture::abrir(tmp.path);
  for (const auto& c : casos) EXPECT_EQ(fsys::exists(tmp.path / c.archivo), c.queda) << c.archivo;
  EXPECT_FALSE(fsys::exists(tmp.path / "objetos/.tmp-999999999-ab12"));
  // A live writer's half-written point is not read as a record.
  fixture::write_file(tmp.path / "puntos" / (".tmp-" + vivo + "-ab12"), "");
  fsys::create_directories(tmp.path / "puntos" / (".tmp-" + vivo + "-ef56"));
  auto listed = a.listar_puntos();
  ASSERT_TRUE(listed) << listed.error().full();
  EXPECT_EQ(*a.listar_identidades(), std::vector<std::string>{".tmp-x-ab12"});
}

}  // namespace
