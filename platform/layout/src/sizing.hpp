#pragma once
// The sizing step: a box's sizes in each axis as its styles and its aspect
// ratio give them, under the context it is sized in (SizingContext: an
// in-flow block box, a flex item, a grid item, an absolute box, or its own
// layout under a request). For each axis it yields the preferred, min and
// max sizes with the limits the ratio carries across (BoxSizes), which of
// them are the author's where that matters (the content's cap, the min that
// replaces the automatic one, the carried max, the cap of a measured size
// the ratio decides), the transferred size from a definite size of the
// other axis, the content-based minimum of the axis the ratio decides (the
// floor from the least height, content that widens a ratio width, a flex
// item's content size suggestion, the content's floor under a width from a
// definite height), whether content may raise what the ratio gives,
// whether a stretch makes a ratio item's height definite, and, for a box's
// own layout, which axis comes first, which preferred height is definite
// for its children and where the ratio's height leaves room to its content
// (OwnBoxSizes). Block, flex, grid and absolute layout and leaves take a
// box's sizes from here and only consume them, passing in what is their own
// state (a line's size, an item's unstretched size, what they measured) and
// deciding only when they measure and which axis their own alignment or
// direction puts first; where the rules differ between contexts, they
// differ here, by name.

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
// and into which axes its ratio carries a min or max: an in-flow box of a
// block, a flex item (its main axis, and whether its flex basis fixes its
// main size or a stretch its cross size), a grid item (the axes its
// alignment stretches on purpose), an absolutely positioned box, or the
// box's own layout under a request (its mode and the sides it knows).
struct SizingContext {
  enum class Kind : std::uint8_t { InFlow, FlexItem, GridItem, Absolute, Request };
  Kind kind = Kind::InFlow;
  // The axes whose size the parent fixes: not automatic, so the ratio
  // carries no limit into them.
  Size<bool> fixed{false, false};
  SizingMode mode = SizingMode::InherentSize;
  // A flex row item: whether its row's width is known, and whether a single
  // line of definite height stretches it (with a height of its own it too
  // is laid out at a definite height, which its ratio turns into its width).
  bool flex_row = false;
  bool row_width_known = false;
  bool stretched_to_definite_line = false;

  static SizingContext in_flow() { return {}; }
  static SizingContext absolute() { return {Kind::Absolute, {false, false}, SizingMode::InherentSize}; }
  // `line_cross_definite`: the container is a single line of definite cross
  // size; `main_known`: its main size is known.
  static SizingContext flex_item(bool row, bool basis_fixes_main, bool cross_stretched, bool line_cross_definite,
                                 bool main_known) {
    return {Kind::FlexItem,
            row ? Size<bool>{basis_fixes_main, cross_stretched} : Size<bool>{cross_stretched, basis_fixes_main},
            SizingMode::InherentSize, row, row && main_known, row && cross_stretched && line_cross_definite};
  }
  static SizingContext grid_item(Size<bool> stretched) { return {Kind::GridItem, stretched, SizingMode::InherentSize}; }
  static SizingContext request(SizingMode mode, Size<bool> known) { return {Kind::Request, known, mode}; }
  // The box's own size styles with no side fixed by anyone: the root's,
  // or what a box's styles ask for beside what a request fixed.
  static SizingContext own_styles() { return request(SizingMode::InherentSize, {false, false}); }
};

