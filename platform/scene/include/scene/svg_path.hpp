#pragma once
// SVG path data ("M 10 10 L 20 0 Z", all commands, relative and absolute)
// parsed into a Bézier path; malformed data is an error, never a partial path.

#include <string_view>

#include "base/result.hpp"
#include "scene/error.hpp"
#include "scene/geometry.hpp"

namespace scene {

base::Result<BezPath, SceneError> parse_svg_path(std::string_view data);

}  // namespace scene
