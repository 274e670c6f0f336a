/*
 * Fills the default palette from three shared colours, so changing one reaches each slot that
 * names it; the initialisers are positional and must follow the members' declaration order.
 */
#include "sorvane_widget_navigator/palette.hpp"

namespace sorvane_widget_navigator {

NavPalette NavPalette::default_palette() {
  using C = scene::Color;
  const C accent = C::rgba8(110, 140, 220);
  const C text = C::rgba8(214, 222, 232);
  const C muted = C::rgba8(140, 152, 170);
  return {
      {C::rgba8(22, 26, 36), C::rgba8(58, 78, 128), C::rgba8(36, 44, 60), text, muted, muted,
       C::rgba8(46, 54, 70), accent},
      sorvane_widget_nodegraph::NodegraphPalette::default_palette(),
      accent,
      {accent, text, muted, text, muted},
  };
}

}  // namespace sorvane_widget_navigator
