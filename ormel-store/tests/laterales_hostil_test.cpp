// The side records under files a broken disk, another user or a careless
// peer left: a stored proposal the save cannot read, a proposal filed
// under another id, minutes stuffed with empty entries, saves stuffed past
// what their reader takes, minutes seeds others could choose, and blob
// temporaries of writers that died.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "base/directorio.hpp"
#include "base/hex.hpp"
#include "fixture.hpp"

namespace {

using fixture::TempDir;
using ormel_store::Almacen;
using ormel_store::Id;
namespace fsys = std::filesystem;

constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;

std::string os(int errnum) { return ormel_store::StoreError::io(errnum).message(); }

std::string too_large(const fsys::path& p, std::uint64_t size, std::uint64_t limit) {
  return "archivo demasiado grande: " + p.string() + " (" + std::to_string(size) + " bytes, límite " +
         std::to_string(limit) + ")";
}

// A varint written out by hand: seven bits a byte, low bits first.
std::string varint(std::uint64_t v) {
  std::string out;
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v);
  return out;
}

ormel_mutual::FirmaDirectiva aprobar(std::uint8_t quien, const ormel_mutual::Reposicion& r) {
  const auto k = fixture::par(quien);
  return {k.public_key(), k.sign(r.canonico())};
}

struct Store {
  TempDir tmp;
  Almacen a = fixture::abrir(tmp.path);
  ormel_mutual::Reposicion r{ormel_core::IdObjeto{}, 40, "rueda", 99};
  fsys::path at(const std::string& rel) const { return tmp.path / rel; }
};

// A proposal with the approvals of members 1..n.
ormel_mutual::Propuesta con(const ormel_mutual::Reposicion& r, std::uint8_t n) {
  ormel_mutual::Propuesta p{r, {}};
  for (std::uint8_t i = 1; i <= n; ++i) p.firmas.push_back(aprobar(i, r));
  return p;
}

TEST(Propuestas, ASaveThatCannotReadTheStoredFileFailsAndLeavesIt) {
  struct Caso {
    const char* nombre;
    // Makes the stored file at `p` unreadable to the save; returns the
    // read failure's text.
    std::string (*estropear)(const fsys::path& p);
    bool otro_usuario;  // the save runs as a user whose file it cannot read
  } casos[] = {
      {"a file the saving user may not read (mode 0200)",
       [](const fsys::path& p) {
         fsys::permissions(p, fsys::perms::owner_write, fsys::perm_options::replace);
         return os(EACCES);
       },
       true},
      {"a file over the size limit",
       [](const fsys::path& p) {
         EXPECT_EQ(::truncate(p.c_str(), static_cast<off_t>(kTiB)), 0);
         return too_large(p, kTiB, std::uint64_t{16} << 20);
       },
       false},
      {"a FIFO in its place",
       [](const fsys::path& p) {
         fsys::remove(p);
         EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
         return os(EINVAL);
       },
       false},
  };
  for (const auto& caso : casos) {
    Store s;
    const fsys::path p = s.a.propuesta_path(s.r.id());
    ASSERT_TRUE(s.a.guardar_propuesta(con(s.r, 3)));
    const std::string esperado = caso.estropear(p);
    struct stat antes {};
    ASSERT_EQ(::lstat(p.c_str(), &antes), 0);

    ormel_mutual::Propuesta nueva{s.r, {aprobar(9, s.r)}};
    const auto guardar = [&]() -> std::string {
      auto r = s.a.guardar_propuesta(nueva);
      if (r) return "the save reported success";
      const std::vector<std::string> chain{"leyendo propuesta", esperado};
      if (r.error().chain() != chain) return "the save failed with: " + r.error().full();
      return "";
    };
    if (caso.otro_usuario && ::geteuid() == 0) {
      EXPECT_EQ(fixture::como_nadie(s.tmp.path, guardar), "") << caso.nombre;
    } else {
      EXPECT_EQ(guardar(), "") << caso.nombre;
    }
    struct stat despues {};
    ASSERT_EQ(::lstat(p.c_str(), &despues), 0) << caso.nombre;
    EXPECT_EQ(despues.st_ino, antes.st_ino) << caso.nombre;
    EXPECT_EQ(despues.st_mode, antes.st_mode) << caso.nombre;
    EXPECT_EQ(despues.st_size, antes.st_size) << caso.nombre;
    EXPECT_EQ(despues.st_mtim.tv_nsec, antes.st_mtim.tv_nsec) << caso.nombre;
    if (S_ISREG(despues.st_mode) && static_cast<std::uint64_t>(despues.st_size) < kTiB) {
      // The three stored approvals are all still there.
      fsys::permissions(p, fsys::perms::owner_read, fsys::perm_options::add);
      EXPECT_EQ(*s.a.cargar_propuesta(s.r.id()), con(s.r, 3)) << caso.nombre;
    }
  }
}

