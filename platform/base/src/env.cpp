/*
 * Copies an environment variable out, telling unset apart from set but empty.
 */
#include "base/env.hpp"

#include <cstdlib>

namespace base {

std::optional<std::string> env_raw(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace base
