#pragma once
// The node-graph widget's colours, and the per-node override a caller may
// return for one node.

#include <optional>

#include "scene/color.hpp"

namespace sorvane_widget_nodegraph {

struct NodegraphPalette {
  scene::Color background;   // canvas
  scene::Color body;         // node box, unless a node overrides it
  scene::Color header;       // unless overridden
  scene::Color title;        // unless overridden
  scene::Color pin_label;
  scene::Color pin_in;
  scene::Color pin_out;
  scene::Color drop_target;  // an input pin while a dragged pin hovers over it
  scene::Color wire;         // lines without a colour of their own; a selected node's border
  scene::Color extra;        // carried, read by nothing
  bool operator==(const NodegraphPalette&) const = default;

  static NodegraphPalette default_palette();
};

// An absent entry keeps the palette's colour.
struct NodeColors {
  std::optional<scene::Color> body;
  std::optional<scene::Color> header;
  std::optional<scene::Color> title;
  bool operator==(const NodeColors&) const = default;
};

}  // namespace sorvane_widget_nodegraph
