// The flex layout algorithm, one member function per numbered step of the
// CSS flexbox layout algorithm, in its order. It sees one container and its
// direct children; every child size goes through the host (and its cache).
//
// Coordinates: "main" and "cross" name the container's axes; positions are
// first found in flex-relative terms (from the main-start edge, which is the
// physical end for reverse directions) and turned into physical offsets from
// the container's border box when the items are placed.

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "absolute.hpp"
#include "axes.hpp"
#include "base/num.hpp"
#include "compute.hpp"

namespace boxlayout::detail {

namespace {

// Float sums of many sizes drift; a line fits when it overshoots by less than
// this.
constexpr float kFitTolerance = 1e-3f;

struct FlexItem {
  Slot node = 0;
  const Style* style = nullptr;
  BoxSizes sizes;  // border box, as a flex item (SizingContext::flex_item)
  FlexRatioContext ratio_context;  // how its ratio meets its line
  AlignItems align_self = AlignItems::Stretch;
  Rect<float> margin;
  Rect<bool> margin_auto;
  Rect<float> padding_border;
  Size<float> pb;  // padding and border summed per axis
  Rect<OptF> inset;
  float flex_grow = 0;    // the style's factors, negative ones as 0
  float flex_shrink = 0;

  float flex_basis = 0;
  float inner_flex_basis = 0;
  bool basis_is_max_content = false;
  bool basis_is_content = false;  // not a definite length: the content's, or one its ratio gives
  OptF automatic_minimum;  // computed when first needed
  float hypothetical_inner_main = 0;
  float hypothetical_outer_main = 0;
  float target_main = 0;
  float outer_target_main = 0;
  float violation = 0;
  bool frozen = false;

  float hypothetical_inner_cross = 0;
  OptF unstretched_cross;  // its cross size before any stretch, where measured
  float hypothetical_outer_cross = 0;
  float target_cross = 0;
  float outer_target_cross = 0;
  bool cross_auto_margins_resolved = false;
  std::optional<float> baseline;  // from the border box's top, for baseline alignment
  // Its first baseline at its final size (from the border box's top), for
  // the container's own when the item is the one that gives it.
  std::optional<float> final_baseline;

  float offset_main = 0;   // physical, from the content box's main-start
  float offset_cross = 0;  // physical, from the line's cross-start
};

struct FlexLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  float cross_size = 0;
  float offset_cross = 0;  // physical, from the content box's cross-start
};

// Storage of the items and lines that the flex runs of one thread reuse:
// runs nest (a container measures its items, which run the algorithm in
// turn), each takes a vector here and gives it back emptied, so a cold
// layout allocates about once per depth rather than twice per container.
// A vector that grew large is let go rather than kept.
template <class T>
class ReusedVectors {
 public:
  static std::vector<T> take() {
    auto& free = vectors();
    if (free.empty()) return {};
    std::vector<T> v = std::move(free.back());
    free.pop_back();
    return v;
  }
  static void give_back(std::vector<T>&& v) {
    constexpr std::size_t kLargestKept = 64;
    if (v.capacity() == 0 || v.capacity() > kLargestKept) return;
    v.clear();
    vectors().push_back(std::move(v));
  }

 private:
  static std::vector<std::vector<T>>& vectors() {
    thread_local std::vector<std::vector<T>> free;
    return free;
  }
};

class FlexAlgorithm {
 public:
  FlexAlgorithm(LayoutHost& host, Slot node, const LayoutInput& input)
      : host_(host), node_(node), input_(input), style_(host.style(node)),
        items_(ReusedVectors<FlexItem>::take()), lines_(ReusedVectors<FlexLine>::take()) {
    const FlexDirection direction = style_.flex_direction;
    row_ = direction == FlexDirection::Row || direction == FlexDirection::RowReverse;
    reverse_ = direction == FlexDirection::RowReverse || direction == FlexDirection::ColumnReverse;
    wrap_ = style_.flex_wrap != FlexWrap::NoWrap;
    wrap_reverse_ = style_.flex_wrap == FlexWrap::WrapReverse;
  }

  ~FlexAlgorithm() {
    ReusedVectors<FlexItem>::give_back(std::move(items_));
    ReusedVectors<FlexLine>::give_back(std::move(lines_));
  }
  FlexAlgorithm(const FlexAlgorithm&) = delete;
  FlexAlgorithm& operator=(const FlexAlgorithm&) = delete;

  LayoutOutput run();
  bool width_was_unknown() const { return !inner_known_.width; }

 private:
  // Setup of the container's own box before the numbered steps.
  void resolve_container_box();
  // 1. Generate the flex items from the in-flow children.
  void generate_flex_items();
  // 2. Determine the available main and cross space for the flex items.
  void determine_available_main_and_cross_space();
  // 3. Determine the flex base size and hypothetical main size of each item.
  void determine_flex_base_size_and_hypothetical_main_size();
  // 4. Determine the main size of the flex container.
  void determine_main_size_of_flex_container();
  // 5. Collect flex items into flex lines.
  void collect_flex_items_into_flex_lines();
  // 6. Resolve the flexible lengths of all the flex items.
  void resolve_flexible_lengths(FlexLine& line);
  // 7. Determine the hypothetical cross size of each item.
  void determine_hypothetical_cross_size();
  // 8. Calculate the cross size of each flex line.
  void calculate_cross_size_of_each_flex_line();
  // 9. Handle 'align-content: stretch'.
  void handle_align_content_stretch();
  // 10. Collapsed items: the engine has no 'visibility: collapse'.
  // 11. Determine the used cross size of each flex item.
  void determine_used_cross_size_of_each_item();
  // 12. Distribute any remaining free space (main-axis alignment).
  void distribute_remaining_free_space(FlexLine& line);
  // 13. Resolve cross-axis auto margins.
  void resolve_cross_axis_auto_margins(FlexLine& line);
  // 14. Align all flex items along the cross axis.
  void align_items_along_cross_axis(FlexLine& line);
  // 15. Determine the flex container's used cross size.
  void determine_flex_container_used_cross_size();
  // 16. Align all flex lines (align-content).
  void align_all_flex_lines();
  // Then: lay every item out at its final size and place it; place the
  // absolutely positioned children; hide the display-none ones.
  void lay_out_items_at_final_positions();
  void lay_out_absolute_children();
  // What an item is laid out with at its final size.
  LayoutInput final_input(const FlexItem& item) const;
  // The item whose baseline is the container's: in the start-most line
  // (the top or left one, the last under wrap-reverse), the first item that
  // takes part in baseline alignment, else the start-most item (the last
  // under a reverse direction).
  FlexLine& baseline_line() { return wrap_reverse_ ? lines_.back() : lines_.front(); }
  FlexItem* baseline_item();
  // A size request that wants the baseline measures the item that gives it
  // at its final size, as the full layout lays it out.
  void measure_final_baseline();
  // The container's first baseline, from the top of its border box: that of
  // the baseline item (its bottom edge when it has none).
  std::optional<float> first_baseline();

