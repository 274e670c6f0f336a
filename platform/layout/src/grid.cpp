// The grid layout algorithm (horizontal writing, left to right): the explicit
// grid, item placement, the track sizing algorithm (columns, then rows, with
// the re-runs), track and item alignment, and the absolutely positioned
// children, one member function per step in the order of the CSS grid
// layout algorithm. It sees one container and its direct children; every
// child size goes through the host (and its cache).
//
// Axis 0 is the columns (widths), axis 1 the rows (heights). Lines are kept
// "origin-zero": 0 is the explicit grid's first line, negative lines lie in
// the implicit tracks before it. Track indices count from the first track of
// the implicit grid.
//
// Input is bounded: line numbers are clamped to +-kLineLimit, spans of zero
// or less count as one and line 0 as auto, the explicit grid holds at most
// kLineLimit tracks, and cell occupancy is kept per track as the intervals
// of the items in it, so no placement allocates or loops beyond what the
// items themselves ask.
//
// Left out, since no style in the record asks for them: named lines and
// areas, subgrid, masonry and other writing modes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "absolute.hpp"
#include "base/num.hpp"
#include "compute.hpp"

namespace boxlayout::detail {

namespace {

constexpr std::int32_t kLineLimit = 10'000;
constexpr float kInf = std::numeric_limits<float>::infinity();
// Float sums of many track sizes drift; space below this is none.
constexpr float kEpsilon = 1e-4f;

template <class T>
T& axis_of(Size<T>& s, int axis) { return axis == 0 ? s.width : s.height; }
template <class T>
const T& axis_of(const Size<T>& s, int axis) { return axis == 0 ? s.width : s.height; }
float start_of(const Rect<float>& r, int axis) { return axis == 0 ? r.left : r.top; }
float end_of(const Rect<float>& r, int axis) { return axis == 0 ? r.right : r.bottom; }
float sum_of(const Rect<float>& r, int axis) { return axis == 0 ? horizontal(r) : vertical(r); }

// A length from the styles that the arithmetic can use: NaN, infinite and
// negative values count as zero.
float sane(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

// How the container is being sized in one axis: laid out (in a definite or
// an indefinite space), or measured under a min- or max-content constraint.
enum class Constraint : std::uint8_t { Layout, MinContent, MaxContent };

struct LineSpan {
  std::int32_t start = 0;
  std::int32_t end = 1;
  std::int32_t span() const { return end - start; }
};

// One axis of an item's placement before auto-placement: definite lines, or
// a span still to be placed.
struct AxisPlacement {
  bool definite = false;
  LineSpan lines;
  std::int32_t span = 1;
};

struct Track {
  MinTrackSizing min;
  MaxTrackSizing max;
  bool collapsed = false;  // an empty auto-fit repetition
  float base = 0;
  float growth = kInf;
  bool infinitely_growable = false;
  float planned = 0;
  float incurred = 0;
  bool touched = false;
  float offset = 0;  // from the content box's start, after alignment

  bool min_intrinsic() const {
    return min.kind == MinTrackSizing::Kind::Auto || min.kind == MinTrackSizing::Kind::MinContent ||
           min.kind == MinTrackSizing::Kind::MaxContent;
  }
  bool flexible() const { return max.kind == MaxTrackSizing::Kind::Fraction; }
  bool fit_content() const { return max.kind == MaxTrackSizing::Kind::FitContentLength; }
  bool max_intrinsic() const {
    return max.kind == MaxTrackSizing::Kind::Auto || max.kind == MaxTrackSizing::Kind::MinContent ||
           max.kind == MaxTrackSizing::Kind::MaxContent || fit_content();
  }
  bool max_content_max() const {
    return max.kind == MaxTrackSizing::Kind::Auto || max.kind == MaxTrackSizing::Kind::MaxContent || fit_content();
  }
  bool max_fixed() const { return max.kind == MaxTrackSizing::Kind::Length; }
  float fr() const { return flexible() ? max.value : 0.0f; }
  // The size a sizing function fixes, or the fit-content() argument.
  OptF max_limit() const {
    if (max_fixed() || fit_content()) return max.value;
    return std::nullopt;
  }
};

struct GridItem {
  Slot node = 0;
  const Style* style = nullptr;
  AxisPlacement placement[2];
  LineSpan lines[2];              // origin-zero, after placement
  std::size_t begin[2] = {0, 0};  // track indices
  std::size_t end[2] = {0, 0};
  bool crosses_flexible[2] = {false, false};
  bool spans_auto_min[2] = {false, false};
  bool spans_only_fixed_max[2] = {false, false};
  // Contributions of the current pass in each axis (outer sizes).
  OptF min_content[2];
  OptF max_content[2];
  OptF minimum[2];
  // The final layout.
  Rect<float> margin;
  Size<float> size;
  Point<float> position;  // border box, from the container's border box
  Point<float> area_origin;
  Size<float> area;
  LayoutOutput output;
  LayoutInput final_input;  // of its full layout
  bool baseline_aligned = false;
};

struct AbsoluteGridChild {
  Slot node = 0;
  const Style* style = nullptr;
};

}  // namespace

// Defined here, where its parts are: the tree holds it only by pointer.
struct GridArrangement {
  LayoutInput input;
  std::vector<GridItem> items;
  std::vector<AbsoluteGridChild> absolutes;
  std::vector<Track> explicit_tracks[2];
  std::vector<Track> tracks[2];
  std::int32_t before[2] = {0, 0};
  // The content box too: the lines of a grid without tracks lie where its
  // content alignment puts them in it.
  Size<float> inner;
  Size<float> outer;
};

namespace {

// Occupied cells of the grid, kept per track of the axis that the
// auto-placement cursor steps through, as the sorted and disjoint intervals
// that the items cover in it (touching ones merged). A probe finds what
// blocks it by a binary search and jumps past it, so that placing n items
// costs about n probes of log n each, not a scan of every cell.
class Occupancy {
 public:
  explicit Occupancy(std::int32_t first_major) : first_(first_major) {}

  // Where a probe of the area may go on along the minor axis: the end of an
  // occupied interval that overlaps the area (every minor start before that
  // end overlaps the same interval), or none when the area is free.
  std::optional<std::int32_t> blocked_until(LineSpan major, LineSpan minor) const {
    std::optional<std::int32_t> until;
    for (std::int32_t m = major.start; m < major.end; ++m) {
      const std::size_t i = index(m);
      if (i >= rows_.size()) break;
      const auto& row = rows_[i];
      // The first interval that ends after the area's start.
      const auto it = std::upper_bound(row.begin(), row.end(), minor.start,
                                       [](std::int32_t v, const LineSpan& s) { return v < s.end; });
      if (it != row.end() && it->start < minor.end) until = std::max(until.value_or(it->end), it->end);
    }
    return until;
  }
  void mark(LineSpan major, LineSpan minor) {
    const std::size_t last = index(major.end - 1);
    if (last >= rows_.size()) rows_.resize(last + 1);
    for (std::int32_t m = major.start; m < major.end; ++m) insert(rows_[index(m)], minor);
  }

 private:
  static void insert(std::vector<LineSpan>& row, LineSpan s) {
    // The intervals that overlap or touch the new one merge with it.
    const auto first = std::lower_bound(row.begin(), row.end(), s.start,
                                        [](const LineSpan& r, std::int32_t v) { return r.end < v; });
    auto last = first;
    for (; last != row.end() && last->start <= s.end; ++last) {
      s.start = std::min(s.start, last->start);
      s.end = std::max(s.end, last->end);
    }
    if (first == last) {
      row.insert(first, s);
      return;
    }
    *first = s;
    row.erase(first + 1, last);
  }
  std::size_t index(std::int32_t major) const { return static_cast<std::size_t>(major - first_); }
  std::int32_t first_;
  std::vector<std::vector<LineSpan>> rows_;
};

// Dense placement searches from the grid's start for every item; since
// cells only ever fill, a position that did not fit an area of some shape
// never fits one of that shape again. So each search resumes where the
// last search for the same shape ended, keyed on the shape: the spans in
// both axes, the axis the item is locked to, if any, and its lines there.
struct DenseShape {
  enum class Lock : std::uint8_t { None, Major, Minor };
  Lock lock = Lock::None;
  std::int32_t span_major = 1;
  std::int32_t span_minor = 1;
  LineSpan locked;
  bool operator<(const DenseShape& o) const {
    return std::tie(lock, span_major, span_minor, locked.start, locked.end) <
           std::tie(o.lock, o.span_major, o.span_minor, o.locked.start, o.locked.end);
  }
};
struct DenseResume {
  std::int32_t major = 0;
  std::int32_t minor = 0;
};

// Clamps a line number or span into the bounded range.
std::int32_t clamp_line(std::int32_t v) { return std::clamp(v, -kLineLimit, kLineLimit); }

GridPlacement normalize(GridPlacement p) {
  if (p.kind == GridPlacement::Kind::Line && p.value == 0) return GridPlacement::automatic();
  if (p.kind == GridPlacement::Kind::Span) return GridPlacement::span(std::clamp(p.value, 1, 2 * kLineLimit));
  if (p.kind == GridPlacement::Kind::Line) return GridPlacement::line(clamp_line(p.value));
  return p;
}

// Line n of the styles as an origin-zero line: positive lines count from the
// explicit grid's start, negative ones from its end.
std::int32_t origin_zero(std::int32_t line, std::int32_t explicit_tracks) {
  return line > 0 ? line - 1 : explicit_tracks + 1 + line;
}

// The placement of an in-flow item in one axis, with its conflicts resolved:
// an end before its start swaps with it, equal lines span one track, and of
// two spans the end's is dropped.
AxisPlacement resolve_placement(const GridLine& line, std::int32_t explicit_tracks) {
  using K = GridPlacement::Kind;
  const GridPlacement s = normalize(line.start);
  const GridPlacement e = normalize(line.end);
  AxisPlacement p;
  if (s.kind == K::Line && e.kind == K::Line) {
    std::int32_t a = origin_zero(s.value, explicit_tracks);
    std::int32_t b = origin_zero(e.value, explicit_tracks);
    if (b < a) std::swap(a, b);
    if (a == b) b = a + 1;
    p = {true, {a, b}, b - a};
  } else if (s.kind == K::Line) {
    const std::int32_t a = origin_zero(s.value, explicit_tracks);
    const std::int32_t n = e.kind == K::Span ? e.value : 1;
    p = {true, {a, a + n}, n};
  } else if (e.kind == K::Line) {
    const std::int32_t b = origin_zero(e.value, explicit_tracks);
    const std::int32_t n = s.kind == K::Span ? s.value : 1;
    p = {true, {b - n, b}, n};
  } else {
    p.span = s.kind == K::Span ? s.value : e.kind == K::Span ? e.value : 1;
  }
  return p;
}

// The engine's "normal" for items is stretch; flex-start and flex-end are
// start and end in a grid.
AlignItems grid_alignment(AlignItems a) {
  if (a == AlignItems::FlexStart) return AlignItems::Start;
  if (a == AlignItems::FlexEnd) return AlignItems::End;
  return a;
}

class GridAlgorithm {
 public:
  GridAlgorithm(LayoutHost& host, Slot node, const LayoutInput& input)
      : host_(host), node_(node), input_(input), style_(host.style(node)) {}

  LayoutOutput run();

