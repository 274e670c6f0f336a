#pragma once
// The sizing step: a box's preferred, min and max sizes as its styles give
// them (BoxSizes), and the rules of sizing a box with a preferred aspect
// ratio, each a function named for the rule it carries out:
//
// - the transferred size (CSS Sizing 4 §5.1): the size the ratio gives one
//   axis from a size of the other, through the box the ratio applies to
//   (CSS Box Sizing: the content box under content-box sizing, else the
//   border box);
// - the transferred min and max constraints (CSS Sizing 4 §5.1): a min or
//   max of one axis carried through the ratio into an automatic size of the
//   other (transfer_min_max_constraints);
// - the automatic content-based minimum size (CSS Sizing 4 §5.2, and CSS
//   Flexbox §4.5 for flex items): the content's min-content size in the axis
//   the ratio decides, within the sizes' limits and suggestions.
//
// What decides which rule applies is the algorithm's own: block, flex, grid
// and absolute layout pass their context in (a SizingContext to box_sizes,
// a FlexRatioContext to the flex item's minimum, where a height comes from
// to the widths it transfers), and call these functions where their own
// steps say.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "resolve.hpp"

namespace boxlayout::detail {

// InherentSize honours the box's own size styles; ContentSize ignores them,
// to learn the size of the content alone (for the automatic minimum size and
// the intrinsic contributions), but keeps the aspect ratio, which turns a
// known side into the other. ContentBesideRatio sets the ratio aside too:
// the content of a ratio box at the height its ratio takes a width from,
// which widens that width.
enum class SizingMode : std::uint8_t { InherentSize, ContentSize, ContentBesideRatio };
inline bool sizes_content_only(SizingMode mode) { return mode != SizingMode::InherentSize; }
inline bool keeps_ratio(SizingMode mode) { return mode != SizingMode::ContentBesideRatio; }

// How a box is being sized, which decides which of its size styles count
// and into which axes its ratio transfers a min or max: an in-flow box of a
// block, a flex item (its main axis, and whether its flex basis fixes its
// main size or a stretch its cross size), a grid item (the axes its
// alignment stretches on purpose), an absolutely positioned box, or the
// box's own layout under a request (its mode and the sides it knows).
struct SizingContext {
  enum class Kind : std::uint8_t { InFlow, FlexItem, GridItem, Absolute, Request };
  Kind kind = Kind::InFlow;
  // The axes whose size the parent fixes: not automatic, so the ratio
  // transfers no limit into them.
  Size<bool> fixed{false, false};
  SizingMode mode = SizingMode::InherentSize;

