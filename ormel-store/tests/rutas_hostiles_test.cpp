// Whatever stands where the store makes a directory or writes a file: a
// link that leads nowhere, a link into itself, a FIFO, a plain file, a
// directory others can write, a link to a file outside. The sites come
// from the record descriptions (each kind's directory and file) and from
// the directories the store opens with. No call crashes or blocks; an open
// that cannot make a directory names it, a refused save says why; nothing
// is written outside the store; and no save reports a record saved that
// does not read back.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "base/hex.hpp"
#include "fixture.hpp"
#include "ormel_store/registro.hpp"

namespace {

using fixture::TempDir;
using ormel_store::Almacen;
namespace fsys = std::filesystem;

// What lies outside the store: every entry with its bytes.
std::map<std::string, std::string> afuera(const fsys::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fsys::recursive_directory_iterator(dir)) {
    out[fsys::relative(e.path(), dir).string()] = e.is_regular_file() ? fixture::read_file(e.path()) : "";
  }
  return out;
}

enum class Cosa { LinkANada, LinkASiMismo, Fifo, Archivo, AbiertoATodos, LinkAUnArchivo };

struct Planta {
  const char* nombre;
  Cosa cosa;
};
constexpr Planta kPlantas[] = {
    {"a link that leads nowhere", Cosa::LinkANada},
    {"a link into itself", Cosa::LinkASiMismo},
    {"a FIFO", Cosa::Fifo},
    {"a plain file", Cosa::Archivo},
    {"a directory others can write", Cosa::AbiertoATodos},
    {"a link to a file outside", Cosa::LinkAUnArchivo},
};

// Puts `cosa` at `path`; outside things go under `fuera`.
void plantar(Cosa cosa, const fsys::path& path, const fsys::path& fuera) {
  fsys::create_directories(path.parent_path());
  switch (cosa) {
    case Cosa::LinkANada: fsys::create_symlink(fuera / "no-montado" / "x", path); break;
    case Cosa::LinkASiMismo: fsys::create_symlink(path, path); break;
    case Cosa::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case Cosa::Archivo: fixture::write_file(path, "no es un registro"); break;
    case Cosa::AbiertoATodos:
      fsys::create_directory(path);
      ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
      break;
    case Cosa::LinkAUnArchivo: fsys::create_symlink(fuera / "victima", path); break;
  }
}

// A record of one kind: its save, whether it reads back equal, and the
// file it is saved to.
struct Clase {
  const ormel_store::Registro& registro;
  std::function<ormel_store::Result<void>(const Almacen&)> guardar;
  std::function<bool(const Almacen&)> leido;
  std::function<fsys::path(const fsys::path& raiz)> archivo;
};

std::vector<Clase> clases() {
  const auto k = fixture::par(4);
  const auto cadena = fixture::nacer(k, "bici");
  const auto punto = fixture::punto(k, "Plaza", {k.public_key()});
  const auto aval = vemla_core::attest::Attestation::create(
      k, vemla_core::claim::Claim{k.identity_id(), "vecina", "de la plaza", 5});
  ormel_store::Id id{};
  id.fill(0x5a);
  const ormel_mutual::Reposicion r{ormel_core::IdObjeto{}, 40, "rueda", 99};
  const ormel_mutual::Propuesta propuesta{r, {{k.public_key(), k.sign(r.canonico())}}};
  const ormel_mutual::Fondo fondo = ormel_mutual::Fondo::nuevo(100, 2);
  const ormel_actas::Actas actas{{{1, 2, 3}}, {}};
  return {
      {ormel_store::kCadena, [=](const Almacen& a) { return a.guardar_cadena(cadena.nacimiento.id(), cadena); },
       [=](const Almacen& a) {
         auto c = a.cargar_cadena(cadena.nacimiento.id());
         return c && *c == cadena;
       },
       [=](const fsys::path& raiz) { return ormel_store::kCadena.ruta(raiz, cadena.nacimiento.id().bytes); }},
      {ormel_store::kPunto, [=](const Almacen& a) { return a.guardar_punto(punto); },
       [=](const Almacen& a) {
         auto p = a.cargar_punto(punto.core.id);
         return p && *p && **p == punto;
       },
       [=](const fsys::path& raiz) { return ormel_store::kPunto.ruta(raiz, punto.core.id.bytes); }},
      {ormel_store::kAval, [=](const Almacen& a) { return a.guardar_aval(aval); },
       [=](const Almacen& a) {
         auto g = a.cargar_grafo();
         return g && g->attestations() == std::vector{aval};
       },
       [=](const fsys::path& raiz) { return ormel_store::kAval.ruta(raiz, aval.stable_hash()); }},
      {ormel_store::kFondo, [=](const Almacen& a) { return a.guardar_fondo(id, fondo); },
       [=](const Almacen& a) {
         auto f = a.cargar_fondo(id);
         return f && *f && **f == fondo;
       },
       [=](const fsys::path& raiz) { return ormel_store::kFondo.ruta(raiz, id); }},
      {ormel_store::kPropuesta, [=](const Almacen& a) { return a.guardar_propuesta(propuesta); },
       [=](const Almacen& a) {
         auto p = a.cargar_propuesta(r.id());
         return p && *p == propuesta;
       },
       [=](const fsys::path& raiz) { return ormel_store::kPropuesta.ruta(raiz, r.id()); }},
      {ormel_store::kActas, [=](const Almacen& a) { return a.guardar_actas(id, actas); },
       [=](const Almacen& a) {
         auto x = a.cargar_actas(id);
         return x && *x && **x == actas;
       },
       [=](const fsys::path& raiz) { return ormel_store::kActas.ruta(raiz, id); }},
  };
}

