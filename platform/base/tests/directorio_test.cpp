// Writes into a directory under a caller's temporary-name prefix, and the
// clean-up of dead writers' temporaries of that prefix.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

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

}  // namespace