  static SizingContext in_flow() { return {}; }
  static SizingContext absolute() { return {Kind::Absolute, {false, false}, SizingMode::InherentSize}; }
  static SizingContext flex_item(bool row, bool basis_fixes_main, bool cross_stretched) {
    return {Kind::FlexItem,
            row ? Size<bool>{basis_fixes_main, cross_stretched} : Size<bool>{cross_stretched, basis_fixes_main},
            SizingMode::InherentSize};
  }
  static SizingContext grid_item(Size<bool> stretched) { return {Kind::GridItem, stretched, SizingMode::InherentSize}; }
  static SizingContext request(SizingMode mode, Size<bool> known) { return {Kind::Request, known, mode}; }
  // The box's own size styles with no side fixed by anyone: the root's,
  // or what a box's styles ask for beside what a request fixed.
  static SizingContext own_styles() { return request(SizingMode::InherentSize, {false, false}); }
};

// The preferred aspect ratio (width / height) the style asks for; one that
// is not a positive finite number is none.
inline OptF aspect_ratio_of(const Style& style) {
  if (!style.aspect_ratio || !(*style.aspect_ratio > 0) || !std::isfinite(*style.aspect_ratio)) return std::nullopt;
  return *style.aspect_ratio;
}
inline bool has_aspect_ratio(const Style& style) { return aspect_ratio_of(style).has_value(); }

// The style's own border-box sizes: size, min and max resolved against the
// parent and turned into border-box values, and the preferred aspect ratio.
// The sizes are the author's only: a transferred size is no preferred size
// (a stretched item still stretches), so each algorithm asks for it where
// its steps use it. The min and max hold the constraints the ratio
// transferred into an automatic size (transfer_min_max_constraints).
struct BoxSizes {
  OptSize size;
  OptSize min_size;
  OptSize max_size;
  // The author's max alone, which caps a size the content gives past the
  // ratio (the automatic minimum of the axis the ratio decides, a flex
  // item's flexing) and beats a max the ratio transferred there.
  OptSize content_cap;
  // The min that takes the place of the axis's automatic minimum: the
  // author's own, even 0. A min the ratio transferred does not replace it:
  // the automatic minimum takes that min into account itself.
  OptSize replacing_min;
  OptF ratio;
  // The padding and border outside the box the ratio applies to, and all
  // of them: sizes in and out of the ratio are border-box sizes, and a
  // border box is never less than its padding and border, so a size below
  // them transfers as they.
  Size<float> ratio_outside{0, 0};
  Size<float> ratio_edges{0, 0};
  // What the style lets the content do to the axis the ratio decides: a
  // scroll container has no content-based minimum (CSS Sizing 4 §5.2); a
  // box that clips its content (clip too) does not widen a transferred
  // width to it, nor does a box with a min width of its own (even 0, or a
  // percentage with no basis); a box with a height or min height of its
  // own keeps the height its ratio gives in its own layout.
  bool scrolls = false;
  bool clips = false;
  bool own_min_width = false;
  bool own_height_limit = false;
};

// The preferred sizes within min and max.
inline OptSize clamped(const BoxSizes& b) { return maybe_clamp(b.size, b.min_size, b.max_size); }

// CSS Sizing 4 §5.1 transferred size: what the ratio gives the width from a
// border-box height, or the height from a border-box width (the box needs a
// ratio).
inline float transferred_width(const BoxSizes& b, float height) {
  return std::max(0.0f, std::max(height, b.ratio_edges.height) - b.ratio_outside.height) * *b.ratio +
         b.ratio_outside.width;
}
inline float transferred_height(const BoxSizes& b, float width) {
  return std::max(0.0f, std::max(width, b.ratio_edges.width) - b.ratio_outside.width) / *b.ratio +
         b.ratio_outside.height;
}
inline float transferred(const BoxSizes& b, bool to_width, float other) {
  return to_width ? transferred_width(b, other) : transferred_height(b, other);
}
// The transferred size into `to_width`'s axis from a size or limit of the
// other (before that axis's own min and max: a flex item's base size,
// which its hypothetical size then clamps); none without a ratio or a size.
inline OptF transferred_size(const BoxSizes& b, bool to_width, OptF other) {
  return b.ratio && other ? OptF(transferred(b, to_width, *other)) : std::nullopt;
}
// The transferred size within the receiving axis's min and max: the
// automatic size of a ratio box whose other side is definite.
inline float transferred_width_within_limits(const BoxSizes& b, float height) {
  return maybe_clamp(transferred_width(b, height), b.min_size.width, b.max_size.width);
}
inline float transferred_height_within_limits(const BoxSizes& b, float width) {
  return maybe_clamp(transferred_height(b, width), b.min_size.height, b.max_size.height);
}
// Fills an absent side from the other one with its transferred size.
inline OptSize with_transferred_size(const BoxSizes& b, OptSize s) {
  if (!b.ratio) return s;
  if (s.width && !s.height) return {s.width, transferred_height_within_limits(b, *s.width)};
  if (s.height && !s.width) return {transferred_width_within_limits(b, *s.height), s.height};
  return s;
}

// The max constraint the ratio transferred into an axis (CSS Sizing 4
// §5.1), where it binds beside or in place of the author's own; none
// elsewhere. It caps the transferred size and a flex item's content base
// size, from which the item may still grow.
inline OptSize transferred_max(const BoxSizes& b) {
  if (!b.ratio) return {};
  auto transferred = [](OptF limit, OptF own) { return limit != own ? limit : std::nullopt; };
  return {transferred(b.max_size.width, b.content_cap.width), transferred(b.max_size.height, b.content_cap.height)};
}
// The max the ratio transfers into the axis `to_width` while its size is
// automatic, from the other axis's max raised to that axis's min (which
// beats it there first), whether or not the sizing context let it into the
// sizes; none without a ratio or such a max.
inline OptF transferred_max_of_other_axis(const BoxSizes& b, bool to_width) {
  if (!b.ratio) return std::nullopt;
  const OptF own = to_width ? b.size.width : b.size.height;
  const OptF other_max = to_width ? b.max_size.height : b.max_size.width;
  if (own || !other_max) return std::nullopt;
  return transferred(b, to_width, maybe_max(*other_max, to_width ? b.min_size.height : b.min_size.width));
}
// The transferred size of the least height the box can have (its min
// height, or its padding and border `pb_height`): the least width a ratio
// box whose width its content gives and whose height its ratio gives can
// have, a min transferred into the width and so no more than the author's
// max width; 0 without a ratio.
inline float transferred_width_of_least_height(const BoxSizes& b, float pb_height) {
  if (!b.ratio) return 0.0f;
  return maybe_min(transferred_width(b, maybe_max(pb_height, b.min_size.height)), b.content_cap.width);
}
// The transferred size of the least height the author allows (the
// author's min height, never below the padding and border), for a width
// measured from the content alone (which sees no min): 0 without a ratio.
// Only the author's min height transfers: a min the ratio transferred
// there from the min width would go back into its own axis, where it
// bounds the hypothetical size but is no part of the content's size.
inline float transferred_width_of_own_min_height(const BoxSizes& b) {
  return b.ratio ? transferred_width(b, b.replacing_min.height.value_or(0.0f)) : 0.0f;
}

// CSS Sizing 4 §5.2 automatic content-based minimum size: a box with a
// ratio that is no scroll container has the min-content size of its
// content as the automatic minimum of the axis the ratio decides, so its
// content may raise a size the ratio gives past it. Only then does a layout
// measure the content for it.
inline bool has_content_based_minimum(const BoxSizes& b) { return b.ratio && !b.scrolls; }
// What caps a size the content raises in the axis the ratio decides
// (`width` or the height): the author's max alone, not one the ratio
// transferred there; without a ratio, the axis's max.
inline OptF content_based_minimum_cap(const BoxSizes& b, bool width) {
  const OptSize& cap = b.ratio ? b.content_cap : b.max_size;
  return width ? cap.width : cap.height;
}
// The content-based minimum of a transferred width: the content's
// min-content width (`content_width()`, measured only where it counts) up
// to `cap`, where the style lets the content widen it.
template <class ContentWidth>
float width_at_least_content(const BoxSizes& b, float width, OptF cap, ContentWidth&& content_width) {
  if (b.clips || b.own_min_width) return width;
  return std::max(width, maybe_min(content_width(), cap));
}
// Where the height a transferred width comes from lies: the box's own, or a
// definite one it is given; or one that normal alignment stretches a grid
// item to, which is not the box's own, so that the max the ratio
// transferred from its max height holds on the width too.
enum class HeightSource : std::uint8_t { Definite, NormalStretch };
// The transferred width of the border-box height `height` within its
// limits, at least its content-based minimum: the content's width at that
// height (`content_width_at(height)`) up to the author's max width alone,
// or for a height from normal alignment, up to the max the ratio
// transferred too.
template <class ContentWidth>
float transferred_width_with_content(const BoxSizes& b, float height, HeightSource source,
                                     ContentWidth&& content_width_at) {
  const OptF cap = source == HeightSource::Definite ? b.content_cap.width : b.max_size.width;
  return width_at_least_content(b, transferred_width_within_limits(b, height), cap,
                                [&] { return content_width_at(height); });
}
// The height from which a box's own layout takes its width through the
// ratio, where the width has a content-based minimum: the known or
// preferred height, where neither gives the width; none without a ratio.
inline OptF height_giving_transferred_width(const BoxSizes& b, OptSize known) {
  if (!has_content_based_minimum(b)) return std::nullopt;
  const OptSize given = opt_or(known, clamped(b));
  return given.width ? std::nullopt : given.height;
}
// The border box of a ratio box of neither side known, from its content
// box `size` laid out without them: the width is the content's, at least
// the transferred size of its least height (`pb_height`: its padding and
// border); the height is the transferred size of that width, raised by
// taller content where the box has a content-based minimum.
inline Size<float> sized_from_content_width(const BoxSizes& b, Size<float> size, float pb_height) {
  size.width = std::max(size.width, transferred_width_of_least_height(b, pb_height));
  const float height = transferred_height(b, size.width);
  size.height = b.scrolls ? height : std::max(size.height, height);
  return size;
}
// A transferred height of a box of open height (or, for an absolute box, a
// height the insets gave one whose width follows from it through the ratio)
// is a preferred size and the content's min-content height its automatic
// minimum: it leaves the sides known before layout for the min height.
// Taller content raises it up to the author's max height alone: the
// content-based minimum beats a max the ratio transferred from the max
// width.
inline void transferred_height_as_minimum(BoxSizes& b, OptF& known_height) {
  if (!known_height || !has_content_based_minimum(b)) return;
  b.min_size.height = known_height;
  b.max_size.height = b.content_cap.height;
  known_height.reset();
}

// How a flex item's ratio meets its line: whether it is a row item laid
// out at a definite height (its own, or a stretch by a single line of
// definite height), whose width is then the transferred size of that
// height; and whether the row's width is known (not measured, nor sized to
// its content).
struct FlexRatioContext {
  bool width_from_definite_height = false;
  bool row_width_known = false;
};
inline FlexRatioContext flex_ratio_context(const BoxSizes& b, bool row, bool stretched_to_definite_line,
                                           bool row_width_known) {
  return {b.ratio && row && (b.size.height || stretched_to_definite_line), row && row_width_known};
}

// CSS Flexbox §4.5 automatic minimum size of a flex item (its content-based
// minimum) in an axis (`width` or the height) from its content's
// min-content size `content`. The content size suggestion is that size,
// with a ratio within the other axis's min and max transferred through it
// (the max raised to the min, which beats it). The transferred max does not
// cap it for a row item whose width is the transferred size of a definite
// height in a row of known width: its max height does not narrow it, wider
// content still widens it and only a max width of its own caps it; while
// the row is measured, or of a height its content gives, it does. The
// specified size suggestion caps it, and so does the axis's max; with a
// ratio that is the author's own max alone, since the transferred max was
// applied with the transferred min and only the author's caps what that min
// raised.
inline float content_based_minimum(const BoxSizes& b, bool width, float content, FlexRatioContext context) {
  const auto axis = [width](const OptSize& s) { return width ? s.width : s.height; };
  const auto other = [width](const OptSize& s) { return width ? s.height : s.width; };
  OptF cap = axis(b.max_size);
  if (b.ratio) {
    const OptF other_max = other(b.max_size);
    const bool other_max_caps = !(context.width_from_definite_height && context.row_width_known);
    const OptF max_across = !other_max_caps || !other_max
                                ? std::nullopt
                                : transferred_size(b, width, maybe_max(*other_max, other(b.min_size)));
    content = maybe_clamp(content, transferred_size(b, width, other(b.min_size)), max_across);
    cap = axis(b.content_cap);
  }
  if (const OptF specified = axis(b.size)) content = std::min(content, *specified);
  return maybe_min(content, cap);
}
// Whether a row item's automatic width, the transferred size of a definite
// height, is no less than its content size suggestion
// (content_size_suggestion_of_transferred) in its contributions: not with a
// min width of its own.
inline bool transferred_width_takes_content_suggestion(const BoxSizes& b, FlexRatioContext context) {
  return context.width_from_definite_height && !b.size.width && !b.own_min_width;
}
// CSS Flexbox §4.5 content size suggestion of a size the ratio transfers
// from a definite size of the other axis (`width` or the height): the
// content's own min-content size `content`, within the author's max alone
// (which beats a transferred max), and never below the padding and border
// `pb`.
inline float content_size_suggestion_of_transferred(const BoxSizes& b, bool width, float content, float pb) {
  return std::max(maybe_min(content, width ? b.content_cap.width : b.content_cap.height), pb);
}

// CSS Sizing 4 §5.1 transferred min and max constraints: a min or max of
// one axis transferred through the ratio into the other axis, where that
// axis's size is automatic (auto, and not one that the sizing context
// fixes: a flex or grid parent by stretching it or by its flex basis, a
// request by knowing it). A limit is transferred from the border box it
// allows, never below the padding and border; a max, from its own axis's
// max raised to that axis's min (the min beats it there first). The
// transferred min stays within the other axis's own max, the transferred
// max within its own min. A transferred min joins the axis's own min (the
// larger holds), but a flex item's own min, even a zero one, holds alone:
// only its automatic minimum takes a transferred min into account. A max is
// transferred only into an axis without one of its own, but for a max into
// an auto width beside an auto height: the width the ratio's height follows
// from takes the tighter max, while the content-based minimum of an axis
// the ratio decides is capped by its own max alone.
inline void transfer_min_max_constraints(BoxSizes& b, const Style& style, Size<float> padding_border,
                                         const SizingContext& context) {
  const OptSize own_min = b.min_size;
  const OptSize own_max = b.max_size;
  const bool into_height = !context.fixed.height && !b.size.height;
  const bool into_width = !context.fixed.width && !b.size.width;
  auto transfer = [&](OptSize& limits, bool is_min) {
    auto joined = [&](float v, OptF own, OptF own_other_min, OptF own_other_max) {
      return is_min ? maybe_max(maybe_min(v, own_other_max), own) : maybe_min(maybe_max(v, own_other_min), own);
    };
    auto source = [&](float limit, OptF axis_min, float pb) {
      return std::max(is_min ? limit : maybe_max(limit, axis_min), pb);
    };
    const OptSize own = limits;
    const bool join = is_min && context.kind != SizingContext::Kind::FlexItem;
    if (into_height && own.width && (join || !own.height)) {
      limits.height = joined(transferred_height(b, source(*own.width, own_min.width, padding_border.width)),
                             own.height, own_min.height, own_max.height);
    }
    // (A size that cannot resolve is still not auto.)
    const bool width_decides = !is_min && style.size.height.is_auto() && style.size.width.is_auto();
    if (into_width && own.height && (join || !own.width || width_decides)) {
      limits.width = joined(transferred_width(b, source(*own.height, own_min.height, padding_border.height)),
                            own.width, own_min.width, own_max.width);
    }
  };
  transfer(b.min_size, true);
  transfer(b.max_size, false);
}

// The box's ratio with what its style lets its content do beside it.
inline void take_ratio(BoxSizes& b, const Style& style, Size<float> padding_border) {
  b.ratio = aspect_ratio_of(style);
  if (!b.ratio) return;
  b.ratio_outside = style.box_sizing == BoxSizing::ContentBox ? padding_border : Size<float>{0, 0};
  b.ratio_edges = padding_border;
  b.scrolls = is_scroll_container(style);
  b.clips = clips_content(style);
  b.own_min_width = !style.min_size.width.is_auto();
  b.own_height_limit = !style.size.height.is_auto() || !style.min_size.height.is_auto();
}
// Always inlined: it runs for every box and request, and out of line (as
// the compiler leaves it) a cold layout of 10,000 boxes takes some 7 % more
// instructions (bench/layout_bench under callgrind).
[[gnu::always_inline]] inline BoxSizes box_sizes(const Style& style, OptSize parent_size, Size<float> padding_border,
                                                 const SizingContext& context) {
  BoxSizes b;
  // Most boxes have no ratio: they skip building one.
  const bool ratio_asked = style.aspect_ratio.has_value();
  // Content sizing ignores the box's size styles (only the ratio, which
  // turns a known side into the other, still counts, unless it is set aside
  // too).
  if (sizes_content_only(context.mode)) {
    if (ratio_asked && keeps_ratio(context.mode)) take_ratio(b, style, padding_border);
    return b;
  }
  b.size = to_border_box(resolve(style.size, parent_size), style, padding_border);
  b.min_size = to_border_box(resolve(style.min_size, parent_size), style, padding_border);
  b.max_size = to_border_box(resolve(style.max_size, parent_size), style, padding_border);
  b.content_cap = b.max_size;
  b.replacing_min = b.min_size;
  if (!ratio_asked) return b;
  take_ratio(b, style, padding_border);
  if (b.ratio) transfer_min_max_constraints(b, style, padding_border, context);
  return b;
}

// Whether a ratio box that sizes both its axes at once (`sizes_both_axes`:
// a grid, or a flex box with children, which the host tells; a childless
// one is a leaf) finds its width first, from its content and the
// room, for the transferred size to give the height from it, as for a width
// the parent fixed: under a request that knows neither side and keeps the
// ratio, when it sizes its content alone or has no preferred size of its
// own. Block layout and leaves transfer the height from a width they find
// themselves.
inline bool ratio_width_comes_first(const Style& style, OptSize parent_size, SizingMode mode, OptSize known,
                                    bool sizes_both_axes) {
  if (!has_aspect_ratio(style) || known.width || known.height || !keeps_ratio(mode) || !sizes_both_axes) return false;
  if (sizes_content_only(mode)) return true;
  const BoxSizes sizes = box_sizes(style, parent_size, {0, 0}, SizingContext::own_styles());
  return !sizes.size.width && !sizes.size.height;
}

// Whether a grid item's normal alignment stretches its height as stretch
// does: for an item with a ratio only where its width is auto and does not
// stretch (`width_stretches`), as its width is then the transferred size of
// the height; a width of its own gives the height through the ratio.
inline bool normal_stretches_grid_item_height(const Style& style, bool width_stretches) {
  return !has_aspect_ratio(style) || (style.size.width.is_auto() && !width_stretches);
}

// An absolutely positioned box's border box before its content is
// measured (its sizes from SizingContext::absolute), and whether its height
// is definite for its children.
struct SizesBetweenInsets {
  OptSize known;
  bool height_definite = false;
};
// `between`: the room its insets leave an axis that stretches between them
// (less the margins, never below zero less them), none elsewhere. An auto
// size there takes that room within min and max, unless the ratio transfers
// it from the other axis's size. A width the insets give a ratio box gives
// the height through the ratio, and is at least the transferred size of the
// least height it can have, within the author's max width. A height the
// insets give a ratio box whose width follows from it is still an automatic
// height: the width is its transferred size (at least its content-based
// minimum, `content_width_at`, which then gives the height anew unless the
// height is the box's own), and taller content raises the height past it. A
// height from the styles, the insets or the ratio is definite; one the
// content gives (shrink to fit) is not. `height_stretched_on_purpose`: the
// box's align-self is stretch written out, which makes a height the insets
// give its stretch-fit height rather than an automatic one.
template <class ContentWidth>
SizesBetweenInsets sizes_between_insets(BoxSizes& sizes, OptSize between, Size<float> pb,
                                        bool height_stretched_on_purpose, ContentWidth&& content_width_at) {
  OptSize known = clamped(sizes);
  const bool ratio = sizes.ratio.has_value();
  if (!known.width && between.width && !(ratio && known.height)) {
    known.width = std::max(maybe_clamp(*between.width, sizes.min_size.width, sizes.max_size.width), pb.width);
    if (ratio) {
      known.width = std::max(*known.width, transferred_width_of_least_height(sizes, pb.height));
    }
  }
  bool ratio_height_from_insets = false;
  if (!known.height && between.height && !(ratio && known.width)) {
    known.height = std::max(maybe_clamp(*between.height, sizes.min_size.height, sizes.max_size.height), pb.height);
    ratio_height_from_insets = ratio && !known.width;
  }
  const bool height_open = !known.height || ratio_height_from_insets;
  const bool width_open = !known.width;
  known = with_transferred_size(sizes, known);
  if (width_open && known.width) {
    const float ratio_width = *known.width;
    known.width = transferred_width_with_content(sizes, *known.height, HeightSource::Definite, content_width_at);
    // The max width, transferred through the ratio, caps an automatic
    // height the insets give beside the box's own max height: a width that
    // max held below the transferred size gives the height back through the
    // ratio. A stretch-fit height stays as the insets give it.
    const bool held_by_max_width = ratio_height_from_insets && !height_stretched_on_purpose &&
                                   ratio_width < transferred_width(sizes, *known.height);
    if ((*known.width > ratio_width || held_by_max_width) && !sizes.size.height) {
      known.height = transferred_height_within_limits(sizes, *known.width);
    }
  }
  SizesBetweenInsets out;
  out.height_definite = known.height.has_value();
  if (height_open) transferred_height_as_minimum(sizes, known.height);
  out.known = known;
  return out;
}

// What a box's own layout under a request starts from: its sizes, the
// sides of its border box fixed before its algorithm runs, and the basis
// of its children's percentage heights with where it comes from.
struct OwnBoxSizes {
  BoxSizes sizes;
  OptSize outer_known;
  // The children's percentage basis for heights: the content box's height
  // where the preferred height is definite (the author's, a definite one
  // the parent fixed, or the transferred size of a definite width).
  OptF basis_height;
  // Whether that basis is only the transferred size of the box's width,
  // which its content may still raise: the children's percentages resolve
  // against it, and a grid's rows size against it and then resolve theirs
  // again against the height the grid ends up with.
  bool basis_height_from_ratio = false;
  // The height the ratio transfers from the box's width into an automatic
  // height while its content may still raise it (a container's stretched
  // items take it).
  OptF transferred_height;