  // The automatic minimum main size of an item (its content-based minimum).
  float automatic_minimum_main_size(FlexItem& item);
  // A min main size of the item's own that is a percentage with nothing to
  // resolve against: it counts as zero, not as auto.
  bool has_open_percent_min(const FlexItem& item) const;
  float min_content_main_size(const FlexItem& item);
  // The content size suggestion of a row item's automatic width, the
  // transferred size of its definite height: its min-content width, within
  // its own max.
  float content_size_suggestion_of_transferred_width(const FlexItem& item);
  float min_main_size(FlexItem& item);
  float max_main_size(const FlexItem& item) const { return main_of(item.sizes.max_size, row_).value_or(INFINITY); }
  // The item's outer min- or max-content contribution in the main axis;
  // `hold` keeps an item that may not flex at its definite base size.
  float main_content_contribution(FlexItem& item, AvailableSpace::Kind constraint, bool hold = true);
  LayoutOutput measure_item(const FlexItem& item, OptSize known, Size<AvailableSpace> available,
                            SizingMode mode, bool baseline_wanted = false);
  // The cross size to measure an item's main-axis content with: its own when
  // set; else, when min or max cross sizes constrain it, the size it takes
  // under them (content sizing ignores the item's size styles, and these
  // must still hold). Not for a row item with an aspect ratio: the height
  // its content or its max height give it is no definite size, and only a
  // definite size gives a transferred size (CSS Sizing 4 §5.1;
  // `transferred_min_width` keeps its min height's). A column item's width
  // is known before its height.
  OptF cross_size_for_content_measure(const FlexItem& item, Size<AvailableSpace> available);
  // The transferred size of a row item's own min height: the least that
  // its content measure gives, wider content still counting.
  float transferred_min_width(const FlexItem& item) const {
    return row_ ? transferred_width_of_own_min_height(item.sizes) : 0.0f;
  }
  float main_margin_sum(const FlexItem& item) const { return main_start(item.margin, row_) + main_end(item.margin, row_); }
  float cross_margin_sum(const FlexItem& item) const { return cross_start(item.margin, row_) + cross_end(item.margin, row_); }
  // Only a cross size written as auto stretches: a percentage that cannot
  // resolve sizes as auto but leaves the item where its alignment puts it.
  bool is_stretched(const FlexItem& item) const {
    return item.align_self == AlignItems::Stretch && cross_of(item.style->size, row_).is_auto() &&
           !cross_start(item.margin_auto, row_) && !cross_end(item.margin_auto, row_);
  }
  // Whether the height the container gives an item is definite for the
  // item's children: its own height is, the flexed height in a container
  // of definite height is, and so is a stretched height once the line's
  // cross size is known (in the final layout, or from a definite container).
  // A column's flexed height is definite too where the item's flex basis is;
  // its own height counts only through an auto flex basis (a percentage
  // basis of an indefinite column leaves it the content's height).
  // A ratio item that a line of indefinite height stretches no further than
  // its hypothetical height keeps the transferred size of its width as its
  // children's basis: it is laid out at that size once, before the line's
  // size is known, and the stretch does not change it.
  bool item_height_is_definite(const FlexItem& item, bool final_layout) const {
    if (!row_) {
      return basis_.height.has_value() || resolve(item.style->flex_basis, basis_.height).has_value() ||
             (item.sizes.size.height && item.style->flex_basis.is_auto());
    }
    if (item.sizes.size.height) return true;
    if (!is_stretched(item)) return false;
    if (basis_.height) return true;
    const bool left_at_hypothetical = item.unstretched_cross && item.target_cross == *item.unstretched_cross;
    return final_layout && !(item.sizes.ratio && left_at_hypothetical);
  }
  // The item's cross size when it is definite before the lines are sized:
  // its own, or a stretched one in a single line of definite cross size.
  [[gnu::always_inline]] OptF definite_cross_size(const FlexItem& item) const {
    if (const OptF cross = cross_of(item.sizes.size, row_)) {
      // Its own size within its own min and max: what it is laid out at.
      return std::max(maybe_clamp(*cross, cross_of(item.sizes.min_size, row_), cross_of(item.sizes.max_size, row_)),
                      cross_of(item.pb, row_));
    }
    // A row's height given but not definite (an item's laid-out height
    // that no stretch made definite) does not count.
    const OptF inner_cross = row_ ? basis_.height : inner_known_.width;
    if (wrap_ || !inner_cross || !is_stretched(item)) return std::nullopt;
    return maybe_clamp(*inner_cross - cross_margin_sum(item), cross_of(item.sizes.min_size, row_),
                       cross_of(item.sizes.max_size, row_));
  }
  bool takes_part_in_baseline_alignment(const FlexItem& item) const {
    return row_ && item.align_self == AlignItems::Baseline &&
           !cross_start(item.margin_auto, row_) && !cross_end(item.margin_auto, row_);
  }
  float gap_main() const { return main_of(gap_, row_); }
  float gap_cross() const { return cross_of(gap_, row_); }
  float pb_main() const { return main_of(box_.pb_sum, row_); }
  float pb_cross() const { return cross_of(box_.pb_sum, row_); }

  LayoutHost& host_;
  Slot node_;
  const LayoutInput& input_;
  const Style& style_;
  ContainerBox box_;  // the container's own edges and sizes (border box)
  bool row_ = true;
  bool reverse_ = false;
  bool wrap_ = false;
  bool wrap_reverse_ = false;

  OptSize inner_known_;  // content box fixed before the algorithm
  OptSize basis_;        // the items' percentage basis: the content box where definite
  Size<float> gap_;
  AlignItems align_items_ = AlignItems::Stretch;
  std::optional<AlignContent> align_content_;
  std::optional<JustifyContent> justify_content_;

  Size<AvailableSpace> available_;  // for the items (content box)
  float outer_main_ = 0;
  float inner_main_ = 0;
  float outer_cross_ = 0;
  float inner_cross_ = 0;