 private:
  // The container's own box.
  void resolve_container_box();
  // The in-flow children become grid items; absolute ones are kept apart.
  void generate_grid_items();
  // The explicit grid: the template lists expanded, the auto repetitions
  // counted from the container's size.
  void resolve_explicit_grid();
  std::vector<Track> expand_track_list(int axis);
  // Placement: definite positions, items locked to a row (or column), the
  // implicit tracks, then the auto-placement cursor, sparse or dense.
  void place_grid_items();
  // The implicit grid's tracks: explicit ones, implicit ones from the auto
  // track lists, and the auto-fit collapse of empty repetitions.
  void build_tracks();
  // The track sizing algorithm in one axis.
  void size_tracks(int axis, Constraint constraint, OptF available);
  void initialize_track_sizes(int axis, OptF percent_basis);
  // What the item's spanned tracks are, for the contributions.
  void classify_items(int axis);
  void resolve_intrinsic_track_sizes(int axis, Constraint constraint);
  void size_tracks_to_fit_non_spanning_items(int axis, Constraint constraint);
  void increase_sizes_for_spanning_items(int axis, std::span<const std::size_t> group, bool flexible);
  void maximize_tracks(int axis, Constraint constraint, OptF available);
  void expand_flexible_tracks(int axis, Constraint constraint, OptF available);
  float find_fr_size(int axis, std::size_t begin, std::size_t end, float space) const;
  void stretch_auto_tracks(int axis, Constraint constraint, OptF available);
  // The container's width when its parent left it open: fit-content of the
  // grid's min- and max-content widths within the space.
  float determine_inner_width();
  // Columns, rows, and the once-only re-runs when an item's width depends
  // on its row sizes.
  void size_columns_and_rows();
  void determine_container_height();
  // The rows' percentages (tracks and gaps), auto while the height depended
  // on them, resolve against the height found and the rows are sized again.
  void resolve_row_percentages_against_height();
  // Content distribution of the tracks.
  void align_grid_tracks(int axis);
  std::optional<AlignContent> content_alignment(int axis) const;
  // Where an absolute child finds the line of a grid without tracks.
  float empty_grid_line_offset(int axis) const;
  // Each item in its area: auto margins, then self-alignment; then laid out.
  void align_grid_items();
  // The item sized in its area and laid out there, or, for a size request,
  // measured as it would be laid out (with its baseline).
  void lay_out_item_in_area(GridItem& item, RunMode mode = RunMode::PerformLayout);
  // Baseline-aligned items of a row share the largest baseline of those
  // that start in it; `row` limits them to one row.
  std::vector<float> row_baselines(std::optional<std::size_t> row = std::nullopt) const;
  // Where the item's border box goes in its area (auto margins, then
  // self-alignment or the row's baseline).
  void position_item(GridItem& item, std::span<const float> row_baseline);
  void store_item_layout(const GridItem& item);
  // A grid whose tracks are all of fixed sizes, without baseline-aligned
  // items: nothing below it can move a track or an area, so the next full
  // layout with the same inputs lays out again only the items whose
  // subtrees changed, in the areas kept from this one.
  void keep_arrangement(bool tracks_fixed);
  std::optional<LayoutOutput> rearrange_kept();
  // The grid's first baseline, from the items placed in their areas: that
  // of the first item in the first row, preferring a baseline-aligned one.
  std::optional<float> first_baseline() const;
  // For a size request that wants the baseline: the first row's items
  // measured and placed as the full layout lays them out.
  std::optional<float> measured_first_baseline();
  void lay_out_absolute_children();

  // Contributions of an item (outer sizes) in one axis.
  float min_content_contribution(GridItem& item, int axis);
  float max_content_contribution(GridItem& item, int axis);
  float minimum_contribution(GridItem& item, int axis);
  float limited_max_content_contribution(GridItem& item, int axis);
  float measure_width(const GridItem& item, AvailableSpace::Kind constraint);
  // The width a ratio item of automatic sizes contributes to its columns
  // (`measured` under `in`): its content's width past it counts too, within
  // its own max width alone, as the content-based minimum of a width its
  // ratio decides does.
  float contributed_width(const GridItem& item, const LayoutInput& in, float measured);
  float height_in_area(GridItem& item, float area_width);
  float item_width_in_area(const GridItem& item, float area_width, OptF area_height);
  // Whether a box's width may change with the height of its area: it or a
  // box inside it has an aspect ratio or a percentage height.
  bool width_may_follow_height(Slot node) const;
  // Whether any item's width may follow its rows (found once a run).
  bool widths_follow_rows();
  // Measures again the widths of the items whose widths follow their rows,
  // in the rows as sized: whether any changed.
  bool remeasure_widths_in_rows();
  // The height of an item stretched across its area, when it stretches.
  // While the columns are sized from the rows (`width_sought`), normal
  // alignment stretches a ratio item too: its width is the transferred
  // size of that height.
  OptF stretched_height(const GridItem& item, float area_width, float area_height, bool width_sought = false) const;
  void invalidate_contributions(int axis);

  float gaps_between(int axis, std::size_t begin, std::size_t end) const;
  float tracks_sum(int axis) const;
  float area_size(int axis, const GridItem& item) const;
  bool justify_stretches(const GridItem& item) const;
  bool align_stretches(const GridItem& item, bool width_sought = false) const;
  // An item's own alignment in each axis, else the one the container gives
  // its items; none is "normal".
  std::optional<AlignItems> justify_mode(const Style& cs) const {
    return cs.justify_self ? cs.justify_self : style_.justify_items;
  }
  std::optional<AlignItems> align_mode(const Style& cs) const {
    return cs.align_self ? cs.align_self : style_.align_items;
  }
  // An item's sizes: an explicit stretch makes a size no automatic one, so
  // the ratio transfers no limit into it (a normal alignment leaves it
  // automatic).
  BoxSizes item_sizes(const GridItem& item, OptSize basis, Size<float> pb) const;
  bool distribution_stretches(int axis) const {
    const auto& v = axis == 0 ? style_.justify_content : style_.align_content;
    return !v || *v == AlignContent::Stretch;
  }

  LayoutHost& host_;
  Slot node_;
  const LayoutInput& input_;
  const Style& style_;
  ContainerBox box_;
  OptSize inner_known_;
  OptSize min_inner_;
  OptSize max_inner_;
  // The room the rows are sized in: the known height, else the height the
  // ratio gives a definite width, which the content may then raise.
  OptF rows_space_;
  // The content box's size, min and max size that count the auto
  // repetitions: the box's own even when only its content is measured,
  // since those tracks are the content.
  struct {
    OptSize size, min, max;
  } repeat_box_;

  std::vector<GridItem> items_;
  std::optional<bool> widths_follow_rows_;
  OptF first_rows_extent_;  // the rows' sum before they were sized again
  std::vector<AbsoluteGridChild> absolutes_;

