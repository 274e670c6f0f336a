// What else stands in the store's directories: entries the store did not
// write (of every file type, owner and mode, under every name form) and
// identities named like the store's own temporaries. Opening keeps every
// seed and record, and each listing reads only the names its kind's files
// take; one it cannot read under such a name names that file.
//
// Seeded: ORMEL_EXTRANOS_SEMILLA sets the seed, ORMEL_EXTRANOS the number
// of random stores (a long run: ORMEL_EXTRANOS=3000).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "base/hex.hpp"
#include "fixture.hpp"
#include "ormel_mutual/fondo.hpp"

namespace {

using fixture::env_or;
using fixture::TempDir;
using ormel_store::Almacen;
using ormel_store::Id;
namespace fsys = std::filesystem;

// An entry's name as text: each byte that starts no well-formed sequence
// becomes U+FFFD.
std::string como_texto(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    if (const std::size_t n = fixture::utf8_bien_formada_en(raw, i)) {
      out.append(raw.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// The id in a name: 64 hexadecimal digits of either case, with spaces
// around them (the only white space the names below hold).
std::optional<Id> id_en(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.size() != 64) return std::nullopt;
  Id id{};
  for (std::size_t i = 0; i < 32; ++i) {
    const std::string par(s.substr(2 * i, 2));
    if (!std::isxdigit(static_cast<unsigned char>(par[0])) || !std::isxdigit(static_cast<unsigned char>(par[1]))) {
      return std::nullopt;
    }
    id[i] = static_cast<std::uint8_t>(std::stoul(par, nullptr, 16));
  }
  return id;
}

// The id of a name "<id>.pc" as the side records' and points' listings take it.
std::optional<Id> id_de_registro(const std::string& raw) {
  const std::string t = como_texto(raw);
  if (t.size() < 3 || t.substr(t.size() - 3) != ".pc") return std::nullopt;
  return id_en(std::string_view(t).substr(0, t.size() - 3));
}

// Whether `s` is `prefijo`, then one of `pids`, "-", and one or more
// characters of `cola`, to its end.
bool es_temporal(std::string_view s, std::string_view prefijo, std::string_view cola) {
  if (!s.starts_with(prefijo)) return false;
  s.remove_prefix(prefijo.size());
  for (const std::string_view pid : {"0-", "99999999-"}) {
    if (s.starts_with(pid)) {
      const std::string_view resto = s.substr(pid.size());
      return !resto.empty() && resto.find_first_not_of(cola) == std::string_view::npos;
    }
  }
  return false;
}

// Whether opening the store takes the entry `name` of `dir` for a dead
// writer's temporary: "<anything>.tmp-<pid>-<lower-case hex>" in every
// directory it sweeps, and the oldest layout's "tmp-<pid>-<letters and
// digits>" in the private one. Pids here are 0 and 99999999 (dead: none
// is ever running) or this process's (alive).
bool barrido(const std::string& dir, const std::string& name) {
  constexpr std::string_view kHex = "0123456789abcdef";
  constexpr std::string_view kAlnum = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (dir == ".privado" && es_temporal(name, "tmp-", kAlnum)) return true;
  if (dir.empty()) return false;
  for (std::size_t at = name.find(".tmp-"); at != std::string::npos; at = name.find(".tmp-", at + 1)) {
    if (es_temporal(std::string_view(name).substr(at), ".tmp-", kHex)) return true;
  }
  return false;
}

enum class Cosa { Archivo, Directorio, Fifo, EnlaceRoto, EnlaceFuera, EnlaceDirectorio, Socket, Grande };
constexpr Cosa kCosas[] = {Cosa::Archivo,     Cosa::Directorio,       Cosa::Fifo,   Cosa::EnlaceRoto,
                           Cosa::EnlaceFuera, Cosa::EnlaceDirectorio, Cosa::Socket, Cosa::Grande};

// Whether reading the entry as a record file fails (root reads whatever
// the owner and mode): only a regular file within the bound reads.
bool ilegible(Cosa c) { return c != Cosa::Archivo && c != Cosa::EnlaceFuera; }

const char* nombre_de(Cosa c) {
  switch (c) {
    case Cosa::Archivo: return "a file";
    case Cosa::Directorio: return "a directory";
    case Cosa::Fifo: return "a FIFO";
    case Cosa::EnlaceRoto: return "a dangling link";
    case Cosa::EnlaceFuera: return "a link to a file elsewhere";
    case Cosa::EnlaceDirectorio: return "a link to a directory";
    case Cosa::Socket: return "a socket";
    case Cosa::Grande: return "a 2 MiB file";
  }
  return "?";
}

// Puts `cosa` at `path` with the owner and mode given (links keep theirs);
// what links lead to lies in `fuera`. Its bytes never decode as a record.
void plantar(const fsys::path& path, Cosa cosa, uid_t dueno, mode_t modo, const fsys::path& fuera) {
  fsys::create_directories(path.parent_path());  // the private directory comes with the first lock
  switch (cosa) {
    case Cosa::Archivo: fixture::write_file(path, "\x01"); break;
    case Cosa::Directorio: fsys::create_directory(path); break;
    case Cosa::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; break;
    case Cosa::EnlaceRoto: fsys::create_symlink(fuera / "nada", path); break;
    case Cosa::EnlaceFuera:
      fixture::write_file(fuera / "archivo", "\x01");
      fsys::create_symlink(fuera / "archivo", path);
      break;
    case Cosa::EnlaceDirectorio: fsys::create_directory_symlink(fuera, path); break;
    case Cosa::Socket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      const std::string s = path.string();
      if (s.size() < sizeof addr.sun_path) {
        std::copy(s.begin(), s.end(), addr.sun_path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << path;
      } else {
        ::mkfifo(path.c_str(), 0600);  // a path too long for a socket: a FIFO stands in
      }
      ::close(fd);
      break;
    }
    case Cosa::Grande: {
      fixture::write_file(path, "\x01");
      ASSERT_EQ(::truncate(path.c_str(), 2 << 20), 0);
      break;
    }
  }
  if (cosa == Cosa::EnlaceRoto || cosa == Cosa::EnlaceFuera || cosa == Cosa::EnlaceDirectorio) return;
  EXPECT_EQ(::lchown(path.c_str(), dueno, dueno), 0) << path;
  EXPECT_EQ(::chmod(path.c_str(), modo), 0) << path;
}

// A store with one record of each kind, written by its owner.
struct Honesto {
  TempDir tmp;
  fsys::path raiz = tmp.path / "raiz";
  fsys::path fuera = tmp.path / "fuera";
  Almacen a = fixture::abrir(raiz);
  std::array<std::uint8_t, 32> ana{};  // the active identity's public key
  ormel_core::CadenaCustodia bici = fixture::nacer(fixture::par(1), "bici");
  ormel_core::Punto plaza = fixture::punto(fixture::par(2), "plaza", {fixture::par(1).public_key()});
  vemla_core::attest::Attestation aval = [] {
    vemla_core::claim::Claim c;
    c.subject = fixture::par(40).identity_id();
    c.predicate = "vecina-de";
    c.object = "bici";
    c.issued_at = 10;
    return vemla_core::attest::Attestation::create(fixture::par(1), std::move(c));
  }();
  Id fondo{};
  Id actas{};
  std::map<fsys::path, std::string> archivos;  // every file it wrote, with its bytes

  Honesto() {
    fondo.fill(0xf0);
    actas.fill(0xac);
    fsys::create_directory(fuera);
    auto kp = a.crear_identidad("ana");
    EXPECT_TRUE(kp);
    if (kp) ana = kp->public_key();
    EXPECT_TRUE(a.crear_identidad("beto"));
    EXPECT_TRUE(a.guardar_cadena(bici.nacimiento.id(), bici));
    EXPECT_TRUE(a.guardar_punto(plaza));
    EXPECT_TRUE(a.guardar_aval(aval));
    EXPECT_TRUE(a.guardar_fondo(fondo, ormel_mutual::Fondo::nuevo(100, 2)));
    EXPECT_TRUE(a.guardar_actas(actas, {}));
    EXPECT_TRUE(a.semilla_actas(actas));
    EXPECT_TRUE(a.guardar_bytes(std::vector<std::uint8_t>{1, 2, 3}));
    for (const auto& e : fsys::recursive_directory_iterator(raiz)) {
      if (e.is_regular_file() && e.path().parent_path().filename() != ".privado") {
        archivos[e.path()] = fixture::read_file(e.path());
      }
    }
  }
};

// The directories the store reads or makes, the root's own included ("").
const char* const kDirectorios[] = {"",      "identidad", "objetos", "puntos", "avales",
                                    "fondos", "reposiciones", "actas", "blobs", ".privado"};

// A random name of one of the forms a stray entry may take.
std::string nombre_azaroso(std::mt19937_64& rng) {
  const auto hex = [&](std::size_t n, bool mayusculas = false) {
    const std::string_view digitos = mayusculas ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(digitos[rng() % 16]);
    return s;
  };
  const std::string vivo = std::to_string(::getpid());
  const std::string muerto = rng() % 2 ? "0" : "99999999";
  const std::string pid = rng() % 4 == 0 ? vivo : muerto;
  const std::string destinos[] = {hex(64) + ".pc", "ana.seed", "activa", "cadena.pc", hex(64), "x"};
  const std::string& destino = destinos[rng() % std::size(destinos)];
  switch (rng() % 22) {
    case 0: return "zz";
    case 1: return "." + hex(3);
    case 2: return ".." + hex(2);
    case 3: return ".tmp-" + pid + "-" + hex(16);                 // an older build's temporary
    case 4: return destino + ".tmp-" + pid + "-" + hex(16);       // today's temporary
    case 5: return destino + ".tmp-" + pid + "-" + hex(1 + rng() % 4);
    case 6: return ".tmp-" + pid + "-x.seed";                     // an identity named like one
    case 7: return ".tmp-" + pid + "-" + hex(8) + ".pc";
    case 8: return "tmp-" + pid + "-" + hex(6);                   // the oldest layout's scratch file
    case 9: return "ab\xFF" + std::string(rng() % 2 ? ".seed" : ".pc");
    case 10: return std::string("\xC0\xAF") + hex(62) + ".pc";
    case 11: return hex(63) + ".pc";
    case 12: return hex(65) + ".pc";
    case 13: return hex(63) + "g.pc";
    case 14: return hex(64, true) + ".pc";                         // a record's name, either case
    case 15: return " " + hex(64) + " .pc";
    case 16: return hex(64) + ".seed";
    case 17: return hex(64) + ".pc.tmp-" + pid + "-" + hex(16);
    case 18: return "\x01\x7F" + hex(2);
    case 19: return "\xE2\x80\x8B" + hex(2) + ".seed";             // a zero-width space
    case 20: return hex(64) + ".pc";
    default: return hex(64);
  }
}

struct Plantado {
  std::string dir;
  std::string nombre;
  Cosa cosa;
};

// Checks the store at `h.raiz`, opened after `plantados` were put there,
// against what the rules make of them. `donde` names the case.
void comprobar(const Honesto& h, const std::vector<Plantado>& plantados, const std::string& donde) {
  // Opening took exactly the dead writers' temporaries, and nothing the
  // owner wrote.
  for (const auto& [path, bytes] : h.archivos) {
    ASSERT_TRUE(fsys::is_regular_file(path)) << donde << ": lost " << path;
    EXPECT_EQ(fixture::read_file(path), bytes) << donde << ": changed " << path;
  }
  std::map<std::string, std::vector<Plantado>> quedan;  // by directory, in byte order
  for (const auto& p : plantados) {
    const fsys::path path = h.raiz / p.dir / p.nombre;
    const bool esta = fsys::exists(fsys::symlink_status(path));
    EXPECT_EQ(esta, !barrido(p.dir, p.nombre)) << donde << ": " << nombre_de(p.cosa) << " " << path;
    if (esta) quedan[p.dir].push_back(p);
  }
  for (auto& [dir, v] : quedan) {
    std::sort(v.begin(), v.end(), [](const Plantado& x, const Plantado& y) { return x.nombre < y.nombre; });
  }
  const auto& a = h.a;

  // Identities: every name ending in ".seed" as text, sorted; the active
  // one still signs.
  std::vector<std::string> identidades{"ana", "beto"};
  for (const auto& p : quedan["identidad"]) {
    const std::string t = como_texto(p.nombre);
    if (t.size() >= 5 && t.substr(t.size() - 5) == ".seed") identidades.push_back(t.substr(0, t.size() - 5));
  }
  std::sort(identidades.begin(), identidades.end());
  auto listadas = a.listar_identidades();
  ASSERT_TRUE(listadas) << donde << ": " << listadas.error().full();
  EXPECT_EQ(*listadas, identidades) << donde;
  auto activo = a.keypair_activo();
  ASSERT_TRUE(activo) << donde << ": " << activo.error().full();
  EXPECT_EQ(activo->second.public_key(), h.ana) << donde;

  // Objects: every name that is an id, in byte order.
  std::map<std::string, ormel_core::IdObjeto> objetos{{base::to_hex(h.bici.nacimiento.id().bytes), h.bici.nacimiento.id()}};
  for (const auto& p : quedan["objetos"]) {
    if (auto id = id_en(p.nombre)) objetos[p.nombre] = ormel_core::IdObjeto{*id};
  }
  std::vector<ormel_core::IdObjeto> ids;
  for (const auto& [n, id] : objetos) ids.push_back(id);
  auto listados = a.listar_objetos();
  ASSERT_TRUE(listados) << donde << ": " << listados.error().full();
  EXPECT_EQ(*listados, ids) << donde;
  auto cadena = a.cargar_cadena(h.bici.nacimiento.id());
  ASSERT_TRUE(cadena) << donde << ": " << cadena.error().full();
  EXPECT_EQ(*cadena, h.bici) << donde;

  // Funds: every "<id>.pc" name, in byte order.
  std::map<std::string, Id> fondos{{base::to_hex(h.fondo) + ".pc", h.fondo}};
  for (const auto& p : quedan["fondos"]) {
    if (auto id = id_de_registro(p.nombre)) fondos[p.nombre] = *id;
  }
  std::vector<Id> fids;
  for (const auto& [n, id] : fondos) fids.push_back(id);
  auto lf = a.listar_fondos();
  ASSERT_TRUE(lf) << donde << ": " << lf.error().full();
  EXPECT_EQ(*lf, fids) << donde;

  // Points and attestations: only "<id>.pc" names are read; the first of
  // them that cannot be read fails the listing and is named.
  const auto primero_ilegible = [&](const std::string& dir) -> std::optional<fsys::path> {
    for (const auto& p : quedan[dir]) {
      if (id_de_registro(p.nombre) && ilegible(p.cosa)) return h.raiz / dir / p.nombre;
    }
    return std::nullopt;
  };
  auto puntos = a.listar_puntos();
  auto rosters = a.rosters();
  if (const auto malo = primero_ilegible("puntos")) {
    ASSERT_FALSE(puntos) << donde << ": " << malo->string();
    EXPECT_NE(puntos.error().message().find(malo->string()), std::string::npos) << donde << ": " << puntos.error().full();
    EXPECT_FALSE(rosters) << donde;
  } else {
    ASSERT_TRUE(puntos) << donde << ": " << puntos.error().full();
    EXPECT_EQ(*puntos, std::vector<ormel_core::Punto>{h.plaza}) << donde;
    ASSERT_TRUE(rosters) << donde;
    EXPECT_EQ(rosters->size(), 1u) << donde;
  }
  auto grafo = a.cargar_grafo();
  if (const auto malo = primero_ilegible("avales")) {
    ASSERT_FALSE(grafo) << donde << ": " << malo->string();
    EXPECT_NE(grafo.error().message().find(malo->string()), std::string::npos) << donde << ": " << grafo.error().full();
  } else {
    ASSERT_TRUE(grafo) << donde << ": " << grafo.error().full();
    EXPECT_EQ(grafo->attestations(), std::vector<vemla_core::attest::Attestation>{h.aval}) << donde;
  }

  // The other records load as they were written.
  auto fondo = a.cargar_fondo(h.fondo);
  ASSERT_TRUE(fondo && fondo->has_value()) << donde;
  EXPECT_EQ(**fondo, ormel_mutual::Fondo::nuevo(100, 2)) << donde;
  auto actas = a.cargar_actas(h.actas);
  ASSERT_TRUE(actas && actas->has_value()) << donde;
  auto blob = a.leer_blob(format::cable::hash(std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_TRUE(blob && blob->has_value()) << donde;
}

// One stray entry of every type, under a name no kind's file takes and
// under a record's own name, in the points' and the attestations'
// directories: the first is none of the store's, the second fails the
// listing naming its file.
TEST(Extranos, AStrayEntryNeverFailsAListing) {
  for (const char* dir : {"puntos", "avales"}) {
    for (const Cosa cosa : kCosas) {
      for (const bool propio : {false, true}) {
        Honesto h;
        const std::string nombre = propio ? std::string(64, 'c') + ".pc" : "zz";
        plantar(h.raiz / dir / nombre, cosa, 0, 0644, h.fuera);
        const std::string donde = std::string(dir) + "/" + nombre + ", " + nombre_de(cosa);
        comprobar(h, {{dir, nombre, cosa}}, donde);
      }
    }
  }
}

// Identities named like the store's temporaries, old form and new, keep
// their seeds through every open, and the first stays the one that signs.
TEST(Extranos, IdentitiesNamedLikeTemporariesKeepTheirSeeds) {
  TempDir tmp;
  const std::string vivo = std::to_string(::getpid());
  const std::string nombres[] = {".tmp-0-x", ".tmp-99999999-y", ".tmp-0-0123456789abcdef",
                                 "a.seed.tmp-0-ab", ".tmp-" + vivo + "-z", "tmp-0-abcdef"};
  std::map<std::string, std::array<std::uint8_t, 32>> claves;
  {
    auto a = fixture::abrir(tmp.path);
    for (const auto& n : nombres) {
      auto kp = a.crear_identidad(n);
      ASSERT_TRUE(kp) << n << ": " << kp.error().full();
      claves[n] = kp->public_key();
    }
  }
  for (int vez = 0; vez < 2; ++vez) {
    auto a = fixture::abrir(tmp.path);
    auto activo = a.keypair_activo();
    ASSERT_TRUE(activo) << activo.error().full();
    EXPECT_EQ(activo->first, nombres[0]);
    EXPECT_EQ(activo->second.public_key(), claves[nombres[0]]);
    std::vector<std::string> esperados(std::begin(nombres), std::end(nombres));
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(*a.listar_identidades(), esperados);
    for (const auto& n : nombres) {
      ASSERT_TRUE(a.usar_identidad(n)) << n;
      auto kp = a.keypair_activo();
      ASSERT_TRUE(kp) << n << ": " << kp.error().full();
      EXPECT_EQ(kp->second.public_key(), claves[n]) << n;
    }
    ASSERT_TRUE(a.usar_identidad(nombres[0]));
  }
}

// A seed whose name is not UTF-8 is listed with its bad byte replaced,
// beside one with an ordinary name.
TEST(Extranos, ASeedNameThatIsNotUtf8IsListedReplaced) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  ASSERT_TRUE(a.crear_identidad("ana"));
  fixture::write_file(tmp.path / "identidad" / "ab\xFF.seed", std::string(32, '\x07'));
  auto listadas = a.listar_identidades();
  ASSERT_TRUE(listadas);
  EXPECT_EQ(*listadas, (std::vector<std::string>{"ab\xEF\xBF\xBD", "ana"}));
}

// Random stores: stray entries of every type, owner, mode and name form in
// every directory the store reads or makes, checked against the rules.
TEST(Extranos, RandomStrayEntriesAgainstTheRules) {
  const std::uint64_t semilla = env_or("ORMEL_EXTRANOS_SEMILLA", 0x5eed'0066);
  const std::uint64_t cuantos = env_or("ORMEL_EXTRANOS", 40);
  std::mt19937_64 rng(semilla);
  const mode_t modos[] = {0600, 0644, 0666, 0777, 0000, 0400, 0620, 0602};
  for (std::uint64_t vez = 0; vez < cuantos; ++vez) {
    Honesto h;
    std::vector<Plantado> plantados;
    std::set<fsys::path> usados;
    for (const auto& [path, bytes] : h.archivos) usados.insert(path);
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      const std::string dir = kDirectorios[rng() % std::size(kDirectorios)];
      const std::string nombre = nombre_azaroso(rng);
      const fsys::path path = h.raiz / dir / nombre;
      if (!usados.insert(path).second || fsys::exists(fsys::symlink_status(path))) continue;
      const Cosa cosa = kCosas[rng() % std::size(kCosas)];
      plantar(path, cosa, rng() % 2 ? 0 : 65534, modos[rng() % std::size(modos)], h.fuera);
      plantados.push_back({dir, nombre, cosa});
    }
    fixture::abrir(h.raiz);
    comprobar(h, plantados, "seed " + std::to_string(semilla) + " store " + std::to_string(vez));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
