#pragma once
// The style record of one box: every CSS property the engine reads, with the
// engine's defaults (display flex, row direction, border-box sizing, relative
// position, shrink 1, items stretched). Two styles compare property by
// property, so a host can tell a changed style from an unchanged one before
// touching the tree and keep the cached results of unchanged nodes.

#include <cstdint>
#include <optional>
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

// Grid is part of the record; until its algorithm exists the engine lays
// grid boxes out with a named fallback (see layout_tree.hpp).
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

// Grid properties, kept in the record for the grid algorithm to come.
struct GridTrack {
  enum class Kind : std::uint8_t { Auto, Length, Percent, Fraction, MinContent, MaxContent };
  Kind kind = Kind::Auto;
  float value = 0;
  bool operator==(const GridTrack&) const = default;
};
struct GridPlacement {
  enum class Kind : std::uint8_t { Auto, Line, Span };
  Kind kind = Kind::Auto;
  std::int16_t value = 0;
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
  // stretch for align-content; absent align_self follows align_items.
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

  std::vector<GridTrack> grid_template_rows;
  std::vector<GridTrack> grid_template_columns;
  std::vector<GridTrack> grid_auto_rows;
  std::vector<GridTrack> grid_auto_columns;
  GridAutoFlow grid_auto_flow = GridAutoFlow::Row;
  GridLine grid_row;
  GridLine grid_column;

  bool operator==(const Style&) const = default;
};

}  // namespace boxlayout
