#pragma once
// The wires layer: the canvas's paint callback, which strokes the edges and
// wires of one frame as cubic Bézier curves. It owns its precomputed
// geometry (screen space, relative to the canvas origin), so painting looks
// nothing up.

#include <span>
#include <vector>

#include "scene/scene.hpp"
#include "sorvane_compositor/paint_fns.hpp"
#include "sorvane_widget_nodegraph/model.hpp"

namespace sorvane_widget_nodegraph {

// `width` is the zoomed wire width; a `flow_phase` above 0 strokes every
// line a second time with lighter moving dashes.
void paint_wires(scene::Scene& scene, std::span<const WireGeom> geoms, float width, float flow_phase,
                 float origin_x, float origin_y);

// The callback the canvas layer carries.
sorvane_compositor::PaintFn wires_layer(std::vector<WireGeom> geoms, float width, float flow_phase);

}  // namespace sorvane_widget_nodegraph
