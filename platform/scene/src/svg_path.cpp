#include "scene/svg_path.hpp"

namespace scene {

base::Result<BezPath, SceneError> parse_svg_path(std::string_view) {
  return base::Err{SceneError::InvalidSvgPath};
}

}  // namespace scene
