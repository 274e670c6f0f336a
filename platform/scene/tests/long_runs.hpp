#pragma once
// How long the seeded oracles run when run by hand: their DISABLED_ tests
// take a count from the environment.

#include <cstdint>
#include <cstdlib>

namespace scene_test {

// The count the variable `name` gives, or `otherwise` when it is unset or
// empty.
inline std::uint32_t count_from_env(const char* name, std::uint32_t otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? std::uint32_t(std::strtoul(v, nullptr, 10)) : otherwise;
}

}  // namespace scene_test
