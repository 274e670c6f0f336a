// A box without children: its size comes from its styles where they fix it,
// and from the host's measure callback for the rest.

#include <algorithm>
#include <cmath>

#include "base/num.hpp"

#include "compute.hpp"

namespace boxlayout::detail {

LayoutOutput compute_leaf_layout(LayoutHost& host, Slot node, const LayoutInput& input) {
  const Style& style = host.style(node);
  const OptF basis_w = input.parent_size.width;
  const Rect<float> margin = resolve_edges(style.margin, basis_w);
  const Rect<float> padding = resolve_edges(style.padding, basis_w);
  const Rect<float> border = resolve_edges(style.border, basis_w);
  const Size<float> gutter = scrollbar_gutter(style);
  const Size<float> pb = sum_axes(add(padding, border));
  const Size<float> pb_gutter{pb.width + gutter.width, pb.height + gutter.height};

  BoxSizes sizes = box_sizes(style, input.parent_size, pb, request_context(input));
  OptSize known = opt_or(input.known_dimensions, clamped(sizes));
  const bool height_open = !known.height;
  known = with_transferred_size(sizes, known);
  if (height_open) transferred_height_as_minimum(sizes, known.height);

  // A block box of no height in a block's flow is an empty block, whose
  // top and bottom margins collapse through it, unless it roots a
  // formatting context of its own (as a block container does), or its
  // content (text, which the measure tells) has lines.
  const bool may_collapse_through = style.display == Display::Block && input.in_block_flow &&
                                    !is_scroll_container(style) && !style.align_content && pb_gutter.height == 0;
  auto measure = [&](KnownDimensions known_content, Size<AvailableSpace> available) {
    Size<float> measured = host.measure(node, known_content, available);
    // A host's measure answering NaN or a negative size must not poison
    // the layout of every box around the leaf.
    measured = {base::max_f(measured.width, 0.0f), base::max_f(measured.height, 0.0f)};
    if (!std::isfinite(measured.width)) measured.width = 0;
    if (!std::isfinite(measured.height)) measured.height = 0;
    return measured;
  };

  Size<float> content;
  bool holds_lines = false;
  if (known.width && known.height) {
    // Both dimensions fixed: the content cannot change the box, so the
    // (possibly costly) measure is skipped and the content counts as
    // filling it; but for a box of no height that may collapse through,
    // whose content decides whether it does.
    content = {std::max(0.0f, *known.width - pb.width), std::max(0.0f, *known.height - pb.height)};
    if (may_collapse_through && *known.height == 0) {
      holds_lines = measure({content.width, std::nullopt},
                            {AvailableSpace::definite(content.width), AvailableSpace::max_content()})
                        .height > 0;
    }
  } else {
    // The content gets what is left after this box's margin, padding and
    // border.
    auto content_space = [&](AvailableSpace a, OptF known_axis, float margin_sum, float pb_sum) {
      if (known_axis) return AvailableSpace::definite(std::max(0.0f, *known_axis - pb_sum));
      if (a.is_definite()) return AvailableSpace::definite(std::max(0.0f, a.value - margin_sum - pb_sum));
      return a;
    };
    const Size<AvailableSpace> available{
        content_space(input.available_space.width, known.width, horizontal(margin), pb_gutter.width),
        content_space(input.available_space.height, known.height, vertical(margin), pb_gutter.height)};
    content = measure({opt_sub(known.width, pb_gutter.width), opt_sub(known.height, pb_gutter.height)}, available);
  }

  Size<float> size{known.width.value_or(content.width + pb_gutter.width),
                   known.height.value_or(content.height + pb_gutter.height)};
  // Neither dimension fixed: the width comes from the content and the
  // height from the ratio.
  if (!known.width && !known.height && sizes.ratio) size = sized_from_content_width(sizes, size, pb_gutter.height);
  size = maybe_clamp(size, sizes.min_size, sizes.max_size);
  // The border box never shrinks below its padding and border; a scroll bar
  // wider than a size the box fixes gives way instead.
  size.width = std::max(size.width, pb.width);
  size.height = std::max(size.height, pb.height);
  LayoutOutput out;
  out.size = size;
  out.content_size = {content.width + pb.width, content.height + pb.height};
  out.margins_collapse_through = may_collapse_through && size.height == 0 && !holds_lines;
  return out;
}

}  // namespace boxlayout::detail
