#include "sorvane_widget_nodegraph/view.hpp"

namespace sorvane_widget_nodegraph::detail {

using boxlayout::Dimension;
using boxlayout::LengthPercentage;
using boxlayout::Position;
using boxlayout::Style;

namespace {

Style absolute() {
  Style s;
  s.position = Position::Absolute;
  return s;
}

}  // namespace

// Lengths divide by the zoom (drag deltas) and scale by it: never by 0.
float length_zoom(float zoom) { return base::max_f(zoom, 1.1920929e-7f); }

NodegraphMetrics scaled_metrics(const NodegraphMetrics& m, float z) {
  NodegraphMetrics s = m;
  s.corner_radius = m.corner_radius * static_cast<double>(z);
  s.node_width = m.node_width * z;
  s.header_height = m.header_height * z;
  s.row_height = m.row_height * z;
  s.pin_radius = m.pin_radius * z;
  s.pin_font_size = m.pin_font_size * z;
  s.title_font_size = m.title_font_size * z;
  s.wire_width = m.wire_width * z;
  s.shadow_blur = m.shadow_blur * z;
  return s;
}

Frame prepare(std::span<const NodeSpec> nodes, std::span<const WireSpec> wires, std::span<const Edge> edges,
              const NodegraphPalette& palette, const NodegraphMetrics& metrics, const NodegraphCamera& camera,
              const WireColorFn& wire_color, const WireHighlightFn& wire_highlight,
              const EdgeColorFn& edge_color, const EdgeHighlightFn& edge_highlight) {
  Frame f;
  f.z = length_zoom(camera.zoom);
  f.scaled = scaled_metrics(metrics, f.z);
  // Positions use the camera's own zoom: at 0 every box collapses onto the pan.
  f.screen.assign(nodes.begin(), nodes.end());
  for (NodeSpec& n : f.screen) n.pos = screen_pos(camera, n.pos);
  // Wires first, so that they are painted under the edges.
  f.geoms = precompute_wires_and_edges(f.screen, wires, edges, f.scaled, palette.wire, wire_color,
                                       wire_highlight, edge_color, edge_highlight);
  return f;
}

bool box_in_view(std::optional<float> vw, std::optional<float> vh, float x, float y, float w, std::optional<float> h,
                 float reach) {
  if (vw && (x + w + reach < 0.0f || x - reach > *vw)) return false;
  if (vh && (y - reach > *vh || (h && y + *h + reach < 0.0f))) return false;
  return true;
}

float box_reach(const NodegraphMetrics& scaled) {
  // The shadow as painted: 3 x blur around the box, moved down by its
  // offset; then the 2-pixel selection border and a pixel of coverage.
  const float blur = base::max_f(scaled.shadow_blur, 0.0f);
  return 3.0f * blur + 0.22f * blur + 2.0f + 1.0f;
}

bool nodes_in_view(const ViewIndex& index, const NodegraphCamera& camera, std::optional<float> vw,
                   std::optional<float> vh, float reach, std::vector<std::uint32_t>& out) {
  // The pad: the reach, and the 6 pixels a box's height adds to its rows.
  const auto area = graph_area(camera, vw, vh, static_cast<double>(reach) + 6.0, index.nodes.largest_side());
  if (!area) return false;
  index.nodes.candidates(*area, out);
  return true;
}

BoxColors box_colors(const NodegraphPalette& palette, const NodeColorsFn& node_colors, std::uint32_t id) {
  BoxColors c{palette.body, palette.header, palette.title};
  if (!node_colors) return c;
  const NodeColors o = node_colors(id);
  c.body = o.body.value_or(c.body);
  c.header = o.header.value_or(c.header);
  c.title = o.title.value_or(c.title);
  return c;
}

std::optional<sc::Shadow> box_shadow(float scaled_blur) {
  if (!(scaled_blur > 0.0f)) return std::nullopt;
  const double blur = scaled_blur;
  return sc::Shadow{scene::Color{0.0f, 0.0f, 0.0f, 90.0f / 255.0f}, blur, 0.0, 0.22 * blur, 0.0};
}

Style root_style() {
  Style s;
  s.size = {Dimension::percent(100), Dimension::percent(100)};
  return s;
}

Style canvas_style() {
  Style s = absolute();
  s.inset = {Dimension::zero(), Dimension::zero(), Dimension::zero(), Dimension::zero()};
  s.size = {Dimension::percent(100), Dimension::percent(100)};
  return s;
}

// The right and bottom insets do not apply: the size is fixed.
Style box_style(float x, float y, float width, float height) {
  Style s = absolute();
  s.inset.left = Dimension::length(x);
  s.inset.right = Dimension::zero();
  s.inset.top = Dimension::length(y);
  s.inset.bottom = Dimension::zero();
  s.size = {Dimension::length(width), Dimension::length(height)};
  return s;
}

// The side padding stays 8 pixels at every zoom.
Style header_style(float height) {
  Style s;
  s.size = {Dimension::percent(100), Dimension::length(height)};
  s.padding.left = LengthPercentage::length(8);
  s.padding.right = LengthPercentage::length(8);
  return s;
}

Style body_style(float top, float bottom) {
  Style s = absolute();
  s.inset = {Dimension::zero(), Dimension::zero(), Dimension::length(top), Dimension::length(bottom)};
  s.size.width = Dimension::percent(100);
  return s;
}

Style custom_style(float top, float height) {
  Style s = absolute();
  s.inset = {Dimension::zero(), Dimension::zero(), Dimension::length(top), Dimension::zero()};
  s.size = {Dimension::percent(100), Dimension::length(height)};
  return s;
}

// Rows start 3 pixels below the body's top, where the wires end.
Style pin_row_style(std::uint16_t index, float row_height) {
  Style s = absolute();
  s.inset = {Dimension::zero(), Dimension::zero(), Dimension::length(3.0f + static_cast<float>(index) * row_height),
             Dimension::zero()};
  s.size = {Dimension::percent(100), Dimension::length(row_height)};
  return s;
}

Style pin_label_style(float pin_radius, float row_height) {
  const float side = 2.0f * pin_radius + 4.0f;
  Style s = absolute();
  s.inset = {Dimension::length(side), Dimension::length(side), Dimension::zero(), Dimension::zero()};
  s.size.height = Dimension::length(row_height);
  return s;
}

// The dot is centred on the row's left edge (input) or right edge (output).
Style pin_dot_style(float pin_radius, float row_height, bool output) {
  Style s = absolute();
  const Dimension edge = Dimension::length(-pin_radius);
  if (output) s.inset.right = edge;
  else s.inset.left = edge;
  s.inset.top = Dimension::length((row_height - 2.0f * pin_radius) / 2.0f);
  s.size = {Dimension::length(2.0f * pin_radius), Dimension::length(2.0f * pin_radius)};
  return s;
}

}  // namespace sorvane_widget_nodegraph::detail
