#pragma once
// Reading the process environment. Each layer applies its own rule on top
// (trimmed or not, case-folded or not); this only fetches.

#include <optional>
#include <string>

namespace base {

// The raw value of a variable, or nullopt when unset.
std::optional<std::string> env_raw(const char* name);

}  // namespace base