  // Per axis: the explicit tracks, the auto-fit range among them, the
  // implicit grid's tracks and how many lie before the explicit grid.
  std::vector<Track> explicit_[2];
  std::size_t auto_fit_begin_[2] = {0, 0};
  std::size_t auto_fit_end_[2] = {0, 0};
  std::vector<Track> track_styles_[2];  // the implicit grid's tracks as styled
  std::vector<Track> tracks_[2];         // the current sizing run
  std::int32_t before_[2] = {0, 0};
  std::vector<std::uint32_t> gutters_[2];  // prefix counts of gaps after each track
  float gap_[2] = {0, 0};
  OptF row_percent_basis_;  // the rows' percentage basis
  // Whether the columns of the current sizing run stand where
  // justify-content puts them, so that an item's area includes the space
  // it distributes into each gap between its columns (`column_between_`).
  bool columns_aligned_ = false;
  float column_between_ = 0;
  Size<float> inner_;  // the content box used
  Size<float> outer_;
};

void GridAlgorithm::resolve_container_box() {
  box_ = detail::resolve_container_box(style_, input_);
  auto inner = [](OptF outer, float pb) { return outer ? OptF(std::max(0.0f, *outer - pb)) : std::nullopt; };
  inner_known_ = {inner(box_.outer_known.width, box_.pb_sum.width), inner(box_.outer_known.height, box_.pb_sum.height)};
  min_inner_ = {inner(box_.sizes.min_size.width, box_.pb_sum.width), inner(box_.sizes.min_size.height, box_.pb_sum.height)};
  max_inner_ = {inner(box_.sizes.max_size.width, box_.pb_sum.width), inner(box_.sizes.max_size.height, box_.pb_sum.height)};
  rows_space_ = inner_known_.height;
  if (!rows_space_ && box_.basis_height_from_ratio) rows_space_ = box_.basis_height;
  repeat_box_ = {inner_known_, min_inner_, max_inner_};
  if (sizes_content_only(input_.sizing_mode)) {
    const Size<float> pb = sum_axes(add(resolve_edges(style_.padding, input_.parent_size.width), box_.border));
    const BoxSizes own =
        box_sizes(style_, input_.parent_size, pb, SizingContext::own_styles());
    const OptSize size = clamped(own);
    auto content = [&](const OptSize& outer) {
      return OptSize{inner(outer.width, box_.pb_sum.width), inner(outer.height, box_.pb_sum.height)};
    };
    repeat_box_ = {opt_or(inner_known_, content(size)), content(own.min_size), content(own.max_size)};
  }
}

void GridAlgorithm::generate_grid_items() {
  items_.reserve(host_.children(node_).size());
  for (NodeId child : host_.children(node_)) {
    const Style& cs = host_.style(child.slot());
    if (cs.display == Display::None) continue;
    if (cs.position == Position::Absolute) {
      absolutes_.push_back({child.slot(), &cs});
      continue;
    }
    GridItem item;
    item.node = child.slot();
    item.style = &cs;
    items_.push_back(item);
  }
}

namespace {

// A track of fixed size: one of its sizing functions a length or a
// percentage (a minimum of one, or a maximum of one over a minimum that is
// no fraction).
bool is_fixed_size(const TrackSize& t) {
  const bool fixed_min = t.min.kind == MinTrackSizing::Kind::Length || t.min.kind == MinTrackSizing::Kind::Percent;
  const bool fixed_max = t.max.kind == MaxTrackSizing::Kind::Length || t.max.kind == MaxTrackSizing::Kind::Percent;
  return fixed_min || fixed_max;
}

// Whether CSS accepts the track list: with an automatic repetition, it is
// the only one and every track of the list has a fixed size. A list it
// rejects is an invalid value: the property is as if none were given.
bool valid_track_list(const std::vector<TrackListEntry>& list) {
  std::size_t automatic = 0;
  bool all_fixed = true;
  for (const auto& entry : list) {
    if (const auto* t = std::get_if<TrackSize>(&entry)) {
      all_fixed = all_fixed && is_fixed_size(*t);
      continue;
    }
    const Repeat& r = std::get<Repeat>(entry);
    if (r.count.kind != RepeatCount::Kind::Count) ++automatic;
    for (const auto& t : r.tracks) all_fixed = all_fixed && is_fixed_size(t);
  }
  return automatic == 0 || (automatic == 1 && all_fixed);
}

}  // namespace

std::vector<Track> GridAlgorithm::expand_track_list(int axis) {
  const OptF inner = axis_of(repeat_box_.size, axis);
  const OptF min_inner = axis_of(repeat_box_.min, axis);
  const auto& list = axis == 0 ? style_.grid_template_columns : style_.grid_template_rows;
  const LengthPercentage gap_style = axis == 0 ? style_.gap.width : style_.gap.height;
  auto track_of = [](const TrackSize& t) { return Track{t.min, t.max}; };
  if (!valid_track_list(list)) return {};

  // The auto repetition's count: as many as fit the content box (its size,
  // else its max size), else as many as reach its min size, else one. Each
  // track counts as its max sizing function when fixed, else its min, and
  // at least 1 px, so that a container of any size repeats a bounded number
  // of times.
  std::size_t fixed_count = 0;
  for (const auto& entry : list) {
    if (const auto* r = std::get_if<Repeat>(&entry)) {
      if (r->count.kind == RepeatCount::Kind::Count) {
        fixed_count += std::size_t{std::max<std::uint32_t>(r->count.count, 1)} * r->tracks.size();
      }
    } else {
      ++fixed_count;
    }
  }
  const OptF size_for_count = inner ? inner : axis_of(repeat_box_.max, axis);
  const OptF basis = size_for_count ? size_for_count : min_inner;
  auto fixed_size = [&](const TrackSize& t) {
    float v = 0;
    if (t.max.kind == MaxTrackSizing::Kind::Length) v = t.max.value;
    else if (t.max.kind == MaxTrackSizing::Kind::Percent && basis) v = *basis * t.max.value / 100.0f;
    else if (t.min.kind == MinTrackSizing::Kind::Length) v = t.min.value;
    else if (t.min.kind == MinTrackSizing::Kind::Percent && basis) v = *basis * t.min.value / 100.0f;
    return std::max(sane(v), 1.0f);
  };
  std::vector<Track> out;
  for (const auto& entry : list) {
    if (const auto* t = std::get_if<TrackSize>(&entry)) {
      if (out.size() < static_cast<std::size_t>(kLineLimit)) out.push_back(track_of(*t));
      continue;
    }
    const Repeat& r = std::get<Repeat>(entry);
    if (r.tracks.empty()) continue;
    std::size_t count = 1;
    if (r.count.kind == RepeatCount::Kind::Count) {
      count = std::max<std::uint32_t>(r.count.count, 1);
    } else {
      const float gap = basis ? sane(resolve_or_zero(gap_style, basis)) : sane(resolve_or_zero(gap_style, std::nullopt));
      float fixed = 0;
      for (const auto& e : list) {
        if (const auto* ft = std::get_if<TrackSize>(&e)) fixed += fixed_size(*ft);
        else if (const auto* fr = std::get_if<Repeat>(&e); fr && fr->count.kind == RepeatCount::Kind::Count) {
          for (const auto& rt : fr->tracks) fixed += fixed_size(rt) * static_cast<float>(std::max<std::uint32_t>(fr->count.count, 1));
        }
      }
      float repeated = 0;
      for (const auto& rt : r.tracks) repeated += fixed_size(rt);
      const float per_repeat = repeated + gap * static_cast<float>(r.tracks.size());
      // With n repetitions the tracks and gaps take
      // fixed + n * per_repeat + gap * (fixed_count - 1).
      const float others = fixed + gap * (static_cast<float>(fixed_count) - 1);
      const std::size_t cap =
          (static_cast<std::size_t>(kLineLimit) - std::min(fixed_count, std::size_t{kLineLimit - 1})) / r.tracks.size();
      auto bounded = [&](float n) {
        return n >= 1 && std::isfinite(n) ? static_cast<std::size_t>(std::min(n, static_cast<float>(cap))) : 1;
      };
      if (size_for_count) count = bounded(std::floor((*size_for_count - others) / per_repeat));
      else if (min_inner) count = bounded(std::ceil((*min_inner - others) / per_repeat));
      count = std::max<std::size_t>(std::min(count, std::max<std::size_t>(cap, 1)), 1);
      if (r.count.kind == RepeatCount::Kind::AutoFit) {
        auto_fit_begin_[axis] = out.size();
        auto_fit_end_[axis] = out.size() + count * r.tracks.size();
      }
    }
    for (std::size_t i = 0; i < count && out.size() < static_cast<std::size_t>(kLineLimit); ++i) {
      for (const auto& t : r.tracks) {
        if (out.size() < static_cast<std::size_t>(kLineLimit)) out.push_back(track_of(t));
      }
    }
  }
  auto_fit_end_[axis] = std::min(auto_fit_end_[axis], out.size());
  auto_fit_begin_[axis] = std::min(auto_fit_begin_[axis], auto_fit_end_[axis]);
  return out;
}

void GridAlgorithm::resolve_explicit_grid() {
  for (int axis = 0; axis < 2; ++axis) {
    explicit_[axis] = expand_track_list(axis);
  }
}

void GridAlgorithm::place_grid_items() {
  const bool column_flow =
      style_.grid_auto_flow == GridAutoFlow::Column || style_.grid_auto_flow == GridAutoFlow::ColumnDense;
  const bool dense =
      style_.grid_auto_flow == GridAutoFlow::RowDense || style_.grid_auto_flow == GridAutoFlow::ColumnDense;
  // The major axis is the one the cursor steps through (rows in row flow).
  const int major = column_flow ? 0 : 1;
  const int minor = 1 - major;
  const std::int32_t explicit_count[2] = {static_cast<std::int32_t>(explicit_[0].size()),
                                          static_cast<std::int32_t>(explicit_[1].size())};

  std::int32_t first_major = 0;
  for (auto& item : items_) {
    item.placement[0] = resolve_placement(item.style->grid_column, explicit_count[0]);
    item.placement[1] = resolve_placement(item.style->grid_row, explicit_count[1]);
    if (item.placement[major].definite) first_major = std::min(first_major, item.placement[major].lines.start);
  }
  Occupancy occupied(first_major);

  // 1. Items with definite positions in both axes.
  for (auto& item : items_) {
    if (item.placement[0].definite && item.placement[1].definite) {
      item.lines[0] = item.placement[0].lines;
      item.lines[1] = item.placement[1].lines;
      occupied.mark(item.lines[major], item.lines[minor]);
    }
  }
  // 2. Items locked to a major track: each searches its track from the
  // start (dense) or from after the last item this step put there.
  std::int32_t first_minor = 0;
  for (const auto& item : items_) {
    if (item.placement[minor].definite) first_minor = std::min(first_minor, item.placement[minor].lines.start);
  }
  std::unordered_map<std::int32_t, std::int32_t> cursors;  // by major start line: the next minor line
  std::map<DenseShape, DenseResume> resume;
  for (auto& item : items_) {
    if (!item.placement[major].definite || item.placement[minor].definite) continue;
    const LineSpan m = item.placement[major].lines;
    const std::int32_t span = item.placement[minor].span;
    const DenseShape shape{DenseShape::Lock::Major, m.span(), span, m};
    std::int32_t c = first_minor;
    if (dense) {
      if (const auto it = resume.find(shape); it != resume.end()) c = it->second.minor;
    } else if (const auto it = cursors.find(m.start); it != cursors.end()) {
      c = it->second;
    }
    while (const auto until = occupied.blocked_until(m, {c, c + span})) c = *until;
    item.lines[major] = m;
    item.lines[minor] = {c, c + span};
    occupied.mark(m, item.lines[minor]);
    cursors[m.start] = c + span;
    if (dense) resume[shape] = {m.start, c};
  }
  // 3. The minor axis's implicit tracks: enough for every item with a
  // definite minor position, and for the widest span of the others.
  std::int32_t minor_end = explicit_count[minor];
  std::int32_t widest = 1;
  for (const auto& item : items_) {
    if (item.placement[minor].definite || item.placement[major].definite) {
      const LineSpan s = item.placement[minor].definite ? item.placement[minor].lines : item.lines[minor];
      first_minor = std::min(first_minor, s.start);
      minor_end = std::max(minor_end, s.end);
    } else {
      widest = std::max(widest, item.placement[minor].span);
    }
  }
  if (minor_end - first_minor < widest) minor_end = first_minor + widest;

  // 4. The rest, through the auto-placement cursor.
  std::int32_t cursor_major = first_major;
  std::int32_t cursor_minor = first_minor;
  for (auto& item : items_) {
    if (item.placement[major].definite) continue;
    const std::int32_t span_major = item.placement[major].span;
    if (item.placement[minor].definite) {
      const LineSpan mn = item.placement[minor].lines;
      const DenseShape shape{DenseShape::Lock::Minor, span_major, mn.span(), mn};
      std::int32_t r = first_major;
      if (dense) {
        if (const auto it = resume.find(shape); it != resume.end()) r = it->second.major;
      } else {
        if (mn.start < cursor_minor) ++cursor_major;
        cursor_minor = mn.start;
        r = cursor_major;
      }
      while (occupied.blocked_until({r, r + span_major}, mn)) ++r;
      if (dense) resume[shape] = {r, mn.start};
      else cursor_major = r;
      item.lines[major] = {r, r + span_major};
      item.lines[minor] = mn;
    } else {
      const std::int32_t span_minor = item.placement[minor].span;
      const DenseShape shape{DenseShape::Lock::None, span_major, span_minor, {}};
      if (dense) {
        const auto it = resume.find(shape);
        cursor_major = it != resume.end() ? it->second.major : first_major;
        cursor_minor = it != resume.end() ? it->second.minor : first_minor;
      }
      for (;;) {
        if (cursor_minor + span_minor > minor_end) {
          ++cursor_major;
          cursor_minor = first_minor;
          continue;
        }
        const LineSpan across{cursor_major, cursor_major + span_major};
        const auto until = occupied.blocked_until(across, {cursor_minor, cursor_minor + span_minor});
        if (!until) break;
        cursor_minor = *until;
      }
      if (dense) resume[shape] = {cursor_major, cursor_minor};
      item.lines[major] = {cursor_major, cursor_major + span_major};
      item.lines[minor] = {cursor_minor, cursor_minor + span_minor};
      cursor_minor += span_minor;
    }
    occupied.mark(item.lines[major], item.lines[minor]);
  }
}

void GridAlgorithm::build_tracks() {
  for (int axis = 0; axis < 2; ++axis) {
    const auto explicit_count = static_cast<std::int32_t>(explicit_[axis].size());
    std::int32_t first = 0;
    std::int32_t last = explicit_count;
    for (const auto& item : items_) {
      first = std::min(first, item.lines[axis].start);
      last = std::max(last, item.lines[axis].end);
    }
    before_[axis] = -first;
    const auto& auto_list = axis == 0 ? style_.grid_auto_columns : style_.grid_auto_rows;
    auto implicit = [&](std::int32_t line) {
      if (auto_list.empty()) return Track{};
      const auto n = static_cast<std::int32_t>(auto_list.size());
      // Forwards after the explicit grid, backwards before it.
      const std::int32_t i = line >= explicit_count ? (line - explicit_count) % n : ((line % n) + n) % n;
      return Track{auto_list[static_cast<std::size_t>(i)].min, auto_list[static_cast<std::size_t>(i)].max};
    };
    auto& tracks = tracks_[axis];
    tracks.clear();
    tracks.reserve(static_cast<std::size_t>(last - first));
    for (std::int32_t line = first; line < last; ++line) {
      tracks.push_back(line >= 0 && line < explicit_count ? explicit_[axis][static_cast<std::size_t>(line)]
                                                           : implicit(line));
    }
    for (auto& item : items_) {
      item.begin[axis] = static_cast<std::size_t>(item.lines[axis].start + before_[axis]);
      item.end[axis] = static_cast<std::size_t>(item.lines[axis].end + before_[axis]);
    }
    // Auto-fit: repeated tracks that no item occupies collapse.
    if (auto_fit_end_[axis] > auto_fit_begin_[axis]) {
      std::vector<bool> used(tracks.size(), false);
      for (const auto& item : items_) {
        for (std::size_t t = item.begin[axis]; t < item.end[axis]; ++t) used[t] = true;
      }
      for (std::size_t t = auto_fit_begin_[axis]; t < auto_fit_end_[axis]; ++t) {
        const std::size_t i = t + static_cast<std::size_t>(before_[axis]);
        if (!used[i]) {
          tracks[i].collapsed = true;
          tracks[i].min = {MinTrackSizing::Kind::Length, 0};
          tracks[i].max = {MaxTrackSizing::Kind::Length, 0};
        }
      }
    }
    // A gap follows each track that is not collapsed and has one that is not
    // after it: the gaps around collapsed tracks collapse into one.
    auto& g = gutters_[axis];
    g.assign(tracks.size() + 1, 0);
    bool later_open = false;
    std::vector<bool> gap_after(tracks.size(), false);
    for (std::size_t i = tracks.size(); i-- > 0;) {
      gap_after[i] = !tracks[i].collapsed && later_open;
      later_open = later_open || !tracks[i].collapsed;
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) g[i + 1] = g[i] + (gap_after[i] ? 1 : 0);
    track_styles_[axis] = tracks;
  }
}

void GridAlgorithm::classify_items(int axis) {
  for (auto& item : items_) {
    item.crosses_flexible[axis] = false;
    item.spans_auto_min[axis] = false;
    item.spans_only_fixed_max[axis] = true;
    item.minimum[axis].reset();
    for (std::size_t t = item.begin[axis]; t < item.end[axis]; ++t) {
      const Track& tr = tracks_[axis][t];
      item.crosses_flexible[axis] |= tr.flexible();
      item.spans_auto_min[axis] |= tr.min.kind == MinTrackSizing::Kind::Auto;
      item.spans_only_fixed_max[axis] &= tr.max_fixed();
    }
  }
}

float GridAlgorithm::gaps_between(int axis, std::size_t begin, std::size_t end) const {
  if (end <= begin + 1) return 0;
  return gap_[axis] * static_cast<float>(gutters_[axis][end - 1] - gutters_[axis][begin]);
}

float GridAlgorithm::tracks_sum(int axis) const {
  float sum = gaps_between(axis, 0, tracks_[axis].size());
  for (const Track& t : tracks_[axis]) sum += t.base;
  return sum;
}

// --- Contributions -------------------------------------------------------

float GridAlgorithm::measure_width(const GridItem& item, AvailableSpace::Kind constraint) {
  LayoutInput in;
  in.run_mode = RunMode::ComputeSize;
  // The items' percentages have no basis while the columns are sized.
  in.parent_size = {std::nullopt, std::nullopt};
  const AvailableSpace c =
      constraint == AvailableSpace::Kind::MinContent ? AvailableSpace::min_content() : AvailableSpace::max_content();
  in.available_space = {c, AvailableSpace::max_content()};
  return contributed_width(item, in, host_.compute_child_layout(item.node, in).size.width);
}

float GridAlgorithm::contributed_width(const GridItem& item, const LayoutInput& in, float measured) {
  const Style& cs = *item.style;
  if (!has_aspect_ratio(cs) || !cs.size.width.is_auto() || !cs.size.height.is_auto()) return measured;
  const Size<float> pb = sum_axes(add(resolve_edges(cs.padding, std::nullopt), resolve_edges(cs.border, std::nullopt)));
  const BoxSizes sizes = box_sizes(cs, in.parent_size, pb, SizingContext::own_styles());
  return width_at_least_content(sizes, measured, sizes.content_cap.width, [&] {
    return host_.content_width_beside_ratio(item.node, std::nullopt, in.parent_size, false);
  });
}

float GridAlgorithm::item_width_in_area(const GridItem& item, float area_width, OptF area_height) {
  const Style& cs = *item.style;
  const Rect<float> margin = resolve_edges(cs.margin, area_width);
  const Size<float> pb = sum_axes(add(resolve_edges(cs.padding, area_width), resolve_edges(cs.border, area_width)));
  const BoxSizes sizes = item_sizes(item, {area_width, area_height}, pb);
  if (sizes.size.width) return std::max(maybe_clamp(*sizes.size.width, sizes.min_size.width, sizes.max_size.width), pb.width);
  if (justify_stretches(item)) {
    return std::max(maybe_clamp(area_width - horizontal(margin), sizes.min_size.width, sizes.max_size.width), pb.width);
  }
  // Fit-content within the area.
  LayoutInput in;
  in.run_mode = RunMode::ComputeSize;
  in.parent_size = {area_width, area_height};
  in.available_space = {AvailableSpace::definite(area_width),
                        area_height ? AvailableSpace::definite(*area_height) : AvailableSpace::max_content()};
  return host_.compute_child_layout(item.node, in).size.width;
}

bool GridAlgorithm::width_may_follow_height(Slot node) const {
  const Style& s = host_.style(node);
  if (s.display == Display::None) return false;
  if (has_aspect_ratio(s) || s.size.height.kind == Dimension::Kind::Percent ||
      s.min_size.height.kind == Dimension::Kind::Percent || s.max_size.height.kind == Dimension::Kind::Percent) {
    return true;
  }
  const auto children = host_.children(node);
  return std::any_of(children.begin(), children.end(),
                     [&](NodeId child) { return width_may_follow_height(child.slot()); });
}

OptF GridAlgorithm::stretched_height(const GridItem& item, float area_width, float area_height,
                                     bool width_sought) const {
  const Style& cs = *item.style;
  if (!cs.size.height.is_auto() || !align_stretches(item, width_sought)) return std::nullopt;
  const Rect<float> margin = resolve_edges(cs.margin, area_width);
  const Size<float> pb = sum_axes(add(resolve_edges(cs.padding, area_width), resolve_edges(cs.border, area_width)));
  const BoxSizes sizes = item_sizes(item, {area_width, area_height}, pb);
  return std::max(maybe_clamp(area_height - vertical(margin), sizes.min_size.height, sizes.max_size.height), pb.height);
}

float GridAlgorithm::height_in_area(GridItem& item, float area_width) {
  const float width = item_width_in_area(item, area_width, std::nullopt);
  LayoutInput in;
  in.run_mode = RunMode::ComputeSize;
  in.known_dimensions = {width, std::nullopt};
  in.parent_size = {area_width, std::nullopt};
  in.available_space = {AvailableSpace::definite(area_width), AvailableSpace::max_content()};
  return host_.compute_child_layout(item.node, in).size.height;
}

float GridAlgorithm::area_size(int axis, const GridItem& item) const {
  float sum = gaps_between(axis, item.begin[axis], item.end[axis]);
  for (std::size_t t = item.begin[axis]; t < item.end[axis]; ++t) sum += tracks_[axis][t].base;
  // (Summed rather than taken from the offsets, whose difference may fall
  // short of the sum in floats.)
  if (axis == 0 && columns_aligned_ && item.end[0] > item.begin[0] + 1) {
    sum += column_between_ * static_cast<float>(gutters_[0][item.end[0] - 1] - gutters_[0][item.begin[0]]);
  }
  return sum;
}

float GridAlgorithm::min_content_contribution(GridItem& item, int axis) {
  if (item.min_content[axis]) return *item.min_content[axis];
  float v;
  if (axis == 0) {
    v = measure_width(item, AvailableSpace::Kind::MinContent) + horizontal(resolve_edges(item.style->margin, std::nullopt));
  } else {
    const float w = area_size(0, item);
    v = height_in_area(item, w) + vertical(resolve_edges(item.style->margin, w));
  }
  item.min_content[axis] = v;
  return v;
}

float GridAlgorithm::max_content_contribution(GridItem& item, int axis) {
  if (item.max_content[axis]) return *item.max_content[axis];
  float v;
  if (axis == 0) {
    v = measure_width(item, AvailableSpace::Kind::MaxContent) + horizontal(resolve_edges(item.style->margin, std::nullopt));
  } else {
    // Heights do not change between the min- and max-content constraints.
    v = min_content_contribution(item, axis);
  }
  item.max_content[axis] = v;
  return v;
}

float GridAlgorithm::minimum_contribution(GridItem& item, int axis) {
  if (item.minimum[axis]) return *item.minimum[axis];
  const Style& cs = *item.style;
  const OptF margin_basis = axis == 0 ? std::nullopt : OptF(area_size(0, item));
  const Rect<float> margin = resolve_edges(cs.margin, margin_basis);
  const float margins = sum_of(margin, axis);
  const Size<float> pb = sum_axes(add(resolve_edges(cs.padding, margin_basis), resolve_edges(cs.border, margin_basis)));
  const OptSize basis{axis == 0 ? std::nullopt : margin_basis, std::nullopt};
  const BoxSizes sizes = item_sizes(item, basis, pb);
  // A preferred size that is neither auto nor a percentage makes the
  // minimum contribution the min-content contribution.
  const Dimension preferred = axis == 0 ? cs.size.width : cs.size.height;
  if (preferred.kind == Dimension::Kind::Length) {
    item.minimum[axis] = min_content_contribution(item, axis);
    return *item.minimum[axis];
  }
  float v = 0;
  // A min size of its own leaves no content-based minimum, even a
  // percentage that has nothing to resolve against yet (it counts as zero).
  // A min size the ratio transfers from the other axis is none of its
  // own: the content-based minimum still applies, at least that min.
  const bool own_min = !(axis == 0 ? cs.min_size.width : cs.min_size.height).is_auto();
  const OptF transferred_min = own_min ? std::nullopt : axis_of(sizes.min_size, axis);
  // An own min counts alone: the larger one the ratio joins to it holds the
  // laid-out item, not its minimum contribution.
  if (const OptF m = axis_of(sizes.replacing_min, axis); m && own_min) {
    v = *m;
  } else if (!own_min && !is_scroll_container(cs) && item.spans_auto_min[axis] &&
             !(item.end[axis] - item.begin[axis] > 1 && item.crosses_flexible[axis])) {
    // CSS Grid §6.6 content-based minimum: the specified size suggestion,
    // else the content size suggestion, the min-content size (which, for a
    // box with a ratio, holds the transferred size of the other axis and the
    // content that raises it); never above its own max size (a max its
    // ratio transfers caps the item, not this),
    // nor above an area of fixed tracks.
    if (const OptF s = axis_of(sizes.size, axis)) {
      v = *s;
    } else {
      v = min_content_contribution(item, axis) - margins;
    }
    v = maybe_min(v, axis_of(sizes.content_cap, axis));
    if (item.spans_only_fixed_max[axis]) {
      float area = gaps_between(axis, item.begin[axis], item.end[axis]);
      for (std::size_t t = item.begin[axis]; t < item.end[axis]; ++t) area += tracks_[axis][t].max.value;
      v = std::min(v, std::max(0.0f, area - margins));
    }
  }
  v = maybe_max(v, transferred_min);
  v = std::max(v, axis_of(pb, axis)) + margins;
  item.minimum[axis] = v;
  return v;
}

float GridAlgorithm::limited_max_content_contribution(GridItem& item, int axis) {
  float v = max_content_contribution(item, axis);
  // Limited by the spanned tracks' max sizing functions when all are fixed
  // (or fit-content()), floored by the minimum contribution.
  float limit = gaps_between(axis, item.begin[axis], item.end[axis]);
  bool fixed = true;
  for (std::size_t t = item.begin[axis]; t < item.end[axis] && fixed; ++t) {
    const OptF l = tracks_[axis][t].max_limit();
    fixed = l.has_value();
    if (l) limit += *l;
  }
  if (fixed) v = std::min(v, limit);
  return std::max(v, minimum_contribution(item, axis));
}

void GridAlgorithm::invalidate_contributions(int axis) {
  for (auto& item : items_) {
    item.min_content[axis].reset();
    item.max_content[axis].reset();
    item.minimum[axis].reset();
  }
}

// --- Track sizing ----------------------------------------------------------

void GridAlgorithm::initialize_track_sizes(int axis, OptF percent_basis) {
  for (Track& t : tracks_[axis]) {
    t.infinitely_growable = false;
    // A percentage without a definite basis sizes as auto; fit-content() of
    // one as max-content.
    if (t.min.kind == MinTrackSizing::Kind::Percent) {
      t.min = percent_basis ? MinTrackSizing{MinTrackSizing::Kind::Length, *percent_basis * t.min.value / 100.0f}
                            : MinTrackSizing{};
    }
    if (t.max.kind == MaxTrackSizing::Kind::Percent) {
      t.max = percent_basis ? MaxTrackSizing{MaxTrackSizing::Kind::Length, *percent_basis * t.max.value / 100.0f}
                            : MaxTrackSizing{};
    }
    if (t.max.kind == MaxTrackSizing::Kind::FitContentPercent) {
      t.max = percent_basis
                  ? MaxTrackSizing{MaxTrackSizing::Kind::FitContentLength, *percent_basis * t.max.value / 100.0f}
                  : MaxTrackSizing{MaxTrackSizing::Kind::MaxContent, 0};
    }
    if (t.min.kind == MinTrackSizing::Kind::Length) t.min.value = sane(t.min.value);
    if (t.max.kind == MaxTrackSizing::Kind::Length || t.max.kind == MaxTrackSizing::Kind::FitContentLength ||
        t.max.kind == MaxTrackSizing::Kind::Fraction) {
      t.max.value = sane(t.max.value);
    }
    t.base = t.min.kind == MinTrackSizing::Kind::Length ? t.min.value : 0.0f;
    t.growth = t.max_fixed() ? t.max.value : kInf;
    if (t.growth < t.base) t.growth = t.base;
  }
}

void GridAlgorithm::size_tracks_to_fit_non_spanning_items(int axis, Constraint constraint) {
  auto& tracks = tracks_[axis];
  std::vector<float> base(tracks.size(), 0);
  std::vector<float> growth(tracks.size(), 0);
  std::vector<bool> any(tracks.size(), false);
  for (auto& item : items_) {
    if (item.end[axis] - item.begin[axis] != 1) continue;
    const std::size_t i = item.begin[axis];
    const Track& t = tracks[i];
    if (t.flexible() || (!t.min_intrinsic() && !t.max_intrinsic())) continue;
    any[i] = true;
    switch (t.min.kind) {
      case MinTrackSizing::Kind::MinContent: base[i] = std::max(base[i], min_content_contribution(item, axis)); break;
      case MinTrackSizing::Kind::MaxContent: base[i] = std::max(base[i], max_content_contribution(item, axis)); break;
      case MinTrackSizing::Kind::Auto: {
        float v;
        // Under a min-content constraint, the minimum contribution (in
        // place of the limited min-content one): a scroll container or an
        // item with a min size of its own gives no more.
        if (constraint == Constraint::MaxContent) {
          v = limited_max_content_contribution(item, axis);
          // A min-content max sizing function limits it as a fixed one
          // would, to the item's min-content contribution.
          if (t.max.kind == MaxTrackSizing::Kind::MinContent) {
            v = std::min(v, std::max(min_content_contribution(item, axis), minimum_contribution(item, axis)));
          }
        } else {
          v = minimum_contribution(item, axis);
        }
        base[i] = std::max(base[i], v);
        break;
      }
      default: break;
    }
    if (t.max.kind == MaxTrackSizing::Kind::MinContent) {
      growth[i] = std::max(growth[i], min_content_contribution(item, axis));
    } else if (t.max_content_max()) {
      growth[i] = std::max(growth[i], max_content_contribution(item, axis));
    }
  }
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (!any[i]) continue;
    Track& t = tracks[i];
    if (t.min_intrinsic()) t.base = std::max(t.base, base[i]);
    if (t.max_intrinsic()) {
      float g = growth[i];
      if (t.fit_content()) g = std::min(g, t.max.value);
      t.growth = g;
    }
    if (t.growth < t.base) t.growth = t.base;
  }
}

// Which contribution a step of the spanning-items phase distributes, and
// where what is left beyond the limits goes.
enum class Contribution : std::uint8_t { Minimum, MinContent, MaxContent };

void GridAlgorithm::increase_sizes_for_spanning_items(int axis, std::span<const std::size_t> group, bool flexible) {
  auto& tracks = tracks_[axis];
  enum class Affected : std::uint8_t { Base, Growth };

  auto current = [&](const Track& t, Affected a) {
    return a == Affected::Base ? t.base : (std::isfinite(t.growth) ? t.growth : t.base);
  };
  // Shares `space` equally among `targets` while each stays below its limit
  // (its incurred increase included); what cannot be placed is returned.
  auto share_equally = [&](std::vector<std::size_t>& targets, float space, Affected a, auto limit_of) {
    while (space > kEpsilon) {
      float headroom = kInf;
      std::size_t open = 0;
      for (std::size_t t : targets) {
        const float room = limit_of(tracks[t]) - current(tracks[t], a) - tracks[t].incurred;
        if (room > kEpsilon) {
          ++open;
          headroom = std::min(headroom, room);
        }
      }
      if (open == 0) break;
      const float step = std::min(space / static_cast<float>(open), headroom);
      for (std::size_t t : targets) {
        if (limit_of(tracks[t]) - current(tracks[t], a) - tracks[t].incurred > kEpsilon) {
          tracks[t].incurred += step;
          space -= step;
        }
      }
      if (!std::isfinite(step)) break;
    }
    return space;
  };

  auto distribute = [&](Contribution kind, auto affects, Affected a) {
    for (Track& t : tracks) {
      t.planned = 0;
      t.touched = false;
    }
    std::vector<std::size_t> targets;
    for (std::size_t index : group) {
      GridItem& item = items_[index];
      targets.clear();
      for (std::size_t t = item.begin[axis]; t < item.end[axis]; ++t) {
        if (flexible ? tracks[t].flexible() && affects(tracks[t]) : affects(tracks[t])) targets.push_back(t);
      }
      if (targets.empty()) continue;
      float contribution = 0;
      switch (kind) {
        case Contribution::Minimum:
          // The minimum contribution under either constraint and into
          // flexible tracks (in place of the limited min-content
          // contribution under a constraint): never the max-content one, which would raise the base
          // sizes of the spanned tracks past their limits before the
          // growth limits take the item's max-content contribution.
          contribution = minimum_contribution(item, axis);
          break;
        case Contribution::MinContent: contribution = min_content_contribution(item, axis); break;
        case Contribution::MaxContent: contribution = max_content_contribution(item, axis); break;
      }
      float used = gaps_between(axis, item.begin[axis], item.end[axis]);
      for (std::size_t t = item.begin[axis]; t < item.end[axis]; ++t) used += current(tracks[t], a);
      float space = std::max(0.0f, contribution - used);
      for (std::size_t t : targets) {
        tracks[t].incurred = 0;
        tracks[t].touched = true;
      }
      if (space > 0 && flexible) {
        // Across flexible tracks: by the ratio of their factors, whatever
        // their sum (all of it goes to them, a sum below 1 too); equally
        // when every factor is zero.
        float fr_sum = 0;
        for (std::size_t t : targets) fr_sum += tracks[t].fr();
        for (std::size_t t : targets) {
          tracks[t].incurred = fr_sum > 0 ? space * tracks[t].fr() / fr_sum
                                          : space / static_cast<float>(targets.size());
        }
      } else if (space > 0) {
        auto limit = [&](const Track& t) {
          if (a == Affected::Growth) return t.infinitely_growable ? kInf : t.growth;
          return t.fit_content() ? std::min(t.growth, t.max.value) : t.growth;
        };
        space = share_equally(targets, space, a, limit);
        if (space > kEpsilon) {
          // Beyond the limits: to the tracks whose max sizing function
          // matches the contribution (a fit-content() track counts until it
          // reaches its argument), else to all.
          std::vector<std::size_t> beyond;
          for (std::size_t t : targets) {
            const Track& tr = tracks[t];
            const bool fit_full = tr.fit_content() && current(tr, a) + tr.incurred >= tr.max.value - kEpsilon;
            const bool matches = a == Affected::Growth ? true
                                 : kind == Contribution::MaxContent ? tr.max_content_max()
                                                                    : tr.max_intrinsic();
            if (matches && !fit_full) beyond.push_back(t);
          }
          if (beyond.empty()) beyond = targets;
          auto unlimited = [&](const Track& t) {
            return a == Affected::Base && t.fit_content() && t.max.value > current(t, a) + t.incurred ? t.max.value
                                                                                                       : kInf;
          };
          const float rest = share_equally(beyond, space, a, unlimited);
          if (rest > kEpsilon) {
            for (std::size_t t : beyond) tracks[t].incurred += rest / static_cast<float>(beyond.size());
          }
        }
      }
      for (std::size_t t : targets) tracks[t].planned = std::max(tracks[t].planned, tracks[t].incurred);
    }
    for (Track& t : tracks) {
      if (!t.touched) continue;
      if (a == Affected::Base) {
        t.base += t.planned;
      } else if (!std::isfinite(t.growth)) {
        t.growth = t.base + t.planned;
      } else {
        t.growth += t.planned;
      }
    }
  };

  // 1. Intrinsic minimums.
  distribute(Contribution::Minimum, [](const Track& t) { return t.min_intrinsic(); }, Affected::Base);
  // 2. Content-based minimums.
  distribute(Contribution::MinContent,
             [](const Track& t) {
               return t.min.kind == MinTrackSizing::Kind::MinContent || t.min.kind == MinTrackSizing::Kind::MaxContent;
             },
             Affected::Base);
  // 3. Max-content minimums: of max-content minimums only, not of auto
  // ones under a max-content constraint, whose minimum contribution step 2
  // gave already.
  distribute(Contribution::MaxContent, [](const Track& t) { return t.min.kind == MinTrackSizing::Kind::MaxContent; },
             Affected::Base);
  // 4. Growth limits below base sizes rise to them.
  for (Track& t : tracks) {
    if (t.growth < t.base) t.growth = t.base;
  }
  if (flexible) return;
  // 5. Intrinsic maximums; a limit that leaves infinity grows without bound
  // in the next step.
  std::vector<bool> was_infinite(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) was_infinite[i] = !std::isfinite(tracks[i].growth);
  distribute(Contribution::MinContent, [](const Track& t) { return t.max_intrinsic(); }, Affected::Growth);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].infinitely_growable = was_infinite[i] && std::isfinite(tracks[i].growth);
  }
  // 6. Max-content maximums.
  distribute(Contribution::MaxContent, [](const Track& t) { return t.max_content_max(); }, Affected::Growth);
  for (Track& t : tracks) {
    t.infinitely_growable = false;
    if (t.fit_content() && std::isfinite(t.growth)) t.growth = std::max(t.base, std::min(t.growth, t.max.value));
    if (t.growth < t.base) t.growth = t.base;
  }
}

