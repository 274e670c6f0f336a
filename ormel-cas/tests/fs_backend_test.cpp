// The file back end: its files, refused keys, what it never blocks on, a
// blob too large to read back, and many writers of one content.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "b3sum.hpp"
#include "ormel_cas/cas.hpp"
#include "ormel_cas/fs_backend.hpp"
#include "temp_dir.hpp"

namespace {

using ormel_cas::Bytes;
using ormel_cas::Cas;
using ormel_cas::fs_backend::FsBackend;
namespace fsys = std::filesystem;

Bytes megabyte(std::uint8_t seed) {
  Bytes b(1 << 20);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return b;
}

std::string backend_text(const ormel_cas::CasError& e) {
  const auto* b = std::get_if<ormel_cas::Backend>(&e);
  return b ? b->texto : "<not Backend>";
}

ino_t inode(const fsys::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

TEST(FsBackend, BlobFilesAreNamedByTheirB3sumAndHoldExactlyTheBytes) {
  cas_test::TempDir tmp;
  // abrir makes missing parents too.
  auto b = FsBackend::abrir(tmp.path / "a" / "b" / "blobs");
  ASSERT_TRUE(b);
  Cas<FsBackend> cas{*b};
  for (const Bytes& content : {Bytes{}, Bytes{0xff}, megabyte(3)}) {
    auto id = cas.put(content);
    ASSERT_TRUE(id);
    const fsys::path file = tmp.path / "a/b/blobs" / b3sum::de(content);
    ASSERT_TRUE(fsys::is_regular_file(file)) << content.size();
    std::ifstream in(file, std::ios::binary);
    const Bytes stored{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(stored, content);
    // A second put writes nothing: the same file, not a replaced one.
    const ino_t before = inode(file);
    ASSERT_TRUE(cas.put(content));
    EXPECT_EQ(inode(file), before);
  }
  // Nothing but the blobs is left in the directory.
  auto keys = cas.backend.claves();
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 3u);
}

TEST(FsBackend, ListsLeftoversAndSubdirectoriesAndSkipsNonUtf8Names) {
  cas_test::TempDir tmp;
  auto b = FsBackend::abrir(tmp.path);
  ASSERT_TRUE(b);
  Cas<FsBackend> cas{*b};
  auto id = cas.put(Bytes{1, 2, 3});
  ASSERT_TRUE(id);
  const std::string key = ormel_cas::hex(*id);
  std::ofstream(tmp.path / (key + ".tmp")) << "half";
  fsys::create_directory(tmp.path / "sub");
  std::ofstream(tmp.path / "bad\xff") << "x";
  auto keys = b->claves();
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (std::vector<std::string>{key, key + ".tmp", "sub"}));

  auto missing = FsBackend::abrir(tmp.path / "gone");
  ASSERT_TRUE(missing);
  fsys::remove(tmp.path / "gone");
  auto none = missing->claves();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(FsBackend, RefusedKeys) {
  cas_test::TempDir tmp;
  auto b = FsBackend::abrir(tmp.path / "blobs");
  ASSERT_TRUE(b);
  std::ofstream(tmp.path / "outside") << "keep";
  const std::string keys[] = {"", ".", "..", "../outside", "a/b", std::string("a\0b", 3)};
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    auto r = b->leer(key);
    ASSERT_FALSE(r);
    EXPECT_EQ(backend_text(r.error()), "clave de blob no válida");
    auto w = b->escribir(key, Bytes{1});
    ASSERT_FALSE(w);
    EXPECT_EQ(backend_text(w.error()), "clave de blob no válida");
    auto d = b->borrar(key);
    ASSERT_FALSE(d);
    EXPECT_EQ(backend_text(d.error()), "clave de blob no válida");
    auto e = b->existe(key);
    ASSERT_TRUE(e);
    EXPECT_FALSE(*e);
  }
  EXPECT_TRUE(fsys::exists(tmp.path / "outside"));
}

TEST(FsBackend, FailuresCarryTheSystemsTextAndNeverBlock) {
  cas_test::TempDir tmp;
  std::ofstream(tmp.path / "plain") << "x";
  auto under_file = FsBackend::abrir(tmp.path / "plain" / "blobs");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(ormel_cas::to_text(under_file.error()), "backend de CAS: Not a directory (os error 20)");

  auto b = FsBackend::abrir(tmp.path / "blobs");
  ASSERT_TRUE(b);
  Cas<FsBackend> cas{*b};
  const Bytes content{9, 9, 9};
  const std::string key = b3sum::de(content);
  // A FIFO under the key: present, so put writes nothing; reading it fails
  // at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((tmp.path / "blobs" / key).c_str(), 0600), 0);
  ASSERT_TRUE(cas.put(content));
  auto got = cas.get(*ormel_cas::deshex(key));
  ASSERT_FALSE(got);
  EXPECT_EQ(backend_text(got.error()), "Invalid argument (os error 22)");
  // A directory under a key: reading and removing it fail.
  fsys::create_directory(tmp.path / "blobs" / "dir");
  auto r = b->leer("dir");
  ASSERT_FALSE(r);
  EXPECT_EQ(backend_text(r.error()), "Is a directory (os error 21)");
  EXPECT_FALSE(b->borrar("dir"));
  // A rename onto a directory fails, and no temporary file is left.
  auto w = b->escribir("dir", content);
  ASSERT_FALSE(w);
  auto keys = b->claves();
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (std::vector<std::string>{key, "dir"}));
}

