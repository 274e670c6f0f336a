#pragma once
// The camera maps a graph point p to the screen point pan + zoom * p.

#include <span>

#include "sorvane_widget_nodegraph/model.hpp"

namespace sorvane_widget_nodegraph {

inline constexpr float kZoomMin = 0.25f;
inline constexpr float kZoomMax = 4.0f;

// A camera showing every node inside a viewport of that size.
NodegraphCamera fit_to_view(std::span<const NodeSpec> nodes, const NodegraphMetrics& metrics,
                            float width, float height);

// A positive wheel amount zooms out.
float zoom_step(float zoom, float wheel);

// The new zoom, keeping the graph point under the viewport centre in place.
NodegraphCamera zoom_at_center(const NodegraphCamera& camera, float new_zoom, float width,
                               float height);

}  // namespace sorvane_widget_nodegraph