  std::vector<FlexItem> items_;
  std::vector<FlexLine> lines_;
};

void FlexAlgorithm::resolve_container_box() {
  box_ = detail::resolve_container_box(style_, input_);
  auto inner = [](OptF outer, float pb) { return outer ? OptF(std::max(0.0f, *outer - pb)) : std::nullopt; };
  inner_known_ = {inner(box_.outer_known.width, box_.pb_sum.width), inner(box_.outer_known.height, box_.pb_sum.height)};
  basis_ = {inner_known_.width, box_.basis_height};
  gap_ = {resolve_or_zero(style_.gap.width, basis_.width), resolve_or_zero(style_.gap.height, basis_.height)};
  align_items_ = style_.align_items.value_or(AlignItems::Stretch);
  align_content_ = style_.align_content;
  justify_content_ = style_.justify_content;
}

void FlexAlgorithm::generate_flex_items() {
  const auto children = host_.children(node_);
  // Each item is built where it is kept: the reserve keeps the reference to
  // it valid while it is built.
  items_.reserve(children.size());
  const bool single_line_of_definite_height = !wrap_ && basis_.height.has_value();
  for (NodeId child : children) {
    const Style& cs = host_.style(child.slot());
    if (cs.display == Display::None || cs.position == Position::Absolute) continue;
    FlexItem& item = items_.emplace_back();
    item.node = child.slot();
    item.style = &cs;
    item.padding_border = add(resolve_edges(cs.padding, inner_known_.width), resolve_edges(cs.border, inner_known_.width));
    item.pb = sum_axes(item.padding_border);
    item.align_self = cs.align_self.value_or(align_items_);
    item.margin_auto = {cs.margin.left.is_auto(), cs.margin.right.is_auto(), cs.margin.top.is_auto(),
                        cs.margin.bottom.is_auto()};
    const bool stretched = is_stretched(item);
    item.sizes = box_sizes(cs, basis_, item.pb, SizingContext::flex_item(row_, !cs.flex_basis.is_auto(), stretched));
    item.ratio_context = flex_ratio_context(item.sizes, row_, stretched && single_line_of_definite_height,
                                            inner_known_.width.has_value());
    item.flex_grow = base::max_f(cs.flex_grow, 0.0f);
    item.flex_shrink = base::max_f(cs.flex_shrink, 0.0f);
    item.margin = resolve_edges(cs.margin, inner_known_.width);
    item.inset = {resolve(cs.inset.left, basis_.width), resolve(cs.inset.right, basis_.width),
                  resolve(cs.inset.top, basis_.height), resolve(cs.inset.bottom, basis_.height)};
  }
}

void FlexAlgorithm::determine_available_main_and_cross_space() {
  auto axis = [](OptF inner, AvailableSpace outer, float margin_sum, float pb, OptF max_outer) {
    if (inner) return AvailableSpace::definite(*inner);
    if (!outer.is_definite()) return outer;
    float v = outer.value - margin_sum - pb;
    if (max_outer) v = std::min(v, *max_outer - pb);
    return AvailableSpace::definite(std::max(0.0f, v));
  };
  available_.width = axis(inner_known_.width, input_.available_space.width, horizontal(box_.margin), box_.pb_sum.width,
                          box_.sizes.max_size.width);
  available_.height = axis(inner_known_.height, input_.available_space.height, vertical(box_.margin),
                           box_.pb_sum.height, box_.sizes.max_size.height);
}

[[gnu::always_inline]] inline LayoutOutput FlexAlgorithm::measure_item(const FlexItem& item, OptSize known,
                                                                       Size<AvailableSpace> available, SizingMode mode,
                                                                       bool baseline_wanted) {
  LayoutInput in;
  in.run_mode = RunMode::ComputeSize;
  in.baseline_wanted = baseline_wanted;
  in.sizing_mode = mode;
  in.known_dimensions = known;
  in.parent_size = basis_;
  in.available_space = available;
  in.known_height_is_definite = item_height_is_definite(item, false);
  return host_.compute_child_layout(item.node, in);
}

[[gnu::always_inline]] inline OptF FlexAlgorithm::cross_size_for_content_measure(const FlexItem& item,
                                                                                Size<AvailableSpace> available) {
  const OptF cross = cross_of(item.sizes.size, row_);
  if (cross || (!cross_of(item.sizes.min_size, row_) && !cross_of(item.sizes.max_size, row_))) return cross;
  if (row_ && item.sizes.ratio) return std::nullopt;
  const LayoutOutput out = measure_item(item, OptSize{}, available, SizingMode::InherentSize);
  return cross_of(out.size, row_);
}

[[gnu::always_inline]] inline float FlexAlgorithm::min_content_main_size(const FlexItem& item) {
  // Measured at the item's cross size where that is definite (a stretched
  // item's too); with an aspect ratio, a definite cross size gives the
  // transferred size.
  const Size<AvailableSpace> avail = from_main_cross(row_, AvailableSpace::min_content(), cross_of(available_, row_));
  OptF cross = definite_cross_size(item);
  if (!cross && !item.sizes.ratio) cross = cross_size_for_content_measure(item, avail);
  const LayoutOutput out =
      measure_item(item, from_main_cross<OptF>(row_, std::nullopt, cross), avail, SizingMode::ContentSize);
  return main_of(out.size, row_);
}

float FlexAlgorithm::content_size_suggestion_of_transferred_width(const FlexItem& item) {
  return content_size_suggestion_of_transferred(item.sizes, row_, min_content_main_size(item), main_of(item.pb, row_));
}

float FlexAlgorithm::automatic_minimum_main_size(FlexItem& item) {
  if (item.automatic_minimum) return *item.automatic_minimum;
  float minimum;
  if (is_scroll_container(*item.style)) {
    minimum = main_of(item.pb, row_);
  } else {
    // The content size suggestion: the min-content size, which the item's
    // sizes clamp and cap (content_based_minimum).
    minimum = content_based_minimum(item.sizes, row_, min_content_main_size(item), item.ratio_context);
  }
  minimum = std::max(minimum, main_of(item.pb, row_));
  item.automatic_minimum = minimum;
  return minimum;
}

bool FlexAlgorithm::has_open_percent_min(const FlexItem& item) const {
  return main_of(item.style->min_size, row_).kind == Dimension::Kind::Percent &&
         !main_of(item.sizes.replacing_min, row_);
}

float FlexAlgorithm::min_main_size(FlexItem& item) {
  if (const OptF m = main_of(item.sizes.replacing_min, row_)) return std::max(*m, main_of(item.pb, row_));
  if (has_open_percent_min(item)) return main_of(item.pb, row_);
  // An auto min stays automatic where the ratio transferred a min: the
  // automatic minimum already holds the transferred min, except in a scroll
  // container, whose automatic minimum is its padding alone.
  return automatic_minimum_main_size(item);
}

void FlexAlgorithm::determine_flex_base_size_and_hypothetical_main_size() {
  for (auto& item : items_) {
    const Style& cs = *item.style;
    OptF basis = resolve(cs.flex_basis, main_of(basis_, row_));
    if (basis && cs.box_sizing == BoxSizing::ContentBox) *basis += main_of(item.pb, row_);
    // A: a definite flex-basis; an auto basis takes the main size.
    if (!basis && cs.flex_basis.is_auto()) basis = main_of(item.sizes.size, row_);
    // No definite length: the content's size is the basis, or the size a
    // ratio gives from a definite cross size.
    item.basis_is_content = !basis;
    // B: an aspect ratio and a definite cross size give the transferred size.
    if (!basis) basis = transferred_size(item.sizes, row_, definite_cross_size(item));
    item.basis_is_max_content = false;
    if (!basis) {
      // E: size the item's content into the available space. A stretched
      // item of a single-line container with a definite cross size already
      // knows its cross size.
      const AvailableSpace main_constraint = main_of(available_, row_).kind == AvailableSpace::Kind::MinContent
                                                 ? AvailableSpace::min_content()
                                                 : AvailableSpace::max_content();
      const Size<AvailableSpace> avail = from_main_cross(row_, main_constraint, cross_of(available_, row_));
      OptF cross = definite_cross_size(item);
      if (!cross) cross = cross_size_for_content_measure(item, avail);
      const LayoutOutput out = measure_item(item, from_main_cross<OptF>(row_, std::nullopt, cross), avail,
                                            SizingMode::ContentSize);
      basis = std::max(main_of(out.size, row_), transferred_min_width(item));
      // A max the ratio transferred caps the content's base size, from
      // which the item may still grow.
      if (const OptF transferred = main_of(transferred_max(item.sizes), row_)) {
        basis = maybe_min(*basis, transferred);
      }
      item.basis_is_max_content = main_constraint.kind == AvailableSpace::Kind::MaxContent;
    }
    item.flex_basis = std::max(*basis, main_of(item.pb, row_));
    item.inner_flex_basis = item.flex_basis - main_of(item.pb, row_);

    // The hypothetical main size is the base size clamped by the min and max
    // main sizes. The automatic minimum cannot raise a base size that is
    // already the content's max-content size or at least the specified size,
    // so it is only computed when it may matter.
    float minimum;
    if (const OptF m = main_of(item.sizes.replacing_min, row_)) {
      minimum = std::max(*m, main_of(item.pb, row_));
    } else if (has_open_percent_min(item)) {
      minimum = main_of(item.pb, row_);
    } else {
      const OptF specified = main_of(item.sizes.size, row_);
      const bool cannot_raise = item.basis_is_max_content || (specified && item.flex_basis >= *specified);
      minimum = cannot_raise ? main_of(item.pb, row_) : automatic_minimum_main_size(item);
    }
    item.hypothetical_inner_main = std::max(maybe_min(item.flex_basis, main_of(item.sizes.max_size, row_)), minimum);
    item.hypothetical_outer_main = item.hypothetical_inner_main + main_margin_sum(item);
  }
}

float FlexAlgorithm::main_content_contribution(FlexItem& item, AvailableSpace::Kind constraint, bool hold) {
  const OptF lo = main_of(item.sizes.min_size, row_);
  // The max the ratio transfers from the cross axis caps the contribution
  // of an automatic main size even where the flex basis fixes the size the
  // item flexes from.
  const OptF own_max = main_of(item.sizes.max_size, row_);
  const OptF max_across = transferred_max_of_other_axis(item.sizes, row_);
  const OptF hi = max_across ? OptF(maybe_min(*max_across, own_max)) : own_max;
  float size;
  if (const OptF specified = main_of(item.sizes.size, row_)) {
    size = *specified;
  } else if (constraint == AvailableSpace::Kind::MaxContent && item.basis_is_max_content &&
             item.style->flex_basis.is_auto()) {
    size = item.flex_basis;
  } else if (item.ratio_context.width_from_definite_height) {
    // Both its content sizes are the transferred size of that height.
    size = *transferred_size(item.sizes, row_, definite_cross_size(item));
  } else {
    const AvailableSpace c = constraint == AvailableSpace::Kind::MinContent ? AvailableSpace::min_content()
                                                                            : AvailableSpace::max_content();
    const Size<AvailableSpace> avail = from_main_cross(row_, c, cross_of(available_, row_));
    // Measured at a definite cross size (a stretched one too), as for the
    // flex base size: ratios deeper inside take their widths from it.
    OptF cross = definite_cross_size(item);
    if (!cross) cross = cross_size_for_content_measure(item, avail);
    const LayoutOutput out =
        measure_item(item, from_main_cross<OptF>(row_, std::nullopt, cross), avail, SizingMode::ContentSize);
    size = std::max(main_of(out.size, row_), transferred_min_width(item));
  }
  size = std::max(maybe_clamp(size, lo, hi), main_of(item.pb, row_));
  // An automatic width, the transferred size of a definite height, is no
  // less than its content size suggestion (its min-content width within a
  // max width of its own), which beats a transferred max width; a min width
  // of the item's own (a percentage with no basis too) leaves none.
  if (transferred_width_takes_content_suggestion(item.sizes, item.ratio_context)) {
    size = std::max(size, content_size_suggestion_of_transferred_width(item));
  }
  // An item that may not flex towards its content contributes its definite
  // flex base size instead: one that cannot grow never exceeds it, one that
  // cannot shrink never falls below it (CSS Flexbox §9.9.1). A base
  // size measured from the content (a content basis, or a percentage with
  // nothing to resolve against) leaves the contribution as it is.
  const bool held =
      (size > item.flex_basis && item.flex_grow == 0) || (size < item.flex_basis && item.flex_shrink == 0);
  if (held && !item.basis_is_content && hold) {
    size = std::max(std::min(item.flex_basis, max_main_size(item)), min_main_size(item));
  }
  return size + main_margin_sum(item);
}

void FlexAlgorithm::determine_main_size_of_flex_container() {
  if (const OptF known = main_of(box_.outer_known, row_)) {
    outer_main_ = *known;
  } else {
    float inner = 0;
    const std::size_t gaps = items_.empty() ? 0 : items_.size() - 1;
    if (row_) {
      // A horizontal main axis sizes like any box of auto width: to its
      // content, within the available space (fit-content).
      auto max_content = [&] {
        float sum = gap_main() * static_cast<float>(gaps);
        for (auto& item : items_) sum += main_content_contribution(item, AvailableSpace::Kind::MaxContent);
        return sum;
      };
      // A wrapping row's min-content width is its widest item, each at its
      // own content contribution: an item that may not flex is not held at
      // its base size there (it is held only on a single line). Its
      // max-content width never falls below that.
      auto min_content = [&] {
        float sum = wrap_ ? 0.0f : gap_main() * static_cast<float>(gaps);
        for (auto& item : items_) {
          const float c = main_content_contribution(item, AvailableSpace::Kind::MinContent, !wrap_);
          sum = wrap_ ? std::max(sum, c) : sum + c;
        }
        return sum;
      };
      const AvailableSpace avail = main_of(available_, row_);
      switch (avail.kind) {
        case AvailableSpace::Kind::MaxContent: inner = wrap_ ? std::max(max_content(), min_content()) : max_content(); break;
        case AvailableSpace::Kind::MinContent: inner = min_content(); break;
        case AvailableSpace::Kind::Definite: {
          inner = wrap_ ? std::max(max_content(), min_content()) : max_content();
          if (inner > avail.value) inner = std::max(min_content(), avail.value);
          break;
        }
      }
    } else {
      // A vertical main axis takes its content's height: the items on one
      // line of unlimited length.
      inner = gap_main() * static_cast<float>(gaps);
      for (const auto& item : items_) inner += item.hypothetical_outer_main;
    }
    outer_main_ =
        maybe_clamp(inner + pb_main(), main_of(box_.sizes.min_size, row_), main_of(box_.sizes.max_size, row_));
  }
  // The padding and border floor the box; a scroll bar wider than what is
  // left gives way.
  outer_main_ = std::max(outer_main_, main_of(box_.pb_floor, row_));
  if (row_ && !main_of(box_.outer_known, row_)) outer_main_ = std::max(outer_main_, least_transferred_width(box_));
  inner_main_ = std::max(0.0f, outer_main_ - pb_main());
  // A percentage gap between the items of a row whose width is found only
  // now counted as zero in that width, and resolves against it for the
  // lines, which may then wrap.
  if (row_ && !main_of(box_.outer_known, row_)) gap_.width = resolve_or_zero(style_.gap.width, inner_main_);
}

void FlexAlgorithm::collect_flex_items_into_flex_lines() {
  lines_.clear();
  if (!wrap_) {
    lines_.push_back(FlexLine{0, items_.size()});
    return;
  }
  std::size_t begin = 0;
  while (begin < items_.size()) {
    float used = items_[begin].hypothetical_outer_main;
    std::size_t end = begin + 1;
    while (end < items_.size() &&
           used + gap_main() + items_[end].hypothetical_outer_main <= inner_main_ + kFitTolerance) {
      used += gap_main() + items_[end].hypothetical_outer_main;
      ++end;
    }
    lines_.push_back(FlexLine{begin, end});
    begin = end;
  }
  if (lines_.empty()) lines_.push_back(FlexLine{0, 0});
}

void FlexAlgorithm::resolve_flexible_lengths(FlexLine& line) {
  const auto first = items_.begin() + static_cast<std::ptrdiff_t>(line.begin);
  const auto last = items_.begin() + static_cast<std::ptrdiff_t>(line.end);
  if (first == last) return;
  const float gaps = gap_main() * static_cast<float>(line.end - line.begin - 1);

  // 1. Determine the used flex factor.
  float hypothetical_sum = gaps;
  for (auto it = first; it != last; ++it) hypothetical_sum += it->hypothetical_outer_main;
  const bool growing = hypothetical_sum < inner_main_;

  // 2. Size inflexible items.
  for (auto it = first; it != last; ++it) {
    const float factor = growing ? it->flex_grow : it->flex_shrink;
    it->target_main = it->hypothetical_inner_main;
    it->frozen = factor == 0 || (growing && it->flex_basis > it->hypothetical_inner_main) ||
                 (!growing && it->flex_basis < it->hypothetical_inner_main);
  }

  // 3. Calculate initial free space.
  auto free_space = [&] {
    float used = gaps;
    for (auto it = first; it != last; ++it) {
      used += (it->frozen ? it->target_main : it->flex_basis) + main_margin_sum(*it);
    }
    return inner_main_ - used;
  };
  const float initial_free_space = free_space();

  // 4. Loop.
  for (;;) {
    // a. Check for flexible items.
    bool any_unfrozen = false;
    for (auto it = first; it != last; ++it) any_unfrozen |= !it->frozen;
    if (!any_unfrozen) break;

    // b. Calculate the remaining free space.
    float remaining = free_space();
    float factor_sum = 0;
    for (auto it = first; it != last; ++it) {
      if (!it->frozen) factor_sum += growing ? it->flex_grow : it->flex_shrink;
    }
    if (factor_sum < 1) {
      const float scaled = initial_free_space * factor_sum;
      if (std::abs(scaled) < std::abs(remaining)) remaining = scaled;
    }

    // c. Distribute free space proportional to the flex factors.
    if (std::isfinite(remaining) && remaining != 0) {
      if (growing) {
        for (auto it = first; it != last; ++it) {
          if (it->frozen) continue;
          it->target_main = it->flex_basis + remaining * (it->flex_grow / factor_sum);
        }
      } else {
        float scaled_sum = 0;
        for (auto it = first; it != last; ++it) {
          if (!it->frozen) scaled_sum += it->inner_flex_basis * it->flex_shrink;
        }
        for (auto it = first; it != last; ++it) {
          if (it->frozen) continue;
          const float scaled = it->inner_flex_basis * it->flex_shrink;
          it->target_main =
              scaled_sum > 0 ? it->flex_basis + remaining * (scaled / scaled_sum) : it->flex_basis;
        }
      }
    } else {
      for (auto it = first; it != last; ++it) {
        if (!it->frozen) it->target_main = it->flex_basis;
      }
    }

    // d. Fix min/max violations.
    float total_violation = 0;
    for (auto it = first; it != last; ++it) {
      if (it->frozen) continue;
      const float unclamped = it->target_main;
      // A max the ratio transferred into the main size caps the base size only:
      // flexing is held by the item's own max.
      const float flexing_max = main_of(it->sizes.content_cap, row_).value_or(INFINITY);
      const float clamped = std::max(std::min(unclamped, flexing_max), min_main_size(*it));
      it->violation = clamped - unclamped;
      it->target_main = clamped;
      total_violation += it->violation;
    }

    // e. Freeze over-flexed items. Every round freezes at least one item,
    // so the loop ends; a NaN from nonsense sizes freezes them all.
    bool froze = false;
    for (auto it = first; it != last; ++it) {
      if (it->frozen) continue;
      if (total_violation == 0 || (total_violation > 0 && it->violation > 0) ||
          (total_violation < 0 && it->violation < 0)) {
        it->frozen = true;
        froze = true;
      }
    }
    if (!froze) {
      for (auto it = first; it != last; ++it) it->frozen = true;
    }
  }

  // 5. Set each item's used main size to its target main size.
  for (auto it = first; it != last; ++it) it->outer_target_main = it->target_main + main_margin_sum(*it);
}

void FlexAlgorithm::determine_hypothetical_cross_size() {
  OptF inner_cross = cross_of(inner_known_, row_);
  // A row's aspect-ratio height is the single line's while the items that
  // stretch are sized: they take it, and only the others may raise it.
  if (!inner_cross && row_ && box_.transferred_height) {
    inner_cross = std::max(0.0f, *box_.transferred_height - pb_cross());
  }
  for (auto& item : items_) {
    const OptF lo = cross_of(item.sizes.min_size, row_);
    const OptF hi = cross_of(item.sizes.max_size, row_);
    const bool needs_baseline = takes_part_in_baseline_alignment(item);
    auto measured_cross = [&] {
      // While a column's width is still open (it is measured, or sized to
      // its content in a definite space, as an absolute box is), an item's
      // width comes before its height flexes: neither its ratio nor its
      // content takes a width from the flexed height (ratios deeper inside,
      // stretched to it, would).
      const bool flexed_height_unused = !row_ && !main_of(item.sizes.size, row_) && !inner_known_.width;
      const OptF main = flexed_height_unused ? OptF{} : OptF(item.target_main);
      // An item whose own cross size is set is measured (for its baseline)
      // at that size within its min and max, the size it is laid out at.
      const OptF own_cross = cross_of(item.sizes.size, row_) ? definite_cross_size(item) : std::nullopt;
      const OptSize known = from_main_cross<OptF>(row_, main, own_cross);
      const Size<AvailableSpace> avail =
          from_main_cross(row_, AvailableSpace::definite(inner_main_), cross_of(available_, row_));
      // A size computation, never a full layout, even for a baseline: a full
      // layout here would rewrite the item's subtree while the container may
      // itself only be measured.
      const LayoutOutput out = measure_item(item, known, avail, SizingMode::InherentSize, needs_baseline);
      item.baseline = out.first_baseline;
      return cross_of(out.size, row_);
    };
    auto within_limits = [&](float v) { return std::max(maybe_clamp(v, lo, hi), cross_of(item.pb, row_)); };
    float cross;
    OptF hi_measured = hi;
    item.unstretched_cross.reset();
    if (const OptF specified = cross_of(item.sizes.size, row_); specified && !needs_baseline) {
      cross = *specified;
    } else if (!wrap_ && inner_cross && is_stretched(item)) {
      // The single line takes the container's definite cross size, so a
      // stretched item's content does not matter here; but for the basis
      // of a ratio item's children, its own height in a container whose
      // height is given but not definite.
      cross = *inner_cross - cross_margin_sum(item);
      if (item.sizes.ratio && row_ && !basis_.height) item.unstretched_cross = within_limits(measured_cross());
    } else {
      cross = measured_cross();
      // A row item's transferred height that its content raises is capped
      // by its own max height, not by one transferred from its max width; so
      // is a column item's width its own height gives
      // (content_based_minimum_cap of the cross axis: `hi` itself without a
      // ratio).
      if (row_ || main_of(item.sizes.size, row_)) hi_measured = content_based_minimum_cap(item.sizes, !row_);
      item.unstretched_cross = std::max(maybe_clamp(cross, lo, hi_measured), cross_of(item.pb, row_));
    }
    item.hypothetical_inner_cross = std::max(maybe_clamp(cross, lo, hi_measured), cross_of(item.pb, row_));
    item.hypothetical_outer_cross = item.hypothetical_inner_cross + cross_margin_sum(item);
    if (needs_baseline && !item.baseline) item.baseline = item.hypothetical_inner_cross;
  }
}

void FlexAlgorithm::calculate_cross_size_of_each_flex_line() {
  const OptF inner_cross = cross_of(inner_known_, row_);
  if (!wrap_ && inner_cross) {
    lines_.front().cross_size = *inner_cross;
    return;
  }
  for (auto& line : lines_) {
    // The items aligned by their baselines make a group as tall as the
    // most any reaches above its baseline and below it, margins included;
    // either part may be negative.
    float max_above = -INFINITY;
    float max_below = -INFINITY;
    float largest = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const FlexItem& item = items_[i];
      if (takes_part_in_baseline_alignment(item)) {
        const float above = item.margin.top + *item.baseline;
        max_above = std::max(max_above, above);
        max_below = std::max(max_below, item.hypothetical_outer_cross - above);
      } else {
        largest = std::max(largest, item.hypothetical_outer_cross);
      }
    }
    if (max_above > -INFINITY) largest = std::max(largest, max_above + max_below);
    line.cross_size = largest;
  }
  if (!wrap_) {
    auto& line = lines_.front();
    line.cross_size = maybe_clamp(line.cross_size, opt_sub(cross_of(box_.sizes.min_size, row_), pb_cross()),
                                  opt_sub(cross_of(box_.sizes.max_size, row_), pb_cross()));
    line.cross_size = std::max(line.cross_size, 0.0f);
  }
}

