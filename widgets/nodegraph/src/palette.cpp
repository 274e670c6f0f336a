/*
 * Supplies the built-in dark colour scheme with blue accents.
 */
#include "sorvane_widget_nodegraph/palette.hpp"

namespace sorvane_widget_nodegraph {

NodegraphPalette NodegraphPalette::default_palette() {
  using C = scene::Color;
  // Colours are matched to the palette's members by position, so their order matters.
  return {
      C::rgba8(14, 16, 22),    C::rgba8(22, 26, 36),    C::rgba8(18, 22, 30),  C::rgba8(214, 222, 232),
      C::rgba8(140, 152, 170), C::rgba8(110, 140, 220), C::rgba8(110, 140, 220), C::rgba8(58, 78, 128),
      C::rgba8(110, 140, 220), C::rgba8(46, 54, 70),
  };
}

}  // namespace sorvane_widget_nodegraph
