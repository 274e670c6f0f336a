/*
 * Paints the curves of a node graph as one layer. The layer's callback owns the precomputed
 * geometry and passes it on at paint time with the origin it is given. Strokes are built once per
 * paint; each geometry then becomes a cubic path and is stroked, with a second, lighter dashed
 * pass over it while the flow phase is positive.
 */
#include "sorvane_widget_nodegraph/wires_layer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "base/num.hpp"
#include "scene/geometry.hpp"
#include "scene/stroke.hpp"

namespace sorvane_widget_nodegraph {
namespace {

// Joins and caps are round, the miter limit 4: Stroke's defaults.
scene::Stroke plain_stroke(float w) { return scene::Stroke{}.with_width(w); }

// Dash and gap are equal and never shorter than 4: width 1 gives 4 on and 4 off, width 2 gives
// 4.4.
scene::Stroke highlight_stroke(float w) {
  const double d = base::max_f(2.2f * w, 4.0f);
  return plain_stroke(w).with_dashes(0.0, {d, d});
}

std::optional<scene::Stroke> flow_stroke(float w, float phase) {
  // The negated test also turns away a NaN phase, which a test for phase <= 0 would let through.
  if (!(phase > 0.0f)) return std::nullopt;
  const double e = base::max_f(3.0f * w, 5.0f);
  // The phase counts whole dash periods of 3.4 e, so the pattern repeats at each integer. At width
  // 2, e is 6, the period 20.4, and phase 0.5 offsets the dashes by -10.2.
  return plain_stroke(0.9f * w).with_dashes(-static_cast<double>(phase) * (e + 2.4 * e), {e, 2.4 * e});
}

// The tangents run along the curve's axis, at least 20 long, so that two
// ends close together still bend.
scene::BezPath curve(const WireGeom& g, float ox, float oy) {
  const scene::Point p0{g.from[0] + ox, g.from[1] + oy};
  const scene::Point p3{g.to[0] + ox, g.to[1] + oy};
  scene::Point p1, p2;
  if (g.vertical) {
    const double k = std::max(std::fabs(p3.y - p0.y), 40.0) * 0.5;
    // With ends at 0 and 100 and directions 1 and -1, k is 50 and both control points sit halfway.
    p1 = {p0.x, p0.y + g.dir_from * k};
    p2 = {p3.x, p3.y + g.dir_to * k};
  } else {
    const double k = std::max(std::fabs(p3.x - p0.x), 40.0) * 0.5;
    p1 = {p0.x + g.dir_from * k, p0.y};
    p2 = {p3.x + g.dir_to * k, p3.y};
  }
  scene::BezPath path;
  path.move_to(p0);
  path.curve_to(p1, p2, p3);
  return path;
}

// Halfway to white at half opacity, whatever the alpha of c: a channel of 0.2 becomes 0.6.
scene::Color flow_color(const scene::Color& c) {
  return {(c.r + 1.0f) / 2.0f, (c.g + 1.0f) / 2.0f, (c.b + 1.0f) / 2.0f, 0.5f};
}

}  // namespace

void paint_wires(scene::Scene& scene, std::span<const WireGeom> geoms, float width, float flow_phase,
                 float origin_x, float origin_y) {
  const scene::Stroke plain = plain_stroke(width);
  const scene::Stroke highlight = highlight_stroke(width);
  const std::optional<scene::Stroke> flow = flow_stroke(width, flow_phase);
  const scene::Affine identity = scene::Affine::identity();
  for (const WireGeom& g : geoms) {
    const scene::BezPath path = curve(g, origin_x, origin_y);
    scene.stroke(g.highlight ? highlight : plain, identity, g.color, std::nullopt, path);
    // Stroked right after its own curve, so a later wire covers an earlier one's flow where they
    // cross.
    if (flow) scene.stroke(*flow, identity, flow_color(g.color), std::nullopt, path);
  }
}

sorvane_compositor::PaintFn wires_layer(std::vector<WireGeom> geoms, float width, float flow_phase) {
  // The callback is shared, never copied: the list lives once, in it.
  return [geoms = std::move(geoms), width, flow_phase](scene::Scene& scene, sorvane_text::Typesetter&, float x,
                                                       float y, float, float) {
    paint_wires(scene, geoms, width, flow_phase, x, y);
  };
}

}  // namespace sorvane_widget_nodegraph