TEST(Propuestas, AProposalFiledUnderAnotherIdIsNotFound) {
  Store s;
  ormel_mutual::Reposicion otra = s.r;
  otra.monto = 41;
  ASSERT_TRUE(s.a.guardar_propuesta(con(otra, 2)));
  // The other repayment's file copied under this repayment's id.
  fsys::copy_file(s.a.propuesta_path(otra.id()), s.a.propuesta_path(s.r.id()));
  auto r = s.a.cargar_propuesta(s.r.id());
  ASSERT_FALSE(r) << "loaded the proposal of " << base::to_hex(r->reposicion.id());
  EXPECT_EQ(r.error().chain(), std::vector<std::string>{"no conozco la propuesta " + base::to_hex(s.r.id())});
  // Its own file still loads.
  auto propia = s.a.cargar_propuesta(otra.id());
  ASSERT_TRUE(propia);
  EXPECT_EQ(*propia, con(otra, 2));
  // Saving this repayment's proposal replaces the misfiled copy: none of
  // its approvals are of this repayment.
  const ormel_mutual::Propuesta sola{s.r, {aprobar(9, s.r)}};
  ASSERT_TRUE(s.a.guardar_propuesta(sola));
  EXPECT_EQ(*s.a.cargar_propuesta(s.r.id()), sola);
}

TEST(Actas, MinutesBeyondTheEntryBoundAreRefusedUnread) {
  constexpr std::uint64_t kLimite = std::uint64_t{1} << 20;
  struct Caso {
    const char* nombre;
    std::uint64_t entradas;
    std::size_t ceros;  // the empty entries actually in the file
    bool cabe;
  } casos[] = {
      {"exactly the bound", kLimite, kLimite, true},
      {"one entry more", kLimite + 1, kLimite + 1, false},
      // The count of a 64 MiB file of zeros, in a 1 MiB file: refused
      // before a single entry is decoded.
      {"67 million entries", std::uint64_t{64} << 20, kLimite, false},
  };
  Store s;
  Id id{};
  id.fill(0xac);
  const fsys::path p = s.at("actas/" + base::to_hex(id) + ".pc");
  for (const auto& caso : casos) {
    // The entries, then no heads.
    fixture::write_file(p, varint(caso.entradas) + std::string(caso.ceros, '\0') + std::string(1, '\0'));
    auto actas = s.a.cargar_actas(id);
    if (caso.cabe) {
      ASSERT_TRUE(actas && actas->has_value()) << caso.nombre;
      EXPECT_EQ((*actas)->contenidos.size(), caso.entradas) << caso.nombre;
      continue;
    }
    ASSERT_FALSE(actas) << caso.nombre;
    EXPECT_EQ(actas.error().chain(),
              (std::vector<std::string>{"leyendo actas", "demasiadas entradas en " + p.string() + ": " +
                                                             std::to_string(caso.entradas) + " (límite " +
                                                             std::to_string(kLimite) + ")"}))
        << caso.nombre;
  }
}

// A fund's file written out by hand: the escrow's starting amounts, its
// rows of transfers and its spendings (counts, then zigzag varints of the
// amounts, all non-negative here), then the approvals required.
struct FondoAMano {
  std::vector<std::int64_t> inicial;
  std::vector<std::vector<std::int64_t>> filas;
  std::vector<std::int64_t> gastado;
  std::uint64_t firmas = 2;

  std::string bytes() const {
    const auto lista = [](const std::vector<std::int64_t>& v) {
      std::string out = varint(v.size());
      for (const std::int64_t x : v) out += varint(static_cast<std::uint64_t>(x) << 1);
      return out;
    };
    std::string out = lista(inicial) + varint(filas.size());
    for (const auto& f : filas) out += lista(f);
    return out + lista(gastado) + varint(firmas);
  }
};