void FlexAlgorithm::handle_align_content_stretch() {
  if (!wrap_ || align_content_.value_or(AlignContent::Stretch) != AlignContent::Stretch) return;
  float lines_sum = gap_cross() * static_cast<float>(lines_.size() - 1);
  for (const auto& line : lines_) lines_sum += line.cross_size;
  // The container's cross size when it is known, or when its min size
  // already decides it.
  OptF inner_cross = cross_of(inner_known_, row_);
  if (!inner_cross && cross_of(box_.sizes.min_size, row_)) {
    inner_cross =
        maybe_clamp(lines_sum + pb_cross(), cross_of(box_.sizes.min_size, row_), cross_of(box_.sizes.max_size, row_)) -
        pb_cross();
  }
  if (!inner_cross || *inner_cross <= lines_sum) return;
  const float extra = (*inner_cross - lines_sum) / static_cast<float>(lines_.size());
  for (auto& line : lines_) line.cross_size += extra;
}

void FlexAlgorithm::determine_used_cross_size_of_each_item() {
  for (const auto& line : lines_) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& item = items_[i];
      if (is_stretched(item)) {
        const float stretched = line.cross_size - cross_margin_sum(item);
        item.target_cross = std::max(maybe_clamp(stretched, cross_of(item.sizes.min_size, row_), cross_of(item.sizes.max_size, row_)),
                                     cross_of(item.pb, row_));
      } else {
        item.target_cross = item.hypothetical_inner_cross;
      }
      item.outer_target_cross = item.target_cross + cross_margin_sum(item);
    }
  }
}

