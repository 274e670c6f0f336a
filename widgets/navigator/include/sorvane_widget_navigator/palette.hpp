#pragma once
// The navigator's colours: 24 in all, of which it reads the node-graph part
// and the accent; the auxiliary ones are carried for callers that fill the
// palette slot by slot.

#include <array>

#include "scene/color.hpp"
#include "sorvane_widget_nodegraph/palette.hpp"

namespace sorvane_widget_navigator {

struct NavPalette {
  std::array<scene::Color, 8> aux;
  sorvane_widget_nodegraph::NodegraphPalette nodegraph;
  scene::Color accent;  // base of every node and edge colour; highlighted edges
  std::array<scene::Color, 5> aux_tail;
  bool operator==(const NavPalette&) const = default;

  static NavPalette default_palette();
};

}  // namespace sorvane_widget_navigator
