/*
 * Computes the camera that places a graph point p on screen at pan + zoom * p. Fitting first finds
 * the box around the nodes, then scales and centres it in the viewport; zooming re-solves the pan
 * for a new zoom. No state is kept between calls.
 */
#include "sorvane_widget_nodegraph/camera.hpp"

#include <cmath>

#include "base/num.hpp"

namespace sorvane_widget_nodegraph {

using base::clamp_f;
using base::max_f;
using base::min_f;

Bounds bounds_of(std::span<const NodeSpec> nodes, const NodegraphMetrics& metrics) {
  Bounds b;
  b.any = !nodes.empty();
  for (const NodeSpec& n : nodes) {
    b.lo = {min_f(b.lo[0], n.pos[0]), min_f(b.lo[1], n.pos[1])};
    b.hi = {max_f(b.hi[0], n.pos[0] + metrics.node_width),
            max_f(b.hi[1], n.pos[1] + metrics.node_height(n.inputs.size(), n.outputs.size()))};
  }
  return b;
}

NodegraphCamera fit_bounds(const Bounds& b, float width, float height) {
  // Written as negations so that a NaN size also yields the default camera.
  if (!b.any || !(width > 0.0f) || !(height > 0.0f)) return {};
  const float bw = b.hi[0] - b.lo[0];
  const float bh = b.hi[1] - b.lo[1];
  // The tighter axis decides, with a tenth left free: a 1000 by 500 box in 800 by 600 gives 0.9 *
  // 0.8 = 0.72, before clamping.
  const float zoom = clamp_f(
      0.9f * min_f(width / max_f(bw, 1.0f), height / max_f(bh, 1.0f)), kZoomMin, kZoomMax);
  const Vec2 centre{(b.lo[0] + b.hi[0]) / 2.0f, (b.lo[1] + b.hi[1]) / 2.0f};
  return {{width / 2.0f - zoom * centre[0], height / 2.0f - zoom * centre[1]}, zoom};
}

NodegraphCamera fit_to_view(std::span<const NodeSpec> nodes, const NodegraphMetrics& metrics,
                            float width, float height) {
  return fit_bounds(bounds_of(nodes, metrics), width, height);
}

float zoom_step(float zoom, float wheel) {
  // Exponential, so opposite wheel steps cancel out unless a limit clamps one.
  return clamp_f(zoom * std::exp(-0.1f * wheel), kZoomMin, kZoomMax);
}

NodegraphCamera zoom_at_center(const NodegraphCamera& camera, float new_zoom, float width,
                               float height) {
  const float z = clamp_f(new_zoom, kZoomMin, kZoomMax);
  const Vec2 c{width / 2.0f, height / 2.0f};
  const float old = max_f(camera.zoom, std::numeric_limits<float>::epsilon());
  // The graph point now at the viewport centre; the new pan keeps it there.
  const Vec2 g{(c[0] - camera.pan[0]) / old, (c[1] - camera.pan[1]) / old};
  return {{c[0] - z * g[0], c[1] - z * g[1]}, z};
}

}  // namespace sorvane_widget_nodegraph