// Offsets that distribute free space among `count` boxes: before the first,
// and between neighbours, in flex-relative terms. The distributed values fall
// back as CSS Box Alignment's fallback alignment says: space-between with a single box or overflowing
// boxes is flex-start; overflowing space-around and space-evenly fall back
// "safely", to the physical start edge (which is the flex-relative end of a
// reversed axis). Center and the edge values stay unsafe and overflow as
// they are.
struct Distribution {
  float leading = 0;
  float between = 0;
};
Distribution distribute(AlignContent mode, float free, std::size_t count, bool reversed) {
  const float n = static_cast<float>(count);
  const bool distributed =
      mode == AlignContent::SpaceBetween || mode == AlignContent::SpaceAround || mode == AlignContent::SpaceEvenly;
  if (distributed && free < 0) {
    // Overflowing items: space-between falls back to flex-start, the
    // other two to the physical start.
    return {mode == AlignContent::SpaceBetween || !reversed ? 0 : free, 0};
  }
  switch (mode) {
    case AlignContent::FlexEnd: return {free, 0};
    case AlignContent::Center: return {free / 2, 0};
    case AlignContent::SpaceBetween:
      if (count < 2) return {0, 0};
      return {0, free / (n - 1)};
    case AlignContent::SpaceAround: return {free / n / 2, free / n};
    case AlignContent::SpaceEvenly: return {free / (n + 1), free / (n + 1)};
    default: return {0, 0};
  }
}

