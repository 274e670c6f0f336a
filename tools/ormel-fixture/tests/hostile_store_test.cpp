// The program writes a store as a user's starts would; then entries it did
// not write (every file type, under names of every form the store's own
// files and temporaries take or nearly take) stand in every directory it
// reads or makes. A second start writes beside them, and the sequences the
// application runs (a reload: the active key, the rosters, the objects and
// their chains; a take or return: the chain under its lock with the
// rosters) give what they gave before, and the fund listing too. Opening
// removes only dead writers' temporaries: every seed stays.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ormel_mutual/fondo.hpp"
#include "ormel_store/almacen.hpp"

namespace {

namespace fsys = std::filesystem;

struct TempDir {
  fsys::path path;
  TempDir() {
    std::string templ = (fsys::temp_directory_path() / "ormel-hostil-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() { fsys::remove_all(path); }
};

enum class Tipo { Basura, Directorio, Fifo, Socket, EnlaceRoto, EnlaceAfuera, Grande };

const struct {
  Tipo tipo;
  const char* nombre;
} kTipos[] = {
    {Tipo::Basura, "a regular file of junk"}, {Tipo::Directorio, "a directory"},
    {Tipo::Fifo, "a FIFO"},                   {Tipo::Socket, "a socket"},
    {Tipo::EnlaceRoto, "a dangling link"},    {Tipo::EnlaceAfuera, "a link to a file elsewhere"},
    {Tipo::Grande, "a 2 MiB file"},
};

const std::string kHex(64, 'a');

// Names of entries the store did not write, none of them a name a record,
// seed or object of the directory's kind takes; `barrido` when opening
// takes it for a dead writer's temporary (pid 0 and 99999999 never run),
// `barrido_privado` when only the private directory's older form does.
const struct {
  std::string nombre;
  bool barrido;
  bool barrido_privado;
} kNombres[] = {
    {"zz", false, false},
    {".oculto", false, false},
    {".tmp-0-x", false, false},  // an older build's form, but no hex after the pid
    {".tmp-0-0123456789abcdef", true, true},
    {"x.tmp-0-0123456789abcdef", true, true},
    {kHex + ".pc.tmp-0-0123456789abcdef", true, true},
    {kHex + ".pc.tmp-99999999-ab", true, true},
    {kHex + ".pc.tmp-0-0123456789ABCDEF", false, false},  // upper-case: no temporary of ours
    {kHex + ".pc.tmp--ab", false, false},
    {"tmp-0-abc", false, true},
    {std::string(63, 'a') + ".pc", false, false},
    {std::string(65, 'a') + ".pc", false, false},
    {kHex + ".pcx", false, false},
    {kHex + ".PC", false, false},
    {"\xFF" + kHex + ".pc", false, false},
    {"a b\n.pc", false, false},
    {kHex + ".p\xC3", false, false},
    {"cadena.pc", false, false},
};

const char* const kDirectorios[] = {"identidad", "objetos", "puntos", "avales", "fondos", ".privado"};

std::string socket_en(const fsys::path& corto, const fsys::path& destino) {
  // A socket's path is short: bound in a short directory, then renamed.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return "socket";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = corto.string();
  if (p.size() >= sizeof addr.sun_path) return "long socket path";
  std::copy(p.begin(), p.end(), addr.sun_path);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  if (!ok) return "bind";
  if (::rename(corto.c_str(), destino.c_str()) != 0) return "rename";
  return "";
}

void plantar(Tipo tipo, const fsys::path& at, const fsys::path& fuera) {
  switch (tipo) {
    case Tipo::Basura: std::ofstream(at, std::ios::binary) << std::string("\x05\xFF\x00junk", 7); break;
    case Tipo::Directorio:
      fsys::create_directory(at);
      std::ofstream(at / "dentro") << "x";
      break;
    case Tipo::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << at; break;
    case Tipo::Socket: {
      const fsys::path corto = fsys::path("/tmp") / ("ohs-" + std::to_string(::getpid()));
      ::unlink(corto.c_str());
      ASSERT_EQ(socket_en(corto, at), "") << at;
      break;
    }
    case Tipo::EnlaceRoto: fsys::create_symlink(fuera / "nada", at); break;
    case Tipo::EnlaceAfuera: fsys::create_symlink(fuera / "archivo", at); break;
    case Tipo::Grande:
      std::ofstream(at) << "x";
      fsys::resize_file(at, 2 << 20);
      break;
  }
}

// What the application's sequences give over the store at `raiz`.
struct Vista {
  std::string activa;
  ormel_core::Clave clave{};
  std::vector<std::string> identidades;
  ormel_core::MapaRosters rosters;
  std::set<ormel_core::IdObjeto> objetos;
  std::vector<ormel_store::Id> fondos;
  std::string fallo;  // the first step that failed, with its error
};

Vista ver(const fsys::path& raiz) {
  Vista v;
  const auto falla = [&](std::string paso, const ormel_store::StoreError& e) {
    v.fallo = paso + ": " + e.full();
    return v;
  };
  auto a = ormel_store::Almacen::abrir_en(raiz);
  if (!a) return falla("abrir", a.error());
  auto kp = a->keypair_activo();
  if (!kp) return falla("keypair_activo", kp.error());
  v.activa = kp->first;
  v.clave = kp->second.public_key();
  auto ids = a->listar_identidades();
  if (!ids) return falla("listar_identidades", ids.error());
  v.identidades = *ids;
  auto r = a->rosters();
  if (!r) return falla("rosters", r.error());
  v.rosters = *r;
  auto grafo = a->cargar_grafo();
  if (!grafo) return falla("cargar_grafo", grafo.error());
  auto objetos = a->listar_objetos();
  if (!objetos) return falla("listar_objetos", objetos.error());
  for (const auto& id : *objetos) {
    if (auto c = a->cargar_cadena(id); !c) return falla("cargar_cadena", c.error());
    // A take or return: the chain under its lock, then the rosters.
    auto hecho = a->modificar_cadena(id, [&](ormel_core::CadenaCustodia)
                                             -> ormel_store::Result<std::optional<ormel_core::CadenaCustodia>> {
      auto rr = a->rosters();
      if (!rr) return base::Err{std::move(rr).error()};
      return std::optional<ormel_core::CadenaCustodia>{};
    });
    if (!hecho) return falla("modificar_cadena", hecho.error());
    v.objetos.insert(id);
  }
  auto fondos = a->listar_fondos();
  if (!fondos) return falla("listar_fondos", fondos.error());
  v.fondos = *fondos;
  return v;
}

std::string visible(const std::string& s) {
  std::string out;
  for (const unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else out += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
  }
  return out;
}

TEST(TiendaHostil, EntriesTheProgramDidNotWriteChangeNothingItReads) {
  // Identity names of every edge: empty, with dots, not ASCII, and named
  // like the store's temporaries of every form.
  const std::vector<std::string> identidades = {
      "ana", "", "a.b.c", ".", "..", "\xC3\xB1" "and\xC3\xBA", "\xF0\x9F\x98\x80", "a b",
      ".tmp-0-0123456789abcdef", "x.tmp-0-0123456789abcdef", "x.seed.tmp-0-ab", "tmp-0-abc", "activa.tmp-0-ab",
  };
  std::string lista;
  for (const auto& n : identidades) lista += (lista.empty() ? "\"" : ", \"") + n + "\"";
  const std::string primera = R"({"identidades": [)" + lista + R"(],
      "puntos": [{"nombre": "Plaza", "anfitrion": "ana", "miembros": ["ana", "", ".tmp-0-0123456789abcdef"]}],
      "objetos": [{"nombre": "Bici", "creador": "ana", "origen": "Plaza",
                   "movimientos": [{"accion": "tomo", "actor": ".tmp-0-0123456789abcdef"}]}]})";
  const std::string segunda = R"({"identidades": ["beto"], "objetos": [{"nombre": "Taladro", "creador": "beto"}]})";

