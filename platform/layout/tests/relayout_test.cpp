// Cached equals uncached on mixed trees: block, flex, grid and absolute
// boxes with baseline alignment, percentages in every length, aspect
// ratios, min and max sizes, auto margins and hidden boxes, changed through
// every mutator of the tree and laid out in changing spaces with rounding
// switched, give after every change what a tree built afresh gives. Which
// of a box's answers its cache serves (a size, a size with its baseline, a
// full layout) must not show in any box.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fixture_tree.hpp"
#include "relayout_harness.hpp"

namespace {

using boxlayout::AlignContent;
using boxlayout::AlignItems;
using boxlayout::Dimension;
using boxlayout::GridPlacement;
using boxlayout::LengthPercentage;
using boxlayout::MaxTrackSizing;
using boxlayout::MinTrackSizing;
using boxlayout::Repeat;
using boxlayout::RepeatCount;
using boxlayout::Style;
using boxlayout::TrackListEntry;
using boxlayout::TrackSize;

// Draws styles by chance from a generator it shares by reference with the tree that uses them.
// Styles, texts and choice of change thus come from one sequence, so a draw added, dropped or
// moved here changes what every seed produces from that point on.
struct RandomMixedStyles {
  std::mt19937& rng;

  // `n` must be above zero, as it is the divisor of the remainder; a raw draw of 10 with `n` = 4
  // gives 2.
  int pick(int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); }
  bool one_in(int n) { return pick(n) == 0; }
  template <class T, std::size_t N>
  T one_of(const T (&v)[N]) { return v[pick(static_cast<int>(N))]; }

  Dimension size() {
    const Dimension v[] = {Dimension::length(20),  Dimension::length(45.5f), Dimension::length(100),
                           Dimension::length(160), Dimension::percent(30),   Dimension::percent(50),
                           Dimension::percent(100), Dimension::automatic()};
    return one_of(v);
  }
  Dimension margin() {
    const Dimension v[] = {Dimension::length(0),  Dimension::length(5),  Dimension::length(-4),
                           Dimension::length(12), Dimension::percent(5), Dimension::automatic()};
    return one_of(v);
  }
  LengthPercentage edge() {
    const LengthPercentage v[] = {LengthPercentage::length(0), LengthPercentage::length(3), LengthPercentage::length(10),
                                  LengthPercentage::percent(5)};
    return one_of(v);
  }
  AlignItems alignment() {
    // Baseline stands in the list twice, so it comes up in two of eight draws, twice as often as
    // any other value.
    const AlignItems v[] = {AlignItems::Start,  AlignItems::End,      AlignItems::FlexStart, AlignItems::FlexEnd,
                            AlignItems::Center, AlignItems::Baseline, AlignItems::Baseline,  AlignItems::Stretch};
    return one_of(v);
  }
  AlignContent distribution() {
    const AlignContent v[] = {AlignContent::Start,   AlignContent::End,          AlignContent::FlexStart,
                              AlignContent::FlexEnd, AlignContent::Center,       AlignContent::Stretch,
                              AlignContent::SpaceBetween, AlignContent::SpaceEvenly, AlignContent::SpaceAround};
    return one_of(v);
  }
  TrackSize track() {
    const TrackSize v[] = {TrackSize::length(30),
                           TrackSize::percent(25),
                           TrackSize::fr(1),
                           TrackSize::fr(2),
                           TrackSize::automatic(),
                           TrackSize::min_content(),
                           TrackSize::max_content(),
                           TrackSize::fit_content(40),
                           TrackSize::minmax({MinTrackSizing::Kind::Length, 10}, {MaxTrackSizing::Kind::Fraction, 1}),
                           TrackSize::minmax({MinTrackSizing::Kind::Auto, 0}, {MaxTrackSizing::Kind::Length, 50})};
    return one_of(v);
  }
  std::vector<TrackListEntry> tracks() {
    std::vector<TrackListEntry> out;
    // A repeat is returned as the whole list, with a fixed track inside: CSS Grid does not let an
    // auto-fill repeat stand beside flexible or intrinsic tracks, which track() can draw.
    if (one_in(6)) {
      out.emplace_back(Repeat{one_in(2) ? RepeatCount::auto_fill() : RepeatCount::times(2), {TrackSize::length(35)}});
      return out;
    }
    // The count is drawn once, before the tracks, and runs from 0 to 3. Zero leaves the list
    // empty, so a grid may have no explicit track on that axis.
    for (int i = 0, n = pick(4); i < n; ++i) out.emplace_back(track());
    return out;
  }
  GridPlacement line() {
    const GridPlacement v[] = {GridPlacement::automatic(), GridPlacement::line(1), GridPlacement::line(2),
                               GridPlacement::line(-1),    GridPlacement::span(2), GridPlacement::line(3)};
    return one_of(v);
  }

