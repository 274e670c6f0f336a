#pragma once
// A temporary store root with a few signed records, for the store's tests.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <fstream>
#include <string>
#include <string_view>

#include "format/codec.hpp"
#include "ormel_core/cadena.hpp"
#include "ormel_store/almacen.hpp"

namespace fixture {

namespace fsys = std::filesystem;

// Waits for every child process; each must have ended by itself with
// status 0. Call through ASSERT_NO_FATAL_FAILURE.
inline void esperar_hijos(std::span<const pid_t> hijos) {
  for (pid_t hijo : hijos) {
    int status = 0;
    ::waitpid(hijo, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Kills a writer that loops for ever and waits for it; it must not have
// stopped by itself. Call through ASSERT_NO_FATAL_FAILURE.
inline void matar_escritor(pid_t hijo) {
  ::kill(hijo, SIGKILL);
  int status = 0;
  ::waitpid(hijo, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
}

// Runs `f` in a child process as the unprivileged user nobody, with the
// tree at `raiz` given to that user meanwhile (permissions do not bind
// root, so a test that needs them to must not run as root); returns what
// `f` returned. Call only as root.
inline std::string como_nadie(const fsys::path& raiz, const std::function<std::string()>& f) {
  constexpr uid_t kNadie = 65534;
  const auto recorrer = [&](uid_t uid) {
    EXPECT_EQ(::lchown(raiz.c_str(), uid, uid), 0) << raiz;
    for (const auto& e : fsys::recursive_directory_iterator(raiz)) {
      EXPECT_EQ(::lchown(e.path().c_str(), uid, uid), 0) << e.path();
    }
  };
  recorrer(kNadie);
  int tubo[2];
  EXPECT_EQ(::pipe(tubo), 0);
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    ::close(tubo[0]);
    if (::setgid(kNadie) != 0 || ::setuid(kNadie) != 0) ::_exit(2);
    const std::string out = f();
    if (::write(tubo[1], out.data(), out.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(tubo[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(tubo[0]);
  int status = 0;
  ::waitpid(hijo, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  recorrer(0);
  return out;
}

// A count or seed from the environment, for the long runs of seeded tests.
inline std::uint64_t env_or(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The length of the well-formed UTF-8 sequence at byte `i` of `s`, from
// the table of well-formed byte sequences (the lead byte fixes the length
// and the range of the second byte); 0 when none starts there.
inline std::size_t utf8_bien_formada_en(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(s[k])); };
  const unsigned c = b(i);
  if (c <= 0x7F) return 1;
  std::size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) n = 3, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) n = 3;
  else if (c == 0xED) n = 3, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) n = 3;
  else if (c == 0xF0) n = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) n = 4, hi = 0x8F;
  else return 0;
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return n;
}

inline bool utf8_bien_formado(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_bien_formada_en(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

inline vemla_core::Keypair par(std::uint8_t n) {
  vemla_core::Seed seed{};
  seed.fill(n);
  return vemla_core::Keypair::from_seed(seed);
}

// A fresh directory under the system's temporary directory, removed at the end.
struct TempDir {
  fsys::path path;
  TempDir() {
    std::string templ = (fsys::temp_directory_path() / "ormel-store-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    fsys::permissions(path, fsys::perms::owner_all, fsys::perm_options::add, ec);
    fsys::remove_all(path, ec);
  }
};

inline ormel_store::Almacen abrir(const fsys::path& root) {
  auto a = ormel_store::Almacen::abrir_en(root);
  if (!a) std::abort();
  return std::move(a).value();
}

inline ormel_core::CadenaCustodia nacer(const vemla_core::Keypair& creador, std::string nombre,
                                        ormel_core::IdPunto origen = {}) {
  ormel_core::NacimientoCore core;
  core.nombre = std::move(nombre);
  core.origen = origen;
  return {ormel_core::Nacimiento::firmar(creador, std::move(core)), {}};
}

// Appends a take (or a return) by `quien` at the chain's head.
inline void mover(ormel_core::CadenaCustodia& c, const vemla_core::Keypair& quien, bool tomar,
                  std::uint64_t momento, ormel_core::IdPunto punto = {}) {
  ormel_core::MovimientoCore m;
  m.objeto = c.nacimiento.id();
  m.previo = c.cabeza();
  if (tomar) m.accion = ormel_core::Tomo{};
  else m.accion = ormel_core::Devolvio{};
  m.actor = ormel_core::Persona{quien.public_key()};
  m.punto = punto;
  m.momento = momento;
  c.movimientos.push_back(ormel_core::Movimiento::firmar(quien, std::move(m)));
}

inline ormel_core::Punto punto(const vemla_core::Keypair& anfitrion, std::string nombre,
                               std::vector<ormel_core::Clave> miembros) {
  ormel_core::Punto p;
  p.core.id = ormel_core::IdPunto::desde_nombre(nombre);
  p.core.nombre = std::move(nombre);
  p.core.anfitrion = anfitrion.public_key();
  p.core.miembros = std::move(miembros);
  p.firma = anfitrion.sign(format::encode(p.core));
  return p;
}

inline void write_file(const fsys::path& p, std::string_view bytes) {
  fsys::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fsys::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace fixture
