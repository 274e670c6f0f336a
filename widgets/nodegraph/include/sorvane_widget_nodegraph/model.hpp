#pragma once
// The node-graph widget's records: nodes, pin wires, sizes at zoom 1, the
// rank layout's settings, the camera and the drawing geometry of one line.
// Coordinates are graph units (origin top left, y down) in 32-bit floats.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scene/color.hpp"

namespace sorvane_widget_nodegraph {

using Vec2 = std::array<float, 2>;
using Edge = std::pair<std::uint32_t, std::uint32_t>;  // (from id, to id)

struct NodeSpec {
  std::string title;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::uint32_t id = 0;
  Vec2 pos{0.0f, 0.0f};  // top-left corner
  bool operator==(const NodeSpec&) const = default;
};

struct WireSpec {
  std::uint32_t from = 0;  // node whose output pin starts the wire
  std::uint32_t to = 0;    // node whose input pin ends it
  std::uint16_t from_pin = 0;
  std::uint16_t to_pin = 0;
  bool operator==(const WireSpec&) const = default;
};

struct NodegraphMetrics {
  double corner_radius = 4.0;
  float node_width = 168.0f;
  float header_height = 22.0f;
  float row_height = 18.0f;
  float pin_radius = 5.0f;
  float pin_font_size = 10.0f;
  float title_font_size = 11.0f;
  float wire_width = 1.6f;
  float shadow_blur = 14.0f;  // the shadow's downward offset is 0.22 x this
  bool backward_wires = true;
  bool vertical = true;

  // Header plus at least one pin row, with 3 units of padding above and
  // below the rows.
  float node_height(std::size_t inputs, std::size_t outputs) const;
  bool operator==(const NodegraphMetrics&) const = default;
};

struct LayoutConfig {
  float margin = 24.0f;
  float gap_x = 36.0f;
  float gap_y = 12.0f;
  bool vertical = true;  // ranks are rows stacked downwards
};

struct NodegraphCamera {
  Vec2 pan{0.0f, 0.0f};  // screen position of the graph origin
  float zoom = 1.0f;     // kept in [0.25, 4]
  bool operator==(const NodegraphCamera&) const = default;
};

struct WireGeom {
  scene::Color color;
  Vec2 from{};
  Vec2 to{};
  float dir_from = 1.0f;  // +1/-1 along the curve's axis, leaving `from`
  float dir_to = -1.0f;   // +1/-1 entering `to`, measured from `to`
  bool vertical = false;  // tangents along y (true) or x (false)
  bool highlight = false;
  bool operator==(const WireGeom&) const = default;
};

}  // namespace sorvane_widget_nodegraph