// Rows are bounded as the minutes' entries are: a count past the bound is
// refused before a single row is built, so a 16 MB file of empty rows
// costs a read, not half a gigabyte.
TEST(Fondos, RowsBeyondTheBoundAreRefusedUnbuilt) {
  constexpr std::uint64_t kLimite = 4096;
  Store s;
  Id id{};
  id.fill(0xf0);
  const fsys::path p = s.at("fondos/" + base::to_hex(id) + ".pc");
  const auto de_mas = [&](std::uint64_t n) {
    return std::vector<std::string>{"leyendo fondo", "demasiadas entradas en " + p.string() + ": " +
                                                         std::to_string(n) + " (límite " + std::to_string(kLimite) + ")"};
  };
  // 16,000,000 empty rows and nothing else: 16,000,007 bytes.
  const std::string filas_vacias = std::string(1, '\0') + varint(16'000'000) + std::string(16'000'000, '\0') +
                                   std::string(2, '\0');
  ASSERT_EQ(filas_vacias.size(), 16'000'007u);
  fixture::write_file(p, filas_vacias);
  auto f = s.a.cargar_fondo(id);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().chain(), de_mas(16'000'000));

  struct Caso {
    const char* nombre;
    FondoAMano fondo;
    std::optional<std::uint64_t> de_mas;  // the count refused, if any
  } casos[] = {
      {"replicas past the bound", {std::vector<std::int64_t>(kLimite + 1), {}, {}}, kLimite + 1},
      {"rows past the bound", {{}, std::vector<std::vector<std::int64_t>>(kLimite + 1), {}}, kLimite + 1},
      {"a row past the bound", {{5}, {std::vector<std::int64_t>(kLimite + 1)}, {0}}, kLimite + 1},
      {"spendings past the bound", {{5}, {{0}}, std::vector<std::int64_t>(kLimite + 1)}, kLimite + 1},
      {"rows at the bound", {{}, std::vector<std::vector<std::int64_t>>(kLimite), {}}, std::nullopt},
  };
  for (const auto& caso : casos) {
    fixture::write_file(p, caso.fondo.bytes());
    auto leido = s.a.cargar_fondo(id);
    ASSERT_FALSE(leido) << caso.nombre;
    if (caso.de_mas) {
      EXPECT_EQ(leido.error().chain(), de_mas(*caso.de_mas)) << caso.nombre;
    } else {
      EXPECT_EQ(leido.error().message(), "deserializando fondo") << caso.nombre;  // the shape's refusal
    }
  }
  // A save of such a fund is refused with the same text and writes nothing.
  fsys::remove(p);
  ormel_mutual::Fondo ancho;
  ancho.escrow.transfers.resize(kLimite + 1);
  auto guardado = s.a.guardar_fondo(id, ancho);
  ASSERT_FALSE(guardado);
  EXPECT_EQ(guardado.error().chain(), std::vector<std::string>{de_mas(kLimite + 1).back()});
  EXPECT_FALSE(fsys::exists(p));
}

