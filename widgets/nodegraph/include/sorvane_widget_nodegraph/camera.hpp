#pragma once
// The camera maps a graph point p to the screen point pan + zoom * p.

#include <limits>
#include <span>

#include "sorvane_widget_nodegraph/model.hpp"

namespace sorvane_widget_nodegraph {

inline constexpr float kZoomMin = 0.25f;
inline constexpr float kZoomMax = 4.0f;

// A camera showing every node inside a viewport of that size.
NodegraphCamera fit_to_view(std::span<const NodeSpec> nodes, const NodegraphMetrics& metrics,
                            float width, float height);

// The part of fit_to_view that reads the nodes, for whoever keeps it
// between fits: the corners of what the boxes cover (NaN coordinates
// ignored), and whether there was any box.
struct Bounds {
  Vec2 lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  Vec2 hi{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  bool any = false;
  bool operator==(const Bounds&) const = default;
};
Bounds bounds_of(std::span<const NodeSpec> nodes, const NodegraphMetrics& metrics);
// fit_to_view of the nodes `b` is the bounds of.
NodegraphCamera fit_bounds(const Bounds& b, float width, float height);

// A positive wheel amount zooms out.
float zoom_step(float zoom, float wheel);

// The new zoom, keeping the graph point under the viewport centre in place.
NodegraphCamera zoom_at_center(const NodegraphCamera& camera, float new_zoom, float width,
                               float height);

}  // namespace sorvane_widget_nodegraph