// One row: a fresh store whose `sitio` (relative to the root; empty for
// the root itself) holds the planted thing, then `abrir` and a save of
// every kind, in a child that must end by itself within the alarm.
struct Fila {
  std::string sitio;
  Planta planta;
  bool antes_de_abrir;  // planted before the store is opened
};

void correr(const Fila& f) {
  SCOPED_TRACE((f.sitio.empty() ? std::string("the root") : f.sitio) + ": " + f.planta.nombre);
  TempDir tmp;
  const fsys::path raiz = tmp.path / "almacen";
  const fsys::path fuera = tmp.path / "fuera";
  fsys::create_directories(fuera);
  fixture::write_file(fuera / "victima", "precioso");
  if (!f.antes_de_abrir) {
    ASSERT_TRUE(Almacen::abrir_en(raiz));
  }
  const fsys::path sitio = f.sitio.empty() ? raiz : raiz / f.sitio;
  ASSERT_NO_FATAL_FAILURE(plantar(f.planta.cosa, sitio, fuera));
  const auto antes = afuera(fuera);
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    ::alarm(30);  // a FIFO opened for reading would wait for a writer for ever
    int fallos = 0;
    auto a = Almacen::abrir_en(raiz);
    if (!a) {
      // The directory the open could not make is named.
      const auto& cadena = a.error().chain();
      if (cadena.size() != 2 || !cadena[0].starts_with("creando " + raiz.string())) ++fallos;
      ::_exit(fallos);
    }
    for (const auto& c : clases()) {
      const auto r = c.guardar(*a);
      if (r && !c.leido(*a)) fallos += 10;  // reported saved, yet not there
      if (!r && r.error().full().empty()) fallos += 100;
    }
    ::_exit(fallos > 250 ? 250 : fallos);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(hijo, &status, 0), hijo);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: an open error that names no path; 10s: a save reported but not "
                                       "read back; 100s: an error with no text";
  EXPECT_EQ(afuera(fuera), antes) << "something was written outside the store";
  ::chmod(sitio.c_str(), 0700);
}

TEST(RutasHostiles, EveryDirectoryAndFileTheStoreMakes) {
  std::vector<Fila> filas;
  // The directories: the root, each kind's (and the others the open
  // makes), the private one of the locks, and a chain's own.
  std::vector<std::string> directorios = {"", std::string(ormel_store::kPrivado)};
  for (const auto sub : ormel_store::kSubdirectorios) directorios.emplace_back(sub);
  for (const auto& sitio : directorios) {
    for (const auto& p : kPlantas) {
      if (p.cosa != Cosa::LinkAUnArchivo) filas.push_back({sitio, p, sitio != ormel_store::kPrivado});
    }
  }
  // The files, and a chain's own directory.
  const fsys::path cero = "/r";
  for (const auto& c : clases()) {
    const std::string archivo = fsys::relative(c.archivo(cero), cero).string();
    for (const auto& p : kPlantas) filas.push_back({archivo, p, false});
    if (!c.registro.archivo.empty()) {
      const std::string propio = fsys::relative(c.archivo(cero).parent_path(), cero).string();
      for (const auto& p : kPlantas) filas.push_back({propio, p, false});
    }
  }
  for (const auto& f : filas) correr(f);
}

}  // namespace
