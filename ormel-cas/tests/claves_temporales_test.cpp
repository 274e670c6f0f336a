// Keys the back end accepts that name a file the next open takes for a
// dead writer's temporary.

#include <gtest/gtest.h>

#include <string>

#include "ormel_cas/fs_backend.hpp"
#include "temp_dir.hpp"

namespace {

using ormel_cas::Bytes;
using ormel_cas::fs_backend::FsBackend;

// A key is either kept through every later open or refused when it is
// written; never stored and then swept. The store's own keys (64 hex
// digits) hold; keys of the temporaries' form do not.
//
// Disabled: it fails today. `escribir` takes any key without "/" or NUL,
// and opening removes every "<anything>.tmp-<pid>-<hex>" whose writer is
// dead, so a blob under "foto.tmp-0-ab" is written, reported saved, and
// gone at the next open.
TEST(ClavesTemporales, DISABLED_AKeyIsKeptOrRefusedNeverSwept) {
  const std::string claves[] = {
      std::string(64, 'a'),
      "foto.tmp-0-ab",
      ".tmp-0-0123456789abcdef",
      std::string(64, 'a') + ".tmp-99999999-0123456789abcdef",
  };
  for (const auto& clave : claves) {
    SCOPED_TRACE(clave);
    cas_test::TempDir tmp;
    auto b = FsBackend::abrir(tmp.path / "blobs");
    ASSERT_TRUE(b);
    const bool escrito = b->escribir(clave, Bytes{1, 2, 3}).ok();
    FsBackend::quitar_temporales_muertos(tmp.path / "blobs");
    auto otra = FsBackend::abrir(tmp.path / "blobs");
    ASSERT_TRUE(otra);
    auto leido = otra->leer(clave);
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->has_value(), escrito) << (escrito ? "written, then swept" : "refused, yet there");
  }
}

}  // namespace
