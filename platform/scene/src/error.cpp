/*
 * Maps scene error codes to string literals, so the returned views never dangle; a value that no
 * case matches gets the generic text.
 */
#include "scene/error.hpp"

namespace scene {

std::string_view message(SceneError e) {
  switch (e) {
    case SceneError::InvalidSvgPath: return "invalid SVG path data";
    case SceneError::InvalidSize: return "raster size must be between 1 and 16384 pixels";
    case SceneError::OutputTooSmall: return "output buffer smaller than width × height × 4";
    case SceneError::Cairo: return "cairo could not create a surface";
  }
  return "unknown scene error";
}

}  // namespace scene