void GridAlgorithm::resolve_intrinsic_track_sizes(int axis, Constraint constraint) {
  // 1. Baseline shims: the engine does not shim baseline-aligned items.
  // 2. Items spanning one track that is not flexible.
  size_tracks_to_fit_non_spanning_items(axis, constraint);
  // 3. Items spanning several tracks, none flexible, by increasing span.
  std::vector<std::size_t> spanning;
  std::vector<std::size_t> flexible;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const GridItem& item = items_[i];
    if (item.crosses_flexible[axis]) flexible.push_back(i);
    else if (item.end[axis] - item.begin[axis] > 1) spanning.push_back(i);
  }
  std::stable_sort(spanning.begin(), spanning.end(), [&](std::size_t a, std::size_t b) {
    return items_[a].end[axis] - items_[a].begin[axis] < items_[b].end[axis] - items_[b].begin[axis];
  });
  for (std::size_t g = 0; g < spanning.size();) {
    std::size_t h = g;
    const std::size_t span = items_[spanning[g]].end[axis] - items_[spanning[g]].begin[axis];
    while (h < spanning.size() && items_[spanning[h]].end[axis] - items_[spanning[h]].begin[axis] == span) ++h;
    increase_sizes_for_spanning_items(axis, std::span(spanning).subspan(g, h - g), false);
    g = h;
  }
  // 4. Items crossing flexible tracks, all together, into the flexible ones.
  if (!flexible.empty()) increase_sizes_for_spanning_items(axis, flexible, true);
  // 5. Growth limits still infinite become the base sizes.
  for (Track& t : tracks_[axis]) {
    if (!std::isfinite(t.growth)) t.growth = t.base;
  }
}