// A blob one byte over what `leer` takes is refused before anything is
// written, with `leer`'s own text; the blob stored under that key stays. The
// bytes are untouched pages of a private mapping: they cost no memory unless
// something reads them.
TEST(FsBackend, ABlobItsReaderWouldRefuseIsNotWritten) {
  constexpr std::size_t kLimit = std::size_t{256} << 20;
  cas_test::TempDir tmp;
  auto b = FsBackend::abrir(tmp.path / "blobs");
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->escribir("clave", megabyte(1)));
  const fsys::path file = tmp.path / "blobs" / "clave";
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  void* pages = ::mmap(nullptr, kLimit + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const auto w = b->escribir("clave", std::span(static_cast<const std::uint8_t*>(pages), kLimit + 1));
  ::munmap(pages, kLimit + 1);
  ASSERT_FALSE(w);
  EXPECT_EQ(backend_text(w.error()),
            "archivo demasiado grande: " + file.string() + " (268435457 bytes, límite 268435456)");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  auto keys = b->claves();
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, std::vector<std::string>{"clave"});
  auto read = b->leer("clave");
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ(**read, megabyte(1));
  // The reader refuses a file of that size with that very text.
  const fsys::path sparse = tmp.path / "blobs" / "grande";
  std::ofstream(sparse).close();
  ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(kLimit + 1)), 0);
  auto refused = b->leer("grande");
  ASSERT_FALSE(refused);
  EXPECT_EQ(backend_text(refused.error()),
            "archivo demasiado grande: " + sparse.string() + " (268435457 bytes, límite 268435456)");
}

TEST(FsBackend, ThreadsPuttingOneContentAllSucceed) {
  cas_test::TempDir tmp;
  const Bytes content = megabyte(7);
  const std::string key = b3sum::de(content);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      // Each its own handle over the same directory.
      auto b = FsBackend::abrir(tmp.path);
      if (!b) {
        ++failures;
        return;
      }
      Cas<FsBackend> cas{*b};
      // Written directly too, so writers overlap on the same key.
      for (int i = 0; i < 4; ++i) {
        if (!cas.put(content) || !cas.backend.escribir(key, content)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  Cas<FsBackend> cas{*FsBackend::abrir(tmp.path)};
  auto got = cas.get(*ormel_cas::deshex(key));
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, content);
  EXPECT_EQ(*cas.backend.claves(), std::vector<std::string>{key});  // no temporary left behind
}

TEST(FsBackend, ProcessesPuttingOneContentAllSucceed) {
  cas_test::TempDir tmp;
  const Bytes content = megabyte(11);
  const std::string key = b3sum::de(content);
  pid_t children[2];
  for (auto& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto b = FsBackend::abrir(tmp.path);
      if (!b) ::_exit(2);
      Cas<FsBackend> cas{*b};
      for (int i = 0; i < 20; ++i) {
        if (!cas.put(content) || !cas.backend.escribir(key, content)) ::_exit(3);
      }
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  Cas<FsBackend> cas{*FsBackend::abrir(tmp.path)};
  auto got = cas.get(*ormel_cas::deshex(key));
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, content);
  EXPECT_EQ(*cas.backend.claves(), std::vector<std::string>{key});
}

}  // namespace
