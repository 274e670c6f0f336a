#pragma once
// Absolutely positioned children: taken out of the flow, sized and placed in
// their parent's padding box from their insets, and, where an axis has no
// inset, at the static position: where a flex parent's alignment puts a sole
// item, where a block parent's flow would put the next box (aligned there by
// its own box alignment), or, in a grid, aligned in its containing block.

#include <optional>

#include "compute.hpp"

namespace boxlayout::detail {

struct AbsoluteContainer {
  Size<float> size;              // the parent's border box
  Rect<float> border;            // the padding box, less any scroll bars, lies inside it
  Rect<float> padding_border;    // the content box lies inside it
  bool row = true;               // main axis horizontal
  bool reverse = false;          // main axis reversed
  bool wrap_reverse = false;     // cross axis reversed
  JustifyContent justify_content = JustifyContent::FlexStart;
  AlignItems align_items = AlignItems::Stretch;
  // A grid parent: the containing block is the child's grid area (from the
  // border box's origin) instead of the padding box, and an axis without
  // insets aligns the child in it by its justify-self and align-self (or
  // the grid's justify-items and align-items).
  struct Area {
    Point<float> origin;
    Size<float> size;
  };
  std::optional<Area> grid_area;
  // A grid or block parent's justify-items, which an absolute child's
  // justify-self of auto takes for its static position.
  AlignItems justify_items = AlignItems::Stretch;
};

// `flow_position` is the static position in a block parent: where the box's
// margin box would start as the next in-flow box (from the parent's border
// box). Without it, a flex parent's alignment gives the static position.
void lay_out_absolute_child(LayoutHost& host, Slot child, const AbsoluteContainer& container,
                            std::optional<Point<float>> flow_position = std::nullopt);

// The layout of an in-flow child whose border box the parent put at (x, y):
// moved by its relative offsets (left before right, top before bottom)
// without moving its neighbours.
Layout in_flow_layout(float x, float y, const Rect<OptF>& relative_inset, const LayoutOutput& out);

// The extent of what a laid-out box holds, from its border box's origin: the
// margin boxes of its children (or their content when it reaches further),
// with the box's own padding and border after them.
Size<float> content_extent(const LayoutHost& host, Slot node, const Rect<float>& padding_border);

}  // namespace boxlayout::detail