// Start and End are physical (left or top); in a reversed axis they are the
// opposite flex-relative edges.
AlignContent to_flex_relative(AlignContent mode, bool reversed) {
  if (mode == AlignContent::Start) return reversed ? AlignContent::FlexEnd : AlignContent::FlexStart;
  if (mode == AlignContent::End) return reversed ? AlignContent::FlexStart : AlignContent::FlexEnd;
  if (mode == AlignContent::Stretch) return AlignContent::FlexStart;
  return mode;
}

void FlexAlgorithm::distribute_remaining_free_space(FlexLine& line) {
  const std::size_t count = line.end - line.begin;
  if (count == 0) return;
  float used = gap_main() * static_cast<float>(count - 1);
  int auto_margins = 0;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    used += items_[i].outer_target_main;
    auto_margins += main_start(items_[i].margin_auto, row_) + main_end(items_[i].margin_auto, row_);
  }
  const float free = inner_main_ - used;

  Distribution d;
  if (free > 0 && auto_margins > 0) {
    // Auto margins take all the free space, before justify-content.
    const float each = free / static_cast<float>(auto_margins);
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& item = items_[i];
      if (main_start(item.margin_auto, row_)) main_start(item.margin, row_) = each;
      if (main_end(item.margin_auto, row_)) main_end(item.margin, row_) = each;
      item.outer_target_main = item.target_main + main_margin_sum(item);
    }
  } else {
    d = distribute(to_flex_relative(justify_content_.value_or(AlignContent::FlexStart), reverse_), free, count,
                   reverse_);
  }

  // Walk the items in flex order from the main-start edge; reversed axes
  // start at the physical end.
  float pos = d.leading;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    FlexItem& item = items_[i];
    const float lead_margin = reverse_ ? main_end(item.margin, row_) : main_start(item.margin, row_);
    const float flex_start = pos + lead_margin;
    item.offset_main = reverse_ ? inner_main_ - flex_start - item.target_main : flex_start;
    pos += item.outer_target_main + gap_main() + d.between;
  }
}

