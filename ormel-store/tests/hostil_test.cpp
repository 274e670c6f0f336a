// The store under damaged files and neighbours who may write where it
// writes: huge sparse files, a store one may only read, an objects
// directory on another file system, a writer killed between steps, open
// permissions, planted links, and chains filed under the wrong object.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "base/directorio.hpp"
#include "base/hex.hpp"
#include "fixture.hpp"

namespace {

using fixture::TempDir;
using ormel_store::Almacen;
using Cadena = ormel_core::CadenaCustodia;
using Paso = ormel_store::Result<std::optional<Cadena>>;
namespace fsys = std::filesystem;

constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;

// A sparse file: it claims 1 TiB and uses no disk.
void disperso(const fsys::path& p) {
  fsys::create_directories(p.parent_path());
  base::Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd.ok()) << p;
  ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(kTiB)), 0);
}

unsigned modo(const fsys::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

std::string too_large(const fsys::path& p, std::uint64_t limit) {
  return "archivo demasiado grande: " + p.string() + " (" + std::to_string(kTiB) +
         " bytes, límite " + std::to_string(limit) + ")";
}

// One take or return at the chain's head, as the application's gesture does.
ormel_store::Result<void> alternar(const Almacen& a, const ormel_core::IdObjeto& id,
                                   const vemla_core::Keypair& quien, std::uint64_t momento) {
  return a.modificar_cadena(id, [&](Cadena c) -> Paso {
    fixture::mover(c, quien, !c.verificar().tenedor.has_value(), momento);
    return std::optional{std::move(c)};
  });
}

// A store with the identity ana, one object of hers and one custody point.
struct Comun {
  TempDir tmp;
  fsys::path raiz = tmp.path / "raiz";
  Almacen a = fixture::abrir(raiz);
  vemla_core::Keypair ana = *a.crear_identidad("ana");
  Cadena bici = fixture::nacer(ana, "bici");
  ormel_core::IdObjeto id = bici.nacimiento.id();
  ormel_core::Punto plaza = fixture::punto(ana, "plaza", {ana.public_key()});
  Comun() {
    if (!a.guardar_cadena(id, bici) || !a.guardar_punto(plaza)) std::abort();
  }
  fsys::path objeto_dir(const ormel_core::IdObjeto& i) const {
    return raiz / "objetos" / base::to_hex(i.bytes);
  }
};

// Every entry under `dir`, relative, for "nothing else was left" checks.
std::vector<std::string> entradas(const fsys::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fsys::recursive_directory_iterator(dir))
    out.push_back(fsys::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Hostil, HugeSparseFilesAreReadErrorsAndTheRestStillLoads) {
  ormel_core::IdObjeto otro{};
  otro.bytes.fill(0x5A);
  struct Caso {
    const char* nombre;
    std::function<fsys::path(const Comun&)> archivo;
    std::function<std::vector<std::string>(const Comun&)> error;
  } casos[] = {
      {"chain",
       [&](const Comun& c) { return c.objeto_dir(otro) / "cadena.pc"; },
       [&](const Comun& c) { return c.a.cargar_cadena(otro).error().chain(); }},
      {"point",
       [](const Comun& c) { return c.a.punto_path(c.plaza.core.id); },
       [](const Comun& c) { return c.a.cargar_punto(c.plaza.core.id).error().chain(); }},
      {"point in the rosters",
       [](const Comun& c) { return c.a.punto_path(c.plaza.core.id); },
       [](const Comun& c) { return c.a.rosters().error().chain(); }},
      {"activa",
       [](const Comun& c) { return c.raiz / "identidad/activa"; },
       [](const Comun& c) { return c.a.keypair_activo().error().chain(); }},
      {"seed",
       [](const Comun& c) { return c.a.seed_path("ana"); },
       [](const Comun& c) { return c.a.keypair_activo().error().chain(); }},
  };
  for (const auto& caso : casos) {
    Comun c;
    const fsys::path p = caso.archivo(c);
    disperso(p);
    const std::vector<std::vector<std::string>> esperado = {
        {"no conozco el objeto " + base::to_hex(otro.bytes)},
        {"leyendo punto", too_large(p, 1 << 20)},
        {too_large(p, 1 << 20)},
        {"no hay identidad activa; corre «ormel identity new <nombre>»"},
        {"leyendo seed de «ana»", too_large(p, 1 << 20)},
    };
    EXPECT_EQ(caso.error(c), esperado[static_cast<std::size_t>(&caso - casos)]) << caso.nombre;
    // The object that is whole still lists and loads.
    auto ids = c.a.listar_objetos();
    ASSERT_TRUE(ids) << caso.nombre;
    EXPECT_NE(std::find(ids->begin(), ids->end(), c.id), ids->end()) << caso.nombre;
    EXPECT_TRUE(c.a.cargar_cadena(c.id)) << caso.nombre;
  }
}

// Runs `leer` where the store cannot be written: as another user when the
// test runs as root (permissions do not bind root), else after taking the
// write bits away. Returns what `leer` reported as failures.
std::string sin_escritura(const fsys::path& raiz, const std::function<std::string()>& leer) {
  const auto recorrer = [&](const std::function<void(const fsys::path&)>& f) {
    f(raiz);
    for (const auto& e : fsys::recursive_directory_iterator(raiz)) f(e.path());
  };
  recorrer([](const fsys::path& p) {
    fsys::permissions(p, fsys::perms::owner_write | fsys::perms::group_write | fsys::perms::others_write,
                      fsys::perm_options::remove);
  });
  const std::string fallos = ::geteuid() != 0 ? leer() : fixture::como_nadie(raiz, leer);
  recorrer([](const fsys::path& p) {
    if (!fsys::is_symlink(p)) fsys::permissions(p, fsys::perms::owner_write, fsys::perm_options::add);
  });
  return fallos;
}

TEST(Hostil, AStoreOneMayOnlyReadCanBeRead) {
  Comun c;
  fsys::permissions(c.tmp.path, fsys::perms::others_exec, fsys::perm_options::add);
  const std::string antes = fixture::read_file(c.objeto_dir(c.id) / "cadena.pc");
  const std::string fallos = sin_escritura(c.raiz, [&]() -> std::string {
    std::string f;
    auto a = Almacen::abrir_en(c.raiz);
    if (!a) return "abrir: " + a.error().full() + "\n";
    auto ids = a->listar_objetos();
    if (!ids || ids->size() != 1) f += "listar_objetos\n";
    if (!a->cargar_cadena(c.id)) f += "cargar_cadena\n";
    auto r = a->rosters();
    if (!r || r->size() != 1) f += "rosters\n";
    if (!a->keypair_activo()) f += "keypair_activo\n";
    if (!a->listar_identidades()) f += "listar_identidades\n";
    // A take is a write: it fails with the I/O error, changing nothing.
    auto toma = alternar(*a, c.id, c.ana, 5);
    if (toma || toma.error().chain() != std::vector<std::string>{"Permission denied (os error 13)"})
      f += "take: " + (toma ? std::string("succeeded") : toma.error().full()) + "\n";
    return f;
  });
  EXPECT_EQ(fallos, "");
  EXPECT_FALSE(fsys::exists(c.raiz / ormel_store::kPrivado));
  EXPECT_EQ(fixture::read_file(c.objeto_dir(c.id) / "cadena.pc"), antes);
}

// The objects directory on a file system of its own, reached by a link.
class OtroSistema : public ::testing::Test {
 protected:
  void SetUp() override {
    fsys::create_directories(montaje_);
    if (::mount("tmpfs", montaje_.c_str(), "tmpfs", 0, "size=8m,mode=0700") == 0) {
      montado_ = true;
    } else if (struct stat shm {}; ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode)) {
      // Without the right to mount, a tmpfs the system already has will do.
      std::string templ = "/dev/shm/ormel-store-XXXXXX";
      if (::mkdtemp(templ.data()) != nullptr) fuera_ = templ;
    }
    const fsys::path destino = montado_ ? montaje_ : fuera_;
    struct stat a {}, b {};
    if (destino.empty() || ::stat(destino.c_str(), &a) != 0 || ::stat(tmp_.path.c_str(), &b) != 0 ||
        a.st_dev == b.st_dev) {
      GTEST_SKIP() << "no second file system: cannot mount a tmpfs here and /dev/shm is not one";
    }
    destino_ = destino;
    fsys::create_directories(raiz_);
    fsys::create_directory_symlink(destino_, raiz_ / "objetos");
  }
  void TearDown() override {
    if (montado_) ::umount2(montaje_.c_str(), MNT_DETACH);
    if (!fuera_.empty()) fsys::remove_all(fuera_);
  }
  TempDir tmp_;
  fsys::path montaje_ = tmp_.path / "montaje";
  fsys::path raiz_ = tmp_.path / "raiz";
  fsys::path fuera_, destino_;
  bool montado_ = false;
};