  // What a box is as a container: block, flex (rows, columns, wrapping) or
  // grid.
  void container(Style& s) {
    // Values 3 and 4 both reach the default case, which gives rows two chances in five. That case
    // and the column one leave `display` as Style sets it by default.
    switch (pick(5)) {
      case 0: s.display = boxlayout::Display::Block; break;
      case 1:
        s.flex_direction = one_in(2) ? boxlayout::FlexDirection::Column : boxlayout::FlexDirection::ColumnReverse;
        break;
      case 2:
        s.display = boxlayout::Display::Grid;
        s.grid_template_columns = tracks();
        if (one_in(2)) s.grid_template_rows = tracks();
        if (one_in(3)) s.grid_auto_rows = {track()};
        if (one_in(4)) s.grid_auto_flow = one_in(2) ? boxlayout::GridAutoFlow::Column : boxlayout::GridAutoFlow::RowDense;
        if (one_in(3)) s.justify_items = alignment();
        break;
      default:
        if (one_in(3)) s.flex_direction = boxlayout::FlexDirection::RowReverse;
        if (one_in(3)) s.flex_wrap = one_in(3) ? boxlayout::FlexWrap::WrapReverse : boxlayout::FlexWrap::Wrap;
        break;
    }
    // Drawn for every kind of container, block included, while `justify_items` is drawn for grids
    // alone.
    if (one_in(2)) s.align_items = alignment();
    if (one_in(3)) s.justify_content = distribution();
    if (one_in(3)) s.align_content = distribution();
    if (one_in(3)) s.gap = {edge(), edge()};
  }

  // A box of any kind, as any parent's child: its own sizes and edges, how
  // a flex, grid or block parent places it, now and then absolute, hidden,
  // clipping or with an aspect ratio.
  Style style() {
    Style s;
    container(s);
    if (one_in(3)) s.size.width = size();
    if (one_in(4)) s.size.height = size();
    // Minimum and maximum are drawn apart and may contradict each other, such as a minimum of 160
    // with a maximum of 20.
    if (one_in(8)) s.min_size.width = size();
    if (one_in(8)) s.max_size.width = size();
    if (one_in(8)) s.min_size.height = size();
    if (one_in(8)) s.max_size.height = size();
    if (one_in(6)) {
      // Infinity is among the ratios so that a ratio that is not finite is compared with a fresh
      // tree too.
      const float ratios[] = {0.5f, 1, 2, 3, INFINITY};
      s.aspect_ratio = one_of(ratios);
    }
    if (one_in(8)) s.box_sizing = boxlayout::BoxSizing::ContentBox;
    // A braced list is evaluated left to right, so the four draws keep a fixed order.
    if (one_in(3)) s.margin = {margin(), margin(), margin(), margin()};
    if (one_in(4)) s.padding = {edge(), edge(), edge(), edge()};
    if (one_in(8)) s.border = {edge(), edge(), edge(), edge()};
    if (one_in(3)) s.align_self = alignment();
    if (one_in(5)) s.justify_self = alignment();
    if (one_in(4)) s.flex_grow = static_cast<float>(pick(3));
    if (one_in(5)) s.flex_shrink = static_cast<float>(pick(3));
    if (one_in(5)) s.flex_basis = size();
    if (one_in(4)) s.grid_column = {line(), line()};
    if (one_in(5)) s.grid_row = {line(), line()};
    if (one_in(7)) {
      s.position = boxlayout::Position::Absolute;
      // Automatic fills two of six places, so both insets of an axis are automatic in about one
      // box of nine.
      const Dimension insets[] = {Dimension::length(0), Dimension::length(10), Dimension::percent(10),
                                  Dimension::length(-5), Dimension::automatic(), Dimension::automatic()};
      s.inset = {one_of(insets), one_of(insets), one_of(insets), one_of(insets)};
    } else if (one_in(10)) {
      s.inset.left = Dimension::length(3);
      s.inset.top = Dimension::percent(10);
    }
    if (one_in(12)) s.overflow = {boxlayout::Overflow::Hidden, boxlayout::Overflow::Hidden};
    // Has to follow container(), which may set `display` itself. Since the harness restyles nodes
    // with this function, a change can hide or show a whole subtree.
    if (one_in(14)) s.display = boxlayout::Display::None;
    return s;
  }