void GridAlgorithm::maximize_tracks(int axis, Constraint constraint, OptF available) {
  auto& tracks = tracks_[axis];
  if (constraint == Constraint::MinContent) return;
  if (constraint == Constraint::MaxContent || !available) {
    // An indefinite free space is infinite: every track reaches its limit.
    // When they then overflow the container's max size, CSS grows them
    // again within it; here only where a flexible track is
    // sized to that max size too, and otherwise leaves the tracks at their
    // limits, overflowing the container.
    std::vector<float> bases;
    for (const Track& t : tracks) bases.push_back(t.base);
    for (Track& t : tracks) t.base = t.growth;
    const OptF max_inner = axis_of(max_inner_, axis);
    const bool flexible = std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.flexible(); });
    if (constraint == Constraint::Layout && flexible && max_inner && tracks_sum(axis) > *max_inner + kEpsilon) {
      for (std::size_t i = 0; i < tracks.size(); ++i) tracks[i].base = bases[i];
      maximize_tracks(axis, Constraint::Layout, max_inner);
    }
    return;
  }
  float free = *available - tracks_sum(axis);
  while (free > kEpsilon) {
    std::size_t open = 0;
    float headroom = kInf;
    for (const Track& t : tracks) {
      if (t.growth - t.base > kEpsilon) {
        ++open;
        headroom = std::min(headroom, t.growth - t.base);
      }
    }
    if (open == 0) break;
    const float step = std::min(free / static_cast<float>(open), headroom);
    for (Track& t : tracks) {
      if (t.growth - t.base > kEpsilon) {
        t.base += step;
        free -= step;
      }
    }
  }
}

