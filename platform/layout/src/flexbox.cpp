// Placeholder until the flex algorithm lands: children stacked at the origin
// with their own sizes.

#include "compute.hpp"

namespace boxlayout::detail {

LayoutOutput compute_flexbox_layout(LayoutHost& host, Slot node, const LayoutInput& input) {
  LayoutOutput out;
  for (NodeId c : host.children(node)) {
    LayoutInput in;
    in.run_mode = input.run_mode;
    in.available_space = {AvailableSpace::max_content(), AvailableSpace::max_content()};
    const LayoutOutput child = host.compute_child_layout(c.slot(), in);
    if (input.run_mode == RunMode::PerformLayout) {
      host.set_unrounded_layout(c.slot(), Layout{0, 0, child.size.width, child.size.height, 0, 0});
    }
  }
  out.size = {input.known_dimensions.width.value_or(0), input.known_dimensions.height.value_or(0)};
  return out;
}

LayoutOutput layout_block_fallback_as_flex_column(LayoutHost& host, Slot node, const LayoutInput& input) {
  return compute_flexbox_layout(host, node, input);
}

}  // namespace boxlayout::detail
