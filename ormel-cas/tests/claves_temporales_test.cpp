// Keys the back end accepts that name a file the next open takes for a
// dead writer's temporary.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "ormel_cas/fs_backend.hpp"
#include "temp_dir.hpp"

namespace {

using ormel_cas::Bytes;
using ormel_cas::fs_backend::FsBackend;

// A key is either kept through every later open or refused when it is
// written; never stored and then swept. The store's own keys (64 hex
// digits) and names that only resemble a temporary's are kept; keys of the
// temporaries' form, whoever's pid they hold, are refused with their own
// text and leave nothing behind.
TEST(ClavesTemporales, AKeyIsKeptOrRefusedNeverSwept) {
  const std::string propio = std::to_string(::getpid());
  const struct {
    std::string clave;
    bool guardada;
  } casos[] = {
      {std::string(64, 'a'), true},
      {"foto.tmp-0-ab", false},
      {".tmp-0-0123456789abcdef", false},
      {std::string(64, 'a') + ".tmp-99999999-0123456789abcdef", false},
      {"foto.tmp-" + propio + "-ab", false},  // a live pid now, a dead one later
      {"a.tmp-x.tmp-0-ab", false},
      {"foto.tmp", true},
      {"foto.tmp-0-", true},
      {"foto.tmp--ab", true},
      {"foto.tmp-x-ab", true},
      {"foto.tmp-0-AB", true},
      {"foto.tmp-0-ab.jpg", true},
      {"tmp-0-ab", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.clave);
    cas_test::TempDir tmp;
    auto b = FsBackend::abrir(tmp.path / "blobs");
    ASSERT_TRUE(b);
    const auto escrito = b->escribir(c.clave, Bytes{1, 2, 3});
    ASSERT_EQ(escrito.ok(), c.guardada);
    if (!escrito.ok()) {
      EXPECT_EQ(ormel_cas::to_text(escrito.error()),
                "backend de CAS: clave de blob no válida: tiene la forma de un archivo temporal");
      EXPECT_TRUE(std::filesystem::is_empty(tmp.path / "blobs"));
    }
    FsBackend::quitar_temporales_muertos(tmp.path / "blobs");
    auto otra = FsBackend::abrir(tmp.path / "blobs");
    ASSERT_TRUE(otra);
    auto leido = otra->leer(c.clave);
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->has_value(), c.guardada) << (c.guardada ? "written, then swept" : "refused, yet there");
    if (leido->has_value()) {
      EXPECT_EQ(**leido, (Bytes{1, 2, 3}));
    }
  }
}

}  // namespace
