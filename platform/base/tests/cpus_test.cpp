// The thread count that fits the process: its affinity mask, set here in a
// child process as `taskset` would, and its cgroup's CPU quota, read from
// fixture trees shaped like the unified hierarchy.

#include "base/cpus.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fsys = std::filesystem;

// hardware_threads() in a child whose affinity is the first `k` CPUs the
// parent may run on; the count comes back as the exit status.
int threads_under_first_cpus(int k) {
  cpu_set_t parent;
  CPU_ZERO(&parent);
  if (::sched_getaffinity(0, sizeof parent, &parent) != 0) return -1;
  cpu_set_t narrow;
  CPU_ZERO(&narrow);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < k; ++cpu) {
    if (CPU_ISSET(cpu, &parent)) {
      CPU_SET(cpu, &narrow);
      ++taken;
    }
  }
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::sched_setaffinity(0, sizeof narrow, &narrow) != 0) ::_exit(255);
    ::_exit(static_cast<int>(std::min<std::size_t>(base::hardware_threads(), 254)));
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Narrowing the mask narrows the count: on 8 CPUs, `taskset -c 0` runs one
// thread, not 8. The parent's own count already holds any quota, which
// bounds the child's too.
TEST(HardwareThreads, FollowTheAffinityMask) {
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
  const int allowed = CPU_COUNT(&own);
  const std::size_t here = base::hardware_threads();
  EXPECT_GE(here, 1u);
  EXPECT_LE(here, std::size_t(allowed));
  for (int k : {1, 2, 3}) {
    if (k > allowed) continue;
    EXPECT_EQ(threads_under_first_cpus(k), int(std::min<std::size_t>(k, here))) << "affinity of " << k;
  }
}

struct TempDir {
  fsys::path path;
  TempDir() {
    std::string templ = (fsys::temp_directory_path() / "base-cgroup-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() { fsys::remove_all(path); }
};

struct ControlFile {
  const char* dir;  // relative to the mount point, "" for the mount point itself
  const char* cpu_max;
};

struct QuotaCase {
  const char* name;
  const char* self_cgroup;  // the text of /proc/self/cgroup
  std::vector<ControlFile> files;
  std::optional<std::size_t> want;
};

TEST(CgroupCpuQuota, FromTheGroupAndItsAncestors) {
  const QuotaCase cases[] = {
      {"no quota anywhere", "0::/app\n", {{"", "max 100000\n"}, {"app", "max 100000\n"}}, std::nullopt},
      {"whole cpus", "0::/app\n", {{"app", "200000 100000\n"}}, 2},
      {"a part of a cpu rounds up", "0::/app\n", {{"app", "150000 100000\n"}}, 2},
      {"less than one cpu still runs one", "0::/app\n", {{"app", "1000 100000\n"}}, 1},
      {"an ancestor's tighter quota bounds", "0::/a/b\n", {{"a", "100000 100000\n"}, {"a/b", "400000 100000\n"}}, 1},
      {"the group's own tighter quota bounds", "0::/a/b\n", {{"a", "800000 100000\n"}, {"a/b", "300000 50000\n"}}, 6},
      {"a namespace's root group", "0::/\n", {{"", "300000 100000\n"}}, 3},
      {"the v2 line among v1 lines", "4:memory:/x\n1:cpu:/\n0::/svc\n", {{"svc", "250000 100000\n"}}, 3},
      {"v1 only", "4:memory:/x\n1:cpu:/\n", {{"", "100000 100000\n"}}, std::nullopt},
      {"no control files", "0::/app\n", {}, std::nullopt},
      {"not a number", "0::/app\n", {{"app", "lots 100000\n"}}, std::nullopt},
      {"a zero period", "0::/app\n", {{"app", "100000 0\n"}}, std::nullopt},
      {"a single field", "0::/app\n", {{"app", "100000\n"}}, std::nullopt},
      {"a group outside the mount", "0::/../other\n", {{"", "100000 100000\n"}}, std::nullopt},
  };
  for (const QuotaCase& c : cases) {
    TempDir tmp;
    for (const ControlFile& f : c.files) {
      const fsys::path dir = tmp.path / f.dir;
      fsys::create_directories(dir);
      std::ofstream(dir / "cpu.max") << f.cpu_max;
    }
    EXPECT_EQ(base::cgroup_cpu_quota(tmp.path, c.self_cgroup), c.want) << c.name;
  }
}

}  // namespace