// An aspect ratio (width / height) and the box it applies to: the content
// box under content-box sizing, else the border box. Sizes in and out are
// border-box sizes; a border box is never less than its padding and border,
// so a size below them carries across as they.
struct AspectRatio {
  float ratio;
  Size<float> outside;  // padding and border outside the box the ratio applies to
  Size<float> edges;    // the box's padding and border
  // The rest is set by box_sizes: what the box's content may do to the
  // axis the ratio decides.
  //
  // Whether the content widens a width the ratio gives from the height
  // (its automatic minimum is the content's min-content width): only
  // content that may overflow visibly does, so not for a box that clips it
  // (as the browser does for clip too); and a min width of the box's own,
  // even 0, leaves it no automatic minimum.
  bool content_widens_ratio_width = false;
  // Whether content raises the axis the ratio decides past what the ratio
  // gives (its automatic minimum is its content's): not in a scroll
  // container.
  bool content_raises_ratio_axis = false;
  // Whether the box has a height or min height of its own (a percentage
  // without a basis too): that leaves a box laid out by its own algorithm
  // no content-based minimum height, so it keeps the height its ratio gives.
  bool own_height_limit = false;
  // Whether the box has a min width of its own (a percentage without a
  // basis too), which leaves a width the ratio gives no content-based
  // minimum.
  bool own_min_width = false;
  // Whether the box is a flex row item laid out at a definite height (its
  // own, or a stretched one), which its ratio turns into its width: its
  // content-based minimum width is its content's own.
  bool width_from_definite_height = false;
  // Whether the other axis's max, carried across, caps the content-based
  // minimum (content_based_minimum). Not for a flex row item whose width
  // its ratio gives from a definite height in a row of known width: its max
  // height does not narrow it, wider content still widens it and only a max
  // width of its own caps it, as in the browser. While the row is measured,
  // or of a height its content gives, the carried max holds.
  bool other_max_caps_content_minimum = true;

  float width_of(float height) const {
    return std::max(0.0f, std::max(height, edges.height) - outside.height) * ratio + outside.width;
  }
  float height_of(float width) const {
    return std::max(0.0f, std::max(width, edges.width) - outside.width) / ratio + outside.height;
  }
  // Across the ratio into the width (`to_width`) or into the height.
  float across(bool to_width, float other) const { return to_width ? width_of(other) : height_of(other); }
};
// A ratio that is not a positive finite number is none.
inline std::optional<AspectRatio> aspect_ratio_of(const Style& style, Size<float> padding_border) {
  if (!style.aspect_ratio || !(*style.aspect_ratio > 0) || !std::isfinite(*style.aspect_ratio)) return std::nullopt;
  return AspectRatio{*style.aspect_ratio,
                     style.box_sizing == BoxSizing::ContentBox ? padding_border : Size<float>{0, 0}, padding_border};
}
// Whether the style asks for a ratio at all, before its edges are known.
inline bool has_aspect_ratio(const Style& style) { return aspect_ratio_of(style, {0, 0}).has_value(); }

// The style's own border-box sizes: size, min and max resolved against the
// parent and turned into border-box values, and the ratio. The sizes are
// the author's only: a size the aspect ratio derives is no preferred size
// (a stretched item still stretches), so each algorithm asks for it where
// it applies (`transfer`, `width_from`, `height_from`). The ratio carries a
// min or max across into an axis whose size is automatic (auto, and not one
// that the sizing context fixes: a flex or grid parent by stretching it or
// by its flex basis, a request by knowing it).
struct BoxSizes {
  OptSize size;
  OptSize min_size;
  OptSize max_size;
  // What caps a size the content gives past the ratio's: the
  // content-based minimum of the axis the ratio decides, a height the ratio
  // gives and taller content raises, a flex item's flexing. That is the
  // author's max alone, which beats a max the ratio carried there.
  OptSize content_cap;
  // The min that takes the place of the axis's automatic minimum: the
  // author's own, even 0. A min the ratio carried there does not replace
  // it: the automatic minimum takes that min into account itself.
  OptSize replacing_min;
  std::optional<AspectRatio> ratio;

