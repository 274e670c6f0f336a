#include "base/cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <thread>

#include "base/archivo.hpp"

namespace base {

namespace {

// Control files are a line or two; anything longer is not one.
constexpr std::uint64_t kControlFileLimit = 64 * 1024;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path, kControlFileLimit);
  if (!bytes) return std::nullopt;
  return std::string(bytes.value().begin(), bytes.value().end());
}

std::optional<std::uint64_t> parse_count(std::string_view s) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// "QUOTA PERIOD" in microseconds, or "max PERIOD" for no quota. A quota of
// half a CPU still runs one thread, so the count rounds up.
std::optional<std::size_t> cpus_of_cpu_max(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto quota = parse_count(text.substr(0, space));
  const auto period = parse_count(text.substr(space + 1));
  if (!quota || !period || *period == 0) return std::nullopt;
  const std::uint64_t cpus = *quota / *period + (*quota % *period != 0 ? 1 : 0);
  return static_cast<std::size_t>(std::max<std::uint64_t>(cpus, 1));
}

// The group path of the unified hierarchy: the line "0::/a/b".
std::optional<std::string_view> v2_group(std::string_view self_cgroup) {
  while (!self_cgroup.empty()) {
    const std::size_t eol = self_cgroup.find('\n');
    const std::string_view line = self_cgroup.substr(0, eol);
    if (line.starts_with("0::")) return line.substr(3);
    if (eol == std::string_view::npos) break;
    self_cgroup.remove_prefix(eol + 1);
  }
  return std::nullopt;
}

std::size_t affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  // A mask wider than cpu_set_t (over 1,024 CPUs) fails the call: every
  // CPU is then the best count there is.
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

}  // namespace

std::optional<std::size_t> cgroup_cpu_quota(const std::filesystem::path& root,
                                            std::string_view self_cgroup) {
  const auto group = v2_group(self_cgroup);
  if (!group) return std::nullopt;
  // The group's own limit and every ancestor's bound it, up to the mount
  // point (inside a cgroup namespace that is the container's group). A path
  // that climbs out of the mount ("/../x") names a group this view cannot see.
  std::filesystem::path dir = root;
  std::optional<std::size_t> least;
  const auto bound_by = [&](const std::filesystem::path& d) {
    const auto text = read_small_file(d / "cpu.max");
    const auto cpus = text ? cpus_of_cpu_max(*text) : std::nullopt;
    if (cpus) least = std::min(least.value_or(*cpus), *cpus);
  };
  bound_by(dir);
  for (const auto& part : std::filesystem::path(*group).relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    dir /= part;
    bound_by(dir);
  }
  return least;
}

std::size_t hardware_threads() {
  const std::size_t cpus = affinity_cpus();
  const auto self = read_small_file("/proc/self/cgroup");
  if (!self) return cpus;
  const auto quota = cgroup_cpu_quota("/sys/fs/cgroup", *self);
  return quota ? std::min(cpus, *quota) : cpus;
}

}  // namespace base