  // A transferred height from the width (`height`, border box, within min
  // and max) is the box's preferred height, not a fixed one: unless the box
  // scrolls or has a height limit of its own, its content-based minimum
  // height is its content's (min-content) height, so it grows to hold its
  // content within its own max height. The children's percentages resolve
  // against the transferred height either way (`pb_height`: what the
  // content box leaves out).
  void take_transferred_height(float height, float pb_height) {
    basis_height = std::max(0.0f, height - pb_height);
    if (sizes.scrolls || sizes.own_height_limit) {
      outer_known.height = height;
      return;
    }
    outer_known.height.reset();
    basis_height_from_ratio = true;
    sizes.min_size.height = height;
    sizes.max_size.height = sizes.content_cap.height;
  }
};

// Fills `own` (as yet untouched) with the own sizes of a box laid out under
// a request that fixes the sides `given` (`given_definite`: whether each is
// definite for the children):
// the sizes of its styles (none but the ratio for its content alone), the
// transferred size filling a side it leaves open, and the basis of
// percentage heights. `padding_border` is the box's padding and border,
// which the ratio and the size styles see; `pb_height` what the content box
// leaves out of the height, the scroll-bar gutter too.
inline void resolve_own_box_sizes(OwnBoxSizes& own, const Style& style, OptSize parent_size,
                                  Size<float> padding_border, float pb_height, const OptSize& given,
                                  Size<bool> given_definite, SizingMode mode) {
  const SizingContext context = SizingContext::request(mode, {given.width.has_value(), given.height.has_value()});
  own.sizes = box_sizes(style, parent_size, padding_border, context);
  const OptSize known = opt_or(given, clamped(own.sizes));
  own.outer_known = with_transferred_size(own.sizes, known);
  const bool height_given_indefinite = given.height && !given_definite.height;
  if (own.outer_known.height && !height_given_indefinite) {
    own.basis_height = std::max(0.0f, *own.outer_known.height - pb_height);
  } else if (height_given_indefinite && own.outer_known.width && given_definite.width && own.sizes.ratio &&
             !own.sizes.size.height) {
    // A height the parent found from the content is no basis, but the
    // transferred size of the box's definite width is, whatever the content
    // then raised the box to.
    own.basis_height = std::max(0.0f, transferred_height_within_limits(own.sizes, *own.outer_known.width) - pb_height);
    own.basis_height_from_ratio = true;
  }
  if (!known.height && own.outer_known.height) {
    const float height = *own.outer_known.height;
    own.take_transferred_height(height, pb_height);
    // The box's own transferred height, which its stretched items take; not
    // when only its content is asked for.
    if (!own.outer_known.height && !sizes_content_only(context.mode)) own.transferred_height = height;
    // A width the box found from its own content first is no basis either.
    if (!given_definite.width) own.basis_height.reset();
  }
}

}  // namespace boxlayout::detail
