#pragma once
// Absolutely positioned children: taken out of the flow, sized and placed in
// their parent's padding box from their insets, and, where an axis has no
// inset, at the static position the parent's alignment gives a sole item.

#include "compute.hpp"

namespace boxlayout::detail {

struct AbsoluteContainer {
  Size<float> size;              // the parent's border box
  Rect<float> border;            // the padding box lies inside it
  Rect<float> padding_border;    // the content box lies inside it
  bool row = true;               // main axis horizontal
  bool reverse = false;          // main axis reversed
  bool wrap_reverse = false;     // cross axis reversed
  JustifyContent justify_content = JustifyContent::FlexStart;
  AlignItems align_items = AlignItems::Stretch;
};

void lay_out_absolute_child(LayoutHost& host, Slot child, const AbsoluteContainer& container);

// The extent of what a laid-out box holds, from its border box's origin: the
// margin boxes of its children (or their content when it reaches further),
// with the box's own padding and border after them.
Size<float> content_extent(const LayoutHost& host, Slot node, const Rect<float>& padding_border);

}  // namespace boxlayout::detail
