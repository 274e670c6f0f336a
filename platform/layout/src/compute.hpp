#pragma once
// What the layout algorithms see: explicit inputs and outputs of one box's
// layout, and the host tree, through which an algorithm (which only ever looks
// at one container and its direct children) asks for a child's size. Caching
// and the dispatch by display mode sit in the host's one entry point,
// `compute_child_layout`.

#include <cstdint>
#include <optional>
#include <span>

#include "boxlayout/layout_tree.hpp"
#include "resolve.hpp"

namespace boxlayout::detail {

// PerformLayout fixes the final size and positions every child (storing their
// layouts); ComputeSize only answers how big the box would be.
enum class RunMode : std::uint8_t { PerformLayout, ComputeSize };

// InherentSize honours the box's own size styles; ContentSize ignores them,
// to learn the size of the content alone (for the automatic minimum size and
// the intrinsic contributions).
enum class SizingMode : std::uint8_t { InherentSize, ContentSize };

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
  // basis, as in CSS. Widths are always definite once known.
  bool known_height_is_definite = true;

  bool operator==(const LayoutInput&) const = default;
};

struct LayoutOutput {
  Size<float> size;          // border box
  Size<float> content_size;  // extent of the content, padding included
  std::optional<float> first_baseline;  // from the top of the border box

  bool operator==(const LayoutOutput&) const = default;
};

using Slot = std::uint32_t;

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
  // Display none: the node and its subtree take no space.
  void hide_subtree(Slot node);
  // The host's measure callback for a leaf's content box.
  Size<float> measure(Slot node, KnownDimensions known, Size<AvailableSpace> available) const;
  // How many layouts ran (were not served from a cache) through this host.
  std::uint64_t runs() const { return runs_; }

 private:
  LayoutOutput compute_uncached(Slot node, const LayoutInput& input);

  LayoutTree::Impl& tree_;
  const MeasureFn* measure_;
  std::uint64_t runs_ = 0;
};

// The algorithms, one per display mode; each lays out one box from its
// direct children.
LayoutOutput compute_leaf_layout(LayoutHost& host, Slot node, const LayoutInput& input);
LayoutOutput compute_flexbox_layout(LayoutHost& host, Slot node, const LayoutInput& input);
// Stand-in for display block and grid until their algorithms exist: the box
// is laid out as a flex column without wrapping.
LayoutOutput layout_block_fallback_as_flex_column(LayoutHost& host, Slot node, const LayoutInput& input);
// The rounding pass over the unrounded results of a computed subtree.
void round_layout(LayoutTree::Impl& tree, Slot root);

}  // namespace boxlayout::detail