float GridAlgorithm::find_fr_size(int axis, std::size_t begin, std::size_t end, float space) const {
  const auto& tracks = tracks_[axis];
  std::vector<bool> inflexible(end - begin, false);
  for (;;) {
    float leftover = space - gaps_between(axis, begin, end);
    float fr_sum = 0;
    for (std::size_t t = begin; t < end; ++t) {
      if (tracks[t].flexible() && !inflexible[t - begin]) fr_sum += tracks[t].fr();
      else leftover -= tracks[t].base;
    }
    // Once no track is left flexible, no fr size follows from this space
    // (rather than the leftover divided by a sum taken as 1).
    if (fr_sum == 0 && std::any_of(inflexible.begin(), inflexible.end(), [](bool b) { return b; })) return 0;
    const float fr_size = leftover / std::max(fr_sum, 1.0f);
    bool again = false;
    for (std::size_t t = begin; t < end; ++t) {
      if (tracks[t].flexible() && !inflexible[t - begin] && fr_size * tracks[t].fr() < tracks[t].base) {
        inflexible[t - begin] = true;
        again = true;
      }
    }
    if (!again) return fr_size;
  }
}

void GridAlgorithm::expand_flexible_tracks(int axis, Constraint constraint, OptF available) {
  auto& tracks = tracks_[axis];
  if (std::none_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.flexible(); })) return;
  if (constraint == Constraint::MinContent) return;
  float fraction = 0;
  if (available && constraint == Constraint::Layout) {
    fraction = find_fr_size(axis, 0, tracks.size(), *available);
  } else {
    for (const Track& t : tracks) {
      if (t.flexible()) fraction = std::max(fraction, t.fr() > 1 ? t.base / t.fr() : t.base);
    }
    for (auto& item : items_) {
      if (!item.crosses_flexible[axis]) continue;
      fraction = std::max(fraction, find_fr_size(axis, item.begin[axis], item.end[axis],
                                                  max_content_contribution(item, axis)));
    }
    // A grid that this makes smaller than its min size or larger than its
    // max size is sized to that instead.
    if (constraint == Constraint::Layout) {
      float total = gaps_between(axis, 0, tracks.size());
      for (const Track& t : tracks) total += t.flexible() ? std::max(t.base, fraction * t.fr()) : t.base;
      const OptF lo = axis_of(min_inner_, axis);
      const OptF hi = axis_of(max_inner_, axis);
      if (lo && total < *lo) fraction = find_fr_size(axis, 0, tracks.size(), *lo);
      else if (hi && total > *hi) fraction = find_fr_size(axis, 0, tracks.size(), *hi);
    }
  }
  if (!std::isfinite(fraction)) return;
  for (Track& t : tracks) {
    if (t.flexible() && fraction * t.fr() > t.base) t.base = fraction * t.fr();
  }
}

void GridAlgorithm::stretch_auto_tracks(int axis, Constraint constraint, OptF available) {
  if (constraint != Constraint::Layout || !distribution_stretches(axis)) return;
  const OptF space = available ? available : axis_of(min_inner_, axis);
  if (!space) return;
  const float free = *space - tracks_sum(axis);
  if (free <= kEpsilon) return;
  auto& tracks = tracks_[axis];
  const auto count = std::count_if(tracks.begin(), tracks.end(), [](const Track& t) {
    return t.max.kind == MaxTrackSizing::Kind::Auto && !t.collapsed;
  });
  if (count == 0) return;
  for (Track& t : tracks) {
    if (t.max.kind == MaxTrackSizing::Kind::Auto && !t.collapsed) t.base += free / static_cast<float>(count);
  }
}

void GridAlgorithm::size_tracks(int axis, Constraint constraint, OptF available) {
  // Percentages of the tracks resolve against the content box only when its
  // size does not depend on them.
  const OptF percent_basis = axis == 0 ? (constraint == Constraint::Layout ? available : std::nullopt)
                                       : row_percent_basis_;
  // Every run starts from the styles' sizing functions.
  tracks_[axis] = track_styles_[axis];
  if (axis == 0) columns_aligned_ = false;
  initialize_track_sizes(axis, percent_basis);
  classify_items(axis);
  resolve_intrinsic_track_sizes(axis, constraint);
  maximize_tracks(axis, constraint, available);
  expand_flexible_tracks(axis, constraint, available);
  stretch_auto_tracks(axis, constraint, available);
}

float GridAlgorithm::determine_inner_width() {
  // Items whose widths follow their rows are measured in the rows that
  // these columns give first: an estimate of their rows.
  const bool follow = widths_follow_rows();
  auto intrinsic = [&](Constraint c) {
    size_tracks(0, c, std::nullopt);
    if (follow) {
      invalidate_contributions(1);
      size_tracks(1, Constraint::Layout, rows_space_);
      if (remeasure_widths_in_rows()) size_tracks(0, c, std::nullopt);
    }
    return tracks_sum(0);
  };
  float w = 0;
  const AvailableSpace avail = input_.available_space.width;
  switch (avail.kind) {
    case AvailableSpace::Kind::MinContent: w = intrinsic(Constraint::MinContent); break;
    case AvailableSpace::Kind::MaxContent: w = intrinsic(Constraint::MaxContent); break;
    case AvailableSpace::Kind::Definite: {
      const float room = avail.value - horizontal(box_.margin) - box_.pb_sum.width;
      w = intrinsic(Constraint::MaxContent);
      if (w > room) w = std::max(intrinsic(Constraint::MinContent), room);
      break;
    }
  }
  w = maybe_clamp(w + box_.pb_sum.width, box_.sizes.min_size.width, box_.sizes.max_size.width) - box_.pb_sum.width;
  return std::max(w, 0.0f);
}

void GridAlgorithm::size_columns_and_rows() {
  // The rows are sized with the columns where they end up, the space that
  // justify-content distributes among them included.
  auto columns = [&] {
    size_tracks(0, Constraint::Layout, inner_.width);
    align_grid_tracks(0);
  };
  auto rows = [&] {
    invalidate_contributions(1);
    size_tracks(1, Constraint::Layout, rows_space_);
  };
  columns();
  rows();
  // Once only: when an item's width may depend on its row sizes (through
  // an aspect ratio or a percentage height of its own or of a box inside
  // it), the columns are sized again with the widths the rows give, and
  // then the rows with the new columns.
  first_rows_extent_.reset();
  if (!widths_follow_rows() || !remeasure_widths_in_rows()) return;
  // The grid's auto height keeps the rows of the first pass: the rows are
  // sized again for the new columns, but not the grid with them.
  first_rows_extent_ = tracks_sum(1);
  columns();
  rows();
}

bool GridAlgorithm::widths_follow_rows() {
  if (!widths_follow_rows_) {
    widths_follow_rows_ = std::any_of(items_.begin(), items_.end(),
                                      [&](const GridItem& item) { return width_may_follow_height(item.node); });
  }
  return *widths_follow_rows_;
}

bool GridAlgorithm::remeasure_widths_in_rows() {
  bool changed = false;
  for (auto& item : items_) {
    // An item asked for either contribution (a max-content column asks
    // only for its max-content one) is measured again for both.
    if (!item.min_content[0] && !item.max_content[0]) continue;
    const float area_h = area_size(1, item);
    LayoutInput in;
    in.run_mode = RunMode::ComputeSize;
    in.parent_size = {std::nullopt, area_h};
    in.available_space = {AvailableSpace::min_content(), AvailableSpace::definite(area_h)};
    // A stretched item's height is its row's, which its content's
    // percentages and ratios resolve against.
    in.known_dimensions.height = stretched_height(item, area_size(0, item), area_h, true);
    const float margins = horizontal(resolve_edges(item.style->margin, std::nullopt));
    const float min_content = host_.compute_child_layout(item.node, in).size.width + margins;
    in.available_space.width = AvailableSpace::max_content();
    const float max_content = host_.compute_child_layout(item.node, in).size.width + margins;
    // Either contribution that the rows changed sizes the columns again:
    // an item whose own min width stands for its minimum contribution may
    // keep its min-content width and still take a wider max-content one
    // from its row's height.
    auto moved = [](const OptF& was, float now) { return !was || std::abs(now - *was) > kEpsilon; };
    if (moved(item.min_content[0], min_content) || moved(item.max_content[0], max_content)) {
      changed = true;
      item.min_content[0] = min_content;
      item.max_content[0] = max_content;
      item.minimum[0].reset();
    }
  }
  return changed;
}

