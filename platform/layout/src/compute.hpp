#pragma once
// What the layout algorithms see: explicit inputs and outputs of one box's
// layout, and the host tree, through which an algorithm (which only ever looks
// at one container and its direct children) asks for a child's size. Caching
// and the dispatch by display mode sit in the host's one entry point,
// `compute_child_layout`.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "boxlayout/layout_tree.hpp"
#include "sizing.hpp"

namespace boxlayout::detail {

// PerformLayout fixes the final size and positions every child (storing their
// layouts); ComputeSize only answers how big the box would be.
enum class RunMode : std::uint8_t { PerformLayout, ComputeSize };


struct LayoutInput {
  RunMode run_mode = RunMode::PerformLayout;
  SizingMode sizing_mode = SizingMode::InherentSize;
  KnownDimensions known_dimensions;      // border-box sizes already fixed
  Size<std::optional<float>> parent_size;  // basis of percentages
  Size<AvailableSpace> available_space;  // for the margin box
  // Whether a known height is definite for the box's children: a height the
  // parent found from the content, or by flexing inside a container of
  // indefinite height, fixes the box but leaves the percentages of its
  // children's heights (and of its row gaps and vertical offsets) without a
  // basis, as in CSS. A known width is definite but where the box found it
  // from its own content first (a ratio box of neither side known): then
  // the height its ratio gives that width is no basis either.
  bool known_height_is_definite = true;
  bool known_width_is_definite = true;
  // Whether the box is an in-flow child of a block box, so that its margins
  // may collapse with its own children's. Every other box (the compute root,
  // flex and grid items, absolute boxes) roots a formatting context.
  bool in_block_flow = false;
  // Whether a size request needs the box's first baseline. Only then does
  // the box size what decides it as its full layout would (its first items
  // at their final sizes), and a box whose size its styles fix is still
  // laid out; an answer without it serves only requests that do not need
  // it. A full layout always finds the baseline, and its requests never set
  // this.
  bool baseline_wanted = false;

  bool operator==(const LayoutInput&) const = default;
};

// Adjoining vertical margins, which collapse into one: kept as their largest
// positive and their most negative member, whose sum is the collapsed
// margin, so that sets collapsed at different depths combine exactly.
struct CollapsibleMargins {
  float positive = 0;
  float negative = 0;

  static CollapsibleMargins of(float margin) { return CollapsibleMargins{}.collapse_with(margin); }
  CollapsibleMargins collapse_with(float margin) const {
    return {std::max(positive, margin), std::min(negative, margin)};
  }
  CollapsibleMargins collapse_with(CollapsibleMargins other) const {
    return {std::max(positive, other.positive), std::min(negative, other.negative)};
  }
  float resolve() const { return positive + negative; }
  bool operator==(const CollapsibleMargins&) const = default;
};

struct LayoutOutput {
  Size<float> size;          // border box
  Size<float> content_size;  // extent of the content, padding included
  std::optional<float> first_baseline;  // from the top of the border box
  // For a block parent: the margins of the box's descendants that collapse
  // through its top and its bottom edge (with its own margins, which the
  // parent resolves), and whether its own top and bottom margins collapse
  // through it. Empty and false for formatting-context roots.
  CollapsibleMargins top_margin;
  CollapsibleMargins bottom_margin;
  bool margins_collapse_through = false;

  bool operator==(const LayoutOutput&) const = default;
};

using Slot = std::uint32_t;

// A container's own box before its algorithm runs: its edges resolved
// against the parent's width, its size styles (none when only its content
// is asked for), and the border box that the parent and the styles fix.
struct ContainerBox : OwnBoxSizes {
  Rect<float> margin;
  Rect<float> border;
  Rect<float> padding_border;  // with the scroll-bar gutter on the far edges
  Size<float> pb_sum;
  // The padding and border alone: the least border box. A scroll bar wider
  // than a box of fixed size leaves the size as it is (the bar, not the
  // box, gives way).
  Size<float> pb_floor;

