#include "absolute.hpp"

#include <algorithm>

namespace boxlayout::detail {

namespace {

// Offset of a sole item in `free` space for an alignment, in physical terms
// (0 = the axis's physical start).
float static_offset(AlignItems mode, float free, bool reversed) {
  switch (mode) {
    // A sole absolute box has no baseline to share: it falls back to the
    // physical start, which wrap-reverse does not swap.
    case AlignItems::Start:
    case AlignItems::Baseline: return 0;
    case AlignItems::End: return free;
    case AlignItems::FlexEnd: return reversed ? 0 : free;
    case AlignItems::Center: return free / 2;
    default: return reversed ? free : 0;  // flex-start, stretch
  }
}

// Offset of a box in `free` room by box alignment outside flex layout, where
// flex-start and flex-end are start and end.
float box_offset(AlignItems mode, float free) {
  if (mode == AlignItems::End || mode == AlignItems::FlexEnd) return free;
  return mode == AlignItems::Center ? free / 2 : 0.0f;
}

AlignItems justify_as_sole_item(JustifyContent mode) {
  switch (mode) {
    case JustifyContent::Start: return AlignItems::Start;
    case JustifyContent::End: return AlignItems::End;
    case JustifyContent::FlexEnd: return AlignItems::FlexEnd;
    case JustifyContent::Center:
    case JustifyContent::SpaceAround:
    case JustifyContent::SpaceEvenly: return AlignItems::Center;
    default: return AlignItems::FlexStart;
  }
}

struct AxisPlacement {
  float offset;  // border-box start from the padding box's start
  float margin_start;
  float margin_end;
};

// One axis of an absolute box whose size is known: with both insets set,
// resolves auto margins, or else aligns the box by its self-alignment
// (none: normal) in the room the insets leave; then places the box by its
// insets.
AxisPlacement place_axis(OptF start, OptF end, float size, float cb, float m_start, float m_end, bool auto_start,
                         bool auto_end, bool vertical, std::optional<AlignItems> align) {
  // Insets that leave less than no room between them leave none: the end
  // inset gives way, and the room starts at the start inset.
  const float room = start && end ? std::max(0.0f, cb - *start - *end) : 0.0f;
  if (start && end && !auto_start && !auto_end) {
    const float outer = size + m_start + m_end;
    const float free = room - outer;
    float offset = *start + box_offset(align.value_or(AlignItems::Start), free);
    // A margin box that overflows the room when aligned by an alignment of
    // its own (start and stretch too, but not normal) is shifted into the
    // smallest rectangle that holds both the room and the containing block,
    // and where it is larger, it starts at that rectangle's start.
    if (align && free < 0) {
      const float lowest = std::min(0.0f, *start);
      const float highest = std::max(cb, *start + room);
      offset = std::max(lowest, std::min(offset, highest - outer));
    }
    return {offset + m_start, m_start, m_end};
  }
  if (start && end && (auto_start || auto_end)) {
    const float free = room - size - m_start - m_end;
    if (auto_start && auto_end) {
      // Without room, a horizontal start margin stays zero and the end one
      // goes negative, as for left-to-right text; vertically the box stays
      // centred and both margins go negative.
      if (free >= 0 || vertical) {
        m_start = free / 2;
        m_end = free / 2;
      } else {
        m_end = free;
      }
    } else if (auto_start) {
      m_start = free;
    } else {
      m_end = free;
    }
  }
  if (start) return {*start + m_start, m_start, m_end};
  if (end) return {cb - *end - size - m_end, m_start, m_end};
  return {m_start, m_start, m_end};  // no inset: the caller uses the static position
}

}  // namespace

void lay_out_absolute_child(LayoutHost& host, Slot child, const AbsoluteContainer& c,
                            std::optional<Point<float>> flow_position) {
  const Style& cs = host.style(child);
  Point<float> cb_origin{c.border.left, c.border.top};
  Size<float> cb{std::max(0.0f, c.size.width - horizontal(c.border)),
                 std::max(0.0f, c.size.height - vertical(c.border))};
  if (c.grid_area) {
    cb_origin = c.grid_area->origin;
    cb = {std::max(0.0f, c.grid_area->size.width), std::max(0.0f, c.grid_area->size.height)};
  }
  const OptSize cb_opt{cb.width, cb.height};
  const Rect<float> margin = resolve_edges(cs.margin, cb.width);
  const Rect<float> pb = add(resolve_edges(cs.padding, cb.width), resolve_edges(cs.border, cb.width));
  const Size<float> pb_sum = sum_axes(pb);
  BoxSizes sizes = box_sizes(cs, cb_opt, pb_sum, SizingContext::absolute());
  const OptF left = resolve(cs.inset.left, cb.width);
  const OptF right = resolve(cs.inset.right, cb.width);
  const OptF top = resolve(cs.inset.top, cb.height);
  const OptF bottom = resolve(cs.inset.bottom, cb.height);

  // Both insets stretch the box between them (sizes_between_insets) for its
  // own self-alignment auto (normal for an absolute box, whatever its
  // parent's) or stretch; any other sizes the box to fit its content in the
  // room the insets leave, and aligns it there. The room between two insets
  // is never less than none.
  auto stretches = [](std::optional<AlignItems> self) { return !self || *self == AlignItems::Stretch; };
  OptSize between;
  if (left && right && stretches(cs.justify_self)) {
    between.width = std::max(0.0f, cb.width - *left - *right) - horizontal(margin);
  }
  if (top && bottom && stretches(cs.align_self)) {
    between.height = std::max(0.0f, cb.height - *top - *bottom) - vertical(margin);
  }
  const bool height_stretched_on_purpose = cs.align_self && *cs.align_self == AlignItems::Stretch;
  const SizesBetweenInsets fixed =
      sizes_between_insets(sizes, between, pb_sum, height_stretched_on_purpose, [&](float height) {
        return host.content_width_beside_ratio(child, height, cb_opt, true);
      });
  OptSize known = fixed.known;
  const bool height_definite = fixed.height_definite;

  LayoutInput in;
  in.parent_size = cb_opt;
  if (!known.width || !known.height) {
    // Shrink to fit the room the insets leave.
    in.run_mode = RunMode::ComputeSize;
    in.known_dimensions = known;
    in.available_space = {
        AvailableSpace::definite(std::max(0.0f, cb.width - left.value_or(0) - right.value_or(0))),
        AvailableSpace::definite(std::max(0.0f, cb.height - top.value_or(0) - bottom.value_or(0)))};
    const LayoutOutput measured = host.compute_child_layout(child, in);
    const bool height_from_content = !known.height;
    // A width known before is settled (one the content widened past the
    // ratio's stays so).
    if (!known.width) known.width = maybe_clamp(measured.size.width, sizes.min_size.width, sizes.max_size.width);
    if (height_from_content) {
      // The height is the content's at the width the box ends up with,
      // which may differ from the one it had while it was measured.
      in.known_dimensions = {known.width, std::nullopt};
      known.height = host.compute_child_layout(child, in).size.height;
    }
    // A height its content gives a ratio box is capped by the author's max
    // alone: its content-based minimum beats a max the ratio transferred.
    const OptF max_height = height_from_content ? content_based_minimum_cap(sizes, false) : sizes.max_size.height;
    known.height = maybe_clamp(known.height, sizes.min_size.height, max_height);
  }
  in.run_mode = RunMode::PerformLayout;
  in.known_dimensions = known;
  in.known_height_is_definite = height_definite;
  in.available_space = {AvailableSpace::definite(cb.width), AvailableSpace::definite(cb.height)};
  const LayoutOutput out = host.compute_child_layout(child, in);

  const AxisPlacement h = place_axis(left, right, out.size.width, cb.width, margin.left, margin.right,
                                     cs.margin.left.is_auto(), cs.margin.right.is_auto(), false, cs.justify_self);
  const AxisPlacement v = place_axis(top, bottom, out.size.height, cb.height, margin.top, margin.bottom,
                                     cs.margin.top.is_auto(), cs.margin.bottom.is_auto(), true, cs.align_self);
  Layout l;
  l.x = cb_origin.x + h.offset;
  l.y = cb_origin.y + v.offset;

  // An axis without insets takes the static position: in a block parent
  // where its flow would put the box, in a flex parent where the parent's
  // alignment would put the box as its only flex item, in the content box.
  const Size<float> content{std::max(0.0f, c.size.width - horizontal(c.padding_border)),
                            std::max(0.0f, c.size.height - vertical(c.padding_border))};
  const AlignItems self = cs.align_self.value_or(c.align_items);
  const AlignItems justify = justify_as_sole_item(c.justify_content);
  if (c.grid_area) {
    // The static position of an absolutely positioned child of a grid is
    // taken as that of a sole item in the child's containing block (its
    // area, or the padding box), where CSS Grid puts it in the content box.
    if (!left && !right) {
      const float free = cb.width - out.size.width - horizontal(margin);
      l.x = cb_origin.x + box_offset(cs.justify_self.value_or(c.justify_items), free) + margin.left;
    }
    if (!top && !bottom) {
      const float free = cb.height - out.size.height - vertical(margin);
      l.y = cb_origin.y + box_offset(self, free) + margin.top;
    }
  } else if (flow_position) {
    // The static position is a rectangle as wide as the line the box would
    // stand on (the content box) and of no height, at the flow's position,
    // and the box is aligned in it: across by its justify-self (auto takes
    // the parent's justify-items), along the flow by its own align-self
    // only, so that end alignment puts the box above that position. It
    // overflows the rectangle on either side (auto margins count as zero).
    if (!left && !right) {
      const float free = content.width - out.size.width - horizontal(margin);
      l.x = flow_position->x + box_offset(cs.justify_self.value_or(c.justify_items), free) + margin.left;
    }
    if (!top && !bottom) {
      const float free = -(out.size.height + vertical(margin));
      l.y = flow_position->y + box_offset(cs.align_self.value_or(AlignItems::Start), free) + margin.top;
    }
  } else if (!left && !right) {
    const float free = content.width - out.size.width - horizontal(margin);
    const float off = c.row ? static_offset(justify, free, c.reverse) : static_offset(self, free, c.wrap_reverse);
    l.x = c.padding_border.left + off + margin.left;
  }
  if (!c.grid_area && !flow_position && !top && !bottom) {
    const float free = content.height - out.size.height - vertical(margin);
    const float off = c.row ? static_offset(self, free, c.wrap_reverse) : static_offset(justify, free, c.reverse);
    l.y = c.padding_border.top + off + margin.top;
  }
  l.width = out.size.width;
  l.height = out.size.height;
  l.content_width = out.content_size.width;
  l.content_height = out.content_size.height;
  host.set_unrounded_layout(child, l);
}

Layout in_flow_layout(float x, float y, const Rect<OptF>& relative_inset, const LayoutOutput& out) {
  Layout l;
  l.x = x;
  l.y = y;
  if (relative_inset.left) l.x += *relative_inset.left;
  else if (relative_inset.right) l.x -= *relative_inset.right;
  if (relative_inset.top) l.y += *relative_inset.top;
  else if (relative_inset.bottom) l.y -= *relative_inset.bottom;
  l.width = out.size.width;
  l.height = out.size.height;
  l.content_width = out.content_size.width;
  l.content_height = out.content_size.height;
  return l;
}

Size<float> content_extent(const LayoutHost& host, Slot node, const Rect<float>& padding_border) {
  Size<float> extent{0, 0};
  for (NodeId child : host.children(node)) {
    const Style& cs = host.style(child.slot());
    if (cs.display == Display::None) continue;
    const Layout& l = host.unrounded_layout(child.slot());
    const bool clips = clips_content(cs);
    const float w = clips ? l.width : std::max(l.width, l.content_width);
    const float h = clips ? l.height : std::max(l.height, l.content_height);
    const Rect<float> m = resolve_edges(cs.margin, std::nullopt);
    extent.width = std::max(extent.width, l.x + w + std::max(0.0f, m.right));
    extent.height = std::max(extent.height, l.y + h + std::max(0.0f, m.bottom));
  }
  extent.width += padding_border.right;
  extent.height += padding_border.bottom;
  return extent;
}

}  // namespace boxlayout::detail
