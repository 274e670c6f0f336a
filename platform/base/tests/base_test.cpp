/*
 * Exercises the base helpers for text, numbers, value holders and files through their public calls
 * alone. Checks that cover many inputs use a table of rows and stream the row's name or expected
 * text, so a failure tells which row broke. The two file tests each build a fresh directory under
 * the system's temporary one, fill it, compare what reading and mapping report, and remove it at
 * the end. Their steps depend on order: later checks reuse the files, links and mappings made by
 * earlier ones.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "base/archivo.hpp"
#include "base/hex.hpp"
#include "base/num.hpp"
#include "base/result.hpp"
#include "base/text.hpp"

namespace {

TEST(Hex, ReadsTrimmedEitherCaseExactly64Digits) {
  const std::string lower(64, 'a');
  const std::string upper(64, 'A');
  // The inner-space row is 32 + 1 + 31 = 64 characters long and the non-hex row 63 + 1 = 64, so
  // both have the right length and must fail on the offending character itself.
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"lower", lower, true},
      {"upper", upper, true},
      {"ascii spaces", "  \t" + lower + "\n", true},
      {"no-break and ideographic spaces", "\u00a0" + lower + "\u3000", true},
      {"63 digits", lower.substr(1), false},
      {"65 digits", lower + "a", false},
      {"inner space", lower.substr(0, 32) + " " + lower.substr(32, 31), false},
      {"non-hex", std::string(63, 'a') + "g", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::hex32(c.text).has_value(), c.ok) << c.name;
  }
  // Parsing capitals and printing them back gives small letters: the case of the input is not
  // kept.
  const auto v = base::hex32(upper);
  ASSERT_TRUE(v);
  EXPECT_EQ(base::to_hex(*v), lower);
}

TEST(Text, TrimLeavesInvalidUtf8Alone) {
  // The trailing space goes, but 0xff, a byte that occurs in no UTF-8 sequence, must be neither
  // dropped nor replaced.
  EXPECT_EQ(base::trim_unicode("\xff "), "\xff");
  EXPECT_EQ(base::trim_unicode(" \u2003x\u2003 "), "x");
  EXPECT_FALSE(base::is_valid_utf8("\xc0\x80"));   // overlong
  EXPECT_FALSE(base::is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_TRUE(base::is_valid_utf8("ñandú ⏰"));
}

TEST(Num, MaxMinIgnoreNaNAndCastsSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN comes first in one call and second in the next, because a comparison with NaN is false and
  // a plain `a > b ? a : b` would let the argument order decide.
  EXPECT_EQ(base::max_f(nan, 2.0f), 2.0f);
  EXPECT_EQ(base::min_f(3.0f, nan), 3.0f);
  EXPECT_EQ(base::clamp_f(nan, 1.0f, 5.0f), 1.0f);
  EXPECT_EQ(base::sat_cast<std::int32_t>(nan), 0);
  // 3e9 is above 2147483647, the largest int32; a bare static_cast of an out-of-range float is
  // undefined behaviour, so the result must be pinned to the limit.
  EXPECT_EQ(base::sat_cast<std::int32_t>(3e9f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(base::sat_cast<std::int32_t>(-3e9f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(base::sat_cast<std::uint32_t>(-1.5f), 0u);
  // The fraction is cut before the range matters: 255.9 becomes 255, which still fits. Cutting
  // goes toward zero, so -2.7 below gives -2 and not -3.
  EXPECT_EQ(base::sat_cast<std::uint8_t>(255.9f), 255);
  EXPECT_EQ(base::sat_cast<std::int64_t>(-2.7), -2);
  EXPECT_EQ(base::sat_cast<std::uint32_t>(std::numeric_limits<float>::infinity()),
            std::numeric_limits<std::uint32_t>::max());
}

TEST(ResultValue, CarriesValueOrError) {
  base::Result<int, std::string> ok = 3;
  base::Result<int, std::string> bad = base::Err{std::string("no")};
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 3);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no");
  // With no value to carry, a default-constructed result means success.
  base::Result<void, std::string> done;
  base::Result<void, std::string> failed = base::Err{"x"};
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(failed.error(), "x");
}

}  // namespace

#include "base/box.hpp"

namespace {

TEST(BoxValue, CopiesDeeply) {
  base::Box<std::string> a(std::string("uno"));
  base::Box<std::string> b = a;
  *b += " dos";
  EXPECT_EQ(*a, "uno");
  EXPECT_EQ(*b, "uno dos");
  a = b;
  EXPECT_EQ(*a, "uno dos");
  // Equal contents at different addresses: the assignment copied the string instead of sharing it,
  // and == compares the values, not the pointers.
  EXPECT_NE(&*a, &*b);
  EXPECT_TRUE(a == b);
}

TEST(Text, DebugQuotedEscapesQuotesBackslashesAndControlBytes) {
  struct Case {
    // A view, so that a row can hold a zero byte: the explicit length 3 in the control-byte row
    // keeps the final \0, where a C string would end.
    std::string_view in;
    const char* out;
  } cases[] = {
      {"a", "\"a\""},
      {"", "\"\""},
      {"di \"hola\"", "\"di \\\"hola\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string_view("\x01\x7f\0", 3), "\"\\u{1}\\u{7f}\\u{0}\""},
      {"ñ", "\"ñ\""},
  };
  for (const auto& c : cases) EXPECT_EQ(base::debug_quoted(c.in), c.out) << c.out;
}

// What a reader may be handed where it expects a file: only a regular file
// is read, and a FIFO is refused at once instead of waiting for a writer.
TEST(Archivo, ReadsAndMapsOnlyRegularFilesAndWritesEveryByte) {
  namespace fs = std::filesystem;
  // mkdtemp writes the chosen name over the X's, so the template has to be a mutable string.
  std::string templ = (fs::temp_directory_path() / "base-archivo-XXXXXX").string();
  const fs::path dir = ::mkdtemp(templ.data());
  std::vector<std::uint8_t> grande(200000);
  // The values wrap at 256, so i = 37 gives 259 - 256 = 3; neighbouring bytes differ, which makes
  // a lost or shifted piece show up.
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<std::uint8_t>(i * 7);
  {
    base::Fd fd(::open((dir / "grande").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.ok());
    EXPECT_EQ(base::write_all(fd.get(), grande), 0);
    EXPECT_EQ(fd.close(), 0);
  }
  { base::Fd vacio(::open((dir / "vacio").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)); }
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "carpeta");
  // A sparse file that claims 1 TiB and uses no disk: reserving its size
  // would end the process.
  constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
  {
    base::Fd fd(::open((dir / "disperso").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(kTiB)), 0);
  }

  constexpr std::uint64_t kMiB = 1 << 20;
  struct Caso {
    const char* nombre;
    std::uint64_t limite;
    // nullopt means the read must fail with `error`; an empty vector, as for vacio, means success
    // with zero bytes.
    std::optional<std::vector<std::uint8_t>> contenido;
    // The errno, then the file's size and the limit it broke, as in {EFBIG, 200000, 199999}; other
    // failures give the errno alone. The whole struct is compared.
    base::ReadError error{};
  } casos[] = {
      {"grande", kMiB, grande},
      {"grande", grande.size(), grande},  // exactly at the limit
      {"grande", grande.size() - 1, std::nullopt, {EFBIG, grande.size(), grande.size() - 1}},
      {"vacio", 0, std::vector<std::uint8_t>{}},
      {"disperso", kMiB, std::nullopt, {EFBIG, kTiB, kMiB}},
      {"fifo", kMiB, std::nullopt, {EINVAL}},
      {"carpeta", kMiB, std::nullopt, {EISDIR}},
      {"no-existe", kMiB, std::nullopt, {ENOENT}},
  };
  for (const Caso& c : casos) {
    auto r = base::read_regular_file(dir / c.nombre, c.limite);
    // A mapping costs no memory, so it has no limit: it agrees with the
    // read on every case but the too-large ones.
    auto m = base::map_regular_file(dir / c.nombre);
    if (c.contenido) {
      ASSERT_TRUE(r.ok()) << c.nombre;
      EXPECT_EQ(r.value(), *c.contenido) << c.nombre;
      ASSERT_TRUE(m.ok()) << c.nombre;
      EXPECT_TRUE(std::ranges::equal(m->bytes(), *c.contenido)) << c.nombre;
      EXPECT_EQ(m->identity().size, c.contenido->size()) << c.nombre;
    } else {
      ASSERT_FALSE(r.ok()) << c.nombre;
      EXPECT_EQ(r.error(), c.error) << c.nombre;
      if (c.error.errnum != EFBIG) {
        ASSERT_FALSE(m.ok()) << c.nombre;
        // A mapping reports a bare errno, so only that part of the expected error applies.
        EXPECT_EQ(m.error(), c.error.errnum) << c.nombre;
      }
    }
  }
  EXPECT_EQ(base::too_large_text(dir / "disperso", {EFBIG, kTiB, kMiB}),
            "archivo demasiado grande: " + (dir / "disperso").string() +
                " (1099511627776 bytes, límite 1048576)");
  auto con_dueno = base::read_regular_file_with_owner(dir / "vacio", 0);
  ASSERT_TRUE(con_dueno.ok());
  EXPECT_EQ(con_dueno.value().owner, ::geteuid());
  EXPECT_EQ(con_dueno.value().mode, 0600u);
  // A link in the last component: followed by default, refused on request.
  fs::create_symlink(dir / "vacio", dir / "enlace");
  // Device and inode are those of the file read, the link's target: what a
  // caller compares with the name afterwards.
  auto seguido = base::read_regular_file_with_owner(dir / "enlace", 0);
  ASSERT_TRUE(seguido.ok());
  struct stat destino {};
  ASSERT_EQ(::stat((dir / "vacio").c_str(), &destino), 0);
  EXPECT_EQ(seguido.value().device, static_cast<std::uint64_t>(destino.st_dev));
  EXPECT_EQ(seguido.value().inode, static_cast<std::uint64_t>(destino.st_ino));
  // lstat describes the link itself, so this rules out that the inode reported above was the
  // link's own.
  struct stat enlace {};
  ASSERT_EQ(::lstat((dir / "enlace").c_str(), &enlace), 0);
  EXPECT_NE(seguido.value().inode, static_cast<std::uint64_t>(enlace.st_ino));
  auto sin_seguir = base::read_regular_file_with_owner(dir / "enlace", 0, base::Links::Refuse);
  ASSERT_FALSE(sin_seguir.ok());
  EXPECT_EQ(sin_seguir.error().errnum, ELOOP);
  EXPECT_TRUE(base::read_regular_file_with_owner(dir / "vacio", 0, base::Links::Refuse).ok());
  // The errno itself is returned, not -1; 0 stands for success.
  EXPECT_EQ(base::write_all(-1, grande), EBADF);
  fs::remove_all(dir);
}

// A mapping's identity names the state of the file: the same while the file
// is untouched, another once it is rewritten in place (a new modification
// time, even at the same size) or replaced by a new file; a moved mapping
// keeps its bytes.
TEST(Archivo, MappedFileIdentityFollowsTheFileNotItsBytes) {
  namespace fs = std::filesystem;
  std::string templ = (fs::temp_directory_path() / "base-mapa-XXXXXX").string();
  const fs::path dir = ::mkdtemp(templ.data());
  const fs::path f = dir / "fuente";
  // O_TRUNC empties an existing file but keeps its inode, which the rewrite below relies on. A
  // failed ASSERT in here returns from the lambda only.
  const auto escribir = [](const fs::path& p, std::string_view texto) {
    base::Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.ok());
    ASSERT_EQ(base::write_all(fd.get(), {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()}), 0);
  };
  // Sets access and modification times to a fixed second, so two states differ, or agree, without
  // depending on the clock's resolution.
  const auto fijar_mtime = [](const fs::path& p, long segundos) {
    const struct timespec t[2] = {{segundos, 0}, {segundos, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
  };
  escribir(f, "abcd");
  fijar_mtime(f, 1000);
  auto a = base::map_regular_file(f);
  auto b = base::map_regular_file(f);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->identity(), b->identity());

  escribir(f, "abce");  // same size, same inode
  fijar_mtime(f, 2000);
  auto reescrito = base::map_regular_file(f);
  ASSERT_TRUE(reescrito.ok());
  EXPECT_EQ(reescrito->identity().inode, a->identity().inode);
  // `a` must still carry the identity taken when it was mapped; looked up afresh, it would equal
  // the new one.
  EXPECT_NE(reescrito->identity(), a->identity());

  escribir(dir / "nuevo", "abce");
  // Size, time and bytes now match the file about to be replaced, so the identity has to differ
  // through something else, such as the inode.
  fijar_mtime(dir / "nuevo", 2000);
  fs::rename(dir / "nuevo", f);
  auto reemplazado = base::map_regular_file(f);
  ASSERT_TRUE(reemplazado.ok());
  EXPECT_NE(reemplazado->identity(), reescrito->identity());
  // `reescrito` still maps the replaced file, whose contents outlive the loss of its name.
  EXPECT_TRUE(std::ranges::equal(reemplazado->bytes(), reescrito->bytes()));

  base::MappedFile movido = std::move(reemplazado).value();
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(movido.bytes().data()), movido.bytes().size()), "abce");
  fs::remove_all(dir);
}

}  // namespace
