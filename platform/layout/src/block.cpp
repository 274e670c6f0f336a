// The block layout algorithm (normal flow, horizontal writing, left to
// right): the in-flow children stacked in order, their widths from the
// containing block, their vertical margins collapsed. One member function per
// step, in order. It sees one container and its direct children; every child
// size goes through the host (and its cache).
//
// Left out, since no style in the record asks for them: floats and
// clearance, inline formatting (text is a measured leaf), tables and other
// writing modes.

#include <algorithm>
#include <cmath>
#include <vector>

#include "absolute.hpp"
#include "compute.hpp"

namespace boxlayout::detail {

namespace {

struct BlockItem {
  Slot node = 0;
  const Style* style = nullptr;
  bool absolute = false;
  BoxSizes sizes;  // border box, from the style
  Rect<float> margin;                // auto as 0 until resolved
  Rect<bool> margin_auto;
  Size<float> pb;  // padding and border summed per axis
  Rect<OptF> inset;

  float width = 0;  // border box, used
  LayoutOutput output;
  Point<float> position;  // border box, from the container's border box
  // For an absolute child: where its margin box would start as the next
  // in-flow box.
  Point<float> static_position;
};

class BlockAlgorithm {
 public:
  BlockAlgorithm(LayoutHost& host, Slot node, const LayoutInput& input)
      : host_(host), node_(node), input_(input), style_(host.style(node)) {}

  LayoutOutput run();

 private:
  // The container's own box: edges, sizes and whether it roots a formatting
  // context.
  void resolve_container_box();
  // CSS Sizing 3: the min- and max-content widths, the largest outer
  // contribution of a child plus the container's padding and border.
  float intrinsic_width(AvailableSpace::Kind constraint);
  // CSS 2.1 10.3.3: the container's own width when its parent left it open
  // (the compute root, a measured box): fit-content within the space.
  void determine_container_width();
  // The children in order, with their styles resolved against the content box.
  void generate_block_items();
  // CSS 2.1 10.3.3 for each in-flow child: the used width, min and max
  // width applied, then the horizontal margins resolved again.
  void determine_used_width(BlockItem& item);
  void resolve_block_auto_margins(BlockItem& item) const;
  // Box alignment in block layout (justify-self, else the container's
  // justify-items): whether an auto width fills the line, and where the box
  // stands in the room its margins leave.
  std::optional<AlignItems> justify_of(const BlockItem& item) const;
  bool fills_line(const BlockItem& item) const;
  // Whether its justification is stretch written out, not normal: that
  // stretches a box whose ratio would otherwise give its width.
  bool stretched_on_purpose(const BlockItem& item) const;
  float justify_offset(const BlockItem& item, float free) const;
  // The child laid out (or measured) at its width; its height is its own
  // (CSS 2.1 10.6.3, in the child's algorithm).
  void lay_out_child(BlockItem& item);
  // CSS 2.1 8.3.1: the children placed from the top with their margins
  // collapsed; records what collapses through the container's edges.
  void collapse_margins();
  // CSS 2.1 10.6.3 and 10.7: auto height is the content's extent, clamped
  // by min and max height.
  void determine_container_height();
  // Box alignment in block layout: align-content moves the flow as a whole
  // in the content box's height, never above its top.
  void align_content();
  // Then: store the children's layouts, place the absolute ones, hide the
  // display-none ones.
  void place_in_flow_children();
  void lay_out_absolute_children();

  LayoutHost& host_;
  Slot node_;
  const LayoutInput& input_;
  const Style& style_;
  ContainerBox box_;  // the container's own edges and sizes (border box)

  bool formatting_context_root_ = true;
  float outer_width_ = 0;
  float inner_width_ = 0;
  float outer_height_ = 0;
  bool height_auto_ = true;

