// The computation entry point and the host's one wrapper around every
// algorithm: cache lookup, dispatch by display mode, cache store.

#include "compute.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "tree_impl.hpp"

namespace boxlayout {

namespace detail {

namespace {

const LayoutOutput* cache_lookup(const NodeCache& cache, const LayoutInput& input, const RequestKey& key,
                                 std::uint8_t tag) {
  // A full layout answers every size request with its inputs, since a size
  // request answers as the full layout would (answer_for).
  if (cache.final_layout && cache.final_layout->key == key) return &cache.final_layout->output;
  if (input.run_mode == RunMode::PerformLayout) return nullptr;
  for (std::uint64_t c = cache.candidates(tag); c != 0; c &= c - 1) {
    const auto& e = cache.sizes[static_cast<std::size_t>(std::countr_zero(c)) / 8];
    if (e.key == key && (e.with_baseline || !input.baseline_wanted)) return &e.output;
  }
  return nullptr;
}

void cache_store(NodeCache& cache, const LayoutInput& input, const RequestKey& key, std::uint8_t tag,
                 const LayoutOutput& output) {
  if (input.run_mode == RunMode::PerformLayout) {
    cache.final_layout = NodeCache::Entry{key, true, output};
    return;
  }
  // An answer with the baseline replaces the one without it for the same
  // inputs, which it also serves. (An answer without it has no entry of
  // the same inputs to replace: that would have served it.)
  if (input.baseline_wanted) {
    for (std::uint64_t c = cache.candidates(tag); c != 0; c &= c - 1) {
      auto& e = cache.sizes[static_cast<std::size_t>(std::countr_zero(c)) / 8];
      if (e.key == key) {
        e = NodeCache::Entry{key, true, output};
        return;
      }
    }
  }
  cache.set_tag(cache.next_size_entry, tag);
  cache.sizes[cache.next_size_entry] = NodeCache::Entry{key, input.baseline_wanted, output};
  cache.next_size_entry = static_cast<std::uint8_t>((cache.next_size_entry + 1) % NodeCache::kSizeEntries);
}

// What a request gets of a box's output, whichever computation made it: a
// size request gets the size, the margins that collapse through the box,
// and the first baseline when it asked for one; the content's extent is
// known only once the children are placed, and is a full layout's alone.
void answer_for(const LayoutInput& input, LayoutOutput& out) {
  if (input.run_mode == RunMode::ComputeSize) {
    out.content_size = {0, 0};
    if (!input.baseline_wanted) out.first_baseline.reset();
  }
}

}  // namespace

ContainerBox resolve_container_box(const Style& style, const LayoutInput& input) {
  ContainerBox box;
  const OptF basis_w = input.parent_size.width;
  box.margin = resolve_edges(style.margin, basis_w);
  box.border = resolve_edges(style.border, basis_w);
  const Rect<float> padding = resolve_edges(style.padding, basis_w);
  box.padding_border = add(padding, box.border);
  box.pb_floor = sum_axes(box.padding_border);
  Size<float> gutter = scrollbar_gutter(style);
  resolve_own_box_sizes(box, style, input.parent_size, box.pb_floor, box.pb_floor.height + gutter.height,
                        input.known_dimensions, {input.known_width_is_definite, input.known_height_is_definite},
                        input.sizing_mode);
  box.pb_sum = box.pb_floor;
  if (gutter.width > 0 || gutter.height > 0) {
    // A vertical scroll bar takes no more than the content box of a width
    // fixed before layout: it shrinks into that room, down to none. (A
    // horizontal one keeps its height, however little the box has.)
    if (box.outer_known.width) {
      gutter.width = std::min(gutter.width, std::max(0.0f, *box.outer_known.width - box.pb_floor.width));
    }
    box.padding_border.right += gutter.width;
    box.padding_border.bottom += gutter.height;
    box.pb_sum = sum_axes(box.padding_border);
  }
  return box;
}

float least_transferred_width(const ContainerBox& box) {
  return box.outer_known.height ? 0.0f : transferred_width_of_least_height(box.sizes, box.pb_sum.height);
}

std::optional<LayoutOutput> size_known_without_layout(const ContainerBox& box, const LayoutInput& input) {
  if (input.run_mode != RunMode::ComputeSize || input.baseline_wanted || !box.outer_known.width || !box.outer_known.height) return std::nullopt;
  LayoutOutput out;
  out.size = {std::max(*box.outer_known.width, box.pb_floor.width), std::max(*box.outer_known.height, box.pb_floor.height)};
  return out;
}

const Style& LayoutHost::style(Slot node) const { return tree_.nodes[node].style; }

std::span<const NodeId> LayoutHost::children(Slot node) const { return tree_.nodes[node].children; }

LayoutOutput LayoutHost::compute_child_layout(Slot node, const LayoutInput& input) {
  auto& record = tree_.nodes[node];
  const RequestKey key = RequestKey::of(input);
  const std::uint8_t tag = key.tag();
  LayoutOutput out;
  if (const LayoutOutput* hit = cache_lookup(record.cache, input, key, tag)) {
    out = *hit;
  } else {
    ++record.layout_runs;
    ++runs_;
    out = compute_uncached(node, input);
    // A scroll container's baseline stays within its border box: its
    // content's, where that is scrolled out of view, gives way to the
    // nearer edge.
    if (out.first_baseline && is_scroll_container(tree_.nodes[node].style)) {
      out.first_baseline = std::clamp(*out.first_baseline, 0.0f, out.size.height);
    }
    cache_store(tree_.nodes[node].cache, input, key, tag, out);
    tree_.nodes[node].dirty = false;
  }
  answer_for(input, out);
  return out;
}

LayoutOutput LayoutHost::compute_uncached(Slot node, const LayoutInput& input) {
  const auto& record = tree_.nodes[node];
  if (record.style.display == Display::None) {
    if (input.run_mode == RunMode::PerformLayout) hide_subtree(node);
    return {};
  }
  // Only a box with a ratio has a width its ratio gives or finds first.
  if (!has_aspect_ratio(record.style)) return dispatch(node, input);
  if (const OptF width = own_ratio_width(node, input)) {
    LayoutInput widened = input;
    widened.known_dimensions.width = *width;
    return dispatch(node, widened);
  }
  if (width_first_for_ratio(node, input)) {
    // The width comes first, from the content and the room; the ratio
    // then gives the height from it, as for a width the parent fixed.
    LayoutInput measure = input;
    measure.run_mode = RunMode::ComputeSize;
    measure.baseline_wanted = false;
    LayoutInput at_width = input;
    at_width.known_dimensions.width = dispatch(node, measure).size.width;
    at_width.known_width_is_definite = false;
    return dispatch(node, at_width);
  }
  return dispatch(node, input);
}

OptF LayoutHost::own_ratio_width(Slot node, const LayoutInput& input) {
  const Style& style = tree_.nodes[node].style;
  if (!has_aspect_ratio(style)) return std::nullopt;
  const OptF basis = input.parent_size.width;
  const Size<float> pb = sum_axes(add(resolve_edges(style.padding, basis), resolve_edges(style.border, basis)));
  const BoxSizes sizes = box_sizes(style, input.parent_size, pb, SizingContext::request(input.sizing_mode, {false, false}));
  const OptF height = height_giving_transferred_width(sizes, input.known_dimensions);
  if (!height) return std::nullopt;
  const bool definite = !input.known_dimensions.height || input.known_height_is_definite;
  return ratio_width(node, sizes, *height, input.parent_size, definite);
}

bool LayoutHost::width_first_for_ratio(Slot node, const LayoutInput& input) const {
  const auto& record = tree_.nodes[node];
  const Style& style = record.style;
  const bool sizes_both_axes =
      style.display == Display::Grid || (style.display == Display::Flex && !record.children.empty());
  return ratio_width_comes_first(style, input.parent_size, input.sizing_mode, input.known_dimensions,
                                 sizes_both_axes);
}

float LayoutHost::ratio_width(Slot node, const BoxSizes& sizes, float height, OptSize parent_size,
                              bool height_is_definite) {
  return transferred_width_with_content(sizes, height, HeightSource::Definite, [&](float at_height) {
    return content_width_beside_ratio(node, at_height, parent_size, height_is_definite);
  });
}

float LayoutHost::content_width_beside_ratio(Slot node, OptF height, OptSize parent_size, bool height_is_definite) {
  LayoutInput in;
  in.run_mode = RunMode::ComputeSize;
  in.sizing_mode = SizingMode::ContentBesideRatio;
  in.known_dimensions.height = height;
  in.known_height_is_definite = height_is_definite;
  in.parent_size = parent_size;
  in.available_space = {AvailableSpace::min_content(), AvailableSpace::max_content()};
  return compute_child_layout(node, in).size.width;
}

LayoutOutput LayoutHost::dispatch(Slot node, const LayoutInput& input) {
  const auto& record = tree_.nodes[node];
  // A grid without items still has its tracks; any other box without
  // children is a leaf, sized by its styles and its measured content.
  if (record.children.empty() && record.style.display != Display::Grid) return compute_leaf_layout(*this, node, input);
  switch (record.style.display) {
    case Display::Flex: return compute_flexbox_layout(*this, node, input);
    case Display::Block: return compute_block_layout(*this, node, input);
    case Display::Grid: return compute_grid_layout(*this, node, input);
    case Display::None: break;
  }
  return {};
}

bool LayoutHost::laid_out_with(Slot node, const LayoutInput& input) const {
  LayoutInput full = input;
  full.run_mode = RunMode::PerformLayout;
  const RequestKey key = RequestKey::of(full);
  return cache_lookup(tree_.nodes[node].cache, full, key, key.tag()) != nullptr;
}

GridArrangementPtr& LayoutHost::grid_arrangement(Slot node) { return tree_.nodes[node].grid_arrangement; }

void LayoutHost::set_unrounded_layout(Slot node, const Layout& layout) { tree_.nodes[node].unrounded = layout; }

const Layout& LayoutHost::unrounded_layout(Slot node) const { return tree_.nodes[node].unrounded; }

void LayoutHost::hide_subtree(Slot node) {
  auto& record = tree_.nodes[node];
  record.unrounded = {};
  // The children's stored layouts are zeroed below, so a full layout cached
  // before no longer matches them.
  record.cache.final_layout.reset();
  record.grid_arrangement.reset();
  for (NodeId c : record.children) hide_subtree(c.slot());
}

Size<float> LayoutHost::measure(Slot node, KnownDimensions known, Size<AvailableSpace> available) const {
  if (measure_ == nullptr) return {0, 0};
  return (*measure_)(tree_.id_of(node), known, available);
}

}  // namespace detail

base::Result<void, Error> LayoutTree::compute(NodeId root, Size<AvailableSpace> available, MeasureFn measure) {
  auto& t = *impl_;
  if (t.find(root) == nullptr) return base::Err{Error{ErrorKind::UnknownNode, root, 0}};
  // A space that is not a finite number of pixels constrains nothing.
  for (AvailableSpace* a : {&available.width, &available.height}) {
    if (a->is_definite() && !std::isfinite(a->value)) *a = AvailableSpace::max_content();
    if (a->is_definite() && a->value < 0) a->value = 0;
  }
  detail::LayoutHost host(t, &measure);
  const detail::Slot slot = root.slot();
  if (t.nodes[slot].parent != detail::kNoSlot) t.changed(slot, detail::TreeChange::Layout);
  const Style& style = t.nodes[slot].style;

  // The root's percentages resolve against the available space, and its own
  // size styles fix what they can before the algorithm runs.
  const detail::OptSize parent_size{available.width.as_definite(), available.height.as_definite()};
  const Rect<float> padding = detail::resolve_edges(style.padding, parent_size.width);
  const Rect<float> border = detail::resolve_edges(style.border, parent_size.width);
  const detail::OptSize known = detail::clamped(detail::box_sizes(
      style, parent_size, detail::sum_axes(detail::add(padding, border)), detail::SizingContext::own_styles()));

  detail::LayoutInput input;
  input.run_mode = detail::RunMode::PerformLayout;
  input.sizing_mode = detail::SizingMode::InherentSize;
  input.known_dimensions = known;
  input.parent_size = parent_size;
  input.available_space = available;
  const detail::LayoutOutput out = host.compute_child_layout(slot, input);

  const Rect<float> margin = detail::resolve_edges(style.margin, parent_size.width);
  Layout root_layout;
  root_layout.x = margin.left;
  root_layout.y = margin.top;
  root_layout.width = out.size.width;
  root_layout.height = out.size.height;
  root_layout.content_width = out.content_size.width;
  root_layout.content_height = out.content_size.height;
  if (style.display == Display::None) root_layout = {};
  const bool root_moved = !(t.nodes[slot].unrounded == root_layout);
  t.nodes[slot].unrounded = root_layout;

  // Every unrounded result below the root is written by a layout run, so
  // when none ran and the root stayed put the last rounding still holds.
  if (t.rounding) {
    const NodeId root_id = t.id_of(slot);
    if (root_moved || host.runs() > 0 || t.rounded_root != root_id) detail::round_layout(t, slot);
    t.rounded_root = root_id;
  }
  return {};
}

}  // namespace boxlayout