// Random funds written out by hand, some cut short: a fund is refused for
// its counts exactly when the first count past the bound is whole in the
// file; otherwise it loads as written when it is whole and of n rows of n
// transfers and n spendings, and is the decoder's to refuse when not.
// Seeded: ORMEL_FONDO_AZAR_SEMILLA, ORMEL_FONDO_AZAR (a long run: 20000).
TEST(Fondos, RandomCountsAgainstTheBound) {
  constexpr std::uint64_t kLimite = 4096;
  const std::uint64_t semilla = fixture::env_or("ORMEL_FONDO_AZAR_SEMILLA", 0x5eed'0066);
  const std::uint64_t cuantos = fixture::env_or("ORMEL_FONDO_AZAR", 300);
  std::mt19937_64 rng(semilla);
  const auto cuenta = [&] {
    const std::uint64_t formas[] = {0, 1, 2, 3, kLimite - 1, kLimite, kLimite + 1, kLimite + 1 + rng() % 5000};
    return rng() % 3 == 0 ? formas[rng() % std::size(formas)] : rng() % 4;
  };
  Store s;
  Id id{};
  id.fill(0xf1);
  const fsys::path p = s.at("fondos/" + base::to_hex(id) + ".pc");
  for (std::uint64_t vez = 0; vez < cuantos; ++vez) {
    FondoAMano f;
    const bool cuadrado = rng() % 2 == 0;
    const std::uint64_t n = cuadrado ? rng() % 6 : cuenta();
    f.inicial.assign(n, 0);
    for (auto& x : f.inicial) x = static_cast<std::int64_t>(rng() % 1000);
    const std::uint64_t filas = cuadrado ? n : cuenta();
    // Among many rows only short ones, so no file passes a few megabytes.
    for (std::uint64_t i = 0; i < filas; ++i) {
      f.filas.emplace_back(cuadrado ? n : filas > 8 ? rng() % 2 : cuenta(), 0);
    }
    f.gastado.assign(cuadrado ? n : cuenta(), 0);
    // The counts in file order with where each ends, for the model.
    std::vector<std::pair<std::uint64_t, std::size_t>> cuentas;
    std::size_t pos = varint(f.inicial.size()).size();
    cuentas.emplace_back(f.inicial.size(), pos);
    for (const auto x : f.inicial) pos += varint(static_cast<std::uint64_t>(x) << 1).size();
    pos += varint(f.filas.size()).size();
    cuentas.emplace_back(f.filas.size(), pos);
    for (const auto& fila : f.filas) {
      pos += varint(fila.size()).size();
      cuentas.emplace_back(fila.size(), pos);
      pos += fila.size();  // zeros: a byte each
    }
    pos += varint(f.gastado.size()).size();
    cuentas.emplace_back(f.gastado.size(), pos);
    std::string bytes = f.bytes();
    if (rng() % 4 == 0) bytes.resize(rng() % (bytes.size() + 1));
    const bool entero = bytes.size() == f.bytes().size();
    std::optional<std::uint64_t> refusada;
    for (const auto& [k, fin] : cuentas) {
      if (fin > bytes.size()) break;
      if (k > kLimite) {
        refusada = k;
        break;
      }
    }
    fixture::write_file(p, bytes);
    auto leido = s.a.cargar_fondo(id);
    const std::string donde = "seed " + std::to_string(semilla) + " fund " + std::to_string(vez);
    if (refusada) {
      ASSERT_FALSE(leido) << donde;
      EXPECT_EQ(leido.error().chain().back(), "demasiadas entradas en " + p.string() + ": " + std::to_string(*refusada) +
                                                  " (límite " + std::to_string(kLimite) + ")")
          << donde;
      continue;
    }
    const bool forma = f.filas.size() == n && f.gastado.size() == n &&
                       std::all_of(f.filas.begin(), f.filas.end(), [&](const auto& r) { return r.size() == n; });
    if (entero && forma) {
      ASSERT_TRUE(leido && leido->has_value()) << donde << (leido ? "" : ": " + leido.error().full());
      EXPECT_EQ((*leido)->escrow.initial, f.inicial) << donde;
      EXPECT_EQ((*leido)->escrow.transfers, f.filas) << donde;
      EXPECT_EQ((*leido)->firmas_requeridas, f.firmas) << donde;
    } else {
      ASSERT_FALSE(leido) << donde;
      EXPECT_EQ(leido.error().message(), "deserializando fondo") << donde;
    }
  }
}

// A proposal of `r` with the approvals of members 1..3 and as many
// stand-ins (distinct keys, signatures of no one: the size is what counts)
// as make its encoding exactly `total` bytes; the motive is padded to get
// there.
ormel_mutual::Propuesta propuesta_de(ormel_mutual::Reposicion r, std::size_t total) {
  const std::size_t vacia = format::encode(ormel_mutual::Propuesta{r, {}}).size();
  const std::size_t una = format::encode(ormel_mutual::Propuesta{r, {aprobar(1, r)}}).size() - vacia;
  // The count of approvals takes three bytes instead of one.
  const std::size_t resto = total - vacia - 2;
  r.motivo += std::string(resto % una, '+');
  ormel_mutual::Propuesta p = con(r, 3);
  for (std::size_t i = 3; i < resto / una; ++i) {
    ormel_mutual::FirmaDirectiva f{};
    std::memcpy(f.clave.data(), &i, sizeof i);
    f.clave[31] = 0xEE;
    p.firmas.push_back(f);
  }
  return p;
}

// What a caller can see of a directory's files without reading them.
struct Huella {
  std::string nombre;
  ino_t ino;
  mode_t modo;
  off_t tamano;
  std::int64_t mtime_ns;
  bool operator==(const Huella&) const = default;
};
std::vector<Huella> huellas(const fsys::path& dir) {
  std::vector<Huella> out;
  for (const auto& e : fsys::directory_iterator(dir)) {
    struct stat st {};
    EXPECT_EQ(::lstat(e.path().c_str(), &st), 0) << e.path();
    out.push_back({e.path().filename(), st.st_ino, st.st_mode, st.st_size,
                   st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec});
  }
  std::sort(out.begin(), out.end(), [](const Huella& a, const Huella& b) { return a.nombre < b.nombre; });
  return out;
}

std::vector<std::string> cadena(const ormel_store::Result<void>& r) {
  return r ? std::vector<std::string>{} : r.error().chain();
}
template <class T>
std::vector<std::string> cadena(const ormel_store::Result<T>& r) {
  return r ? std::vector<std::string>{} : r.error().chain();
}

// A save whose bytes its own reader would refuse fails before anything is
// written, with the reader's text, and what was stored stays readable: the
// record as it was, the files as they were. Saved by hand, the same bytes
// are refused by the reader with that very text (or left out unsaid, or
// taken for no record, where that is the reader's way). Chains and points
// keep the rule too: a chain that an import's merge takes past the bound,
// and a point too large for the listing every take and return reads.
TEST(Laterales, ASaveItsReaderWouldRefuseWritesNothing) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const auto signer = fixture::par(7);
  const ormel_mutual::Propuesta propuesta_grande =
      propuesta_de(ormel_mutual::Reposicion{ormel_core::IdObjeto{}, 40, "rueda", 99}, 16 * kMiB + 1);
  const ormel_mutual::Propuesta propuesta_pequena = con(propuesta_grande.reposicion, 3);
  Id id{};
  id.fill(0x3c);
  const std::string pc = base::to_hex(id) + ".pc";

  struct Caso {
    const char* nombre;
    std::string dir;  // where the record lives, under the root
    std::function<ormel_store::Result<void>(const Almacen&)> guardar_pequeno;
    // Saves the record over the bound; gives the bytes it would write and
    // the file it would write them to, under the root.
    std::function<ormel_store::Result<void>(const Almacen&, std::vector<std::uint8_t>&, std::string&)> guardar_grande;
    // The reader's refusal of that file, by hand: its chain of messages.
    std::function<std::vector<std::string>(const fsys::path& archivo, std::size_t tamano)> rechazo;
    // The reader: its error chain, or none when the small record came back.
    std::function<std::vector<std::string>(const Almacen&)> leer;
    std::vector<std::string> contexto;  // the reader's, around the refusal
    // What the reader says of the file saved by hand, when it is not the
    // refusal under its context.
    std::optional<std::vector<std::string>> a_mano = std::nullopt;
  };
  const auto demasiado_grande = [](std::uint64_t limite) {
    return [limite](const fsys::path& archivo, std::size_t tamano) {
      return std::vector<std::string>{too_large(archivo, tamano, limite)};
    };
  };
  const auto no_decodifica = [](std::string contexto, std::string causa) {
    return [=](const fsys::path&, std::size_t) { return std::vector<std::string>{contexto, causa}; };
  };
  // Not UTF-8: a lead byte followed by no continuation.
  const std::string no_utf8 = "\xc3\x28";
  ormel_mutual::Reposicion mala = propuesta_pequena.reposicion;
  mala.motivo = no_utf8;
  // A chain whose encoding is `total` bytes: its birth's name takes the rest.
  const auto cadena_de = [&](std::size_t total) {
    const std::size_t vacia = format::encode(fixture::nacer(signer, "")).size();
    // The name's length takes four bytes instead of one.
    return fixture::nacer(signer, std::string(total - vacia - 3, 'n'));
  };
  const ormel_core::CadenaCustodia casi_llena = cadena_de(64 * kMiB - 100);
  ormel_core::CadenaCustodia desbordada = casi_llena;
  fixture::mover(desbordada, signer, true, 10);
  const auto id_cadena = casi_llena.nacimiento.id();
  const auto plaza = fixture::punto(signer, "Plaza", {signer.public_key()});
  const auto aval = [&](std::string objeto) {
    return vemla_core::attest::Attestation::create(
        signer, vemla_core::claim::Claim{signer.identity_id(), "nota", std::move(objeto), 5});
  };
  const Caso casos[] = {
      {"a proposal one byte over the bound",
       "reposiciones",
       [&](const Almacen& a) { return a.guardar_propuesta(propuesta_pequena); },
       [&](const Almacen& a, std::vector<std::uint8_t>& bytes, std::string& archivo) {
         bytes = format::encode(propuesta_grande);
         archivo = "reposiciones/" + base::to_hex(propuesta_grande.reposicion.id()) + ".pc";
         return a.guardar_propuesta(propuesta_grande);
       },
       demasiado_grande(16 * kMiB),
       // The save's own read of the stored proposal keeps the cause.
       [&](const Almacen& a) -> std::vector<std::string> {
         auto p = a.cargar_propuesta(propuesta_pequena.reposicion.id());
         if (!p || *p != propuesta_pequena) return cadena(a.guardar_propuesta(propuesta_pequena));
         return {};
       },
       {"leyendo propuesta"}},
      {"minutes of 2^20 + 1 entries",
       "actas",
       [&](const Almacen& a) { return a.guardar_actas(id, ormel_actas::Actas{{{1, 2, 3}}, {}}); },
       [&](const Almacen& a, std::vector<std::uint8_t>& bytes, std::string& archivo) {
         const ormel_actas::Actas actas{std::vector<std::vector<std::uint8_t>>(kMiB + 1), {}};
         bytes = format::encode(actas);
         archivo = "actas/" + pc;
         return a.guardar_actas(id, actas);
       },
       [](const fsys::path& archivo, std::size_t) {
         return std::vector<std::string>{"demasiadas entradas en " + archivo.string() + ": 1048577 (límite 1048576)"};
       },
       [&](const Almacen& a) -> std::vector<std::string> {
         auto actas = a.cargar_actas(id);
         if (!actas) return actas.error().chain();
         if (*actas != ormel_actas::Actas{{{1, 2, 3}}, {}}) return {"other minutes"};
         return {};
       },
       {"leyendo actas"}},
      {"a fund over the bound",
       "fondos",
       [&](const Almacen& a) { return a.guardar_fondo(id, ormel_mutual::Fondo::nuevo(100, 2)); },
       [&](const Almacen& a, std::vector<std::uint8_t>& bytes, std::string& archivo) {
         // 1300 replicas: 1.69 million transfers of ten bytes each.
         ormel_mutual::Fondo fondo = ormel_mutual::Fondo::nuevo(100, 2);
         fondo.escrow = crdt::escrow::EscrowState::make(std::vector<std::int64_t>(1300, 1));
         for (auto& fila : fondo.escrow.transfers) {
           std::fill(fila.begin(), fila.end(), std::numeric_limits<std::int64_t>::min());
         }
         bytes = format::encode(fondo);
         archivo = "fondos/" + pc;
         return a.guardar_fondo(id, fondo);
       },
       demasiado_grande(16 * kMiB),
       [&](const Almacen& a) -> std::vector<std::string> {
         auto fondo = a.cargar_fondo(id);
         if (!fondo) return fondo.error().chain();
         if (*fondo != ormel_mutual::Fondo::nuevo(100, 2)) return {"another fund"};
         return {};
       },
       {"leyendo fondo"}},
      {"an attestation over the bound, beside a stored one",
       "avales",
       [&](const Almacen& a) { return a.guardar_aval(aval("corta")); },
       [&](const Almacen& a, std::vector<std::uint8_t>& bytes, std::string& archivo) {
         const auto grande = aval(std::string(kMiB, 'x'));
         bytes = format::encode(grande);
         archivo = "avales/" + base::to_hex(grande.stable_hash()) + ".pc";
         return a.guardar_aval(grande);
       },
       demasiado_grande(kMiB),
       // One file the graph cannot read fails the whole graph.
       [&](const Almacen& a) -> std::vector<std::string> {
         auto g = a.cargar_grafo();
         if (!g) return g.error().chain();
         if (g->attestations() != std::vector{aval("corta")}) return {"other attestations"};
         return {};
       },
       {}},
      {"an attestation whose object is not UTF-8",
       "avales",
       [&](const Almacen& a) { return a.guardar_aval(aval("corta")); },
       [&](const Almacen& a, std::vector<std::uint8_t>& bytes, std::string& archivo) {
         const auto mal = aval(no_utf8);
         bytes = format::encode(mal);
         archivo = "avales/" + base::to_hex(mal.stable_hash()) + ".pc";
         return a.guardar_aval(mal);
       },
       no_decodifica("deserializando aval", "texto inválido"),
       [&](const Almacen& a) -> std::vector<std::string> {
         auto g = a.cargar_grafo();
         if (!g) return g.error().chain();
         if (g->attestations() != std::vector{aval("corta")}) return {"other attestations"};
         return {};
       },
       {},
       // The graph leaves such a file out, unsaid.
       std::vector<std::string>{}},
      {"a proposal whose motive is not UTF-8, saved twice with two approvals",
       "reposiciones",
       [&](const Almacen& a) { return a.guardar_propuesta(propuesta_pequena); },
       [&](const Almacen& a, std::vector<std::uint8_t>& bytes, std::string& archivo) {
         bytes = format::encode(con(mala, 1));
         archivo = "reposiciones/" + base::to_hex(mala.id()) + ".pc";
         // The second save must keep the first one's approval: it may not
         // replace a file it could not read.
         if (auto primera = a.guardar_propuesta(con(mala, 1)); !primera) return primera;
         return a.guardar_propuesta(ormel_mutual::Propuesta{mala, {aprobar(2, mala)}});
       },
       no_decodifica("deserializando propuesta", "texto inválido"),
       [&](const Almacen& a) -> std::vector<std::string> {
         auto p = a.cargar_propuesta(propuesta_pequena.reposicion.id());
         if (!p || *p != propuesta_pequena) return {"the stored proposal changed"};
         auto m = a.cargar_propuesta(mala.id());
         if (m) return {"the refused proposal reads"};
         if (m.error().message() == "no conozco la propuesta " + base::to_hex(mala.id())) return {};
         return m.error().chain();
       },
       {}},
      {"a fund whose escrow breaks its shape",
       "fondos",
       [&](const Almacen& a) { return a.guardar_fondo(id, ormel_mutual::Fondo::nuevo(100, 2)); },
       [&](const Almacen& a, std::vector<std::uint8_t>& bytes, std::string& archivo) {
         ormel_mutual::Fondo fondo = ormel_mutual::Fondo::nuevo(100, 2);
         fondo.escrow.spent.push_back(5);  // n + 1 spendings
         bytes = format::encode(fondo);
         archivo = "fondos/" + pc;
         return a.guardar_fondo(id, fondo);
       },
       no_decodifica("deserializando fondo", "valor inválido"),
       [&](const Almacen& a) -> std::vector<std::string> {
         auto fondo = a.cargar_fondo(id);
         if (!fondo) return fondo.error().chain();
         if (*fondo != ormel_mutual::Fondo::nuevo(100, 2)) return {"another fund"};
         return {};
       },
       {}},
      {"a chain an import merges past the bound",
       "objetos",
       [&](const Almacen& a) -> ormel_store::Result<void> {
         auto r = a.importar_cadena(format::encode(casi_llena));
         if (!r) return base::Err{std::move(r).error()};
         return {};
       },
       [&](const Almacen& a, std::vector<std::uint8_t>& bytes, std::string& archivo) -> ormel_store::Result<void> {
         bytes = format::encode(desbordada);
         archivo = "objetos/" + base::to_hex(id_cadena.bytes) + "/cadena.pc";
         auto r = a.importar_cadena(bytes);
         if (!r) return base::Err{std::move(r).error()};
         return {};
       },
       demasiado_grande(64 * kMiB),
       [&](const Almacen& a) -> std::vector<std::string> {
         auto c = a.cargar_cadena(id_cadena);
         if (!c) return c.error().chain();
         if (*c != casi_llena) return {"another chain"};
         return {};
       },
       {},
       // The chain's reader keeps no cause.
       std::vector<std::string>{"no conozco el objeto " + base::to_hex(id_cadena.bytes)}},
      {"a new chain one byte past the bound, imported",
       "objetos",
       [&](const Almacen& a) -> ormel_store::Result<void> {
         auto r = a.importar_cadena(format::encode(fixture::nacer(signer, "corta")));
         if (!r) return base::Err{std::move(r).error()};
         return {};
       },
       [&](const Almacen& a, std::vector<std::uint8_t>& bytes, std::string& archivo) -> ormel_store::Result<void> {
         const auto grande = cadena_de(64 * kMiB + 1);
         bytes = format::encode(grande);
         archivo = "objetos/" + base::to_hex(grande.nacimiento.id().bytes) + "/cadena.pc";
         auto r = a.importar_cadena(bytes);
         if (!r) return base::Err{std::move(r).error()};
         return {};
       },
       demasiado_grande(64 * kMiB),
       [&](const Almacen& a) -> std::vector<std::string> {
         const auto corta = fixture::nacer(signer, "corta");
         auto c = a.cargar_cadena(corta.nacimiento.id());
         if (!c) return c.error().chain();
         if (*c != corta) return {"another chain"};
         auto objetos = a.listar_objetos();
         if (!objetos || *objetos != std::vector{corta.nacimiento.id()}) return {"other objects"};
         return {};
       },
       {},
       std::vector<std::string>{"other objects"}},
      {"a point past the bound",
       "puntos",
       [&](const Almacen& a) { return a.guardar_punto(plaza); },
       [&](const Almacen& a, std::vector<std::uint8_t>& bytes, std::string& archivo) {
         const auto grande = fixture::punto(signer, std::string(kMiB + kMiB / 10, 'p'), {});
         bytes = format::encode(grande);
         archivo = "puntos/" + base::to_hex(grande.core.id.bytes) + ".pc";
         return a.guardar_punto(grande);
       },
       demasiado_grande(kMiB),
       // Every take and return reads the rosters.
       [&](const Almacen& a) -> std::vector<std::string> {
         auto r = a.rosters();
         if (!r) return r.error().chain();
         if (*r != ormel_store::Rosters{{plaza.core.id, plaza.roster()}}) return {"other rosters"};
         return {};
       },
       {}},
  };
  for (const auto& caso : casos) {
    Store s;
    ASSERT_TRUE(caso.guardar_pequeno(s.a)) << caso.nombre;
    const auto antes = huellas(s.at(caso.dir));
    std::vector<std::uint8_t> bytes;
    std::string archivo;
    const auto r = caso.guardar_grande(s.a, bytes, archivo);
    const std::vector<std::string> rechazo = caso.rechazo(s.at(archivo), bytes.size());
    EXPECT_EQ(cadena(r), rechazo) << caso.nombre;
    EXPECT_EQ(huellas(s.at(caso.dir)), antes) << caso.nombre;
    EXPECT_EQ(caso.leer(s.a), std::vector<std::string>{}) << caso.nombre;

    fixture::write_file(s.at(archivo), std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> del_lector = caso.contexto;
    del_lector.insert(del_lector.end(), rechazo.begin(), rechazo.end());
    EXPECT_EQ(caso.leer(s.a), caso.a_mano.value_or(del_lector)) << caso.nombre;
  }
  EXPECT_EQ(format::encode(propuesta_grande).size(), 16 * kMiB + 1);
}

// A proposal of exactly the bound is saved, and read back whole.
TEST(Propuestas, AProposalOfExactlyTheBoundIsSavedAndReadBack) {
  constexpr std::uint64_t kLimite = std::uint64_t{16} << 20;
  Store s;
  const ormel_mutual::Propuesta llena = propuesta_de(s.r, kLimite);
  ASSERT_EQ(format::encode(llena).size(), kLimite);
  ASSERT_TRUE(s.a.guardar_propuesta(llena));
  EXPECT_EQ(fsys::file_size(s.a.propuesta_path(llena.reposicion.id())), kLimite);
  auto leida = s.a.cargar_propuesta(llena.reposicion.id());
  ASSERT_TRUE(leida) << leida.error().full();
  EXPECT_EQ(*leida, llena);
}

TEST(Actas, SeedsOthersCouldChooseAreRefused) {
  struct Caso {
    const char* nombre;
    unsigned modo;
    bool ajeno;   // owned by another user
    bool enlace;  // the seed's name is a link to the file
    bool refusada;
  } casos[] = {
      {"writable by others", 0666, false, false, true},
      {"a link to a seed of ours", 0600, false, true, true},
      {"group-writable", 0620, false, false, false},
      // Last: they need root.
      {"another user's", 0600, true, false, true},
      {"a link to another user's seed, writable by all", 0666, true, true, true},
  };
  const std::string elegida(32, 'A');  // the attacker's bytes
  for (const auto& caso : casos) {
    if (caso.ajeno && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    Store s;
    Id id{};
    id.fill(0x5e);
    const fsys::path seed = s.at("actas/" + base::to_hex(id) + ".seed");
    const fsys::path archivo = caso.enlace ? s.at("elegida") : seed;
    fixture::write_file(archivo, elegida);
    ASSERT_EQ(::chmod(archivo.c_str(), caso.modo), 0);
    if (caso.ajeno) {
      ASSERT_EQ(::chown(archivo.c_str(), 4242, 4242), 0);
    }
    if (caso.enlace) fsys::create_symlink(archivo, seed);
    auto semilla = s.a.semilla_actas(id);
    if (!caso.refusada) {
      ASSERT_TRUE(semilla) << caso.nombre << ": " << semilla.error().full();
      EXPECT_EQ(std::string(semilla->begin(), semilla->end()), elegida) << caso.nombre;
      continue;
    }
    ASSERT_FALSE(semilla) << caso.nombre << ": the chosen bytes came back";
    EXPECT_EQ(semilla.error().chain(), std::vector<std::string>{"actas " + base::to_hex(id) + ": el archivo " +
                                                                seed.string() + " no es solo tuyo"})
        << caso.nombre;
    EXPECT_EQ(fixture::read_file(archivo), elegida) << caso.nombre;
  }
}

// The same rule for an identity's seed: a link in its place is not followed.
TEST(Identidades, ASeedThatIsALinkIsRefused) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  ASSERT_TRUE(a.crear_identidad("ana"));
  const fsys::path seed = a.seed_path("ana");
  fsys::rename(seed, tmp.path / "ana.seed");
  fsys::create_symlink(tmp.path / "ana.seed", seed);
  auto k = a.keypair_activo();
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().chain(),
            std::vector<std::string>{"identidad ana: el archivo " + seed.string() + " no es solo tuyo"});
}