  // A max the ratio carried into an axis, where it binds beside or in place
  // of the author's own (none elsewhere): it caps what the ratio transfers
  // and a flex item's content base size, from which the item may still grow.
  OptSize carried_max() const {
    if (!ratio) return {};
    auto carried = [](OptF limit, OptF own) { return limit != own ? limit : std::nullopt; };
    return {carried(max_size.width, content_cap.width), carried(max_size.height, content_cap.height)};
  }
  // The max the ratio transfers into the axis `to_width` (while its size
  // is automatic) from the other axis's max, raised to that axis's min
  // (which beats it there first); none without a ratio or such a max.
  OptF transferred_max(bool to_width) const {
    const OptF own = to_width ? size.width : size.height;
    const OptF other_max = to_width ? max_size.height : max_size.width;
    if (!ratio || own || !other_max) return std::nullopt;
    return ratio->across(to_width, maybe_max(*other_max, to_width ? min_size.height : min_size.width));
  }
  // The preferred sizes within min and max.
  OptSize clamped() const { return maybe_clamp(size, min_size, max_size); }
  // The size the ratio transfers into one axis from the other's, within the
  // axis's min and max.
  float width_from(float height) const { return maybe_clamp(ratio->width_of(height), min_size.width, max_size.width); }
  float height_from(float width) const {
    return maybe_clamp(ratio->height_of(width), min_size.height, max_size.height);
  }
  // Fills an absent side from the other one through the ratio.
  OptSize transfer(OptSize s) const {
    if (!ratio) return s;
    if (s.width && !s.height) return {s.width, height_from(*s.width)};
    if (s.height && !s.width) return {width_from(*s.height), s.height};
    return s;
  }
  // The transferred size: what the ratio gives `to_width`'s axis from a
  // definite size or a limit of the other axis, before that axis's own min
  // and max (a flex item's base size, which its hypothetical size then
  // clamps; a limit carried into the content-based minimum); none without
  // a ratio or a size.
  OptF transferred_size(bool to_width, OptF other) const {
    return ratio && other ? OptF(ratio->across(to_width, *other)) : std::nullopt;
  }
  // The content-based minimum of a size the ratio transfers from a definite
  // size of the other axis (`width` or the height): the content's own
  // min-content size `content`, within the author's max alone (which beats
  // a max carried across), and never below the padding and border `pb`.
  float transferred_content_minimum(bool width, float content, float pb) const {
    return std::max(maybe_min(content, width ? content_cap.width : content_cap.height), pb);
  }
  // Whether a flex row item's automatic width that its ratio gives from a
  // definite height is no less than its content's min-content width
  // (transferred_content_minimum), as the browser measures a row: not with
  // a min width of its own.
  bool content_floors_transferred_width() const {
    return ratio && ratio->width_from_definite_height && !size.width && !ratio->own_min_width;
  }
  // What caps a size measured in the axis the ratio decides (`width` or the
  // height), which the ratio gives and the content raises: the author's max
  // alone, not one the ratio carried there; without a ratio, the axis's max.
  OptF measured_cap(bool width) const {
    const OptSize& cap = ratio ? content_cap : max_size;
    return width ? cap.width : cap.height;
  }
  // Whether the content may raise a size the ratio gives past it (a width
  // from its height at that width, a height past the one the width gives):
  // with a ratio, outside a scroll container. Only then does a layout
  // measure the content for it.
  bool content_raises_ratio_size() const { return ratio && ratio->content_raises_ratio_axis; }
  // The height from which a box's own layout takes its width through the
  // ratio, where its content may widen that width (not in a scroll
  // container): the known or preferred height, where neither gives the
  // width; none without a ratio.
  OptF height_giving_ratio_width(OptSize known) const {
    if (!content_raises_ratio_size()) return std::nullopt;
    const OptSize given = opt_or(known, clamped());
    return given.width ? std::nullopt : given.height;
  }
  // Whether a stretch by a line of indefinite height makes the height
  // definite for the box's children: not for a ratio box it leaves at its
  // hypothetical height (`left_at_hypothetical`, the flex algorithm's to
  // tell), which keeps the height its ratio gives its width, as the browser
  // lays it out at that size only once.
  bool stretch_defines_height(bool left_at_hypothetical) const { return !(ratio && left_at_hypothetical); }
  // The content-based minimum of a width the ratio gives from the height:
  // what it gives the least height the box can have (its min height, or
  // its padding and border `pb_height`), a min transferred into the width
  // and so no more than the author's max width; 0 without a ratio.
  float ratio_width_floor(float pb_height) const {
    return ratio ? maybe_min(ratio->width_of(maybe_max(pb_height, min_size.height)), content_cap.width) : 0.0f;
  }
  // The content-based minimum of an axis (`width` or the height) from its
  // content's min-content size `content`. It is the content size
  // suggestion, within the other axis's limits carried across the ratio:
  // the min, and the max raised to that min (which beats it), where the max
  // caps it (AspectRatio::other_max_caps_content_minimum). The preferred
  // size (the specified size suggestion) caps it, and so does the axis's
  // max; with a ratio that is the author's own max alone, since the carried
  // max was applied with the carried min and only the author's caps what
  // that min raised.
  float content_based_minimum(bool width, float content) const {
    const auto axis = [width](const OptSize& s) { return width ? s.width : s.height; };
    const auto other = [width](const OptSize& s) { return width ? s.height : s.width; };
    OptF cap = axis(max_size);
    if (ratio) {
      const OptF other_max = other(max_size);
      const OptF max_across = !ratio->other_max_caps_content_minimum || !other_max
                                  ? std::nullopt
                                  : transferred_size(width, maybe_max(*other_max, other(min_size)));
      content = maybe_clamp(content, transferred_size(width, other(min_size)), max_across);
      cap = axis(content_cap);
    }
    if (const OptF specified = axis(size)) content = std::min(content, *specified);
    return maybe_min(content, cap);
  }
  // What the ratio gives the least height the box can have (the author's
  // min height, never below the padding and border), for a width measured
  // from the content alone (which sees no min): 0 without a ratio. Only the
  // author's min height transfers: one the ratio carried there from the min
  // width would carry that min back into its own axis, where it bounds the
  // hypothetical size but is no part of the content's size.
  float ratio_width_of_min_height() const {
    return ratio ? ratio->width_of(replacing_min.height.value_or(0.0f)) : 0.0f;
  }
  // The border box of a ratio box of neither side known, from its content
  // box `size` laid out without them: the width is the content's, at least
  // what the ratio gives the least height the box can have (`pb_height`:
  // its padding and border); the height is what the ratio gives that width,
  // raised by taller content unless the box scrolls.
  Size<float> sized_by_content_width(Size<float> size, float pb_height) const {
    size.width = std::max(size.width, ratio_width_floor(pb_height));
    const float ratio_height = ratio->height_of(size.width);
    size.height = ratio->content_raises_ratio_axis ? std::max(size.height, ratio_height) : ratio_height;
    return size;
  }
  // A height the ratio gave a box of open height (or, for an absolute box,
  // the insets gave one whose width follows from it through the ratio) is
  // the least height of content that needs more, unless the box scrolls: it
  // leaves the sides known before layout for the min height. Taller content
  // raises it up to the author's max height alone: the automatic minimum
  // height beats a max the ratio carried from the max width.
  void take_ratio_height_as_min(OptF& known_height) {
    if (!known_height || !ratio || !ratio->content_raises_ratio_axis) return;
    min_size.height = known_height;
    max_size.height = content_cap.height;
    known_height.reset();
  }
  // A width the ratio decides (`width`), widened to the content
  // (`content_width()`, measured only where it counts) up to `cap`: a width
  // the ratio gives is a preferred width, and the content is its automatic
  // minimum.
  template <class ContentWidth>
  float widened_to_content_within(float width, OptF cap, ContentWidth&& content_width) const {
    if (!ratio->content_widens_ratio_width) return width;
    return std::max(width, maybe_min(content_width(), cap));
  }
  // So widened up to the author's max width alone, past a max the ratio
  // carries from the max height: what a ratio grid item of automatic sizes
  // contributes to its columns, its content measured at the height the
  // content gives.
  template <class ContentWidth>
  float widened_to_content(float width, ContentWidth&& content_width) const {
    return widened_to_content_within(width, content_cap.width, content_width);
  }
  // The width the ratio gives from the border-box height `height`, widened
  // to the content at that height (`content_width_at(height)`) up to the
  // author's max width alone: the height is the box's own or a definite
  // one it is given.
  template <class ContentWidth>
  float ratio_width_with_content(float height, ContentWidth&& content_width_at) const {
    return widened_to_content(width_from(height), [&] { return content_width_at(height); });
  }
  // As that, from a height normal alignment stretches a grid item to: that
  // height is the one its width follows from, not one of its own, so the
  // max its max height carries holds there too.
  template <class ContentWidth>
  float ratio_width_from_normal_stretch(float height, ContentWidth&& content_width_at) const {
    return widened_to_content_within(width_from(height), max_size.width, [&] { return content_width_at(height); });
  }
};