void GridAlgorithm::determine_container_height() {
  if (inner_known_.height) {
    inner_.height = *inner_known_.height;
  } else {
    const float content = first_rows_extent_.value_or(tracks_sum(1)) + box_.pb_sum.height;
    inner_.height = maybe_clamp(content, box_.sizes.min_size.height, box_.sizes.max_size.height) - box_.pb_sum.height;
  }
  inner_.height = std::max(inner_.height, 0.0f);
  outer_ = {inner_.width + box_.pb_sum.width, inner_.height + box_.pb_sum.height};
  // A side fixed below the scroll bar's gutter keeps its size.
  if (box_.outer_known.width) outer_.width = std::max(*box_.outer_known.width, box_.pb_floor.width);
  if (box_.outer_known.height) outer_.height = std::max(*box_.outer_known.height, box_.pb_floor.height);
}

void GridAlgorithm::resolve_row_percentages_against_height() {
  auto percent = [](const Track& t) {
    return t.min.kind == MinTrackSizing::Kind::Percent || t.max.kind == MaxTrackSizing::Kind::Percent ||
           t.max.kind == MaxTrackSizing::Kind::FitContentPercent;
  };
  const bool gap_percent = style_.gap.height.kind == LengthPercentage::Kind::Percent;
  if (!gap_percent && std::none_of(track_styles_[1].begin(), track_styles_[1].end(), percent)) return;
  row_percent_basis_ = inner_.height;
  gap_[1] = sane(resolve_or_zero(style_.gap.height, inner_.height));
  size_tracks(1, Constraint::Layout, inner_.height);
}

// Offsets that distribute free space among `count` tracks: before the first
// and into each gap. With negative free space the distributed values fall
// back to start (space-between to start, space-around and space-evenly to a
// safe center, which is start when overflowing); center and end overflow
// as they are.
struct Distribution {
  float leading = 0;
  float between = 0;
};
Distribution distribute_tracks(AlignContent mode, float free, std::size_t count) {
  const float n = static_cast<float>(count);
  const bool distributed =
      mode == AlignContent::SpaceBetween || mode == AlignContent::SpaceAround || mode == AlignContent::SpaceEvenly;
  if (count == 0) {
    // No track (none at all, or every one collapsed): the grid's one line
    // stands where its alignment puts a grid of no size, space-around
    // centring it and space-evenly giving it all the space before it.
    switch (mode) {
      case AlignContent::End:
      case AlignContent::FlexEnd:
      case AlignContent::SpaceEvenly: return {free, 0};
      case AlignContent::Center:
      case AlignContent::SpaceAround: return {free / 2, 0};
      default: return {};
    }
  }
  if (distributed && free < 0) return {};
  switch (mode) {
    case AlignContent::End:
    case AlignContent::FlexEnd: return {free, 0};
    case AlignContent::Center: return {free / 2, 0};
    case AlignContent::SpaceBetween: return count < 2 ? Distribution{} : Distribution{0, free / (n - 1)};
    case AlignContent::SpaceAround: return {free / n / 2, free / n};
    case AlignContent::SpaceEvenly: return {free / (n + 1), free / (n + 1)};
    default: return {};
  }
}

std::optional<AlignContent> GridAlgorithm::content_alignment(int axis) const {
  return axis == 0 ? style_.justify_content : style_.align_content;
}

float GridAlgorithm::empty_grid_line_offset(int axis) const {
  return distribute_tracks(content_alignment(axis).value_or(AlignContent::Stretch), axis_of(inner_, axis), 0).leading;
}

void GridAlgorithm::align_grid_tracks(int axis) {
  auto& tracks = tracks_[axis];
  const float free = axis_of(inner_, axis) - tracks_sum(axis);
  const auto open = static_cast<std::size_t>(
      std::count_if(tracks.begin(), tracks.end(), [](const Track& t) { return !t.collapsed; }));
  Distribution d = distribute_tracks(content_alignment(axis).value_or(AlignContent::Stretch), free, open);
  // The space is shared out in whole 1/64 px, rounding down, the unit of
  // the layouts the engine is held to.
  d.between = std::floor(d.between * 64) / 64;
  float pos = d.leading;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].offset = pos;
    pos += tracks[i].base;
    if (gutters_[axis][i + 1] != gutters_[axis][i]) pos += gap_[axis] + d.between;
  }
  if (axis == 0) {
    columns_aligned_ = true;
    column_between_ = d.between;
  }
}

bool GridAlgorithm::justify_stretches(const GridItem& item) const {
  const Style& cs = *item.style;
  if (cs.margin.left.is_auto() || cs.margin.right.is_auto()) return false;
  const auto mode = justify_mode(cs);
  return !mode || *mode == AlignItems::Stretch;
}

BoxSizes GridAlgorithm::item_sizes(const GridItem& item, OptSize basis, Size<float> pb) const {
  const Style& cs = *item.style;
  auto explicit_stretch = [](std::optional<AlignItems> mode, bool auto_margin) {
    return mode && *mode == AlignItems::Stretch && !auto_margin;
  };
  const bool width_stretched = explicit_stretch(justify_mode(cs), cs.margin.left.is_auto() || cs.margin.right.is_auto());
  const bool height_stretched = explicit_stretch(align_mode(cs), cs.margin.top.is_auto() || cs.margin.bottom.is_auto());
  return box_sizes(cs, basis, pb, SizingContext::grid_item({width_stretched, height_stretched}));
}

bool GridAlgorithm::align_stretches(const GridItem& item, bool width_sought) const {
  const Style& cs = *item.style;
  if (cs.margin.top.is_auto() || cs.margin.bottom.is_auto()) return false;
  if (width_sought && !cs.align_self && !style_.align_items) return true;
  const auto mode = align_mode(cs);
  if (!mode) return normal_stretches_grid_item_height(cs, justify_stretches(item));
  return *mode == AlignItems::Stretch;
}

void GridAlgorithm::align_grid_items() {
  for (auto& item : items_) lay_out_item_in_area(item);
  const std::vector<float> row_baseline = row_baselines();
  for (auto& item : items_) {
    position_item(item, row_baseline);
    store_item_layout(item);
  }
}

std::vector<float> GridAlgorithm::row_baselines(std::optional<std::size_t> row) const {
  std::vector<float> row_baseline(tracks_[1].size(), -kInf);
  for (const auto& item : items_) {
    if (!item.baseline_aligned || (row && item.begin[1] != *row)) continue;
    const float b = item.margin.top + item.output.first_baseline.value_or(item.size.height);
    row_baseline[item.begin[1]] = std::max(row_baseline[item.begin[1]], b);
  }
  return row_baseline;
}

void GridAlgorithm::lay_out_item_in_area(GridItem& item, RunMode mode) {
  const Style& cs = *item.style;
  for (int axis = 0; axis < 2; ++axis) {
    const Track& first = tracks_[axis][item.begin[axis]];
    const Track& last = tracks_[axis][item.end[axis] - 1];
    axis_of(item.area, axis) = last.offset + last.base - first.offset;
  }
  item.area_origin = {box_.padding_border.left + tracks_[0][item.begin[0]].offset,
                      box_.padding_border.top + tracks_[1][item.begin[1]].offset};
  const float aw = item.area.width;
  const float ah = item.area.height;
  item.margin = resolve_edges(cs.margin, aw);
  const Size<float> pb = sum_axes(add(resolve_edges(cs.padding, aw), resolve_edges(cs.border, aw)));
  const BoxSizes sizes = item_sizes(item, {aw, ah}, pb);

  OptF width = sizes.size.width;
  OptF height = sizes.size.height;
  if (width) width = std::max(*clamped(sizes).width, pb.width);
  if (height) height = std::max(*clamped(sizes).height, pb.height);
  bool height_definite = height.has_value() || align_stretches(item);
  // A box with an aspect ratio and a known height takes the transferred
  // size as its width unless it is stretched on purpose ("normal"
  // stretches it only when its height is open).
  const bool ratio = sizes.ratio.has_value();
  const bool height_stretched_by_normal = !height && ratio && !align_mode(cs);
  if (!height) height = stretched_height(item, aw, ah);
  if (!width && ratio && height && !justify_mode(cs)) {
    width = std::max(host_.ratio_width(item.node, sizes, *height, {aw, ah}, height_definite), pb.width);
  }
  // Aligned otherwise in its column: the transferred size of the height
  // "normal" stretches it to.
  if (!width && ratio && height && height_stretched_by_normal) {
    width = std::max(transferred_width_with_content(sizes, *height, HeightSource::NormalStretch,
                                                    [&](float at_height) {
                                                      return host_.content_width_beside_ratio(
                                                          item.node, at_height, {aw, ah}, height_definite);
                                                    }),
                     pb.width);
  }
  if (!width) {
    if (justify_stretches(item)) {
      width = std::max(maybe_clamp(aw - horizontal(item.margin), sizes.min_size.width, sizes.max_size.width),
                       pb.width);
    } else {
      LayoutInput in;
      in.run_mode = RunMode::ComputeSize;
      in.known_dimensions = {std::nullopt, height};
      in.parent_size = {aw, ah};
      in.available_space = {AvailableSpace::definite(aw), AvailableSpace::definite(ah)};
      width = host_.compute_child_layout(item.node, in).size.width;
    }
  }
  if (width && height && height_stretched_by_normal && has_content_based_minimum(sizes)) {
    // Normal alignment stretches a ratio item's height to its row only as
    // the height its width follows from: taller content still raises it,
    // as for any height the ratio decides, and percentages inside resolve
    // against the height the ratio gives that width, not the raised one.
    LayoutInput measure;
    measure.run_mode = RunMode::ComputeSize;
    measure.known_dimensions = {width, std::nullopt};
    measure.parent_size = {aw, ah};
    measure.available_space = {AvailableSpace::definite(aw), AvailableSpace::definite(ah)};
    const float content_height = host_.compute_child_layout(item.node, measure).size.height;
    if (content_height > *height) {
      height = content_height;
      height_definite = false;
    }
  }
  LayoutInput in;
  in.run_mode = RunMode::PerformLayout;
  in.known_dimensions = {width, height};
  in.parent_size = {aw, ah};
  in.available_space = {AvailableSpace::definite(aw), AvailableSpace::definite(ah)};
  in.known_height_is_definite = height_definite;
  if (!height) {
    // Its own height at that width: measured first, so that the final
    // layout knows both sizes (as a stretched item does).
    in.run_mode = RunMode::ComputeSize;
    height = host_.compute_child_layout(item.node, in).size.height;
    in.run_mode = RunMode::PerformLayout;
    in.known_dimensions.height = height;
  }
  item.final_input = in;
  if (mode == RunMode::ComputeSize) {
    in.run_mode = RunMode::ComputeSize;
    in.baseline_wanted = true;
  }
  item.output = host_.compute_child_layout(item.node, in);
  item.size = item.output.size;
  const auto self = align_mode(cs);
  item.baseline_aligned = self == AlignItems::Baseline && !cs.margin.top.is_auto() && !cs.margin.bottom.is_auto();
  // An item of a percentage height or min height in rows its content sizes
  // has no baseline to synthesize while it has none of its own (its height
  // hangs on those rows): it takes no part in the row's baseline.
  const auto percent = [](const Dimension& d) { return d.kind == Dimension::Kind::Percent; };
  if (item.baseline_aligned && !item.output.first_baseline && (percent(cs.size.height) || percent(cs.min_size.height))) {
    const auto rows = std::span(tracks_[1]).subspan(item.begin[1], item.end[1] - item.begin[1]);
    item.baseline_aligned = std::none_of(rows.begin(), rows.end(),
                                         [](const Track& t) { return t.min_intrinsic() || t.max_intrinsic(); });
  }
}