void FlexAlgorithm::resolve_cross_axis_auto_margins(FlexLine& line) {
  for (std::size_t i = line.begin; i < line.end; ++i) {
    FlexItem& item = items_[i];
    const bool start_auto = cross_start(item.margin_auto, row_);
    const bool end_auto = cross_end(item.margin_auto, row_);
    if (!start_auto && !end_auto) continue;
    const float free = line.cross_size - item.outer_target_cross;
    if (free > 0) {
      if (start_auto && end_auto) {
        cross_start(item.margin, row_) = free / 2;
        cross_end(item.margin, row_) = free / 2;
      } else if (start_auto) {
        cross_start(item.margin, row_) = free;
      } else {
        cross_end(item.margin, row_) = free;
      }
    }
    item.offset_cross = cross_start(item.margin, row_);
    item.cross_auto_margins_resolved = true;
  }
}

void FlexAlgorithm::align_items_along_cross_axis(FlexLine& line) {
  // The baseline of the items aligned by theirs, from the line's top: the
  // group they make stands at the line's cross-start, which wrap-reverse
  // puts at its bottom. A line of a container whose cross size is known
  // was not sized from its items, so their group is measured here.
  float max_above = -INFINITY;
  float max_below = -INFINITY;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    const FlexItem& item = items_[i];
    if (!takes_part_in_baseline_alignment(item)) continue;
    const float above = item.margin.top + *item.baseline;
    max_above = std::max(max_above, above);
    max_below = std::max(max_below, item.hypothetical_outer_cross - above);
  }
  const float max_baseline = wrap_reverse_ ? line.cross_size - max_below : max_above;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    FlexItem& item = items_[i];
    if (item.cross_auto_margins_resolved) continue;
    const float m_start = cross_start(item.margin, row_);
    const float m_end = cross_end(item.margin, row_);
    AlignItems mode = item.align_self;
    if (mode == AlignItems::Baseline && !takes_part_in_baseline_alignment(item)) mode = AlignItems::FlexStart;
    if (mode == AlignItems::Stretch) mode = AlignItems::FlexStart;
    // Physical start and end of the line's cross axis; wrap-reverse swaps the
    // flex-relative ones.
    if (mode == AlignItems::FlexStart) mode = wrap_reverse_ ? AlignItems::End : AlignItems::Start;
    if (mode == AlignItems::FlexEnd) mode = wrap_reverse_ ? AlignItems::Start : AlignItems::End;
    switch (mode) {
      case AlignItems::Baseline: item.offset_cross = max_baseline - *item.baseline; break;
      case AlignItems::End: item.offset_cross = line.cross_size - item.target_cross - m_end; break;
      case AlignItems::Center:
        item.offset_cross = m_start + (line.cross_size - item.outer_target_cross) / 2;
        break;
      default: item.offset_cross = m_start; break;
    }
  }
}

void FlexAlgorithm::determine_flex_container_used_cross_size() {
  if (const OptF known = cross_of(box_.outer_known, row_)) {
    outer_cross_ = *known;
  } else {
    float sum = gap_cross() * static_cast<float>(lines_.size() - 1);
    for (const auto& line : lines_) sum += line.cross_size;
    outer_cross_ =
        maybe_clamp(sum + pb_cross(), cross_of(box_.sizes.min_size, row_), cross_of(box_.sizes.max_size, row_));
  }
  outer_cross_ = std::max(outer_cross_, cross_of(box_.pb_floor, row_));
  inner_cross_ = std::max(0.0f, outer_cross_ - pb_cross());
}

void FlexAlgorithm::align_all_flex_lines() {
  if (!wrap_) {
    lines_.front().offset_cross = 0;
    return;
  }
  float used = gap_cross() * static_cast<float>(lines_.size() - 1);
  for (const auto& line : lines_) used += line.cross_size;
  const Distribution d =
      distribute(to_flex_relative(align_content_.value_or(AlignContent::Stretch), wrap_reverse_), inner_cross_ - used,
                 lines_.size(), wrap_reverse_);
  float pos = d.leading;
  for (auto& line : lines_) {
    line.offset_cross = wrap_reverse_ ? inner_cross_ - pos - line.cross_size : pos;
    pos += line.cross_size + gap_cross() + d.between;
  }
}