// A ratio carries a min or max only into an automatic size: not into one
// the parent fixes.
inline bool ratio_carries_into(const SizingContext& context, bool width) {
  return !(width ? context.fixed.width : context.fixed.height);
}
// A min the ratio carries joins the axis's own min (the larger holds),
// but a flex item's own min, even a zero one, holds alone: only its
// automatic minimum takes a carried min into account.
inline bool carried_min_joins_own(const SizingContext& context) {
  return context.kind != SizingContext::Kind::FlexItem;
}
// Content sizing ignores the box's size styles (only the ratio, which turns
// a known side into the other, still counts, unless it is set aside too).
inline bool sizes_from_styles(const SizingContext& context) { return !sizes_content_only(context.mode); }

// The box's ratio with what its content may do to the axis the ratio
// decides.
inline std::optional<AspectRatio> ratio_with_rules(const Style& style, Size<float> padding_border) {
  std::optional<AspectRatio> ratio = aspect_ratio_of(style, padding_border);
  if (!ratio) return ratio;
  ratio->own_min_width = !style.min_size.width.is_auto();
  ratio->content_widens_ratio_width = !clips_content(style) && !ratio->own_min_width;
  ratio->content_raises_ratio_axis = !is_scroll_container(style);
  ratio->own_height_limit = !style.size.height.is_auto() || !style.min_size.height.is_auto();
  return ratio;
}
// Always inlined: it runs for every box and request, and out of line (as
// the compiler leaves it) a cold layout of 10,000 boxes takes some 7 % more
// instructions (bench/layout_bench under callgrind).
[[gnu::always_inline]] inline BoxSizes box_sizes(const Style& style, OptSize parent_size, Size<float> padding_border,
                          const SizingContext& context) {
  BoxSizes b;
  // Most boxes have no ratio: they skip building one.
  const bool ratio_asked = style.aspect_ratio.has_value();
  if (!sizes_from_styles(context)) {
    if (ratio_asked && keeps_ratio(context.mode)) b.ratio = ratio_with_rules(style, padding_border);
    return b;
  }
  b.size = to_border_box(resolve(style.size, parent_size), style, padding_border);
  b.min_size = to_border_box(resolve(style.min_size, parent_size), style, padding_border);
  b.max_size = to_border_box(resolve(style.max_size, parent_size), style, padding_border);
  b.content_cap = b.max_size;
  b.replacing_min = b.min_size;
  if (!ratio_asked) return b;
  b.ratio = ratio_with_rules(style, padding_border);
  if (!b.ratio) return b;
  b.ratio->width_from_definite_height = context.flex_row && (b.size.height || context.stretched_to_definite_line);
  b.ratio->other_max_caps_content_minimum = !(b.ratio->width_from_definite_height && context.row_width_known);
  const OptSize own_min = b.min_size;
  const OptSize own_max = b.max_size;
  // A limit is carried from the border box it allows, never below the
  // padding and border; a max, from its own axis's max raised to that
  // axis's min (the min beats it there first). The carried min stays within
  // the other axis's own max, the carried max within its own min. A max is
  // carried only into an axis without one of its own, but for a max carried
  // into an auto width beside an auto height: the width the ratio's height
  // follows from takes the tighter max, while the content-based minimum of
  // an axis the ratio decides is capped by its own max alone.
  auto carry = [&](OptSize& limits, bool is_min) {
    auto joined = [&](float v, OptF own, OptF own_other_min, OptF own_other_max) {
      return is_min ? maybe_max(maybe_min(v, own_other_max), own) : maybe_min(maybe_max(v, own_other_min), own);
    };
    auto source = [&](float limit, OptF axis_min, float pb) {
      return std::max(is_min ? limit : maybe_max(limit, axis_min), pb);
    };
    const OptSize own = limits;
    const bool join = is_min && carried_min_joins_own(context);
    if (ratio_carries_into(context, false) && !b.size.height && own.width && (join || !own.height)) {
      limits.height = joined(b.ratio->height_of(source(*own.width, own_min.width, padding_border.width)),
                             own.height, own_min.height, own_max.height);
    }
    // (A size that cannot resolve is still not auto.)
    const bool width_decides = !is_min && style.size.height.is_auto() && style.size.width.is_auto();
    if (ratio_carries_into(context, true) && !b.size.width && own.height && (join || !own.width || width_decides)) {
      limits.width = joined(b.ratio->width_of(source(*own.height, own_min.height, padding_border.height)),
                            own.width, own_min.width, own_max.width);
    }
  };
  carry(b.min_size, true);
  carry(b.max_size, false);
  return b;
}

