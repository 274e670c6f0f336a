#pragma once
// How many threads of work fit the machine this process runs on: not the
// CPUs the machine has, but those the process may run on (its affinity
// mask, narrowed by `taskset` or a container's CPU set) and, where its
// cgroup sets a CPU quota, no more than that quota in whole CPUs.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace base {

// The CPUs this process may run on, bounded by its cgroup's quota where one
// is set; at least one.
std::size_t hardware_threads();

// The CPU quota, in whole CPUs, of the cgroup v2 group that the text of
// /proc/self/cgroup names (its "0::" line), with the hierarchy mounted at
// `root`: the smallest ceil(quota / period) of the `cpu.max` files of the
// group and each group above it, at least 1. nullopt when no group on the
// way sets a quota ("max"), the text names no v2 group, or no `cpu.max` is
// readable.
std::optional<std::size_t> cgroup_cpu_quota(const std::filesystem::path& root,
                                            std::string_view self_cgroup);

}  // namespace base