  // The border with the gutter on the far edges: inside it lies the padding
  // box less the scroll bars, the containing block of absolute children.
  // (Without bars the sums are equal and the border stays exact.)
  Rect<float> scrollport_edges() const {
    return {border.left, border.right + (pb_sum.width - pb_floor.width), border.top,
            border.bottom + (pb_sum.height - pb_floor.height)};
  }
};
ContainerBox resolve_container_box(const Style& style, const LayoutInput& input);
// A box's own layout under a request: its mode, and the sides it knows,
// which its parent fixed.
inline SizingContext request_context(const LayoutInput& input) {
  return SizingContext::request(input.sizing_mode,
                                {input.known_dimensions.width.has_value(), input.known_dimensions.height.has_value()});
}
// The least width of a box whose width its content gives and whose height
// is the transferred size of that width (transferred_width_of_least_height);
// 0 with a height already known.
float least_transferred_width(const ContainerBox& box);
// A size request that the parent and the styles answer before any layout:
// both sides of the border box known, and no baseline wanted.
std::optional<LayoutOutput> size_known_without_layout(const ContainerBox& box, const LayoutInput& input);

// What a grid keeps of its last full layout while a change below it cannot
// move a track (grid.cpp): placement, tracks and each item's area.
struct GridArrangement;
struct GridArrangementDeleter {
  void operator()(GridArrangement* arrangement) const;
};
using GridArrangementPtr = std::unique_ptr<GridArrangement, GridArrangementDeleter>;

// A change of the tree's structure, as the tree's caches hear it from its
// one hook (LayoutTree::Impl::changed): what changed about one node.
enum class TreeChange : std::uint8_t {
  Style,     // its style, display included
  Placement,  // its insets alone: where its parent puts it, which its own layout never reads
  Children,  // its children: added, removed, replaced, reordered; or the node made or dropped
  Content,   // what the host measures for it (the node marked dirty)
  Layout,    // its subtree laid out on its own, which rewrote the layouts its ancestors placed
};
// The grid cache's side of the hook: drops the kept arrangements that the
// change makes stale, the changed node's own and its parent's (null when the
// node has no parent).
void forget_stale_arrangements(TreeChange change, GridArrangementPtr& own, GridArrangementPtr* parents);

class LayoutHost {
 public:
  LayoutHost(LayoutTree::Impl& tree, const MeasureFn* measure) : tree_(tree), measure_(measure) {}

  const Style& style(Slot node) const;
  std::span<const NodeId> children(Slot node) const;
  // The one entry point for laying out a child: served from the child's
  // cache when its inputs match, else dispatched by its display mode.
  LayoutOutput compute_child_layout(Slot node, const LayoutInput& input);
  // Where the parent placed the child (relative to the parent's border box).
  void set_unrounded_layout(Slot node, const Layout& layout);
  const Layout& unrounded_layout(Slot node) const;
  // The transferred size of the box's border-box height `height`, at least
  // its content-based minimum as its sizes say (transferred_width_with_content,
  // of a height of its own or a definite one). The content is measured at that
  // height (definite for the children's percentages or not), which its
  // stretched children take, and ratios deeper inside turn into widths.
  float ratio_width(Slot node, const BoxSizes& sizes, float height, OptSize parent_size, bool height_is_definite);
  // The width of the box's content beside its ratio at that height; with
  // no height yet, at the height the content gives.
  float content_width_beside_ratio(Slot node, OptF height, OptSize parent_size, bool height_is_definite);
  // Whether the child's stored layout is the one a full layout with these
  // inputs gives: nothing below it changed since.
  bool laid_out_with(Slot node, const LayoutInput& input) const;
  GridArrangementPtr& grid_arrangement(Slot node);
  // Display none: the node and its subtree take no space.
  void hide_subtree(Slot node);
  // The host's measure callback for a leaf's content box.
  Size<float> measure(Slot node, KnownDimensions known, Size<AvailableSpace> available) const;
  // How many layouts ran (were not served from a cache) through this host.
  std::uint64_t runs() const { return runs_; }

 private:
  LayoutOutput compute_uncached(Slot node, const LayoutInput& input);
  LayoutOutput dispatch(Slot node, const LayoutInput& input);
  // The width a box's own height and aspect ratio give it, widened to its
  // content: none when its width is known or not the ratio's.
  OptF own_ratio_width(Slot node, const LayoutInput& input);
  // Whether a flex or grid box with a ratio and neither side known finds
  // its width before its layout, so that the ratio gives its height.
  bool width_first_for_ratio(Slot node, const LayoutInput& input) const;

  LayoutTree::Impl& tree_;
  const MeasureFn* measure_;
  std::uint64_t runs_ = 0;
};

// The algorithms, one per display mode; each lays out one box from its
// direct children.
LayoutOutput compute_leaf_layout(LayoutHost& host, Slot node, const LayoutInput& input);
LayoutOutput compute_flexbox_layout(LayoutHost& host, Slot node, const LayoutInput& input);
LayoutOutput compute_block_layout(LayoutHost& host, Slot node, const LayoutInput& input);
LayoutOutput compute_grid_layout(LayoutHost& host, Slot node, const LayoutInput& input);
// The rounding pass over the unrounded results of a computed subtree.
void round_layout(LayoutTree::Impl& tree, Slot root);

}  // namespace boxlayout::detail
