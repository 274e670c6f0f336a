// Records of every kind with arbitrary field bytes, saved and read back: a
// save is either read back equal, or refused with the store left exactly
// as it was. Whether it must be refused comes from a model of the readers
// written apart from the store: a text that is not UTF-8 (checked here
// against the table of well-formed byte sequences), a fund whose escrow
// is not n rows of n transfers and n spendings, or a file over its bound.
//
// Seeded: ORMEL_ALMACEN_AZAR_SEMILLA sets the seed, ORMEL_ALMACEN_AZAR the
// records of each kind (a long run: ORMEL_ALMACEN_AZAR=5000).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "base/hex.hpp"
#include "fixture.hpp"
#include "ormel_store/registro.hpp"

namespace {

using fixture::env_or;
using fixture::TempDir;
using fixture::utf8_bien_formado;
using ormel_store::Almacen;
namespace fsys = std::filesystem;

struct Azar {
  std::mt19937_64 rng;
  explicit Azar(std::uint64_t semilla) : rng(semilla) {}

  std::uint64_t hasta(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }
  bool una_de(std::uint64_t n) { return hasta(n) == 0; }
  std::uint8_t byte() { return static_cast<std::uint8_t>(hasta(256)); }
  template <std::size_t N>
  std::array<std::uint8_t, N> bytes() {
    std::array<std::uint8_t, N> out{};
    for (auto& b : out) b = byte();
    return out;
  }
  // A code point's UTF-8, any plane, surrogates left out.
  void punto_de_codigo(std::string& out) {
    std::uint32_t cp = 0;
    switch (hasta(4)) {
      case 0: cp = static_cast<std::uint32_t>(hasta(0x80)); break;
      case 1: cp = 0x80 + static_cast<std::uint32_t>(hasta(0x800 - 0x80)); break;
      case 2:
        do cp = 0x800 + static_cast<std::uint32_t>(hasta(0x10000 - 0x800));
        while (cp >= 0xD800 && cp <= 0xDFFF);
        break;
      default: cp = 0x10000 + static_cast<std::uint32_t>(hasta(0x110000 - 0x10000)); break;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  // Field bytes of every kind: empty, code points of every plane, any
  // bytes at all, or code points with one byte changed. Rarely as long as
  // `largo` (a bound's neighbourhood).
  std::string texto(std::size_t largo = 0) {
    std::string out;
    const std::size_t n = largo && una_de(8) ? largo - 200 + hasta(400) : hasta(24);
    switch (hasta(4)) {
      case 0:
        while (out.size() < n) punto_de_codigo(out);
        break;
      case 1:
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(byte()));
        break;
      case 2:
        while (out.size() < n) punto_de_codigo(out);
        if (!out.empty()) out[hasta(out.size())] = static_cast<char>(byte());
        break;
      default: out.assign(n, 'a'); break;
    }
    return out;
  }
  std::vector<std::uint8_t> bytes_sueltos() {
    std::vector<std::uint8_t> out(hasta(24));
    for (auto& b : out) b = byte();
    return out;
  }
  std::int64_t entero() { return static_cast<std::int64_t>(rng()); }
  std::uint64_t natural() { return rng(); }
  template <class T>
  std::optional<T> quizas(T v) {
    return una_de(2) ? std::optional<T>{std::move(v)} : std::nullopt;
  }
};

// Every file of the store with its bytes and mode, the private directory
// (its locks) aside.
std::map<std::string, std::pair<std::string, unsigned>> foto(const fsys::path& raiz) {
  std::map<std::string, std::pair<std::string, unsigned>> out;
  for (auto it = fsys::recursive_directory_iterator(raiz); it != fsys::recursive_directory_iterator(); ++it) {
    const auto& e = *it;
    const std::string rel = fsys::relative(e.path(), raiz).string();
    if (rel == ormel_store::kPrivado) {
      it.disable_recursion_pending();  // a lock per proposal saved: never read
      continue;
    }
    struct stat st {};
    EXPECT_EQ(::lstat(e.path().c_str(), &st), 0);
    out[rel] = {e.is_regular_file() ? fixture::read_file(e.path()) : std::string(), st.st_mode};
  }
  return out;
}

ormel_core::CadenaCustodia cadena_al_azar(Azar& z, const vemla_core::Keypair& k, bool& textos_ok) {
  ormel_core::NacimientoCore n;
  if (z.una_de(2)) n.titulo = ormel_core::PrestamoPermanente{z.bytes<32>()};
  n.regimen = z.una_de(2) ? ormel_core::Regimen::Primero : ormel_core::Regimen::Segundo;
  n.nombre = z.texto();
  for (std::uint64_t i = z.hasta(3); i > 0; --i) n.adjuntos.push_back(z.bytes<32>());
  n.texto = z.texto();
  n.origen = ormel_core::IdPunto{z.bytes<32>()};
  n.texto_extra = z.texto();
  n.numero = static_cast<std::uint32_t>(z.natural());
  n.bandera = z.una_de(2);
  n.creado = z.natural();
  textos_ok = utf8_bien_formado(n.nombre) && utf8_bien_formado(n.texto) && utf8_bien_formado(n.texto_extra);
  ormel_core::CadenaCustodia c{ormel_core::Nacimiento::firmar(k, std::move(n)), {}};
  for (std::uint64_t i = z.hasta(4); i > 0; --i) {
    ormel_core::MovimientoCore m;
    m.objeto = z.una_de(4) ? ormel_core::IdObjeto{z.bytes<32>()} : c.nacimiento.id();
    m.previo = z.bytes<32>();
    switch (z.hasta(4)) {
      case 0: m.accion = ormel_core::Tomo{z.quizas(z.natural())}; break;
      case 1: m.accion = ormel_core::Devolvio{}; break;
      case 2: {
        std::string nota = z.texto();
        textos_ok = textos_ok && utf8_bien_formado(nota);
        m.accion = ormel_core::FaltaObservada{std::move(nota)};
        break;
      }
      default: m.accion = ormel_core::Retiro{}; break;
    }
    switch (z.hasta(3)) {
      case 0: m.actor = ormel_core::Persona{z.bytes<32>()}; break;
      case 1: m.actor = ormel_core::Tercero{z.bytes<32>()}; break;
      default: {
        std::string texto = z.texto();
        textos_ok = textos_ok && utf8_bien_formado(texto);
        m.actor = ormel_core::Testimonio{z.bytes<32>(), std::move(texto)};
        break;
      }
    }
    m.punto = ormel_core::IdPunto{z.bytes<32>()};
    if (z.una_de(2)) m.evidencia = z.bytes<32>();
    m.momento = z.natural();
    c.movimientos.push_back(ormel_core::Movimiento::firmar(k, std::move(m)));
  }
  return c;
}

// One kind's round: makes a record (telling whether its texts and shape
// are ones its reader takes), saves it, and reads it back; none when the
// record did not come back.
struct Clase {
  const char* nombre;
  const ormel_store::Registro& registro;
  // Saves a record of this kind; `valido` tells whether the model takes
  // its fields, `bytes` is its encoding, `leido` whether it read back equal.
  std::function<ormel_store::Result<void>(Azar&, const Almacen&, bool& valido, std::size_t& bytes, bool& leido)>
      ronda;
};

TEST(Azar, EverySaveReadsBackEqualOrIsRefusedWithNothingChanged) {
  const std::uint64_t semilla = env_or("ORMEL_ALMACEN_AZAR_SEMILLA", 0x5eed'0058);
  const std::uint64_t cuantos = env_or("ORMEL_ALMACEN_AZAR", 100);
  SCOPED_TRACE("seed " + std::to_string(semilla) + ", " + std::to_string(cuantos) + " records of each kind");
  const auto k = fixture::par(9);
  const Clase clases[] = {
      {"chain", ormel_store::kCadena,
       [&](Azar& z, const Almacen& a, bool& valido, std::size_t& bytes, bool& leido) {
         const auto c = cadena_al_azar(z, k, valido);
         bytes = format::encode(c).size();
         const auto id = c.nacimiento.id();
         auto r = a.guardar_cadena(id, c);
         auto back = a.cargar_cadena(id);
         leido = back && *back == c;
         return r;
       }},
      {"point", ormel_store::kPunto,
       [&](Azar& z, const Almacen& a, bool& valido, std::size_t& bytes, bool& leido) {
         ormel_core::Punto p;
         p.core.id = ormel_core::IdPunto{z.bytes<32>()};
         p.core.nombre = z.texto(ormel_store::kMiB);
         p.core.anfitrion = k.public_key();
         for (std::uint64_t i = z.hasta(4); i > 0; --i) p.core.miembros.push_back(z.bytes<32>());
         p.core.texto = z.texto();
         p.core.creado = z.natural();
         if (z.una_de(2)) p.core.referencia = z.bytes<32>();
         p.firma = z.una_de(2) ? k.sign(format::encode(p.core)) : z.bytes<64>();
         valido = utf8_bien_formado(p.core.nombre) && utf8_bien_formado(p.core.texto);
         bytes = format::encode(p).size();
         auto r = a.guardar_punto(p);
         auto back = a.cargar_punto(p.core.id);
         leido = back && *back == p;
         return r;
       }},
      {"attestation", ormel_store::kAval,
       [&](Azar& z, const Almacen& a, bool& valido, std::size_t& bytes, bool& leido) {
         vemla_core::claim::Claim claim{vemla_core::IdentityId{z.bytes<32>()}, z.texto(), z.texto(ormel_store::kMiB),
                                        z.natural()};
         valido = utf8_bien_formado(claim.predicate) && utf8_bien_formado(claim.object);
         const auto aval = vemla_core::attest::Attestation::create(k, std::move(claim));
         bytes = format::encode(aval).size();
         auto r = a.guardar_aval(aval);
         // The graph keeps what it accepts; the file is what was saved.
         auto grafo = a.cargar_grafo();
         auto archivo = base::read_regular_file(ormel_store::kAval.ruta(a.raiz(), aval.stable_hash()),
                                                ormel_store::kAval.limite);
         leido = false;
         if (archivo && grafo) {
           auto back = format::decode<vemla_core::attest::Attestation>(*archivo);
           leido = back && *back == aval;
         }
         return r;
       }},
      {"fund", ormel_store::kFondo,
       [&](Azar& z, const Almacen& a, bool& valido, std::size_t& bytes, bool& leido) {
         ormel_mutual::Fondo f;
         const std::size_t n = z.hasta(5);
         const auto roto = [&](std::size_t m) { return z.una_de(6) ? z.hasta(m + 2) : m; };
         f.escrow.initial.resize(n);
         for (auto& v : f.escrow.initial) v = z.entero();
         f.escrow.transfers.resize(roto(n));
         for (auto& fila : f.escrow.transfers) {
           fila.resize(roto(n));
           for (auto& v : fila) v = z.entero();
         }
         f.escrow.spent.resize(roto(n));
         for (auto& v : f.escrow.spent) v = z.entero();
         f.firmas_requeridas = z.natural();
         valido = f.escrow.transfers.size() == n && f.escrow.spent.size() == n;
         for (const auto& fila : f.escrow.transfers) valido = valido && fila.size() == n;
         bytes = format::encode(f).size();
         ormel_store::Id id = z.bytes<32>();
         auto r = a.guardar_fondo(id, f);
         auto back = a.cargar_fondo(id);
         leido = back && *back && **back == f;
         return r;
       }},
      {"proposal", ormel_store::kPropuesta,
       [&](Azar& z, const Almacen& a, bool& valido, std::size_t& bytes, bool& leido) {
         ormel_mutual::Propuesta p{{ormel_core::IdObjeto{z.bytes<32>()}, z.entero(), z.texto(), z.natural()}, {}};
         for (std::uint64_t i = z.hasta(4); i > 0; --i) {
           if (z.una_de(2)) {
             const auto m = fixture::par(static_cast<std::uint8_t>(z.hasta(200) + 20));
             p.firmas.push_back({m.public_key(), m.sign(p.reposicion.canonico())});
           } else {
             p.firmas.push_back({z.bytes<32>(), z.bytes<64>()});
           }
         }
         valido = utf8_bien_formado(p.reposicion.motivo);
         bytes = format::encode(p).size();
         auto r = a.guardar_propuesta(p);
         auto back = a.cargar_propuesta(p.reposicion.id());
         leido = back && *back == p;
         return r;
       }},
      {"minutes", ormel_store::kActas,
       [&](Azar& z, const Almacen& a, bool& valido, std::size_t& bytes, bool& leido) {
         ormel_actas::Actas actas;
         for (std::uint64_t i = z.hasta(4); i > 0; --i) actas.contenidos.push_back(z.bytes_sueltos());
         valido = true;
         for (std::uint64_t i = z.hasta(3); i > 0; --i) {
           hestra_core::tipos::Cabeza c{z.texto(), z.natural(), z.bytes<32>(), z.bytes<32>(), z.natural(),
                                        z.bytes<32>(), z.bytes<64>()};
           valido = valido && utf8_bien_formado(c.texto);
           actas.cabezas.push_back(std::move(c));
         }
         bytes = format::encode(actas).size();
         ormel_store::Id id = z.bytes<32>();
         auto r = a.guardar_actas(id, actas);
         auto back = a.cargar_actas(id);
         leido = back && *back && **back == actas;
         return r;
       }},
  };
  Azar z(semilla);
  TempDir tmp;
  const Almacen a = fixture::abrir(tmp.path);
  for (const auto& clase : clases) {
    for (std::uint64_t i = 0; i < cuantos; ++i) {
      const auto antes = foto(tmp.path);
      bool valido = false, leido = false;
      std::size_t bytes = 0;
      const auto r = clase.ronda(z, a, valido, bytes, leido);
      const bool cabe = bytes <= clase.registro.limite;
      EXPECT_EQ(r.ok(), valido && cabe) << clase.nombre << " #" << i << (r ? "" : ": " + r.error().full());
      if (r) {
        EXPECT_TRUE(leido) << clase.nombre << " #" << i << ": saved, not read back equal";
        // What the save added goes again, so the store stays small: a
        // save is checked against the store as it was before.
        for (const auto& [rel, _] : foto(tmp.path)) {
          if (!antes.contains(rel)) fsys::remove_all(tmp.path / rel);
        }
      } else {
        EXPECT_FALSE(leido) << clase.nombre << " #" << i;
        EXPECT_EQ(foto(tmp.path), antes) << clase.nombre << " #" << i << ": refused, yet the store changed";
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Unicode's White_Space code points, as its property list gives them.
bool espacio_en_blanco(std::uint32_t cp) {
  static constexpr std::uint32_t kLista[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                             0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                             0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                             0x2029, 0x202F, 0x205F, 0x3000};
  return std::find(std::begin(kLista), std::end(kLista), cp) != std::end(kLista);
}

// The code point of well-formed UTF-8 that starts at `i`.
std::uint32_t punto_en(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  std::uint32_t cp = len == 1 ? c : c & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return cp;
}

// Names of every kind, each saved as an identity and made the active one:
// it either loads back as that very name and key, or is refused with the
// store left as it was. The model: a name is refused when it holds "/" or
// NUL, is not UTF-8, or its first or last code point is white space; the
// empty name is taken.
//
// Seeded: ORMEL_IDENTIDAD_AZAR_SEMILLA sets the seed, ORMEL_IDENTIDAD_AZAR
// the names (a long run: ORMEL_IDENTIDAD_AZAR=20000).
TEST(Azar, AnIdentityNameLoadsBackAsItselfOrIsRefused) {
  const std::uint64_t semilla = env_or("ORMEL_IDENTIDAD_AZAR_SEMILLA", 0x5eed'0058);
  const std::uint64_t cuantos = env_or("ORMEL_IDENTIDAD_AZAR", 300);
  SCOPED_TRACE("seed " + std::to_string(semilla) + ", " + std::to_string(cuantos) + " names");
  static constexpr std::uint32_t kEspacios[] = {0x20, 0x09, 0x0A, 0x0D, 0x85, 0xA0, 0x1680, 0x2003, 0x2028, 0x3000};
  Azar z(semilla);
  TempDir tmp;
  const Almacen a = fixture::abrir(tmp.path);
  for (std::uint64_t i = 0; i < cuantos; ++i) {
    std::string nombre;
    for (std::uint64_t n = z.hasta(6); n > 0; --n) {
      switch (z.hasta(8)) {
        case 0: case 1: nombre.push_back(static_cast<char>('a' + z.hasta(26))); break;
        case 2: case 3: z.punto_de_codigo(nombre); break;
        case 4: {
          // A white space code point, encoded by hand.
          const std::uint32_t cp = kEspacios[z.hasta(std::size(kEspacios))];
          std::string uno;
          if (cp < 0x80) uno.assign(1, static_cast<char>(cp));
          else if (cp < 0x800) uno = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
          else uno = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (cp & 0x3F))};
          nombre += uno;
          break;
        }
        case 5: nombre.push_back(z.una_de(2) ? '/' : '\0'); break;
        case 6: nombre.push_back(static_cast<char>(z.byte())); break;
        default: nombre += "María"; break;
      }
    }
    bool tomado = nombre.find('/') == std::string::npos && nombre.find('\0') == std::string::npos &&
                  utf8_bien_formado(nombre);
    if (tomado && !nombre.empty()) {
      std::size_t ultimo = nombre.size() - 1;
      while ((static_cast<unsigned char>(nombre[ultimo]) & 0xC0) == 0x80) --ultimo;
      tomado = !espacio_en_blanco(punto_en(nombre, 0)) && !espacio_en_blanco(punto_en(nombre, ultimo));
    }
    const std::string visto = "#" + std::to_string(i) + " " + base::to_hex(std::span(
        reinterpret_cast<const std::uint8_t*>(nombre.data()), nombre.size()));
    const auto antes = foto(tmp.path);
    auto creada = a.crear_identidad(nombre);
    auto usada = a.usar_identidad(nombre);
    EXPECT_EQ(creada.ok(), tomado) << visto << (creada ? "" : ": " + creada.error().full());
    EXPECT_EQ(usada.ok(), tomado) << visto << (usada ? "" : ": " + usada.error().full());
    if (creada && usada) {
      auto activa = a.keypair_activo();
      ASSERT_TRUE(activa) << visto << ": made, yet never loads: " << activa.error().full();
      EXPECT_EQ(activa->first, nombre) << visto;
      EXPECT_EQ(activa->second.public_key(), creada->public_key()) << visto;
      // What the identity added goes again: each name meets the store as
      // it was, and the next one may be the same name.
      for (const auto& [rel, _] : foto(tmp.path)) {
        if (!antes.contains(rel)) fsys::remove_all(tmp.path / rel);
      }
    } else if (!creada) {
      EXPECT_EQ(foto(tmp.path), antes) << visto << ": refused, yet the store changed";
    }
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
