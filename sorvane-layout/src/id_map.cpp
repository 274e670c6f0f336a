#include "sorvane_layout/id_map.hpp"

#include <atomic>
#include <random>

namespace sorvane_layout {

std::uint64_t next_map_seed() {
  // One draw from the system's random device per process; each map then
  // takes the next value of a counter mixed through splitmix64.
  static const std::uint64_t start = [] {
    std::random_device rd;
    return (std::uint64_t{rd()} << 32) ^ rd();
  }();
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t z = start + 0x9e3779b97f4a7c15ULL * (counter.fetch_add(1, std::memory_order_relaxed) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace sorvane_layout
