// Directory creation over whatever stands in its way, writes into a
// directory under a caller's temporary-name prefix, and the clean-up of
// dead writers' temporaries of that prefix.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>

#include "base/directorio.hpp"

namespace {

namespace fsys = std::filesystem;

struct TempDir {
  fsys::path path;
  TempDir() {
    std::string templ = (fsys::temp_directory_path() / "base-dir-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() { fsys::remove_all(path); }
};

std::vector<std::string> names(const fsys::path& dir) {
  auto n = base::fs::list_names(dir);
  return n ? *n : std::vector<std::string>{"<error>"};
}

TEST(Directorio, PrefixedWritesAndTheirLeftovers) {
  TempDir tmp;
  const std::uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(base::fs::write_atomic(tmp.path, "blob", bytes, 0644, "blob.tmp-"));
  ASSERT_TRUE(base::fs::write_atomic(tmp.path, "blob", bytes, 0644, "blob.tmp-"));
  auto d = base::fs::Dir::open(tmp.path);
  ASSERT_TRUE(d);
  ASSERT_TRUE(base::fs::create_exclusive(*d, "seed", bytes, 0600, "seed.tmp-"));
  auto again = base::fs::create_exclusive(*d, "seed", bytes, 0600, "seed.tmp-");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().value, EEXIST);
  EXPECT_EQ(names(tmp.path), (std::vector<std::string>{"blob", "seed"}));

  // Leftovers: of a dead writer (pid 0 never runs a program) and of this
  // live one; only the dead one's with the given prefix goes.
  const std::string live = "blob.tmp-" + std::to_string(::getpid()) + "-ab";
  for (const auto& n : {std::string("blob.tmp-0-ab"), std::string(".tmp-0-ab"), live}) {
    std::ofstream(tmp.path / n) << "half";
  }
  EXPECT_TRUE(base::fs::is_temporary("blob.tmp-0-ab", "blob.tmp-"));
  EXPECT_FALSE(base::fs::is_temporary("blob.tmp-0-ab"));
  EXPECT_FALSE(base::fs::is_temporary("blob.tmp-", "blob.tmp-"));
  base::fs::remove_stale_temporaries(tmp.path, "blob.tmp-");
  EXPECT_EQ(names(tmp.path), (std::vector<std::string>{".tmp-0-ab", "blob", live, "seed"}));
  base::fs::remove_stale_temporaries(tmp.path);
  EXPECT_EQ(names(tmp.path), (std::vector<std::string>{"blob", live, "seed"}));
}

// Temporaries named after their target, "<name>.tmp-<pid>-<random>": a dead
// writer's go whatever the name before the marker, a live one's stay, and
// a name with nothing before the marker or no pid after it is not one.
TEST(Directorio, NamedTemporariesOfDeadWriters) {
  TempDir tmp;
  const std::string live = "b.tmp-" + std::to_string(::getpid()) + "-ab";
  for (const auto& n : {std::string("a.tmp-0-ab"), std::string("a.tmp-x.tmp-0-ab"), std::string(".tmp-0-ab"),
                        std::string("a.tmp"), std::string("a.tmp-0-"), live}) {
    std::ofstream(tmp.path / n) << "half";
  }
  base::fs::remove_stale_named_temporaries(tmp.path, ".tmp-");
  EXPECT_EQ(names(tmp.path), (std::vector<std::string>{".tmp-0-ab", "a.tmp", "a.tmp-0-", live}));
}

// Directory creation ends on every path, with the errno a caller can
// show: a link that leads nowhere or into itself, a file or a FIFO where a
// directory should be, above or at the path. Each case runs in a child, so
// a creation that never ends (it recursed until the stack ran out) fails
// its own row. A link to a directory is followed, and nothing is made
// outside the tree.
TEST(Directorio, CreationEndsOnEveryPath) {
  struct Case {
    const char* name;
    void (*make)(const fsys::path& t);  // what stands in the way
    const char* create;                 // relative to the tree
    int want;                           // errno, 0 for success
  } cases[] = {
      {"nothing in the way", [](const fsys::path&) {}, "a/b/c", 0},
      {"an existing directory", [](const fsys::path& t) { fsys::create_directories(t / "a/b"); }, "a/b", 0},
      {"a link to a directory", [](const fsys::path& t) {
         fsys::create_directory(t / "real");
         fsys::create_directory_symlink(t / "real", t / "a");
       }, "a/b", 0},
      {"a dangling link at the path", [](const fsys::path& t) { fsys::create_symlink(t / "missing", t / "a"); }, "a", ENOENT},
      {"a dangling link above the path", [](const fsys::path& t) { fsys::create_symlink(t / "missing", t / "a"); }, "a/b/c", ENOENT},
      {"a dangling link through a missing directory", [](const fsys::path& t) {
         fsys::create_symlink(t / "missing/deeper", t / "a");
       }, "a/b", ENOENT},
      {"a link to itself", [](const fsys::path& t) { fsys::create_symlink(t / "a", t / "a"); }, "a/b", ELOOP},
      {"a loop of two links", [](const fsys::path& t) {
         fsys::create_symlink(t / "b", t / "a");
         fsys::create_symlink(t / "a", t / "b");
       }, "a", ELOOP},
      {"a file at the path", [](const fsys::path& t) { std::ofstream(t / "a") << "x"; }, "a", ENOTDIR},
      {"a file above the path", [](const fsys::path& t) { std::ofstream(t / "a") << "x"; }, "a/b/c", ENOTDIR},
      {"a FIFO at the path", [](const fsys::path& t) { ::mkfifo((t / "a").c_str(), 0600); }, "a", ENOTDIR},
      {"a FIFO above the path", [](const fsys::path& t) { ::mkfifo((t / "a").c_str(), 0600); }, "a/b", ENOTDIR},
      {"a link to a file", [](const fsys::path& t) {
         std::ofstream(t / "f") << "x";
         fsys::create_symlink(t / "f", t / "a");
       }, "a/b", ENOTDIR},
  };
  for (const auto& c : cases) {
    TempDir outer;
    const fsys::path tree = outer.path / "tree";
    fsys::create_directory(tree);
    c.make(tree);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const auto made = base::fs::create_dirs(tree / c.create);
      ::_exit(made ? 0 : (made.error().value & 0x7f));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.want) << c.name;
    if (c.want == 0) {
      struct stat st {};
      ASSERT_EQ(::stat((tree / c.create).c_str(), &st), 0) << c.name;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
    }
    EXPECT_EQ(names(outer.path), std::vector<std::string>{"tree"}) << c.name;
    EXPECT_FALSE(fsys::exists(fsys::symlink_status(tree / "missing"))) << c.name << ": made where a link points";
  }
}

}  // namespace
