/*
 * Checks loading, the take and return gestures and the opening of a chain against real stores on
 * disk. Most tests build a Store, which fills a temporary directory from JSON and points
 * ORMEL_HOME at it; the functions under test are given no store, so that process-wide variable is
 * how they reach this one. Results are judged from the returned model or message and by reading
 * the chains back from disk. Time comes from a fixed clock, so overdue states and signed moments
 * are exact.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/hex.hpp"
#include "ormel_app_sorvane/app/tareas.hpp"
#include "ormel_core/grafo.hpp"
#include "ormel_fixture/fixture.hpp"

namespace app = ormel_app_sorvane::app;
namespace msg = ormel_app_sorvane::app::msg;
namespace fsys = std::filesystem;

namespace {

// Equal to the due second of «mía vence ahora» in kComun (1800000000), so one second more tips
// that loan into overdue.
constexpr std::uint64_t kAhora = 1'800'000'000;

// A clock that gives the same answer at each call; nullopt plays a system clock set before 1970.
app::Reloj reloj(std::optional<std::uint64_t> t) {
  return [t] { return t; };
}

// A store written by the fixture tool into a temporary ORMEL_HOME.
class Store {
 public:
  // The order matters: the variable must be set before `abrir`, which takes no path, and the store
  // must be open before the fixture writes into it. A constructor cannot use the ASSERT macros,
  // which return from the function, so a fixture that fails to write is recorded as a failure and
  // leaves `resumen_` empty; later lookups by name then fail too.
  explicit Store(const std::string& json) {
    // mkdtemp replaces the X's in place, hence a writable string of its own rather than a literal.
    std::string templ = (fsys::temp_directory_path() / "ormel-app-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    ::setenv("ORMEL_HOME", root_.c_str(), 1);
    almacen_.emplace(*ormel_store::Almacen::abrir());
    auto r = ormel_fixture::escribir(json, *almacen_, kAhora);
    if (!r) ADD_FAILURE() << r.error();
    else resumen_ = *r;
  }
  // Because the variable belongs to the whole process, two stores must not be alive at once: the
  // second would redirect the first, and whichever dies first would unset it for both. Tests that
  // need several stores give each its own block.
  ~Store() {
    ::unsetenv("ORMEL_HOME");
    fsys::remove_all(root_);
  }
  const fsys::path& root() const { return root_; }
  const ormel_store::Almacen& almacen() const { return *almacen_; }
  // Gives the first object of that name, so for «doble», which kComun holds twice, it reaches just
  // one of the two. An unknown name marks the test as failed and yields a default id.
  ormel_core::IdObjeto id(const std::string& nombre) const {
    for (const auto& o : resumen_.objetos)
      if (o.nombre == nombre) return o.id;
    ADD_FAILURE() << "no object " << nombre;
    return {};
  }
  // Loads the chain again at each call, so a test sees movements that a gesture has signed in the
  // meantime. The object must exist and its chain must load, as the result is dereferenced
  // unchecked.
  ormel_core::CadenaCustodia cadena(const std::string& nombre) const {
    return *almacen_->cargar_cadena(id(nombre));
  }

 private:
  fsys::path root_;
  // Optional because members are initialised before the constructor's body, and the store can be
  // opened only once ORMEL_HOME is set there.
  std::optional<ormel_store::Almacen> almacen_;
  // Maps the fixture's names to the ids of the objects it wrote.
  ormel_fixture::Resumen resumen_;
};

// A commons seen by ana, with objects in each state the rows tell apart. In «tercero con mi clave»
// the actor is a third party carrying ana's key while beto signs, which must not count as being in
// ana's hand. The two «doble» differ in `creado`, which gives them different ids under one name.
const char* kComun = R"({
  "identidades": ["ana", "beto"], "activa": "ana",
  "puntos": [{"nombre": "Plaza", "anfitrion": "beto", "miembros": ["ana", "beto"]}],
  "objetos": [
    {"nombre": "zeta libre", "creador": "beto", "origen": "Plaza"},
    {"nombre": "mía", "creador": "beto", "origen": "Plaza",
     "movimientos": [{"accion": "tomo", "actor": "ana", "momento": 10}]},
    {"nombre": "mía vence ahora", "creador": "beto", "origen": "Plaza",
     "movimientos": [{"accion": "tomo", "actor": "ana", "momento": 10, "vence": 1800000000}]},
    {"nombre": "de beto", "creador": "beto", "origen": "Plaza",
     "movimientos": [{"accion": "tomo", "actor": "beto", "momento": 10}]},
    {"nombre": "tercero con mi clave", "creador": "beto", "origen": "Plaza",
     "movimientos": [{"accion": "tomo", "actor": {"tercero": "ana"}, "firmante": "beto", "momento": 10}]},
    {"nombre": "retirada", "creador": "beto", "origen": "Plaza", "titulo": {"prestamo_permanente": "beto"},
     "movimientos": [{"accion": "retiro", "actor": "beto", "momento": 10}]},
    {"nombre": "doble", "creador": "beto", "origen": "Plaza", "creado": 1},
    {"nombre": "doble", "creador": "beto", "origen": "Plaza", "creado": 2}
  ]})";

TEST(Cargar, RowsStatesAndOrder) {
  Store s(kComun);
  const app::Modelo m = app::cargar(reloj(kAhora));
  EXPECT_EQ(m.identidad, "ana");
  EXPECT_EQ(m.estado, "");
  EXPECT_FALSE(m.grafo);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& f : m.filas) got.emplace_back(f.nombre, f.detalle);
  // Rows come sorted by name: a name that is a prefix of another goes first, as «mía» before «mía
  // vence ahora».
  const std::vector<std::pair<std::string, std::string>> want{
      {"de beto", "en mano de otro"},     {"doble", "disponible"},
      {"doble", "disponible"},            {"mía", "en tu mano"},
      {"mía vence ahora", "en tu mano"},  {"retirada", "retirado del común"},
      {"tercero con mi clave", "en mano de otro"}, {"zeta libre", "disponible"},
  };
  EXPECT_EQ(got, want);
  // Equal names keep the listing's order (ids in byte order).
  EXPECT_LT(m.filas[1].id, m.filas[2].id);
  for (const auto& f : m.filas) {
    // Code 0 is available, 1 in the active identity's hand, and 2 covers both another's hand and
    // withdrawn. Matching 1 by prefix lets it hold for an overdue row as well.
    const std::uint8_t want_code = f.detalle == "disponible" ? 0 : f.detalle.starts_with("en tu mano") ? 1 : 2;
    EXPECT_EQ(f.situacion, want_code) << f.nombre;
  }

  // Overdue only strictly after the due second; never before 1970.
  struct Case {
    std::optional<std::uint64_t> ahora;
    const char* detalle;
  } cases[] = {{kAhora, "en tu mano"}, {kAhora + 1, "en tu mano · ⏰ vencido"}, {std::nullopt, "en tu mano"}};
  // Row 4 is «mía vence ahora», due at 1800000000: at that very second it is not overdue, at
  // 1800000001 it is, and with no time known it is not.
  for (const auto& c : cases) {
    const auto rows = app::cargar(reloj(c.ahora)).filas;
    EXPECT_EQ(rows[4].detalle, c.detalle);
  }
  // Three available (both «doble» and «zeta libre») and two in hand («mía» and «mía vence ahora»);
  // the other three rows enter neither count.
  EXPECT_EQ(app::resumen(m), (std::tuple<std::string, std::size_t, std::size_t>{"ana", 3, 2}));
}

// The load's workers leave the rows of a one-thread load: same rows, same
// order, same states, whatever the number of threads.
TEST(Cargar, AnyNumberOfThreadsGivesTheOneThreadRows) {
  std::string objetos;
  // Tails appended to an object's JSON: never moved, taken by ana, taken by beto, and taken then
  // returned by ana.
  const char* estados[] = {"", R"(, "movimientos": [{"accion": "tomo", "actor": "ana", "momento": 10}])",
                           R"(, "movimientos": [{"accion": "tomo", "actor": "beto", "momento": 10}])",
                           R"(, "movimientos": [{"accion": "tomo", "actor": "ana", "momento": 10},
                                                {"accion": "devolvio", "actor": "ana", "momento": 11}])"};
  // Eleven names over 37 objects put three or four under each name. Since 11 and 4 share no
  // factor, objects of one name differ in state: 0, 11, 22 and 33 get tails 0, 3, 2 and 1, so a
  // swap among ties shows in the states as well as in the ids.
  for (int i = 0; i < 37; ++i) {
    if (!objetos.empty()) objetos += ",";
    // Names repeat, so the stable sort's tie order is checked too.
    objetos += R"({"nombre": "objeto )" + std::to_string(i % 11) + R"(", "creador": "beto", "origen": "Plaza", "creado": )" +
               std::to_string(i) + estados[i % 4] + "}";
  }
  Store s(R"({"identidades": ["ana", "beto"], "activa": "ana",
    "puntos": [{"nombre": "Plaza", "anfitrion": "beto", "miembros": ["ana", "beto"]}],
    "objetos": [)" + objetos + "]}");
  const app::Modelo uno = app::cargar(reloj(kAhora), 1);
  // Without this count, loads that all came back empty would compare equal and prove nothing.
  ASSERT_EQ(uno.filas.size(), 37u);
  // 64 exceeds the number of objects, and 0 must give the same rows too.
  for (unsigned hilos : {2u, 5u, 64u, 0u}) EXPECT_EQ(app::cargar(reloj(kAhora), hilos), uno) << hilos << " threads";
}

// Each failure comes back as a model whose `estado` carries the text; none is thrown or returned
// as an error. The blocks keep each store's life apart from the next.
TEST(Cargar, FailureTexts) {
  {
    Store s(R"({"identidades": ["ana"]})");
    fsys::remove_all(s.root() / "objetos");
    fsys::remove_all(s.root() / "puntos");
    // Opening recreates the directories; an empty commons keeps the identity.
    const app::Modelo m = app::cargar(reloj(kAhora));
    EXPECT_EQ(m.identidad, "ana");
    EXPECT_EQ(m.estado, "el común está vacío — da de alta un objeto con «ormel object new»");
  }
  {
    Store s(R"({})");
    const app::Modelo m = app::cargar(reloj(kAhora));
    EXPECT_EQ(m.estado, "no hay identidad activa (crea una con «ormel identity new»)");
    EXPECT_TRUE(m.filas.empty());
  }
  {
    Store s(R"({})");
    // A regular file where a directory is needed, so creating the store beneath it must fail. The
    // Store still removes its own root afterwards, since it holds that path itself and does not
    // read the variable.
    std::ofstream(s.root() / "plain") << "x";
    ::setenv("ORMEL_HOME", (s.root() / "plain" / "store").c_str(), 1);
    const app::Modelo m = app::cargar(reloj(kAhora));
    EXPECT_EQ(m.estado, "no pude abrir el almacén: creando " + (s.root() / "plain/store/identidad").string());
  }
}

// What `f` writes to standard error, read back from a file standing in
// for it.
template <class F>
std::string stderr_de(F f) {
  // Sends out what was buffered earlier, so that it does not land in the capture.
  std::fflush(stderr);
  std::string templ = (fsys::temp_directory_path() / "ormel-stderr-XXXXXX").string();
  // The file loses its name right after it is created; the descriptor alone keeps it alive, so
  // closing that is the whole cleanup.
  const int fd = ::mkstemp(templ.data());
  ::unlink(templ.c_str());
  // Keeps the real standard error so that it can be put back after `f`.
  const int saved = ::dup(2);
  ::dup2(fd, 2);
  f();
  // Must come before the descriptor is restored, or text still buffered would go to the real
  // standard error and be missing from the result.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  // Descriptors made by dup2 share one file offset, which the writes of `f` left at the end; hence
  // the rewind before reading.
  std::string out;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// An identity that does not load: the screen keeps its fixed text, and
// the store's reason goes to standard error.
TEST(Cargar, ARefusedIdentitySaysWhyOnStandardError) {
  const std::string kTexto = "no hay identidad activa (crea una con «ormel identity new»)";
  {
    Store s(kComun);
    const fsys::path seed = s.almacen().seed_path("ana");
    // Opens the seed file to everyone's reading and writing, which makes the store refuse the
    // identity although its content is intact.
    ASSERT_EQ(::chmod(seed.c_str(), 0666), 0);
    app::Modelo m;
    const std::string err = stderr_de([&] { m = app::cargar(reloj(kAhora)); });
    EXPECT_EQ(m.estado, kTexto);
    EXPECT_TRUE(m.filas.empty());
    EXPECT_EQ(err, "ormel: " + kTexto + ": identidad ana: el archivo " + seed.string() + " no es solo tuyo\n");
  }
  {
    Store s(R"({})");
    app::Modelo m;
    const std::string err = stderr_de([&] { m = app::cargar(reloj(kAhora)); });
    EXPECT_EQ(m.estado, kTexto);
    // The reason's wording is left open here; only the fixed prefix, and something beyond it and
    // the newline, are required.
    EXPECT_TRUE(err.starts_with("ormel: " + kTexto + ": ")) << err;
    EXPECT_GT(err.size(), ("ormel: " + kTexto + ": \n").size()) << "a reason follows";
  }
  // A store that loads writes nothing there.
  Store s(kComun);
  EXPECT_EQ(stderr_de([] { (void)app::cargar(reloj(kAhora)); }), "");
}

// Entries the store did not write, under names no point takes, stop no
// load and no gesture; an active identity named like the store's own
// temporaries keeps its key through every task's open.
TEST(Cargar, StrayEntriesAndIdentitiesNamedLikeTemporariesStopNoTask) {
  Store s(R"({"identidades": [".tmp-0-x", "beto"], "activa": ".tmp-0-x",
    "puntos": [{"nombre": "Plaza", "anfitrion": "beto", "miembros": [".tmp-0-x", "beto"]}],
    "objetos": [{"nombre": "bici", "creador": "beto", "origen": "Plaza"}]})");
  // One entry of each awkward kind: a directory, a FIFO on which a plain open for reading would
  // block, a link to nothing named like a temporary, and a file of 2097152 bytes, above the
  // 1048576 that a point may have.
  for (const char* dir : {"puntos", "avales"}) {
    fsys::create_directories(s.root() / dir / "zz");
    ASSERT_EQ(::mkfifo((s.root() / dir / "tuberia").c_str(), 0600), 0);
    fsys::create_symlink(s.root() / "nada", s.root() / dir / ".tmp-1-roto");
    std::ofstream(s.root() / dir / "grande").put('x');
    fsys::resize_file(s.root() / dir / "grande", 2 << 20);
  }
  const app::Modelo m = app::cargar(reloj(kAhora));
  EXPECT_EQ(m.estado, "");
  EXPECT_EQ(m.identidad, ".tmp-0-x");
  // The take and the return both need the active key, so they fail if an earlier open swept the
  // identity away as a temporary. The second moment is one second later.
  ASSERT_TRUE(app::gesto(s.id("bici"), ormel_core::Tomo{}, reloj(kAhora)));
  ASSERT_TRUE(app::gesto(s.id("bici"), ormel_core::Devolvio{}, reloj(kAhora + 1)));
  EXPECT_EQ(s.cadena("bici").movimientos.size(), 2u);
}

TEST(Cargar, UnreadablePointsAreReportedNotIgnored) {
  Store s(kComun);
  // Under a point's own name: a directory is no point file.
  fsys::create_directories(s.root() / "puntos" / (std::string(64, 'd') + ".pc"));
  const app::Modelo m = app::cargar(reloj(kAhora));
  // All eight objects are still listed: unreadable points add a status text but cost no row.
  EXPECT_EQ(m.filas.size(), 8u);
  EXPECT_TRUE(m.estado.starts_with("no pude leer los puntos de custodia: ")) << m.estado;
  // A gesture stops before signing.
  const auto before = s.cadena("zeta libre").movimientos.size();
  auto g = app::gesto(s.id("zeta libre"), ormel_core::Tomo{}, reloj(kAhora));
  ASSERT_FALSE(g);
  // The gesture gives the same text as the load, and the unchanged count below shows that nothing
  // was signed.
  EXPECT_EQ(g.error(), m.estado);
  EXPECT_EQ(s.cadena("zeta libre").movimientos.size(), before);
  // The chain is read before the points: an unknown object says so.
  ormel_core::IdObjeto unknown;
  unknown.bytes.fill(0xCD);
  g = app::gesto(unknown, ormel_core::Tomo{}, reloj(kAhora));
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), "no conozco el objeto " + base::to_hex(unknown.bytes));
}

TEST(Gesto, TakeAndReturnSignTheRightMovement) {
  Store s(kComun);
  const auto id = s.id("zeta libre");
  const auto antes = s.cadena("zeta libre");
  // The active identity's public key, expected below both as the actor and as the signer.
  const auto ana = s.almacen().keypair_activo()->second.public_key();

  ASSERT_TRUE(app::gesto(id, ormel_core::Tomo{}, reloj(kAhora)));
  auto c = s.cadena("zeta libre");
  ASSERT_EQ(c.movimientos.size(), antes.movimientos.size() + 1);
  const auto& m = c.movimientos.back().core;
  EXPECT_EQ(m.objeto, id);
  // A movement points at the head of the chain as it was before signing. On an empty chain that
  // head is the object's own id, which the next two checks pin from both sides.
  EXPECT_EQ(m.previo, antes.cabeza());  // the object id: no movements before
  EXPECT_EQ(m.previo, id.bytes);
  EXPECT_EQ(m.accion, ormel_core::Accion{ormel_core::Tomo{}});
  EXPECT_EQ(m.actor, ormel_core::Actor{ormel_core::Persona{ana}});
  EXPECT_EQ(m.punto, c.nacimiento.core.origen);
  EXPECT_FALSE(m.evidencia);
  EXPECT_EQ(m.momento, kAhora);
  EXPECT_EQ(m.firmante, ana);
  EXPECT_TRUE(c.movimientos.back().verificar_firma());

  ASSERT_TRUE(app::gesto(id, ormel_core::Devolvio{}, reloj(std::nullopt)));
  c = s.cadena("zeta libre");
  ASSERT_EQ(c.movimientos.size(), 2u);
  // The second movement links to the hash of the first, so the chain grows from its last entry and
  // not from the birth.
  EXPECT_EQ(c.movimientos[1].core.previo, c.movimientos[0].hash());
  EXPECT_EQ(c.movimientos[1].core.momento, 0u);  // a clock before 1970
  // Verification finds no problem even though the return's moment (0) lies before the take's.
  EXPECT_TRUE(c.verificar_con_rosters(*s.almacen().rosters()).problemas.empty());
}

// A gesture has three outcomes: refused with a text, accepted with nothing to sign because the
// object is already as wanted, or accepted with one movement more.
TEST(Gesto, RefusedAndSilentCases) {
  Store s(kComun);
  struct Case {
    const char* objeto;
    bool tomar;
    const char* error;  // nullptr: success
    bool signs;
  } cases[] = {
      {"de beto", true, "está en mano de otro", false},
      {"tercero con mi clave", true, "está en mano de otro", false},
      {"retirada", true, "está retirado del común", false},
      {"mía", true, nullptr, false},         // already mine: nothing to sign
      {"zeta libre", false, nullptr, false},  // already available
      {"de beto", false, "no está en tu mano", false},
      {"retirada", false, "no está en tu mano", false},
      {"mía", false, nullptr, true},
  };
  // The cases share one store and run in order. Returning «mía» comes last because it alone
  // changes a chain; placed earlier, it would leave the object available and the take of «mía»
  // would sign.
  for (const auto& c : cases) {
    const auto before = s.cadena(c.objeto).movimientos.size();
    // Both arms are wrapped as Accion because the conditional operator needs a common type.
    const ormel_core::Accion accion = c.tomar ? ormel_core::Accion{ormel_core::Tomo{}} : ormel_core::Accion{ormel_core::Devolvio{}};
    auto r = app::gesto(s.id(c.objeto), accion, reloj(kAhora));
    if (c.error) {
      ASSERT_FALSE(r) << c.objeto;
      EXPECT_EQ(r.error(), c.error) << c.objeto;
    } else {
      EXPECT_TRUE(r) << c.objeto << ": " << (r ? "" : r.error());
    }
    EXPECT_EQ(s.cadena(c.objeto).movimientos.size(), before + (c.signs ? 1 : 0)) << c.objeto;
  }
  ormel_core::IdObjeto unknown;
  unknown.bytes.fill(0xCD);
  auto r = app::gesto(unknown, ormel_core::Tomo{}, reloj(kAhora));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no conozco el objeto " + base::to_hex(unknown.bytes));
}

// A task runs the gesture and then loads again, so its message carries a full model; a refused
// gesture shows in `estado` behind «no pude tomar: ».
TEST(Gesto, TaskStatusSaysWhyItFailed) {
  Store s(kComun);
  auto m = app::tarea_tomar(s.id("de beto"), reloj(kAhora));
  EXPECT_EQ(std::get<msg::Cargado>(m).modelo->estado, "no pude tomar: está en mano de otro");
  m = app::tarea_devolver(s.id("zeta libre"), reloj(kAhora));
  EXPECT_EQ(std::get<msg::Cargado>(m).modelo->estado, "");
  m = app::tarea_tomar(s.id("zeta libre"), reloj(kAhora));
  // Refers into the message held by `m`, so it must not be used once `m` is assigned again below.
  const auto& model = *std::get<msg::Cargado>(m).modelo;
  EXPECT_EQ(model.estado, "");
  for (const auto& f : model.filas)
    if (f.nombre == "zeta libre") {
      EXPECT_EQ(f.detalle, "en tu mano");
    }
  // When the load itself fails, its own text is shown.
  fsys::remove(s.root() / "identidad" / "activa");
  m = app::tarea_devolver(s.id("zeta libre"), reloj(kAhora));
  EXPECT_EQ(std::get<msg::Cargado>(m).modelo->estado, "no hay identidad activa (crea una con «ormel identity new»)");
}

// Sparse files that claim 1 TiB: the load stays up and shows the rest of
// the commons (a huge point is reported like any unreadable one).
TEST(Cargar, HugeSparseFilesLeaveTheRestOfTheCommons) {
  Store s(kComun);
  // The count before any damage, against which both later loads are compared.
  const std::size_t filas = app::cargar(reloj(kAhora)).filas.size();
  ormel_core::IdObjeto enorme;
  enorme.bytes.fill(0xAB);
  const auto cadena = s.root() / "objetos" / base::to_hex(enorme.bytes) / "cadena.pc";
  fsys::create_directories(cadena.parent_path());
  std::ofstream(cadena).put('x');
  // 2^40 bytes are claimed while almost none are stored, so a reader that sized its buffer by the
  // file would ask for 1 TiB.
  fsys::resize_file(cadena, std::uintmax_t{1} << 40);
  app::Modelo m = app::cargar(reloj(kAhora));
  EXPECT_EQ(m.filas.size(), filas);
  // An unreadable chain is passed over without a word, unlike an unreadable point, which is
  // reported further down.
  EXPECT_EQ(m.estado, "");
  auto r = app::tarea_tomar(enorme, reloj(kAhora));
  EXPECT_EQ(std::get<msg::Cargado>(r).modelo->estado, "no pude tomar: no conozco el objeto " + base::to_hex(enorme.bytes));

  // 64 characters and «.pc» have the form of a point's own name, so the file is examined and not
  // passed over as a stray entry.
  const auto punto = s.root() / "puntos" / (std::string(64, 'e') + ".pc");
  std::ofstream(punto).put('x');
  fsys::resize_file(punto, std::uintmax_t{1} << 40);
  m = app::cargar(reloj(kAhora));
  EXPECT_EQ(m.filas.size(), filas);
  EXPECT_EQ(m.estado, "no pude leer los puntos de custodia: archivo demasiado grande: " + punto.string() +
                          " (1099511627776 bytes, límite 1048576)");
}

// A copy of one object's chain filed under another id, and 4 KiB of zeros
// (which decode as some birth): no row, and a take is refused unsigned.
TEST(Gesto, AChainOfAnotherObjectIsListedNowhereAndNeverTaken) {
  Store s(kComun);
  const std::size_t filas = app::cargar(reloj(kAhora)).filas.size();
  ormel_core::IdObjeto copia, ceros;
  copia.bytes.fill(0xEE);
  ceros.bytes.fill(0xC0);
  const auto dir = [&](const ormel_core::IdObjeto& id) { return s.root() / "objetos" / base::to_hex(id.bytes); };
  fsys::create_directories(dir(copia));
  // The copied bytes are a sound chain in themselves; only the directory they lie in disagrees
  // with the object they describe.
  fsys::copy_file(dir(s.id("zeta libre")) / "cadena.pc", dir(copia) / "cadena.pc");
  fsys::create_directories(dir(ceros));
  std::ofstream(dir(ceros) / "cadena.pc", std::ios::binary) << std::string(4096, '\0');

  const app::Modelo m = app::cargar(reloj(kAhora));
  EXPECT_EQ(m.filas.size(), filas);
  for (const auto& f : m.filas) EXPECT_TRUE(f.id != copia && f.id != ceros) << f.nombre;
  // The files are compared byte for byte around repeated takes, as a movement signed onto a
  // foreign chain would change them.
  for (const auto& id : {copia, ceros}) {
    std::ifstream in(dir(id) / "cadena.pc", std::ios::binary);
    const std::string antes{std::istreambuf_iterator<char>(in), {}};
    for (int clic = 0; clic < 3; ++clic) {
      auto r = app::tarea_tomar(id, reloj(kAhora));
      EXPECT_EQ(std::get<msg::Cargado>(r).modelo->estado, "no pude tomar: no conozco el objeto " + base::to_hex(id.bytes));
    }
    std::ifstream again(dir(id) / "cadena.pc", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), antes);
  }
}

// Four takes race for one object. Whichever signs first leaves it in ana's hand, and a take of an
// object already held signs nothing, so exactly one movement must remain.
TEST(Gesto, DoubleTakeSignsOnce) {
  Store s(kComun);
  const auto id = s.id("zeta libre");
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i) ts.emplace_back([&] { (void)app::tarea_tomar(id, reloj(kAhora)); });
  // Joined before the chain is read, and before `id`, which the threads hold by reference, goes
  // out of scope.
  for (auto& t : ts) t.join();
  EXPECT_EQ(s.cadena("zeta libre").movimientos.size(), 1u);
}

TEST(AbrirCadena, GraphValuesCameraAndPositions) {
  Store s(kComun);
  auto m = app::tarea_abrir_cadena(s.id("mía"));
  const auto& lista = std::get<msg::CadenaLista>(m);
  ASSERT_TRUE(lista.grafo);
  const app::GrafoData& g = **lista.grafo;
  EXPECT_EQ(g.titulo, "mía");
  EXPECT_FALSE(g.seleccionado);
  EXPECT_EQ(g.cadena, s.cadena("mía"));
  // The birth and each movement give a node, so one take makes two nodes joined by one link.
  EXPECT_EQ(g.grafo.lista.size(), 2u);
  EXPECT_EQ(g.grafo.enlaces.size(), 1u);
  ASSERT_EQ(g.posiciones.size(), 2u);
  EXPECT_EQ(g.posiciones[0].second, (sorvane_widget_nodegraph::Vec2{24, 24}));
  EXPECT_GT(g.camara.zoom, 0.25f);
  // Revisions of their own, which a second open of the same chain does not
  // share: the screen's navigator frame is kept by them.
  const auto otra = std::get<msg::CadenaLista>(app::tarea_abrir_cadena(s.id("mía")));
  ASSERT_TRUE(otra.grafo);
  const std::uint64_t numeros[] = {g.revision_grafo.number, g.revision_posiciones.number,
                                   (*otra.grafo)->revision_grafo.number, (*otra.grafo)->revision_posiciones.number};
  // Compares each number with those before it, which covers all six pairs among the four, and
  // requires each to be non-zero.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(numeros[i], 0u) << i;
    for (std::size_t k = 0; k < i; ++k) EXPECT_NE(numeros[i], numeros[k]) << i << " " << k;
  }

  ormel_core::IdObjeto unknown;
  unknown.bytes.fill(1);
  // An object that is not in the store gives a message without a graph.
  EXPECT_FALSE(std::get<msg::CadenaLista>(app::tarea_abrir_cadena(unknown)).grafo);
}

// The chain screen takes the signature checks of the last load only for
// the very bytes it checked: the graph equals a fresh verification's, and a
// chain changed after the load (a signature broken, the same number of
// movements) is checked again.
TEST(AbrirCadena, ReusesTheLoadsChecksOnlyForTheSameBytes) {
  Store s(kComun);
  auto abrir = [&](const char* nombre) {
    auto m = app::tarea_abrir_cadena(s.id(nombre));
    const auto& lista = std::get<msg::CadenaLista>(m);
    EXPECT_TRUE(lista.grafo);
    // Returns a copy, because the message dies with the lambda; when no graph came, an empty one
    // keeps the following comparisons from dereferencing nothing.
    return lista.grafo ? **lista.grafo : app::GrafoData{};
  };
  const app::GrafoData sin_carga = abrir("mía");
  app::cargar(reloj(kAhora));
  // The two are equal although each open takes new revision numbers, so this comparison does not
  // rest on them.
  EXPECT_EQ(abrir("mía"), sin_carga);

  auto cadena = s.cadena("mía");
  // Flips one bit of the signature and leaves the count of movements alone, so a reuse decided by
  // id and length would miss the change.
  cadena.movimientos[0].firma[5] ^= 1;
  ASSERT_TRUE(s.almacen().guardar_cadena(s.id("mía"), cadena));
  const app::GrafoData rota = abrir("mía");
  // Node 0 is the birth and node 1 the take. The broken take bears the problem mark, where the
  // intact one bore the mark of the chain's head.
  ASSERT_EQ(rota.grafo.lista.size(), 2u);
  EXPECT_EQ(rota.grafo.lista[1].marca, ormel_core::grafo::kMarcaProblema);
  EXPECT_EQ(sin_carga.grafo.lista[1].marca, ormel_core::grafo::kMarcaCabeza);
}

// The launcher only counts the task and never runs it, so no store is needed and the model stays
// in its first, loading state.
TEST(Arranque, LaunchesTheLoadFirst) {
  int tasks = 0;
  const app::Modelo m = app::arranque([&](app::Tarea) { ++tasks; });
  EXPECT_EQ(tasks, 1);
  EXPECT_EQ(m.estado, "cargando el común…");
  EXPECT_TRUE(m.filas.empty());
  EXPECT_EQ(m.scroll, 0.0f);
}

}  // namespace
