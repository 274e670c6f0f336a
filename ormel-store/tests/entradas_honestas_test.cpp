// What the bounds and the temporaries' form must not stop: a fund of any
// size that fits the file bound saves and loads, and identities of every
// name the store can keep (the longest included) keep their seeds across
// the opens of later starts, run as an unprivileged user.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "fixture.hpp"
#include "format/codec.hpp"
#include "ormel_mutual/fondo.hpp"
#include "ormel_store/almacen.hpp"
#include "ormel_store/registro.hpp"

namespace {

namespace fsys = std::filesystem;
using ormel_store::Id;

std::uint64_t largo_varint(std::uint64_t v) {
  std::uint64_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// A fund of `n` replicas, the first holding 100, no grant or spending.
ormel_mutual::Fondo fondo_de(std::uint64_t n) {
  std::vector<std::int64_t> inicial(n, 0);
  inicial[0] = 100;
  return {crdt::escrow::EscrowState::make(std::move(inicial)), 2};
}

// Its size on the wire, from the encoding's rule: each count a varint,
// each amount a zigzag varint (100 takes two bytes, 0 one), rows as
// counted sequences, then the approvals required (one byte).
std::uint64_t bytes_de(std::uint64_t n) {
  const std::uint64_t c = largo_varint(n);
  return (c + 2 + (n - 1)) + (c + n * (c + n)) + (c + n) + 1;
}

// The fund file's size bound, which the count bound must never cut below.
constexpr std::uint64_t kLimite = ormel_store::kFondo.limite;

// Funds of every size up to the largest the file bound holds save and load
// back whole; one replica more passes the file bound and is refused by it,
// writing nothing.
TEST(Honestas, FundsUpToTheLargestThatFitsSaveAndLoad) {
  std::uint64_t mayor = 1;
  while (bytes_de(mayor + 1) <= kLimite) ++mayor;
  fixture::TempDir tmp;
  const auto a = fixture::abrir(tmp.path);
  for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{127}, std::uint64_t{128},
                                std::uint64_t{1000}, mayor, mayor + 1}) {
    SCOPED_TRACE("replicas: " + std::to_string(n));
    Id id{};
    id.fill(static_cast<std::uint8_t>(n));
    const ormel_mutual::Fondo fondo = fondo_de(n);
    if (n <= 1000) {
      ASSERT_EQ(format::encode(fondo).size(), bytes_de(n)) << "the size model is off";
    }
    const auto guardado = a.guardar_fondo(id, fondo);
    const fsys::path p = a.fondo_path(id);
    if (n > mayor) {
      ASSERT_FALSE(guardado);
      EXPECT_NE(guardado.error().full().find(std::to_string(kLimite)), std::string::npos) << guardado.error().full();
      EXPECT_EQ(guardado.error().full().find("demasiadas entradas"), std::string::npos) << guardado.error().full();
      EXPECT_FALSE(fsys::exists(p));
      continue;
    }
    ASSERT_TRUE(guardado) << guardado.error().full();
    EXPECT_EQ(fsys::file_size(p), bytes_de(n));
    auto leido = a.cargar_fondo(id);
    ASSERT_TRUE(leido) << leido.error().full();
    ASSERT_TRUE(leido->has_value());
    EXPECT_TRUE((*leido)->escrow == fondo.escrow);
    EXPECT_EQ((*leido)->firmas_requeridas, fondo.firmas_requeridas);
    fsys::remove(p);
  }
}

// Names the store keeps: the empty one, dots, letters of any script, white
// space inside, names like its own temporaries of every form, and the
// longest whose seed file fits a file name. Created in one start as an
// unprivileged user, each keeps its seed through the opens of later
// starts, and each signs as it did when made active. A name one byte
// longer is refused when made, and leaves nothing in the directory.
TEST(Honestas, IdentitiesOfEveryKeptNameKeepTheirSeedsAcrossStarts) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  const std::string larguisimo = std::string(250 - 8, 'n') + "\xC3\xB1\xC3\xB1\xC3\xB1\xC3\xB1";  // 250 bytes
  const std::vector<std::string> nombres = {
      "ana", "", ".", "..", "a.b.c", "\xC3\xB1" "and\xC3\xBA", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80",
      "a b", "a\tb", ".tmp-0-x", ".tmp-99999999-y", ".tmp-0-0123456789abcdef", "x.tmp-0-0123456789abcdef",
      "x.seed.tmp-0-ab", "activa.tmp-0-ab", "tmp-0-abc", ".seed", "a.seed", larguisimo,
  };
  fixture::TempDir tmp;
  { const auto a = fixture::abrir(tmp.path); }
  const std::string hecho = fixture::como_nadie(tmp.path, [&] {
    std::ostringstream out;
    auto a = ormel_store::Almacen::abrir_en(tmp.path);
    if (!a) return std::string("abrir");
    for (const auto& n : nombres) {
      auto kp = a->crear_identidad(n);
      if (!kp) out << "«" << n << "» not made: " << kp.error().full() << "\n";
      else out << base::to_hex(kp->public_key()) << "\n";
    }
    auto largo = a->crear_identidad(larguisimo + "z");
    if (largo) out << "a name past the bound was made\n";
    return out.str();
  });
  std::vector<std::string> claves;
  std::istringstream in(hecho);
  for (std::string line; std::getline(in, line);) claves.push_back(line);
  ASSERT_EQ(claves.size(), nombres.size()) << hecho;
  for (const auto& c : claves) ASSERT_EQ(c.size(), 64u) << hecho;
  // Nothing stands in the directory but the seeds and the active name.
  std::set<std::string> esperadas = {"activa"};
  for (const auto& n : nombres) esperadas.insert(n + ".seed");
  std::set<std::string> hay;
  for (const auto& e : fsys::directory_iterator(tmp.path / "identidad")) hay.insert(e.path().filename().string());
  EXPECT_EQ(hay, esperadas);

  // Later starts: each opens the store anew, makes one identity active and
  // signs with it.
  for (int arranque = 0; arranque < 1; ++arranque) {
    for (std::size_t i = 0; i < nombres.size(); ++i) {
      const std::string out = fixture::como_nadie(tmp.path, [&] {
        auto a = ormel_store::Almacen::abrir_en(tmp.path);
        if (!a) return std::string("abrir: ") + a.error().full();
        if (auto u = a->usar_identidad(nombres[i]); !u) return "usar: " + u.error().full();
        auto kp = a->keypair_activo();
        if (!kp) return "keypair_activo: " + kp.error().full();
        if (kp->first != nombres[i]) return "active: " + kp->first;
        return base::to_hex(kp->second.public_key());
      });
      EXPECT_EQ(out, claves[i]) << "start " << arranque << ", «" << nombres[i] << "»";
    }
  }
  auto a = ormel_store::Almacen::abrir_en(tmp.path);
  ASSERT_TRUE(a);
  std::vector<std::string> ordenados = nombres;
  std::sort(ordenados.begin(), ordenados.end());
  EXPECT_EQ(*a->listar_identidades(), ordenados);
}

}  // namespace