  for (const auto& tipo : kTipos) {
    SCOPED_TRACE(tipo.nombre);
    TempDir tmp;
    const fsys::path raiz = tmp.path / "almacen";
    const fsys::path fuera = tmp.path / "fuera";
    fsys::create_directories(fuera);
    std::ofstream(fuera / "archivo") << "not a record";
    const auto correr = [&](const std::string& descripcion) {
      const fsys::path file = tmp.path / "descripcion.json";
      std::ofstream(file) << descripcion;
      const std::string command = std::string(ORMEL_FIXTURE_BIN) + " '" + file.string() + "' '" + raiz.string() +
                                  "' > '" + (tmp.path / "salida").string() + "' 2>&1";
      return std::system(command.c_str());
    };
    ASSERT_EQ(correr(primera), 0);
    {
      auto a = ormel_store::Almacen::abrir_en(raiz);
      ASSERT_TRUE(a);
      ormel_store::Id fondo{};
      fondo.fill(0x5a);
      ASSERT_TRUE(a->guardar_fondo(fondo, ormel_mutual::Fondo::nuevo(100, 2)));
    }
    const Vista antes = ver(raiz);
    ASSERT_EQ(antes.fallo, "");
    std::vector<std::string> esperadas = identidades;
    std::sort(esperadas.begin(), esperadas.end());
    ASSERT_EQ(antes.identidades, esperadas);
    ASSERT_EQ(antes.activa, "ana");
    ASSERT_EQ(antes.objetos.size(), 1u);

    for (const char* dir : kDirectorios) {
      fsys::create_directories(raiz / dir);
      for (const auto& n : kNombres) plantar(tipo.tipo, raiz / dir / n.nombre, fuera);
    }
    ASSERT_EQ(correr(segunda), 0) << "the second start failed beside the planted entries";

    const Vista despues = ver(raiz);
    ASSERT_EQ(despues.fallo, "");
    EXPECT_EQ(despues.activa, antes.activa);
    EXPECT_EQ(despues.clave, antes.clave);
    esperadas.push_back("beto");
    std::sort(esperadas.begin(), esperadas.end());
    EXPECT_EQ(despues.identidades, esperadas);
    EXPECT_EQ(despues.rosters, antes.rosters);
    EXPECT_EQ(despues.objetos.size(), 2u);
    EXPECT_TRUE(std::includes(despues.objetos.begin(), despues.objetos.end(), antes.objetos.begin(),
                              antes.objetos.end()));
    EXPECT_EQ(despues.fondos, antes.fondos);
    // Every seed the first start wrote is still there; of the planted
    // entries only dead writers' temporaries went.
    for (const auto& n : identidades) EXPECT_TRUE(fsys::exists(raiz / "identidad" / (n + ".seed"))) << visible(n);
    for (const char* dir : kDirectorios) {
      for (const auto& n : kNombres) {
        struct stat st {};
        const bool queda = ::lstat((raiz / dir / n.nombre).c_str(), &st) == 0;
        const bool barrido = std::string_view(dir) == ".privado" ? n.barrido_privado : n.barrido;
        EXPECT_EQ(queda, !barrido) << dir << "/" << visible(n.nombre);
      }
    }
  }
}

}  // namespace
