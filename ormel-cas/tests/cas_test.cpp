// The blob store over both back ends: one typed suite.

#include <gtest/gtest.h>

#include <memory>

#include "b3sum.hpp"
#include "ormel_cas/cas.hpp"
#include "ormel_cas/fs_backend.hpp"
#include "ormel_cas/mem_backend.hpp"
#include "temp_dir.hpp"

namespace {

using ormel_cas::Bytes;
using ormel_cas::Cas;
using ormel_cas::fs_backend::FsBackend;
using ormel_cas::MemBackend;

// Runs the same expectations against a memory store and a directory store. Each Fixture
// specialisation builds a Cas over its back end and offers damage, which overwrites the bytes
// under a key without going through put. CasTest holds that fixture as f, so typed tests drive put
// and get through f.cas and reach the raw back end through f.cas.backend. The plain tests at the
// end cover the key text and the error text.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes megabyte() {
  Bytes b(1 << 20);
  // The product alone repeats every 256 bytes; the shifted term adds one per 512-byte block, so
  // neighbouring blocks differ: index 0 gives 0, index 512 gives 1.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  return b;
}

template <class B>
struct Fixture;

template <>
struct Fixture<MemBackend> {
  Cas<MemBackend> cas{};
  // Replaces the stored bytes under a key behind the store's back.
  void damage(const std::string& key, const Bytes& b) { (void)cas.backend.escribir(key, b); }
};

template <>
struct Fixture<FsBackend> {
  // Must stay declared before cas: the store's initialiser uses this path, and reverse destruction
  // removes the directory only after the store is gone.
  cas_test::TempDir tmp;
  Cas<FsBackend> cas{FsBackend::abrir(tmp.path / "blobs").value()};
  void damage(const std::string& key, const Bytes& b) {
    std::FILE* f = std::fopen((tmp.path / "blobs" / key).c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
};

template <class B>
class CasTest : public ::testing::Test {
 protected:
  Fixture<B> f;
};

using Backends = ::testing::Types<MemBackend, FsBackend>;
TYPED_TEST_SUITE(CasTest, Backends);

TYPED_TEST(CasTest, PutReturnsTheDigestAndGetGivesTheBytesBack) {
  // The explicit this-> is needed because f lives in a base class that depends on the type
  // parameter.
  auto& cas = this->f.cas;
  for (const Bytes& content : {Bytes{}, Bytes{0x2a}, megabyte()}) {
    SCOPED_TRACE(content.size());
    auto id = cas.put(content);
    ASSERT_TRUE(id);
    EXPECT_EQ(ormel_cas::hex(*id), b3sum::de(content));
    auto again = cas.put(content);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *id);
    auto back = cas.get(*id);
    ASSERT_TRUE(back);
    // Two layers: the outer result reports a failure, the inner optional tells an absent blob from
    // an empty one.
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, content);
    auto present = cas.backend.existe(ormel_cas::hex(*id));
    ASSERT_TRUE(present);
    EXPECT_TRUE(*present);
  }
  auto keys = cas.backend.claves();
  ASSERT_TRUE(keys);
  // Six puts of three distinct contents leave three keys, so duplicates add none.
  EXPECT_EQ(keys->size(), 3u);
  EXPECT_TRUE(std::is_sorted(keys->begin(), keys->end()));
}

TYPED_TEST(CasTest, AbsentIsNoneAndDamageIsCorruptForEveryRead) {
  auto& cas = this->f.cas;
  base::Bytes32 never{};
  never.fill(7);
  auto none = cas.get(never);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  const Bytes content = bytes_of("una foto");
  auto id = cas.put(content);
  ASSERT_TRUE(id);
  const Bytes altered = bytes_of("otra foto");
  this->f.damage(ormel_cas::hex(*id), altered);
  // Putting the same content again sees the key and rewrites nothing.
  ASSERT_TRUE(cas.put(content));
  // The second read shows that a failed get neither repairs nor drops the damaged blob.
  for (int read = 0; read < 2; ++read) {
    auto got = cas.get(*id);
    ASSERT_FALSE(got);
    const auto* c = std::get_if<ormel_cas::Corrupto>(&got.error());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pedido, *id);
    EXPECT_EQ(ormel_cas::hex(c->obtenido), b3sum::de(altered));
    EXPECT_EQ(ormel_cas::to_text(got.error()),
              "blob corrupto: pedí " + b3sum::de(content) + " y el contenido hashea a " +
                  b3sum::de(altered));
  }
}

TYPED_TEST(CasTest, BackEndReplacesRemovesAndListsInKeyOrder) {
  auto& b = this->f.cas.backend;
  ASSERT_TRUE(b.escribir("b", bytes_of("1")));
  // Written after "b", so a listing in insertion order would fail the check below.
  ASSERT_TRUE(b.escribir("a", bytes_of("2")));
  ASSERT_TRUE(b.escribir("b", bytes_of("33")));
  auto got = b.leer("b");
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, bytes_of("33"));
  auto keys = b.claves();
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(b.borrar("a"));
  ASSERT_TRUE(b.borrar("a"));  // absent: no error
  auto gone = b.leer("a");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
  EXPECT_FALSE(*b.existe("a"));
}

TEST(Claves, HexAndDeshex) {
  base::Bytes32 id{};
  // Products above 255 wrap: index 28 gives 252 (fc), index 29 gives 261 - 256 = 5, written 05
  // with its leading zero.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 9);
  const std::string key = ormel_cas::hex(id);
  EXPECT_EQ(key, "0009121b242d363f48515a636c757e879099a2abb4bdc6cfd8e1eaf3fc050e17");
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"lower", key, true},
      {"upper", "0009121B242D363F48515A636C757E879099A2ABB4BDC6CFD8E1EAF3FC050E17", true},
      {"white space around", " \t" + key + "\n", true},
      {"63 digits", key.substr(1), false},
      {"65 digits", key + "0", false},
      {"not a digit", key.substr(0, 63) + "g", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto back = ormel_cas::deshex(c.text);
    EXPECT_EQ(back.has_value(), c.ok) << c.name;
    // Keeps a wrongly refused text from being dereferenced; the check above has already recorded
    // that failure.
    if (back && c.ok) {
      EXPECT_EQ(*back, id) << c.name;
    }
  }
}

TEST(CasError, DisplayTexts) {
  EXPECT_EQ(ormel_cas::to_text(ormel_cas::Backend{"No such file or directory (os error 2)"}),
            "backend de CAS: No such file or directory (os error 2)");
}

}  // namespace
