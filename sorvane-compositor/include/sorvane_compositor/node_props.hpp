#pragma once
// The parts of a view that do not depend on the application's message type.
// A view carries ViewProps inline and RareProps in its boxed rare part;
// mounting moves both, whole, into the mounted node, so painting, hit
// walks, the caches and the animation registries read ordinary data and
// compile once. (Both are inherited as plain field groups, not as
// interfaces: the field names stay those of the view.)

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scene/blend.hpp"
#include "scene/brush.hpp"
#include "scene/color.hpp"
#include "scene/geometry.hpp"
#include "sorvane_compositor/anim_specs.hpp"
#include "sorvane_compositor/paint_fns.hpp"
#include "sorvane_compositor/semantics_spec.hpp"
#include "sorvane_compositor/text_spec.hpp"
#include "sorvane_compositor/view_records.hpp"

namespace sorvane_compositor {

// Frequent paint properties, inline in every view.
struct ViewProps {
  std::optional<TextSpec> text;
  PaintFn paint;
  std::optional<SemanticsSpec> semantics;
  std::optional<float> opacity;  // painted as a layer, clamped to 0..1
  double corner_radius = 0;
  std::optional<scene::Color> background;
  std::optional<scene::Color> hover_background;  // makes the node a hover target
  bool over_layer = false;
  bool clip = false;
};

// The message-free fields of the rare part, in the rare part's order.
struct RareProps {
  std::optional<scene::Gradient> gradient;
  std::optional<scene::ImageBrush> image;
  std::optional<scene::ImageBrush> mask;
  std::vector<std::pair<scene::ImageBrush, MaskCompose>> mask_layers;
  GpuPaintFn gpu_painter;
  OverPaintFn over_painter;
  std::optional<ClipPolygon> clip_polygon;
  std::optional<ClipPath> clip_path;
  std::optional<std::string> alt_text;
  std::vector<Effect> effects;
  std::optional<std::array<double, 4>> corner_radii;  // top-left, top-right, bottom-right, bottom-left
  std::optional<Shadow> shadow;
  std::optional<Border> border;
  std::optional<std::uint64_t> drag_payload;
  std::optional<std::uint64_t> focusable;   // focus key
  std::optional<std::uint64_t> selectable;  // selection key
  std::optional<scene::Affine> transform;
  std::optional<std::pair<double, double>> translate_fraction;
  std::optional<TransformOrigin> transform_origin;  // absent: the centre
  std::optional<std::uint64_t> repaint_boundary;
  std::optional<AnimSpec> anim;
  std::optional<float> backdrop_blur;
  std::optional<Sticky> sticky;
  std::optional<SizeAnimSpec> size_anim;
  std::optional<HeroSpec> hero;
  std::optional<RippleSpec> ripple;
  std::optional<std::pair<float, float>> leaf_size;
  std::optional<scene::Color> drop_hover_fill;
  std::optional<Insets> clip_inset;
  std::optional<ClipEllipse> clip_ellipse;
  std::optional<Insets> clip_box_inset;
  std::optional<MaskPlacement> mask_placement;
  std::optional<scene::BlendMode> blend;
  bool hold_click_for_double = false;
  std::uint8_t image_fit = kImageFitDefault;
  std::optional<std::uint8_t> cursor;
};

// Which handlers and messages a node carries, so that hit walks can test
// for them without the message type.
enum class Handler : std::uint8_t {
  Click,
  ClickAt,
  ClickScreen,
  RightClick,
  RightClickAt,
  RightClickScreen,
  MiddleClick,
  Draggable,
  DragWithOrigin,
  DragWithVelocity,
  Drop,
  HoverEnter,
  HoverLeave,
  PointerMove,
  Scroll,
  ScrollTake,
  Pinch,
  Rotate,
  DoubleClick,
  DoubleClickAt,
  LongPress,
  LongPressAt,
};

class HandlerMask {
 public:
  constexpr HandlerMask() = default;
  constexpr void set(Handler h, bool on = true) {
    std::uint32_t bit = std::uint32_t{1} << static_cast<unsigned>(h);
    bits_ = on ? (bits_ | bit) : (bits_ & ~bit);
  }
  constexpr bool has(Handler h) const { return (bits_ >> static_cast<unsigned>(h)) & 1u; }
  // Whether any of the given handlers is present.
  constexpr bool any(std::initializer_list<Handler> hs) const {
    for (Handler h : hs)
      if (has(h)) return true;
    return false;
  }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr std::uint32_t bits() const { return bits_; }
  constexpr bool operator==(const HandlerMask&) const = default;

 private:
  std::uint32_t bits_ = 0;
};

}  // namespace sorvane_compositor