LayoutInput FlexAlgorithm::final_input(const FlexItem& item) const {
  const Size<float> inner_final = from_main_cross(row_, inner_main_, inner_cross_);
  LayoutInput in;
  in.run_mode = RunMode::PerformLayout;
  in.known_dimensions = from_main_cross<OptF>(row_, item.target_main, item.target_cross);
  in.parent_size = {inner_final.width, basis_.height};
  in.available_space = {AvailableSpace::definite(inner_final.width), AvailableSpace::definite(inner_final.height)};
  in.known_height_is_definite = item_height_is_definite(item, true);
  return in;
}

void FlexAlgorithm::lay_out_items_at_final_positions() {
  for (const auto& line : lines_) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& item = items_[i];
      const LayoutOutput out = host_.compute_child_layout(item.node, final_input(item));
      item.final_baseline = out.first_baseline;

      const float main = main_start(box_.padding_border, row_) + item.offset_main;
      const float cross = cross_start(box_.padding_border, row_) + line.offset_cross + item.offset_cross;
      host_.set_unrounded_layout(item.node, in_flow_layout(row_ ? main : cross, row_ ? cross : main, item.inset, out));
    }
  }
}

void FlexAlgorithm::lay_out_absolute_children() {
  const Size<float> container = from_main_cross(row_, outer_main_, outer_cross_);
  AbsoluteContainer c;
  c.size = container;
  c.border = box_.scrollport_edges();
  c.padding_border = box_.padding_border;
  c.row = row_;
  c.reverse = reverse_;
  c.wrap_reverse = wrap_reverse_;
  c.justify_content = justify_content_.value_or(AlignContent::FlexStart);
  c.align_items = align_items_;
  for (NodeId child : host_.children(node_)) {
    const Style& cs = host_.style(child.slot());
    if (cs.display == Display::None) {
      host_.hide_subtree(child.slot());
      continue;
    }
    if (cs.position != Position::Absolute) continue;
    lay_out_absolute_child(host_, child.slot(), c);
  }
}

FlexItem* FlexAlgorithm::baseline_item() {
  if (items_.empty()) return nullptr;
  const FlexLine& first = baseline_line();
  if (first.begin == first.end) return nullptr;
  for (std::size_t i = first.begin; i < first.end; ++i) {
    if (takes_part_in_baseline_alignment(items_[i])) return &items_[i];
  }
  return &items_[reverse_ ? first.end - 1 : first.begin];
}

void FlexAlgorithm::measure_final_baseline() {
  FlexItem* item = baseline_item();
  if (item == nullptr || takes_part_in_baseline_alignment(*item)) return;
  LayoutInput in = final_input(*item);
  in.run_mode = RunMode::ComputeSize;
  in.baseline_wanted = true;
  item->final_baseline = host_.compute_child_layout(item->node, in).first_baseline;
}

std::optional<float> FlexAlgorithm::first_baseline() {
  const FlexItem* item = baseline_item();
  if (item == nullptr) return std::nullopt;
  const FlexLine& first = baseline_line();
  const float top = row_ ? box_.padding_border.top + first.offset_cross + item->offset_cross
                         : box_.padding_border.top + item->offset_main;
  // An item aligned by its baseline keeps the one it was aligned by; any
  // other gives the baseline of its final layout, which a stretched item
  // finds at its stretched size.
  const std::optional<float> baseline = takes_part_in_baseline_alignment(*item) ? item->baseline : item->final_baseline;
  return top + baseline.value_or(row_ ? item->target_cross : item->target_main);
}

LayoutOutput FlexAlgorithm::run() {
  resolve_container_box();
  if (const auto known = size_known_without_layout(box_, input_)) return *known;
  generate_flex_items();
  determine_available_main_and_cross_space();
  determine_flex_base_size_and_hypothetical_main_size();
  determine_main_size_of_flex_container();
  collect_flex_items_into_flex_lines();
  for (auto& line : lines_) resolve_flexible_lengths(line);
  determine_hypothetical_cross_size();
  calculate_cross_size_of_each_flex_line();
  handle_align_content_stretch();
  determine_used_cross_size_of_each_item();
  for (auto& line : lines_) {
    distribute_remaining_free_space(line);
    resolve_cross_axis_auto_margins(line);
    align_items_along_cross_axis(line);
  }
  determine_flex_container_used_cross_size();

  LayoutOutput out;
  out.size = from_main_cross(row_, outer_main_, outer_cross_);
  align_all_flex_lines();
  if (input_.run_mode == RunMode::ComputeSize) {
    if (input_.baseline_wanted) {
      measure_final_baseline();
      out.first_baseline = first_baseline();
    }
    return out;
  }

  lay_out_items_at_final_positions();
  lay_out_absolute_children();
  out.first_baseline = first_baseline();
  out.content_size = content_extent(host_, node_, box_.padding_border);
  return out;
}

}  // namespace

// Whether an item's edges or widths take a percentage of the container's
// width.
bool takes_percent_of_width(const Style& s) {
  auto pct = [](auto v) { return v.kind == std::remove_cvref_t<decltype(v)>::Kind::Percent; };
  for (const LengthPercentage& v : {s.padding.left, s.padding.right, s.padding.top, s.padding.bottom, s.border.left,
                                    s.border.right, s.border.top, s.border.bottom}) {
    if (pct(v)) return true;
  }
  for (const Dimension& v : {s.margin.left, s.margin.right, s.margin.top, s.margin.bottom, s.size.width,
                             s.min_size.width, s.max_size.width, s.flex_basis}) {
    if (pct(v)) return true;
  }
  return false;
}

LayoutOutput compute_flexbox_layout(LayoutHost& host, Slot node, const LayoutInput& input) {
  FlexAlgorithm algo(host, node, input);
  const LayoutOutput out = algo.run();
  // A container that fits its width to its content found that width with
  // its items' percentages of it unresolved. Once known, they resolve
  // against it and may change the height, as a layout of the box at that
  // width does; so a measure that reports a height, in definite room,
  // lays the box out again at the width it found.
  const bool measured_width = input.run_mode == RunMode::ComputeSize && !input.known_dimensions.width &&
                              input.available_space.width.is_definite() && algo.width_was_unknown();
  if (!measured_width) return out;
  const auto children = host.children(node);
  if (std::none_of(children.begin(), children.end(),
                   [&](NodeId c) { return takes_percent_of_width(host.style(c.slot())); })) {
    return out;
  }
  LayoutInput at_width = input;
  at_width.known_dimensions.width = out.size.width;
  return FlexAlgorithm(host, node, at_width).run();
}

}  // namespace boxlayout::detail
