#pragma once
// The style record of one box: every CSS property the engine reads, with the
// engine's defaults (display flex, row direction, border-box sizing, relative
// position, shrink 1, items stretched). Two styles compare property by
// property, so a host can tell a changed style from an unchanged one before
// touching the tree and keep the cached results of unchanged nodes.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "boxlayout/geometry.hpp"

namespace boxlayout {

// A length that may be a percentage of the containing block (padding, border,
// gap). Percentages are stored as written: percent(50) is half the basis.
struct LengthPercentage {
  enum class Kind : std::uint8_t { Length, Percent };
  Kind kind = Kind::Length;
  float value = 0;

  static constexpr LengthPercentage length(float px) { return {Kind::Length, px}; }
  static constexpr LengthPercentage percent(float p) { return {Kind::Percent, p}; }
  static constexpr LengthPercentage zero() { return {Kind::Length, 0}; }
  bool operator==(const LengthPercentage&) const = default;
};

// A length, a percentage or auto (sizes, insets, margins, flex basis).
struct Dimension {
  enum class Kind : std::uint8_t { Auto, Length, Percent };
  Kind kind = Kind::Auto;
  float value = 0;

  static constexpr Dimension automatic() { return {Kind::Auto, 0}; }
  static constexpr Dimension length(float px) { return {Kind::Length, px}; }
  static constexpr Dimension percent(float p) { return {Kind::Percent, p}; }
  static constexpr Dimension zero() { return {Kind::Length, 0}; }
  bool is_auto() const { return kind == Kind::Auto; }
  bool operator==(const Dimension&) const = default;
};

enum class Display : std::uint8_t { Flex, Block, Grid, None };
enum class BoxSizing : std::uint8_t { BorderBox, ContentBox };
// An absolute box leaves the flow and is placed in its parent's padding box.
enum class Position : std::uint8_t { Relative, Absolute };
// Anything but Visible makes the box a scroll container for the automatic
// minimum size (its min-content contribution is zero).
enum class Overflow : std::uint8_t { Visible, Clip, Hidden, Scroll };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };

// align-items, align-self, justify-items, justify-self.
enum class AlignItems : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
using AlignSelf = AlignItems;
using JustifyItems = AlignItems;
using JustifySelf = AlignItems;

// align-content and justify-content.
enum class AlignContent : std::uint8_t {
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  Stretch,
  SpaceBetween,
  SpaceEvenly,
  SpaceAround,
};
using JustifyContent = AlignContent;

// The minimum of a grid track's size: a length, a percentage of the grid's
// content box, or one of the intrinsic keywords.
struct MinTrackSizing {
  enum class Kind : std::uint8_t { Auto, Length, Percent, MinContent, MaxContent };
  Kind kind = Kind::Auto;
  float value = 0;  // pixels or percent
  bool operator==(const MinTrackSizing&) const = default;
};

// The maximum of a grid track's size: those of the minimum, a flexible
// factor (fr), or fit-content() of a length or a percentage.
struct MaxTrackSizing {
  enum class Kind : std::uint8_t {
    Auto,
    Length,
    Percent,
    MinContent,
    MaxContent,
    Fraction,
    FitContentLength,
    FitContentPercent,
  };
  Kind kind = Kind::Auto;
  float value = 0;  // pixels, percent or fr
  bool operator==(const MaxTrackSizing&) const = default;
};

// One track's sizing: minmax(min, max). A single value is both; a bare fr
// is minmax(auto, fr) and fit-content(x) is minmax(auto, fit-content(x)).
struct TrackSize {
  MinTrackSizing min;
  MaxTrackSizing max;

  static constexpr TrackSize automatic() { return {}; }
  static constexpr TrackSize length(float px) {
    return {{MinTrackSizing::Kind::Length, px}, {MaxTrackSizing::Kind::Length, px}};
  }
  static constexpr TrackSize percent(float p) {
    return {{MinTrackSizing::Kind::Percent, p}, {MaxTrackSizing::Kind::Percent, p}};
  }
  static constexpr TrackSize min_content() {
    return {{MinTrackSizing::Kind::MinContent, 0}, {MaxTrackSizing::Kind::MinContent, 0}};
  }
  static constexpr TrackSize max_content() {
    return {{MinTrackSizing::Kind::MaxContent, 0}, {MaxTrackSizing::Kind::MaxContent, 0}};
  }
  static constexpr TrackSize fr(float f) { return {{}, {MaxTrackSizing::Kind::Fraction, f}}; }
  static constexpr TrackSize fit_content(float px) { return {{}, {MaxTrackSizing::Kind::FitContentLength, px}}; }
  static constexpr TrackSize fit_content_percent(float p) {
    return {{}, {MaxTrackSizing::Kind::FitContentPercent, p}};
  }
  static constexpr TrackSize minmax(MinTrackSizing min, MaxTrackSizing max) { return {min, max}; }
  bool operator==(const TrackSize&) const = default;
};