  std::vector<BlockItem> items_;
  float content_bottom_ = 0;  // the flow's extent, from the border box's top
  CollapsibleMargins top_margin_;
  CollapsibleMargins bottom_margin_;
  bool collapses_through_ = false;
  std::optional<float> first_baseline_;
};

void BlockAlgorithm::resolve_container_box() {
  box_ = detail::resolve_container_box(style_, input_);
  // An align-content other than normal makes the container the root of
  // its own formatting context too.
  formatting_context_root_ = !input_.in_block_flow || is_scroll_container(style_) || style_.align_content;
  height_auto_ = !box_.outer_known.height;
}

float BlockAlgorithm::intrinsic_width(AvailableSpace::Kind constraint) {
  const AvailableSpace space =
      constraint == AvailableSpace::Kind::MinContent ? AvailableSpace::min_content() : AvailableSpace::max_content();
  float largest = 0;
  for (NodeId child : host_.children(node_)) {
    const Style& cs = host_.style(child.slot());
    if (cs.display == Display::None || cs.position == Position::Absolute) continue;
    // Percentages of an indefinite width count as auto, and margins of
    // one as zero.
    LayoutInput in;
    in.run_mode = RunMode::ComputeSize;
    in.parent_size = {std::nullopt, box_.basis_height};
    in.available_space = {space, AvailableSpace::max_content()};
    in.in_block_flow = true;
    const LayoutOutput out = host_.compute_child_layout(child.slot(), in);
    largest = std::max(largest, out.size.width + horizontal(resolve_edges(cs.margin, std::nullopt)));
  }
  return largest + box_.pb_sum.width;
}

void BlockAlgorithm::determine_container_width() {
  const bool width_found_now = !box_.outer_known.width;
  if (box_.outer_known.width) {
    outer_width_ = *box_.outer_known.width;
  } else {
    const AvailableSpace avail = input_.available_space.width;
    switch (avail.kind) {
      case AvailableSpace::Kind::MinContent: outer_width_ = intrinsic_width(AvailableSpace::Kind::MinContent); break;
      case AvailableSpace::Kind::MaxContent: outer_width_ = intrinsic_width(AvailableSpace::Kind::MaxContent); break;
      case AvailableSpace::Kind::Definite: {
        const float room = avail.value - horizontal(box_.margin);
        outer_width_ = intrinsic_width(AvailableSpace::Kind::MaxContent);
        if (outer_width_ > room) outer_width_ = std::max(intrinsic_width(AvailableSpace::Kind::MinContent), room);
        break;
      }
    }
    outer_width_ = maybe_clamp(outer_width_, box_.sizes.min_size.width, box_.sizes.max_size.width);
  }
  outer_width_ = std::max(outer_width_, box_.pb_floor.width);
  if (width_found_now) outer_width_ = std::max(outer_width_, least_transferred_width(box_));
  inner_width_ = std::max(0.0f, outer_width_ - box_.pb_sum.width);
  // A height the ratio derives from a width found only now.
  if (!width_found_now || box_.outer_known.height || !box_.sizes.ratio) return;
  box_.take_transferred_height(transferred_height_within_limits(box_.sizes, outer_width_), box_.pb_sum.height);
  height_auto_ = !box_.outer_known.height;
}

void BlockAlgorithm::generate_block_items() {
  const OptSize basis{inner_width_, box_.basis_height};
  const auto children = host_.children(node_);
  items_.reserve(children.size());
  for (NodeId child : children) {
    const Style& cs = host_.style(child.slot());
    if (cs.display == Display::None) continue;
    BlockItem item;
    item.node = child.slot();
    item.style = &cs;
    item.absolute = cs.position == Position::Absolute;
    item.pb = sum_axes(add(resolve_edges(cs.padding, inner_width_), resolve_edges(cs.border, inner_width_)));
    item.sizes = box_sizes(cs, basis, item.pb, SizingContext::in_flow());
    item.margin = resolve_edges(cs.margin, inner_width_);
    item.margin_auto = {cs.margin.left.is_auto(), cs.margin.right.is_auto(), cs.margin.top.is_auto(),
                        cs.margin.bottom.is_auto()};
    item.inset = {resolve(cs.inset.left, basis.width), resolve(cs.inset.right, basis.width),
                  resolve(cs.inset.top, basis.height), resolve(cs.inset.bottom, basis.height)};
    items_.push_back(item);
  }
}

void BlockAlgorithm::determine_used_width(BlockItem& item) {
  const BoxSizes& sizes = item.sizes;
  OptF width = sizes.size.width;
  // The aspect ratio with a definite height (widened to the content), else
  // the containing block less the margins (auto ones count as zero). Only
  // an automatic width follows the ratio: justify-self stretch asks for
  // the stretch-fit width in its place.
  if (!width && sizes.size.height && sizes.ratio && !stretched_on_purpose(item)) {
    const float height = std::max(*clamped(sizes).height, item.pb.height);
    const float widened = host_.ratio_width(item.node, sizes, height, {inner_width_, box_.basis_height}, true);
    item.width = std::max(widened, item.pb.width);
    resolve_block_auto_margins(item);
    return;
  }
  if (!width && !fills_line(item)) {
    // Aligned otherwise than by stretching: fit-content within the line.
    LayoutInput in;
    in.run_mode = RunMode::ComputeSize;
    in.parent_size = {inner_width_, box_.basis_height};
    in.available_space = {AvailableSpace::definite(inner_width_), box_.basis_height
                                                                      ? AvailableSpace::definite(*box_.basis_height)
                                                                      : AvailableSpace::max_content()};
    in.in_block_flow = true;
    width = host_.compute_child_layout(item.node, in).size.width;
  }
  if (!width) width = inner_width_ - horizontal(item.margin);
  item.width = std::max(maybe_clamp(*width, sizes.min_size.width, sizes.max_size.width), item.pb.width);
  resolve_block_auto_margins(item);
}

void BlockAlgorithm::resolve_block_auto_margins(BlockItem& item) const {
  // Vertical auto margins are 0 in normal flow (already so from resolving).
  const bool left_auto = item.margin_auto.left;
  const bool right_auto = item.margin_auto.right;
  const float free = inner_width_ - item.width - item.margin.left - item.margin.right;
  if (!left_auto && !right_auto) {
    // Auto margins come first; without them the box is justified in the
    // line, with unsafe overflow: a centred box overflows on both sides.
    const float offset = justify_offset(item, free);
    item.margin.left += offset;
    item.margin.right += free - offset;
    return;
  }
  if (free <= 0) {
    // No room left: auto margins are 0, and the right margin yields.
    item.margin.right = inner_width_ - item.width - item.margin.left;
    return;
  }
  if (left_auto && right_auto) {
    item.margin.left = free / 2;
    item.margin.right = free / 2;
  } else if (left_auto) {
    item.margin.left = free;
  } else {
    // Right auto, or over-constrained: the right margin takes the rest.
    item.margin.right += free;
  }
}

std::optional<AlignItems> BlockAlgorithm::justify_of(const BlockItem& item) const {
  return item.style->justify_self ? item.style->justify_self : style_.justify_items;
}

float BlockAlgorithm::justify_offset(const BlockItem& item, float free) const {
  switch (justify_of(item).value_or(AlignItems::Stretch)) {
    case AlignItems::End:
    case AlignItems::FlexEnd: return free;
    case AlignItems::Center: return free / 2;
    default: return 0;
  }
}

bool BlockAlgorithm::fills_line(const BlockItem& item) const {
  const std::optional<AlignItems> justify = justify_of(item);
  return !justify || *justify == AlignItems::Stretch;
}

bool BlockAlgorithm::stretched_on_purpose(const BlockItem& item) const {
  const std::optional<AlignItems> justify = justify_of(item);
  return justify && *justify == AlignItems::Stretch;
}

void BlockAlgorithm::lay_out_child(BlockItem& item) {
  LayoutInput in;
  in.run_mode = input_.run_mode;
  // The container's baseline is the first one a child gives, so a size
  // request that wants it asks the children for theirs until one has it.
  in.baseline_wanted = input_.baseline_wanted && !first_baseline_;
  in.known_dimensions = {item.width, std::nullopt};
  in.parent_size = {inner_width_, box_.basis_height};
  const OptF inner_height = box_.basis_height;
  in.available_space = {AvailableSpace::definite(inner_width_),
                        inner_height ? AvailableSpace::definite(*inner_height) : AvailableSpace::max_content()};
  in.in_block_flow = true;
  item.output = host_.compute_child_layout(item.node, in);
}

void BlockAlgorithm::collapse_margins() {
  // Margins collapse with the container's top edge while nothing separates
  // them from it: no padding or border, and the container in the flow.
  bool at_top = !formatting_context_root_ && box_.padding_border.top == 0;
  float y = box_.padding_border.top;
  CollapsibleMargins pending;  // adjoining margins not yet resolved
  for (BlockItem& item : items_) {
    if (item.absolute) {
      // The static position: where the next in-flow box would stand, below
      // the margins collapsed so far (CSS 2.1 §10.3.7 leaves it
      // approximate: it is taken as the hypothetical box's).
      item.static_position = {box_.padding_border.left, at_top ? y : y + pending.resolve()};
      continue;
    }
    determine_used_width(item);
    lay_out_child(item);
    const LayoutOutput& out = item.output;
    item.position.x = box_.padding_border.left + item.margin.left;
    const CollapsibleMargins top = out.top_margin.collapse_with(item.margin.top);
    if (out.margins_collapse_through) {
      // Its top border edge stands where it would with a bottom border;
      // its margins join the ones that follow.
      item.position.y = at_top ? y : y + pending.collapse_with(top).resolve();
      pending = pending.collapse_with(top).collapse_with(out.bottom_margin).collapse_with(item.margin.bottom);
      continue;
    }
    if (at_top) {
      // The first child's top margin collapses out through the container's.
      top_margin_ = pending.collapse_with(top);
      item.position.y = y;
      at_top = false;
    } else {
      item.position.y = y + pending.collapse_with(top).resolve();
    }
    if (!first_baseline_ && out.first_baseline) first_baseline_ = item.position.y + *out.first_baseline;
    y = item.position.y + out.size.height;
    pending = out.bottom_margin.collapse_with(item.margin.bottom);
  }

  // The container collapses through when nothing in it stands apart, and
  // nothing of its own gives it height.
  const bool zero_min_height = !box_.sizes.min_size.height || *box_.sizes.min_size.height <= 0;
  const bool zero_height = height_auto_ || (box_.outer_known.height && *box_.outer_known.height <= 0);
  collapses_through_ = at_top && vertical(box_.padding_border) == 0 && zero_min_height && zero_height;
  if (at_top) {
    // Every child collapsed through: their margins adjoin the top edge.
    top_margin_ = pending;
    pending = {};
  }
  // The last child's bottom margin collapses out through the container's
  // when the container's height is auto and no padding or border is below
  // (and, as the height is fixed next, min and max height leave it as is).
  if (!formatting_context_root_ && height_auto_ && box_.padding_border.bottom == 0) {
    bottom_margin_ = pending;
    content_bottom_ = y;
  } else {
    content_bottom_ = y + pending.resolve();
  }
  if (collapses_through_) {
    top_margin_ = top_margin_.collapse_with(bottom_margin_);
    bottom_margin_ = {};
  }
}

void BlockAlgorithm::determine_container_height() {
  if (box_.outer_known.height) {
    outer_height_ = *box_.outer_known.height;
  } else {
    // Content that ends above the content box's top (in negative margins)
    // leaves it no height.
    const float content_height = std::max(content_bottom_ + box_.padding_border.bottom, box_.pb_sum.height);
    outer_height_ = maybe_clamp(content_height, box_.sizes.min_size.height, box_.sizes.max_size.height);
    // CSS 2.1 leaves open what a min or max height that changes the auto
    // height does to the margins collapsing out through the bottom: they
    // are dropped, neither collapsing out nor counted in.
    if (outer_height_ != content_height) bottom_margin_ = {};
  }
  outer_height_ = std::max(outer_height_, box_.pb_floor.height);
}

void BlockAlgorithm::align_content() {
  if (!style_.align_content) return;
  const float content = std::max(0.0f, content_bottom_ - box_.padding_border.top);
  const float free = outer_height_ - box_.pb_sum.height - content;
  if (free <= 0) return;
  // The distributed alignments fall back as for a single item:
  // space-between to start, space-around and space-evenly to center.
  float offset = 0;
  switch (*style_.align_content) {
    case AlignContent::End:
    case AlignContent::FlexEnd: offset = free; break;
    case AlignContent::Center:
    case AlignContent::SpaceAround:
    case AlignContent::SpaceEvenly: offset = free / 2; break;
    default: return;
  }
  for (BlockItem& item : items_) {
    item.position.y += offset;
    item.static_position.y += offset;
  }
  if (first_baseline_) *first_baseline_ += offset;
}

void BlockAlgorithm::place_in_flow_children() {
  for (const BlockItem& item : items_) {
    if (!item.absolute) {
      host_.set_unrounded_layout(item.node, in_flow_layout(item.position.x, item.position.y, item.inset, item.output));
    }
  }
}

void BlockAlgorithm::lay_out_absolute_children() {
  AbsoluteContainer c;
  c.size = {outer_width_, outer_height_};
  c.border = box_.scrollport_edges();
  c.padding_border = box_.padding_border;
  c.justify_items = style_.justify_items.value_or(AlignItems::Stretch);
  for (NodeId child : host_.children(node_)) {
    if (host_.style(child.slot()).display == Display::None) host_.hide_subtree(child.slot());
  }
  for (const BlockItem& item : items_) {
    if (item.absolute) lay_out_absolute_child(host_, item.node, c, item.static_position);
  }
}

LayoutOutput BlockAlgorithm::run() {
  resolve_container_box();
  if (formatting_context_root_) {
    if (const auto known = size_known_without_layout(box_, input_)) return *known;
  }
  determine_container_width();
  generate_block_items();
  collapse_margins();
  determine_container_height();
  align_content();

  LayoutOutput out;
  out.size = {outer_width_, outer_height_};
  out.first_baseline = first_baseline_;
  if (!formatting_context_root_) {
    out.top_margin = top_margin_;
    out.bottom_margin = bottom_margin_;
    out.margins_collapse_through = collapses_through_;
  }
  if (input_.run_mode == RunMode::ComputeSize) return out;

  place_in_flow_children();
  lay_out_absolute_children();
  out.content_size = content_extent(host_, node_, box_.padding_border);
  return out;
}

}  // namespace

LayoutOutput compute_block_layout(LayoutHost& host, Slot node, const LayoutInput& input) {
  BlockAlgorithm algo(host, node, input);
  return algo.run();
}

}  // namespace boxlayout::detail