  // The root is never hidden, absolute or given margins. The harness neither restyles nor removes
  // node 0, so this style holds for the tree's whole run; its percentages follow the available
  // space when that changes.
  Style root() {
    Style s;
    container(s);
    if (one_in(2)) s.size.width = one_in(2) ? Dimension::percent(100) : Dimension::length(300);
    if (one_in(3)) s.size.height = one_in(2) ? Dimension::percent(100) : Dimension::length(200);
    if (one_in(4)) s.padding = {edge(), edge(), edge(), edge()};
    return s;
  }
};

// Trees from consecutive seeds, `kRounds` changes each (relayout::tree_count
// of them).
constexpr std::uint32_t kFirstSeed = 55'001;
// Must stay well above the number of mutations, 15 with space and rounding varied: the first
// rounds take each in turn, the rest at random. In their turn `add_child` and `insert_child_at`
// find nothing detached yet and are skipped, so they depend on the random rounds.
constexpr int kRounds = 60;

TEST(GridCache, EveryMutatorOnMixedTreesEqualsAFreshComputation) {
  std::map<std::string, int> applied;
  std::vector<std::string> names;
  for (int t = 0, n = relayout::tree_count(150); t < n; ++t) {
    // A failure names its seed, which can be given as the first seed with a count of one to run
    // that tree alone.
    const std::uint32_t seed = relayout::first_seed(kFirstSeed) + static_cast<std::uint32_t>(t);
    std::mt19937 rng(seed);
    RandomMixedStyles random{rng};
    relayout::Options options;
    options.root_style = random.root();
    // Called while the tree is built and again by its mutations, so `random` and `rng` must
    // outlive `tree`.
    options.style = [&] { return random.style(); };
    // Gives 8 to 27 nodes, the root included.
    options.nodes = 8 + static_cast<std::size_t>(random.pick(20));
    options.vary_space_and_rounding = true;
    relayout::MutatedTree tree(rng, options);
    tree.run(kRounds, "mixed tree of seed " + std::to_string(seed));
    // Stops at the first failing tree; the counts below would otherwise blame mutators that the
    // cut run never reached.
    if (::testing::Test::HasFailure()) return;
    // Summed over all trees, since a single one need not offer every mutator something to change.
    for (const auto& [name, count] : tree.applied()) applied[name] += count;
    names = tree.mutation_names();
  }
  // Goes by the full list of names because a mutator that never ran has no entry in `applied`; the
  // lookup then yields zero and the test fails.
  for (const auto& name : names) EXPECT_GT(applied[name], 0) << name;
}

}  // namespace
