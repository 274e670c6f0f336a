// Directory creation over whatever stands in its way, writes into a
// directory through temporaries named after their target, and the
// clean-up of dead writers' temporaries.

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

TEST(Directorio, WritesAndTheirLeftovers) {
  TempDir tmp;
  const std::uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(base::fs::write_atomic(tmp.path, "blob", bytes, 0644));
  ASSERT_TRUE(base::fs::write_atomic(tmp.path, "blob", bytes, 0644));
  auto d = base::fs::Dir::open(tmp.path);
  ASSERT_TRUE(d);
  ASSERT_TRUE(base::fs::create_exclusive(*d, "seed", bytes, 0600));
  auto again = base::fs::create_exclusive(*d, "seed", bytes, 0600);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().value, EEXIST);
  // A target as long as a name may be still has a temporary.
  const std::string largo(255, 'n');
  ASSERT_TRUE(base::fs::write_atomic(tmp.path, largo, bytes, 0644));
  ASSERT_TRUE(base::fs::create_exclusive(*d, largo.substr(1), bytes, 0600));
  EXPECT_EQ(names(tmp.path), (std::vector<std::string>{"blob", largo.substr(1), largo, "seed"}));
}

// Leftovers of a dead writer (pid 0 never runs a program) go, a live
// one's stay; a name that only holds the marker, a seed or record of any
// name before its extension above all, is not a temporary.
TEST(Directorio, TemporariesOfDeadWriters) {
  TempDir tmp;
  const std::string pid = std::to_string(::getpid());
  const struct {
    std::string name;
    bool temporary;
    bool stays;
  } cases[] = {
      {"a.tmp-0-ab", true, false},
      {"a.tmp-x.tmp-0-ab", true, false},
      {".tmp-0-ab", true, false},  // an older build's, with no target
      {"n.tmp-0-0123456789abcdef", true, false},
      {"b.tmp-" + pid + "-ab", true, true},
      {"a.tmp", false, true},
      {"a.tmp-0-", false, true},
      {"a.tmp--ab", false, true},
      {"a.tmp-x-ab", false, true},
      {"a.tmp-0-AB", false, true},
      {".tmp-0-x.seed", false, true},
      {".tmp-99999999-y.seed", false, true},
      {"a.tmp-0-ab.seed", false, true},
      {".tmp-0-ab.pc", false, true},
      {"tmp-0-ab", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::fs::is_temporary(c.name), c.temporary) << c.name;
    std::ofstream(tmp.path / c.name) << "half";
  }
  base::fs::remove_stale_temporaries(tmp.path);
  for (const auto& c : cases) EXPECT_EQ(fsys::exists(tmp.path / c.name), c.stays) << c.name;

  // An older layout's scratch files: "<prefix><pid>-<letters and digits>".
  for (const auto& n : {std::string("tmp-0-aZ09xy"), "tmp-" + pid + "-aZ09xy", std::string("tmp-0-ab.lock")}) {
    std::ofstream(tmp.path / n) << "half";
  }
  base::fs::remove_stale_prefixed_temporaries(tmp.path, "tmp-");
  EXPECT_FALSE(fsys::exists(tmp.path / "tmp-0-aZ09xy"));
  EXPECT_TRUE(fsys::exists(tmp.path / ("tmp-" + pid + "-aZ09xy")));
  EXPECT_TRUE(fsys::exists(tmp.path / "tmp-0-ab.lock"));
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

// What another opener makes at the path between the creation's look and
// its mkdir, made through the step seam: a directory is the one wanted
// (with the creation's own mode left as the other opener made it), and
// anything else in its place is no directory.
fsys::path g_made_meanwhile;
void (*g_make_meanwhile)(const fsys::path&) = nullptr;
void make_meanwhile(std::string_view step) {
  if (step != "mkdir" || g_make_meanwhile == nullptr) return;
  g_make_meanwhile(g_made_meanwhile);
  g_make_meanwhile = nullptr;  // once: the deeper levels are the creation's own
}

TEST(Directorio, CreationRacedByAnotherOpener) {
  const struct {
    const char* name;
    void (*make)(const fsys::path& p);
    const char* create;  // relative to the tree; the race is at its first missing level
    int want;
  } cases[] = {
      {"a directory", [](const fsys::path& p) { ::mkdir(p.c_str(), 0755); }, "a", 0},
      {"a directory above", [](const fsys::path& p) { ::mkdir(p.c_str(), 0755); }, "a/b/c", 0},
      {"a file", [](const fsys::path& p) { std::ofstream(p) << "x"; }, "a", ENOTDIR},
      {"a file above", [](const fsys::path& p) { std::ofstream(p) << "x"; }, "a/b", ENOTDIR},
      {"a dangling link", [](const fsys::path& p) { ::symlink("missing", p.c_str()); }, "a", ENOENT},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    g_made_meanwhile = tmp.path / "a";
    g_make_meanwhile = c.make;
    base::fs::set_fault_hook(make_meanwhile);
    const auto made = base::fs::create_dirs(tmp.path / c.create);
    base::fs::set_fault_hook(nullptr);
    EXPECT_EQ(g_make_meanwhile, nullptr) << c.name << ": the race never ran";
    EXPECT_EQ(made ? 0 : made.error().value, c.want) << c.name;
    if (c.want == 0) {
      struct stat st {};
      ASSERT_EQ(::stat((tmp.path / c.create).c_str(), &st), 0) << c.name;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
    }
  }
}

}  // namespace