TEST_F(OtroSistema, TakeReturnAndImportWorkAndLeaveNothingBehind) {
  auto a = fixture::abrir(raiz_);
  const auto ana = fixture::par(1);
  auto c = fixture::nacer(ana, "carretilla");
  const auto id = c.nacimiento.id();
  auto r = a.importar_cadena(format::encode(c));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_TRUE(r->second);
  ASSERT_TRUE(alternar(a, id, ana, 10));
  ASSERT_TRUE(alternar(a, id, ana, 20));
  fixture::mover(c, ana, true, 10);  // a stale copy with the first take
  r = a.importar_cadena(format::encode(c));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_FALSE(r->second);
  EXPECT_EQ(a.cargar_cadena(id)->movimientos.size(), 2u);
  const std::string hex = base::to_hex(id.bytes);
  EXPECT_EQ(entradas(destino_), (std::vector<std::string>{hex, hex + "/cadena.pc"}));
}

// Kills the writer of a new object at each step of its write: the object
// never shows as a directory without its chain, and the next open clears
// what the dead writer left.
TEST(Hostil, AWriterKilledMidWriteNeverLeavesAnEmptyObject) {
  const char* pasos[] = {"rename", "publish"};
  for (const char* paso : pasos) {
    Comun c;
    auto nuevo = fixture::nacer(c.ana, std::string("nuevo ") + paso);
    const auto id = nuevo.nacimiento.id();
    static const char* matar_en;
    matar_en = paso;
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      base::fs::set_fault_hook([](std::string_view s) {
        if (s == matar_en) ::raise(SIGKILL);
      });
      (void)c.a.guardar_cadena(id, nuevo);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(hijo, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << paso << ": the writer was not stopped at its step";
    auto ids = c.a.listar_objetos();
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, std::vector<ormel_core::IdObjeto>{c.id}) << paso;
    fixture::abrir(c.raiz);
    EXPECT_EQ(entradas(c.raiz / "objetos"),
              (std::vector<std::string>{base::to_hex(c.id.bytes), base::to_hex(c.id.bytes) + "/cadena.pc"}))
        << paso;
    // The store writes the object afterwards as if nothing had happened.
    ASSERT_TRUE(c.a.guardar_cadena(id, nuevo)) << paso;
    EXPECT_EQ(*c.a.cargar_cadena(id), nuevo) << paso;
  }

  // Killed before the rename of an existing object's chain: the old chain
  // stays whole, and the object's next write clears the leftover.
  Comun c;
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    base::fs::set_fault_hook([](std::string_view s) {
      if (s == "rename") ::raise(SIGKILL);
    });
    (void)alternar(c.a, c.id, c.ana, 5);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(hijo, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(*c.a.cargar_cadena(c.id), c.bici);
  EXPECT_EQ(entradas(c.objeto_dir(c.id)).size(), 2u);  // the chain and the leftover
  ASSERT_TRUE(alternar(c.a, c.id, c.ana, 6));
  EXPECT_EQ(entradas(c.objeto_dir(c.id)), std::vector<std::string>{"cadena.pc"});
}

// Sets the umask for one scope.
struct Umask {
  mode_t antes;
  explicit Umask(mode_t m) : antes(::umask(m)) {}
  ~Umask() { ::umask(antes); }
};

TEST(Hostil, ModesOfWhatTheStoreCreates) {
  struct Caso {
    mode_t umask;
    unsigned registro, activa;
  } casos[] = {
      {0000, 0666, 0664},
      {0022, 0644, 0644},
      {0077, 0600, 0600},
  };
  for (const auto& caso : casos) {
    Umask u(caso.umask);
    TempDir tmp;
    const fsys::path raiz = tmp.path / "a/raiz";
    auto a = fixture::abrir(raiz);
    const auto ana = *a.crear_identidad("ana");
    auto c = fixture::nacer(ana, "pala");
    const auto id = c.nacimiento.id();
    ASSERT_TRUE(a.guardar_cadena(id, c));
    ASSERT_TRUE(alternar(a, id, ana, 1));
    ASSERT_TRUE(a.guardar_punto(fixture::punto(ana, "plaza", {})));
    const std::string hex = base::to_hex(id.bytes);
    for (const fsys::path& d : {tmp.path / "a", raiz, raiz / ormel_store::kPrivado, raiz / "objetos" / hex})
      EXPECT_EQ(modo(d), 0700u) << caso.umask << " " << d;
    for (const auto sub : ormel_store::kSubdirectorios)
      EXPECT_EQ(modo(raiz / sub), 0700u) << caso.umask << " " << sub;
    EXPECT_EQ(modo(a.seed_path("ana")), 0600u) << caso.umask;
    EXPECT_EQ(modo(raiz / "identidad/activa"), caso.activa) << caso.umask;
    EXPECT_EQ(modo(raiz / "objetos" / hex / "cadena.pc"), caso.registro) << caso.umask;
    EXPECT_EQ(modo(a.punto_path(ormel_core::IdPunto::desde_nombre("plaza"))), caso.registro) << caso.umask;
    EXPECT_EQ(modo(raiz / ormel_store::kPrivado / (hex + ".lock")), 0600u) << caso.umask;
    // Under any umask the identity the store wrote is its own to load.
    EXPECT_TRUE(a.keypair_activo()) << caso.umask;
  }
}

TEST(Hostil, IdentityFilesOthersCanChangeAreRefused) {
  struct Caso {
    const char* nombre;
    const char* archivo;  // under identidad/
    unsigned modo;
    bool ajeno;  // owned by another uid
    bool refusado;
  } casos[] = {
      {"seed writable by others", "ana.seed", 0602, false, true},
      {"activa writable by others", "activa", 0666, false, true},
      {"group-writable activa", "activa", 0664, false, false},
      {"group-writable seed", "ana.seed", 0620, false, false},
      // Last: they need root.
      {"seed owned by another user", "ana.seed", 0600, true, true},
      {"activa owned by another user", "activa", 0644, true, true},
  };
  for (const auto& caso : casos) {
    if (caso.ajeno && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    Comun c;
    const fsys::path p = c.raiz / "identidad" / caso.archivo;
    ASSERT_EQ(::chmod(p.c_str(), caso.modo), 0);
    if (caso.ajeno) {
      ASSERT_EQ(::chown(p.c_str(), 4242, 4242), 0);
    }
    auto k = c.a.keypair_activo();
    if (!caso.refusado) {
      EXPECT_TRUE(k) << caso.nombre;
      continue;
    }
    ASSERT_FALSE(k) << caso.nombre;
    EXPECT_EQ(k.error().chain(),
              std::vector<std::string>{"identidad ana: el archivo " + p.string() + " no es solo tuyo"})
        << caso.nombre;
  }
}

TEST(Hostil, PlantedLinksAreNeverWrittenThrough) {
  Comun c;
  const fsys::path fuera = c.tmp.path / "fuera";
  fsys::create_directories(fuera);
  ASSERT_TRUE(alternar(c.a, c.id, c.ana, 1));  // the private directory exists now
  const std::string antes = fixture::read_file(c.objeto_dir(c.id) / "cadena.pc");

  // A lock file that is a link: the take fails, and nothing is made outside.
  const fsys::path lock = c.raiz / ormel_store::kPrivado / (base::to_hex(c.id.bytes) + ".lock");
  fsys::remove(lock);
  fsys::create_symlink(fuera / "creado", lock);
  auto toma = alternar(c.a, c.id, c.ana, 2);
  ASSERT_FALSE(toma);
  EXPECT_FALSE(fsys::exists(fuera / "creado"));
  EXPECT_EQ(fixture::read_file(c.objeto_dir(c.id) / "cadena.pc"), antes);
  fsys::remove(lock);

  // A private directory that is a link: the same.
  const fsys::path privado = c.raiz / ormel_store::kPrivado;
  fsys::rename(privado, fuera / "privado");
  fsys::create_directory_symlink(fuera / "privado", privado);
  EXPECT_FALSE(alternar(c.a, c.id, c.ana, 2));
  EXPECT_TRUE(fsys::is_empty(fuera / "privado"));
  fsys::remove(privado);
  fsys::remove(fuera / "privado");

  // An object directory that is a link: read, but never written through.
  fsys::rename(c.objeto_dir(c.id), fuera / "objeto");
  fsys::create_directory_symlink(fuera / "objeto", c.objeto_dir(c.id));
  EXPECT_TRUE(c.a.cargar_cadena(c.id));
  EXPECT_FALSE(alternar(c.a, c.id, c.ana, 3));
  EXPECT_FALSE(c.a.guardar_cadena(c.id, c.bici));
  EXPECT_FALSE(c.a.importar_cadena(format::encode(c.bici)));
  EXPECT_EQ(fixture::read_file(fuera / "objeto/cadena.pc"), antes);
  EXPECT_EQ(entradas(fuera), (std::vector<std::string>{"objeto", "objeto/cadena.pc"}));
}

TEST(Hostil, AChainFiledUnderAnotherObjectIsNeverSignedOnto) {
  Comun c;
  auto otra = fixture::nacer(c.ana, "otra");
  const auto id_otra = otra.nacimiento.id();
  ASSERT_TRUE(c.a.guardar_cadena(id_otra, otra));
  ormel_core::IdObjeto ceros_id{};
  ceros_id.bytes.fill(0xC0);
  fixture::write_file(c.objeto_dir(ceros_id) / "cadena.pc", std::string(4096, '\0'));
  // The copy of bici's chain filed as "otra", and 4 KiB of zeros, which
  // decode as a birth of some other object.
  fsys::copy_file(c.objeto_dir(c.id) / "cadena.pc", c.objeto_dir(id_otra) / "cadena.pc",
                  fsys::copy_options::overwrite_existing);
  ASSERT_TRUE(c.a.cargar_cadena(ceros_id));
  for (const auto& id : {id_otra, ceros_id}) {
    const std::string antes = fixture::read_file(c.objeto_dir(id) / "cadena.pc");
    auto toma = alternar(c.a, id, c.ana, 1);
    ASSERT_FALSE(toma);
    EXPECT_EQ(toma.error().chain(), std::vector<std::string>{"no conozco el objeto " + base::to_hex(id.bytes)});
    EXPECT_EQ(fixture::read_file(c.objeto_dir(id) / "cadena.pc"), antes);
  }
  // Importing the real chain of "otra" does not merge it into bici's copy.
  const std::string antes = fixture::read_file(c.objeto_dir(id_otra) / "cadena.pc");
  auto r = c.a.importar_cadena(format::encode(otra));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no conozco el objeto " + base::to_hex(id_otra.bytes));
  EXPECT_EQ(fixture::read_file(c.objeto_dir(id_otra) / "cadena.pc"), antes);
}

}  // namespace
