#pragma once
// The scene library's one error type.

#include <cstdint>
#include <string_view>

namespace scene {

enum class SceneError : std::uint8_t {
  InvalidSvgPath,
  InvalidSize,
  OutputTooSmall,
  Cairo,
};

// Fixed display text of each error.
std::string_view message(SceneError e);

}  // namespace scene