// A pid no process has: a child that has ended and been waited for.
pid_t pid_muerto() {
  const pid_t hijo = ::fork();
  if (hijo == 0) ::_exit(0);
  ::waitpid(hijo, nullptr, 0);
  return hijo;
}

std::vector<std::string> nombres(const fsys::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fsys::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Blobs, OpeningRemovesTheTemporariesOfDeadWriters) {
  TempDir tmp;
  auto a = fixture::abrir(tmp.path);
  const std::vector<std::uint8_t> foto(1000, 7);
  auto id = a.guardar_bytes(foto);
  ASSERT_TRUE(id);
  const std::string key = base::to_hex(*id);
  const std::string vivo = key + ".tmp-" + std::to_string(::getpid()) + "-00aa";
  for (const std::string& n : {key + ".tmp-" + std::to_string(pid_muerto()) + "-00aa", key + ".tmp-0-00bb", vivo}) {
    fixture::write_file(tmp.path / "blobs" / n, std::string(1 << 20, 'x'));
  }
  // A name that only looks like a temporary (no pid) is no writer's.
  fixture::write_file(tmp.path / "blobs" / (key + ".tmp"), "half");
  fixture::abrir(tmp.path);
  EXPECT_EQ(nombres(tmp.path / "blobs"), (std::vector<std::string>{key, key + ".tmp", vivo}));
  EXPECT_EQ(**a.leer_blob(*id), foto);
}

// A writer killed between writing its temporary and renaming it into
// place, as kill -9 during a put does.
TEST(Blobs, AWriterKilledMidPutLeavesNothingAfterTheNextOpen) {
  TempDir tmp;
  fixture::abrir(tmp.path);
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    base::fs::set_fault_hook([](std::string_view step) {
      if (step == "rename") ::raise(SIGKILL);
    });
    (void)fixture::abrir(tmp.path).guardar_bytes(std::vector<std::uint8_t>(1 << 20, 9));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(hijo, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not stopped at the rename";
  const auto antes = nombres(tmp.path / "blobs");
  ASSERT_EQ(antes.size(), 1u);
  EXPECT_NE(antes[0].find(".tmp-" + std::to_string(hijo) + "-"), std::string::npos) << antes[0];
  fixture::abrir(tmp.path);
  EXPECT_EQ(nombres(tmp.path / "blobs"), std::vector<std::string>{});
}

}  // namespace