// repeat(): a count of at least 1, or as many as fit (auto-fill), with the
// empty ones collapsed (auto-fit). Auto repetitions take fixed-size tracks,
// and a list holds at most one of them.
struct RepeatCount {
  enum class Kind : std::uint8_t { Count, AutoFill, AutoFit };
  Kind kind = Kind::Count;
  std::uint32_t count = 1;

  static constexpr RepeatCount times(std::uint32_t n) { return {Kind::Count, n}; }
  static constexpr RepeatCount auto_fill() { return {Kind::AutoFill, 0}; }
  static constexpr RepeatCount auto_fit() { return {Kind::AutoFit, 0}; }
  bool operator==(const RepeatCount&) const = default;
};
struct Repeat {
  RepeatCount count;
  std::vector<TrackSize> tracks;
  bool operator==(const Repeat&) const = default;
};
using TrackListEntry = std::variant<TrackSize, Repeat>;

// A grid line of an item: auto, line n (negative counts from the explicit
// grid's end), or a span of n tracks.
struct GridPlacement {
  enum class Kind : std::uint8_t { Auto, Line, Span };
  Kind kind = Kind::Auto;
  std::int32_t value = 0;

  static constexpr GridPlacement automatic() { return {}; }
  static constexpr GridPlacement line(std::int32_t n) { return {Kind::Line, n}; }
  static constexpr GridPlacement span(std::int32_t n) { return {Kind::Span, n}; }
  bool operator==(const GridPlacement&) const = default;
};
struct GridLine {
  GridPlacement start;
  GridPlacement end;
  bool operator==(const GridLine&) const = default;
};
enum class GridAutoFlow : std::uint8_t { Row, Column, RowDense, ColumnDense };

struct Style {
  Display display = Display::Flex;
  BoxSizing box_sizing = BoxSizing::BorderBox;
  Position position = Position::Relative;
  Point<Overflow> overflow{Overflow::Visible, Overflow::Visible};
  float scrollbar_width = 0;

  Rect<Dimension> inset;  // all auto
  Size<Dimension> size;   // auto
  Size<Dimension> min_size;
  Size<Dimension> max_size;
  std::optional<float> aspect_ratio;  // width / height

  Rect<Dimension> margin{Dimension::zero(), Dimension::zero(), Dimension::zero(), Dimension::zero()};
  Rect<LengthPercentage> padding;
  Rect<LengthPercentage> border;

  // Absent means CSS "normal": stretch for items, flex-start for justify,
  // stretch for align-content (and, in a grid, stretch for justify-content
  // too); absent align_self follows align_items and absent justify_self
  // follows justify_items. In a grid, flex-start and flex-end are start and
  // end.
  std::optional<AlignItems> align_items;
  std::optional<AlignSelf> align_self;
  std::optional<JustifyItems> justify_items;
  std::optional<JustifySelf> justify_self;
  std::optional<AlignContent> align_content;
  std::optional<JustifyContent> justify_content;
  Size<LengthPercentage> gap;  // width: between columns, height: between rows

  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  Dimension flex_basis = Dimension::automatic();
  float flex_grow = 0;
  float flex_shrink = 1;

  std::vector<TrackListEntry> grid_template_rows;
  std::vector<TrackListEntry> grid_template_columns;
  std::vector<TrackSize> grid_auto_rows;  // cycled over the implicit tracks
  std::vector<TrackSize> grid_auto_columns;
  GridAutoFlow grid_auto_flow = GridAutoFlow::Row;
  GridLine grid_row;
  GridLine grid_column;

  bool operator==(const Style&) const = default;
};

}  // namespace boxlayout
