#pragma once
// The compositor's stage for the toolkit's own views: mount incrementally
// onto the frame's layout tree (recycling the previous frame's nodes and
// layout table), lay out with the typesetter as text measure, hit-test the
// hover and (during a payload drag) the drop target, and paint the node list
// reusing cached repaint boundaries.

#include <optional>
#include <utility>

#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/render/cache.hpp"
#include "sorvane_compositor/render/hit.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/retenido.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_layout/layout_tree.hpp"
#include "sorvane_text/typesetter.hpp"
#include "sorvane_ui/eventloop/composicion.hpp"
#include "sorvane_ui/eventloop/fallo.hpp"

namespace sorvane_ui::eventloop {

template <class Msg>
class Composicion<sorvane_compositor::View<Msg>> {
 public:
  using View = sorvane_compositor::View<Msg>;
  struct Retenido {
    sorvane_compositor::Mounted<Msg> mounted;
    sorvane_layout::ComputedLayout layout;
  };

  Pintado<Retenido> pintar(View&& view, std::optional<View>&& overlay, ContextoPintado& ctx) {
    namespace rc = sorvane_compositor::render;
    // What the mount recycles: the slots filled by invalidation (or by the
    // frame, from a render cache still present).
    std::optional<sorvane_compositor::Mounted<Msg>> previous = std::move(recycled_nodes_);
    std::optional<sorvane_layout::ComputedLayout> previous_layout = std::move(recycled_layout_);
    recycled_nodes_.reset();
    recycled_layout_.reset();

    auto montado = rc::retenido::mount_incremental_reciclando(tree_, std::move(view),
                                                              std::move(retained_),
                                                              std::move(previous));
    retained_ = std::move(montado.retained);
    sorvane_compositor::Mounted<Msg> mounted = std::move(montado.mounted);

    rc::medicion::TypesetterMeasure medir{typesetter_};
    auto cb = rc::medicion::text_measure_callback(mounted.text_measures, medir);
    auto laid = tree_.compute_with_measure_reciclando(mounted.root, ctx.width, ctx.height, cb,
                                                      std::move(previous_layout));
    if (!laid) fallo_invariante("layout");
    sorvane_layout::ComputedLayout layout = std::move(laid).value();

    const auto hover =
        rc::hit::hit_test_hover(mounted.view(), layout, ctx.cursor_x, ctx.cursor_y);
    const std::optional<std::size_t> drop =
        ctx.drop_activo ? rc::hit::hit_test_drop(mounted.view(), layout, ctx.cursor_x, ctx.cursor_y)
                        : std::nullopt;

    rc::cache::paint_cached(ctx.scene, mounted, layout, typesetter_, hover, drop, repaint_);

    Pintado<Retenido> out;
    out.drop_target = drop;
    // The overlay view is painted by the over-layer stage; none is drawn
    // here yet.
    (void)overlay;
    out.retenido = Retenido{std::move(mounted), std::move(layout)};
    return out;
  }

  void reciclar(Retenido&& r) {
    recycled_nodes_ = std::move(r.mounted);
    recycled_layout_ = std::move(r.layout);
  }
  void reset_over_layers() {}

  sorvane_text::Typesetter& typesetter() { return typesetter_; }

 private:
  sorvane_text::Typesetter typesetter_;
  sorvane_layout::LayoutTree tree_;
  std::optional<sorvane_compositor::render::retenido::RetainedLayout> retained_;
  std::optional<sorvane_compositor::Mounted<Msg>> recycled_nodes_;
  std::optional<sorvane_layout::ComputedLayout> recycled_layout_;
  sorvane_compositor::render::cache::RepaintCache repaint_ =
      sorvane_compositor::render::cache::RepaintCache::create();
};

}  // namespace sorvane_ui::eventloop