// Whether a ratio box that sizes both its axes at once (`sizes_both_axes`:
// a grid, or a flex box with children, which the host tells; a childless
// one is a leaf) finds its width first, from its content and the
// room, for its ratio to give the height from it, as for a width the parent
// fixed: under a request that knows neither side and keeps the ratio, when
// it sizes its content alone or has no preferred size of its own. Block
// layout and leaves derive the ratio's height from a width they find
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
// stretch (`width_stretches`), as the ratio then gives the width from the
// height; a width of its own gives the height through the ratio.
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
// size there takes that room within min and max, unless the ratio gives it
// from the other axis's size. A width the insets give a ratio box gives the
// height through the ratio, and is at least what the ratio gives the least
// height it can have, within the author's max width. A height the insets
// give a ratio box whose width follows from it is still an automatic
// height: the width is the ratio's of that height (widened to the content,
// `content_width_at`, which then gives the height anew unless the height is
// the box's own), and taller content raises the height past it. A height
// from the styles, the insets or the ratio is definite; one the content
// gives (shrink to fit) is not. `height_stretched_on_purpose`: the box's
// align-self is stretch written out, which makes a height the insets give
// its stretch-fit height rather than an automatic one.
template <class ContentWidth>
SizesBetweenInsets sizes_between_insets(BoxSizes& sizes, OptSize between, Size<float> pb,
                                        bool height_stretched_on_purpose, ContentWidth&& content_width_at) {
  OptSize known = sizes.clamped();
  const bool ratio = sizes.ratio.has_value();
  if (!known.width && between.width && !(ratio && known.height)) {
    known.width = std::max(maybe_clamp(*between.width, sizes.min_size.width, sizes.max_size.width), pb.width);
    if (ratio) {
      known.width = std::max(*known.width, sizes.ratio_width_floor(pb.height));
    }
  }
  bool ratio_height_from_insets = false;
  if (!known.height && between.height && !(ratio && known.width)) {
    known.height = std::max(maybe_clamp(*between.height, sizes.min_size.height, sizes.max_size.height), pb.height);
    ratio_height_from_insets = ratio && !known.width;
  }
  const bool height_open = !known.height || ratio_height_from_insets;
  const bool width_open = !known.width;
  known = sizes.transfer(known);
  if (width_open && known.width) {
    const float ratio_width = *known.width;
    known.width = sizes.ratio_width_with_content(*known.height, content_width_at);
    // The max width, transferred through the ratio, caps an automatic
    // height the insets give beside the box's own max height: a width that
    // max held below the ratio's gives the height back through the ratio.
    // A stretch-fit height stays as the insets give it.
    const bool held_by_max_width = ratio_height_from_insets && !height_stretched_on_purpose &&
                                   ratio_width < sizes.ratio->width_of(*known.height);
    if ((*known.width > ratio_width || held_by_max_width) && !sizes.size.height) {
      known.height = sizes.height_from(*known.width);
    }
  }
  SizesBetweenInsets out;
  out.height_definite = known.height.has_value();
  if (height_open) sizes.take_ratio_height_as_min(known.height);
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
  // the parent fixed, or the one the ratio gives a definite width).
  OptF basis_height;
  // Whether that basis is only the height the ratio gives the box's width,
  // which its content may still raise: the children's percentages resolve
  // against it, and a grid's rows size against it and then resolve theirs
  // again against the height the grid ends up with.
  bool basis_height_from_ratio = false;
  // The height the ratio transfers from the box's width into an automatic
  // height while its content may still raise it (a container's stretched
  // items take it).
  OptF transferred_height;

  // A height the ratio gives from the width (`height`, border box, within
  // min and max) is the box's preferred height, not a fixed one: unless the
  // box scrolls or has a height limit of its own, its automatic minimum
  // height is its content's (min-content) height, so it grows to hold its
  // content within its own max height. The children's percentages resolve
  // against the ratio's height either way (`pb_height`: what the content
  // box leaves out).
  void take_ratio_height(float height, float pb_height) {
    basis_height = std::max(0.0f, height - pb_height);
    if (!sizes.ratio->content_raises_ratio_axis || sizes.ratio->own_height_limit) {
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
// ratio filling a side it leaves open, and the basis of percentage heights.
// `padding_border` is the box's padding and border, which the ratio and the
// size styles see; `pb_height` what the content box leaves out of the
// height, the scroll-bar gutter too.
inline void resolve_own_box_sizes(OwnBoxSizes& own, const Style& style, OptSize parent_size,
                                  Size<float> padding_border, float pb_height, const OptSize& given,
                                  Size<bool> given_definite, SizingMode mode) {
  const SizingContext context = SizingContext::request(mode, {given.width.has_value(), given.height.has_value()});
  own.sizes = box_sizes(style, parent_size, padding_border, context);
  const OptSize known = opt_or(given, own.sizes.clamped());
  own.outer_known = own.sizes.transfer(known);
  const bool height_given_indefinite = given.height && !given_definite.height;
  if (own.outer_known.height && !height_given_indefinite) {
    own.basis_height = std::max(0.0f, *own.outer_known.height - pb_height);
  } else if (height_given_indefinite && own.outer_known.width && given_definite.width && own.sizes.ratio &&
             !own.sizes.size.height) {
    // A height the parent found from the content is no basis, but the one
    // the ratio transfers from the box's definite width is, whatever the
    // content then raised the box to.
    own.basis_height = std::max(0.0f, own.sizes.height_from(*own.outer_known.width) - pb_height);
    own.basis_height_from_ratio = true;
  }
  if (!known.height && own.outer_known.height) {
    const float height = *own.outer_known.height;
    own.take_ratio_height(height, pb_height);
    // The box's own ratio height, which its stretched items take; not when
    // only its content is asked for.
    if (!own.outer_known.height && sizes_from_styles(context)) own.transferred_height = height;
    // A width the box found from its own content first is no basis either.
    if (!given_definite.width) own.basis_height.reset();
  }
}

}  // namespace boxlayout::detail