void GridAlgorithm::position_item(GridItem& item, std::span<const float> row_baseline) {
  const Style& cs = *item.style;
  auto place = [&](int axis, bool start_auto, bool end_auto, std::optional<AlignItems> alignment, float& m_start,
                   float& m_end) {
    const float area = axis_of(item.area, axis);
    const float size = axis_of(item.size, axis);
    const float free = area - size - m_start - m_end;
    // Auto margins take the free space before self-alignment; without free
    // space they are zero, and the item still ignores its self-alignment.
    if (start_auto || end_auto) {
      if (free <= 0) return m_start;
      if (start_auto && end_auto) {
        m_start += free / 2;
        m_end += free / 2;
      } else if (start_auto) {
        m_start += free;
      } else {
        m_end += free;
      }
      return m_start;
    }
    // CSS leaves the default overflow of self-alignment open: a centred or
    // end-aligned item overflows its area on both sides (unsafe).
    switch (grid_alignment(alignment.value_or(AlignItems::Stretch))) {
      case AlignItems::End: return area - size - m_end;
      case AlignItems::Center: return m_start + free / 2;
      default: return m_start;
    }
  };
  const auto justify = justify_mode(cs);
  const auto align = align_mode(cs);
  const float dx = place(0, cs.margin.left.is_auto(), cs.margin.right.is_auto(), justify, item.margin.left,
                         item.margin.right);
  float dy = place(1, cs.margin.top.is_auto(), cs.margin.bottom.is_auto(), align, item.margin.top,
                   item.margin.bottom);
  if (item.baseline_aligned) {
    dy = row_baseline[item.begin[1]] - item.output.first_baseline.value_or(item.size.height);
  }
  item.position = {item.area_origin.x + dx, item.area_origin.y + dy};
}

void GridAlgorithm::store_item_layout(const GridItem& item) {
  const Style& cs = *item.style;
  const Rect<OptF> inset{resolve(cs.inset.left, item.area.width), resolve(cs.inset.right, item.area.width),
                         resolve(cs.inset.top, item.area.height), resolve(cs.inset.bottom, item.area.height)};
  host_.set_unrounded_layout(item.node, in_flow_layout(item.position.x, item.position.y, inset, item.output));
}

void GridAlgorithm::lay_out_absolute_children() {
  for (NodeId child : host_.children(node_)) {
    if (host_.style(child.slot()).display == Display::None) host_.hide_subtree(child.slot());
  }
  AbsoluteContainer c;
  c.size = outer_;
  c.border = box_.scrollport_edges();
  c.padding_border = box_.padding_border;
  c.align_items = grid_alignment(style_.align_items.value_or(AlignItems::Start));
  c.justify_items = grid_alignment(style_.justify_items.value_or(AlignItems::Start));
  for (const auto& abs : absolutes_) {
    AbsoluteContainer::Area area;
    for (int axis = 0; axis < 2; ++axis) {
      const auto& tracks = tracks_[axis];
      const auto count = static_cast<std::int32_t>(tracks.size());
      const auto explicit_count = static_cast<std::int32_t>(explicit_[axis].size());
      const GridLine& line = axis == 0 ? abs.style->grid_column : abs.style->grid_row;
      // Lines as track indices; an auto line, or one outside the grid, is
      // the padding edge.
      std::optional<std::int32_t> start;
      std::optional<std::int32_t> end;
      const GridPlacement s = normalize(line.start);
      const GridPlacement e = normalize(line.end);
      if (s.kind == GridPlacement::Kind::Line) start = origin_zero(s.value, explicit_count) + before_[axis];
      if (e.kind == GridPlacement::Kind::Line) end = origin_zero(e.value, explicit_count) + before_[axis];
      if (start && end && *end < *start) std::swap(start, end);
      if (start && e.kind == GridPlacement::Kind::Span) end = *start + e.value;
      if (end && s.kind == GridPlacement::Kind::Span) start = *end - s.value;
      if (start && end && *start == *end) end = *start + 1;
      if (start && (*start < 0 || *start > count)) start.reset();
      if (end && (*end < 0 || *end > count)) end.reset();
      auto line_position = [&](std::int32_t l) {
        if (count == 0) return start_of(box_.padding_border, axis) + empty_grid_line_offset(axis);
        if (l < count) return start_of(box_.padding_border, axis) + tracks[static_cast<std::size_t>(l)].offset;
        const Track& t = tracks.back();
        return start_of(box_.padding_border, axis) + t.offset + t.base;
      };
      auto end_position = [&](std::int32_t l) {
        if (l == 0 || count == 0) return line_position(0);
        const Track& t = tracks[static_cast<std::size_t>(l - 1)];
        return start_of(box_.padding_border, axis) + t.offset + t.base;
      };
      const float from = start ? line_position(*start) : start_of(box_.border, axis);
      const float to = end ? end_position(*end) : axis_of(outer_, axis) - end_of(box_.scrollport_edges(), axis);
      (axis == 0 ? area.origin.x : area.origin.y) = from;
      axis_of(area.size, axis) = std::max(0.0f, to - from);
    }
    c.grid_area = area;
    lay_out_absolute_child(host_, abs.node, c);
  }
}

LayoutOutput GridAlgorithm::run() {
  resolve_container_box();
  if (const auto known = size_known_without_layout(box_, input_)) return *known;
  if (input_.run_mode == RunMode::PerformLayout) {
    if (auto out = rearrange_kept()) return *out;
  }
  generate_grid_items();
  resolve_explicit_grid();
  place_grid_items();
  build_tracks();

  gap_[0] = sane(resolve_or_zero(style_.gap.width, inner_known_.width));
  gap_[1] = sane(resolve_or_zero(style_.gap.height, box_.basis_height));
  row_percent_basis_ = box_.basis_height;
  if (inner_known_.width) {
    inner_.width = *inner_known_.width;
  } else {
    inner_.width = std::max(determine_inner_width(), least_transferred_width(box_) - box_.pb_sum.width);
    // Percentage gaps resolve against the width found.
    gap_[0] = sane(resolve_or_zero(style_.gap.width, inner_.width));
  }
  size_columns_and_rows();
  determine_container_height();
  // Rows sized without a definite height (found from the tracks, or given
  // by a parent that sized the grid from its content) resolve their
  // percentages against the height the grid ends up with.
  // So do rows sized against the height a ratio gives, once the content
  // raised the grid past it.
  if (!box_.basis_height || (box_.basis_height_from_ratio && inner_.height != *box_.basis_height)) {
    resolve_row_percentages_against_height();
  }

  LayoutOutput out;
  out.size = outer_;
  align_grid_tracks(0);
  align_grid_tracks(1);
  if (input_.run_mode == RunMode::ComputeSize) {
    if (input_.baseline_wanted) out.first_baseline = measured_first_baseline();
    return out;
  }
  align_grid_items();
  out.first_baseline = first_baseline();
  lay_out_absolute_children();
  out.content_size = content_extent(host_, node_, box_.padding_border);
  auto fixed = [](const Track& t) {
    return t.min.kind == MinTrackSizing::Kind::Length && t.max.kind == MaxTrackSizing::Kind::Length;
  };
  keep_arrangement(std::all_of(track_styles_[0].begin(), track_styles_[0].end(), fixed) &&
                   std::all_of(track_styles_[1].begin(), track_styles_[1].end(), fixed));
  return out;
}

void GridAlgorithm::keep_arrangement(bool tracks_fixed) {
  GridArrangementPtr& kept = host_.grid_arrangement(node_);
  const bool baselines =
      std::any_of(items_.begin(), items_.end(), [](const GridItem& item) { return item.baseline_aligned; });
  if (!tracks_fixed || baselines) {
    kept.reset();
    return;
  }
  if (!kept) kept.reset(new GridArrangement);
  kept->input = input_;
  kept->items = std::move(items_);
  kept->absolutes = std::move(absolutes_);
  for (int axis = 0; axis < 2; ++axis) {
    kept->explicit_tracks[axis] = std::move(explicit_[axis]);
    kept->tracks[axis] = std::move(tracks_[axis]);
    kept->before[axis] = before_[axis];
  }
  kept->inner = inner_;
  kept->outer = outer_;
}

std::optional<LayoutOutput> GridAlgorithm::rearrange_kept() {
  GridArrangementPtr& kept = host_.grid_arrangement(node_);
  if (!kept || !(kept->input == input_)) return std::nullopt;
  items_ = std::move(kept->items);
  absolutes_ = std::move(kept->absolutes);
  for (int axis = 0; axis < 2; ++axis) {
    explicit_[axis] = std::move(kept->explicit_tracks[axis]);
    tracks_[axis] = std::move(kept->tracks[axis]);
    before_[axis] = kept->before[axis];
  }
  inner_ = kept->inner;
  outer_ = kept->outer;
  // The styles stay as they were (a change would have dropped what was
  // kept), but the tree may have moved them in memory.
  for (auto& item : items_) {
    item.style = &host_.style(item.node);
    if (host_.laid_out_with(item.node, item.final_input)) continue;
    lay_out_item_in_area(item);
    position_item(item, {});
    store_item_layout(item);
  }
  for (auto& a : absolutes_) a.style = &host_.style(a.node);
  LayoutOutput out;
  out.size = outer_;
  out.first_baseline = first_baseline();
  lay_out_absolute_children();
  out.content_size = content_extent(host_, node_, box_.padding_border);
  keep_arrangement(true);
  return out;
}

std::optional<float> GridAlgorithm::measured_first_baseline() {
  if (items_.empty()) return std::nullopt;
  std::size_t first_row = tracks_[1].size();
  for (const auto& item : items_) first_row = std::min(first_row, item.begin[1]);
  for (GridItem& item : items_) {
    if (item.begin[1] == first_row) lay_out_item_in_area(item, RunMode::ComputeSize);
  }
  const std::vector<float> row_baseline = row_baselines(first_row);
  for (GridItem& item : items_) {
    if (item.begin[1] == first_row) position_item(item, row_baseline);
  }
  return first_baseline();
}

std::optional<float> GridAlgorithm::first_baseline() const {
  // That of the first item in the first row, preferring a baseline-aligned
  // one; an item without a baseline gives its bottom edge.
  const GridItem* first = nullptr;
  for (const auto& item : items_) {
    if (!first || item.begin[1] < first->begin[1] ||
        (item.begin[1] == first->begin[1] && item.baseline_aligned && !first->baseline_aligned)) {
      first = &item;
    }
  }
  if (!first) return std::nullopt;
  return first->position.y + first->output.first_baseline.value_or(first->size.height);
}

}  // namespace

void GridArrangementDeleter::operator()(GridArrangement* arrangement) const { delete arrangement; }

// A kept arrangement is served while the grid's input is the same
// (rearrange_kept) and holds the grid's children with their styles: a change
// to the grid's style or children, or to a child's style, drops it, and so
// does marking the grid itself dirty, for a change the tree cannot see. (A
// child's subtree laid out on its own drops it too: LayoutTree::Impl::changed.)
void forget_stale_arrangements(TreeChange change, GridArrangementPtr& own, GridArrangementPtr* parents) {
  own.reset();
  if (change == TreeChange::Style && parents != nullptr) parents->reset();
}

LayoutOutput compute_grid_layout(LayoutHost& host, Slot node, const LayoutInput& input) {
  GridAlgorithm algo(host, node, input);
  return algo.run();
}

}  // namespace boxlayout::detail
