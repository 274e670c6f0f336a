#pragma once
// The compositor's stage for the toolkit's own views, one member per step of
// the full frame: size animations and memo builders on the view tree, an
// incremental mount onto the frame's layout tree (recycling the previous
// frame's nodes and layout table), layout with the typesetter as text
// measure, memo splicing, keyed, underlay and hero animations, the hover and
// (during a payload drag) drop-target hit tests, painting with cached repaint
// boundaries, exit ghosts, the selection highlight, ripples, the overlay
// view, and the GPU work the mounted list asks for.

#include <optional>
#include <utility>
#include <vector>

#include "scene/geometry.hpp"
#include "sorvane_compositor/anim/registry.hpp"
#include "sorvane_compositor/anim/size_anim.hpp"
#include "sorvane_compositor/hero.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/render/cache.hpp"
#include "sorvane_compositor/render/capas.hpp"
#include "sorvane_compositor/render/hit.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/memo.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_compositor/render/retenido.hpp"
#include "sorvane_compositor/ripple.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_layout/layout_tree.hpp"
#include "sorvane_text/typesetter.hpp"
#include "sorvane_ui/eventloop/adelanto.hpp"
#include "sorvane_ui/eventloop/composicion.hpp"
#include "sorvane_ui/eventloop/fallo.hpp"
#include "sorvane_ui/eventloop/helpers.hpp"
#include "sorvane_ui/eventloop/over_stage.hpp"

namespace sorvane_ui::eventloop {

template <class Msg>
class Composicion<sorvane_compositor::View<Msg>> {
 public:
  using View = sorvane_compositor::View<Msg>;
  using Mounted = sorvane_compositor::Mounted<Msg>;
  using Layout = sorvane_layout::ComputedLayout;

  // The application's overlay view, mounted from scratch on its own tree.
  struct OverlayCache {
    Mounted mounted;
    Layout layout;
  };
  struct Retenido {
    Mounted mounted;
    Layout layout;
    std::optional<OverlayCache> overlay;
  };
  struct Cuadro : CuadroBase {
    std::optional<View> view;
    std::optional<View> overlay_tree;
    std::vector<sorvane_compositor::render::memo::MemoRequest<Msg>> memos;
    std::optional<Mounted> mounted;
    std::optional<Layout> layout;
    bool reused = false;  // the previous frame's layout nodes were kept
    std::optional<OverlayCache> overlay;
  };

  // Steps 6-7: the expanded view and the frame's instant.
  Cuadro empezar(View&& view, FrameSize size, shell::Instant instante) {
    return CuadroBase::empezar<Cuadro>(std::move(view), size, instante);
  }

  // Step 8.
  void animar_tamanos(Cuadro& c) {
    if (sorvane_compositor::anim::reconcile_size_anim(*c.view, size_anim_, c.instante)) c.animating = true;
  }

  // Step 9.
  void poner_overlay(Cuadro& c, std::optional<View>&& overlay) { c.overlay_tree = std::move(overlay); }

  // Step 10.
  void sacar_memos(Cuadro& c) { sorvane_compositor::render::memo::take_memo_builders(*c.view, c.memos); }

  // Step 12's slots: the nodes and layout table a frame leaves for the next
  // incremental mount. A new pair replaces both.
  void reciclar(Retenido&& r) {
    recycled_nodes_ = std::move(r.mounted);
    recycled_layout_ = std::move(r.layout);
  }
  bool tiene_reciclado() const { return recycled_nodes_.has_value(); }
  bool tiene_layout_reciclado() const { return recycled_layout_.has_value(); }

  // Step 13.
  void montar(Cuadro& c) {
    auto montado = sorvane_compositor::render::retenido::mount_incremental_reciclando(
        tree_, std::move(*c.view), std::move(retained_), std::move(recycled_nodes_));
    c.view.reset();
    recycled_nodes_.reset();
    retained_ = std::move(montado.retained);
    c.reused = montado.reused;
    c.mounted.emplace(std::move(montado.mounted));
  }

  // Step 14, and the overlay view's own mount and layout.
  void maquetar(Cuadro& c) {
    std::optional<Layout> previo = std::move(recycled_layout_);
    recycled_layout_.reset();
    c.layout.emplace(laid_out(tree_, *c.mounted, c, std::move(previo)));
    if (c.overlay_tree) {
      overlay_tree_.clear();
      Mounted m = sorvane_compositor::render::montaje::mount(overlay_tree_, std::move(*c.overlay_tree));
      c.overlay_tree.reset();
      Layout l = laid_out(overlay_tree_, m, c, std::nullopt);
      c.overlay.emplace(OverlayCache{std::move(m), std::move(l)});
    }
  }

  // Step 15.
  void empalmar_memos(Cuadro& c) {
    if (c.memos.empty()) return;
    sorvane_compositor::render::memo::splice_memos(*c.mounted, *c.layout, std::span(c.memos), c.memos.size(),
                                                   memos_, typesetter_);
  }

  // Step 17.
  void reconciliar(Cuadro& c) {
    const bool keyed = anim_.reconcile(*c.mounted, c.instante);
    anim_.prepare_underlays(*c.mounted, c.instante);
    const bool heroes = heroes_.reconcile(*c.mounted, *c.layout, c.instante);
    if (keyed || heroes) c.animating = true;
  }

  // Step 18.
  void objetivos(Cuadro& c, float x, float y, bool drop_activo) {
    namespace hit = sorvane_compositor::render::hit;
    c.hover = hit::hit_test_hover(c.mounted->view(), *c.layout, x, y);
    c.drop_target = drop_activo ? hit::hit_test_drop(c.mounted->view(), *c.layout, x, y) : std::nullopt;
  }

  // Step 19.
  void pintar_nodos(Cuadro& c, scene::Scene& scene) {
    sorvane_compositor::render::cache::paint_cached(scene, *c.mounted, *c.layout, typesetter_, c.hover,
                                                    c.drop_target, repaint_);
  }

  // Step 21: the latest picture of every node that may leave, then the
  // pictures of those that left.
  void fantasmas(Cuadro& c, scene::Scene& scene) {
    Mounted& m = *c.mounted;
    for (const sorvane_compositor::anim::LiveExitNode& e :
         sorvane_compositor::anim::AnimRegistry::live_exit_nodes(m)) {
      sorvane_compositor::MountedNode& n = m.nodes[e.index];
      if (!n.anim) fallo_invariante("nodo exit lleva anim");
      const std::optional<sorvane_layout::Rect> r = c.layout->get(n.layout_node);
      const float cx = r ? r->x + r->w / 2 : 0.0f;
      const float cy = r ? r->y + r->h / 2 : 0.0f;
      // The node's own underlay is not part of its picture.
      std::shared_ptr<scene::Scene> underlay = std::move(n.underlay);
      n.underlay.reset();
      scene::Scene picture;
      sorvane_compositor::render::rango::paint_range(picture, m, *c.layout, typesetter_, std::nullopt,
                                                     std::nullopt, e.index, e.end, scene::Affine::identity());
      n.underlay = std::move(underlay);
      anim_.store_live_exit(e.key, std::move(picture), cx, cy, *n.anim);
    }
    anim_.replay_ghosts(scene, c.instante, c.width, c.height);
  }

  // Step 22.
  void resaltar(Cuadro& c, scene::Scene& scene, std::uint64_t key, const richtext::Selection& selection) {
    helpers::resaltar_seleccion(scene, c.mounted->view(), *c.layout, typesetter_, key, selection);
  }

  // Step 23.
  void pintar_ripples(Cuadro& c, scene::Scene& scene) {
    c.ripples = ripples_.paint(scene, *c.mounted, *c.layout, c.instante);
  }

  // Step 24: the overlay view's whole list on top, without hover or drop.
  void pintar_overlay(Cuadro& c, scene::Scene& scene) {
    if (!c.overlay) return;
    sorvane_compositor::render::rango::paint_range(scene, c.overlay->mounted, c.overlay->layout, typesetter_,
                                                   std::nullopt, std::nullopt, 0, c.overlay->mounted.size(),
                                                   scene::Affine::identity());
    c.overlay_view = true;
  }

  // Steps 29-31: what the GPU step records, read from the mounted lists.
  // The callbacks refer to the frame in progress, which outlives the step.
  TrabajoGpu trabajo_gpu(Cuadro& c) {
    namespace capas = sorvane_compositor::render::capas;
    TrabajoGpu t;
    t.width = c.ancho;
    t.height = c.alto;
    t.backdrop = helpers::desenfoques_de_fondo(c.mounted->view(), *c.layout);
    t.efectos = helpers::efectos_de_nodos(c.mounted->view(), *c.layout);
    const bool gpu_main = capas::has_gpu_painter(c.mounted->view());
    const bool gpu_overlay = c.overlay && capas::has_gpu_painter(c.overlay->mounted.view());
    if (gpu_main || gpu_overlay) {
      t.pintores = [&c](gpu::Device& d, gpu::Queue& q, gpu::CommandEncoder& e, gpu::TextureView& v,
                        std::uint32_t w, std::uint32_t h) {
        bool any = capas::paint_gpu(c.mounted->view(), *c.layout, d, q, e, v, w, h);
        if (c.overlay && capas::paint_gpu(c.overlay->mounted.view(), c.overlay->layout, d, q, e, v, w, h))
          any = true;
        return any;
      };
    }

    PeticionOver& p = t.over;
    p.presentes = capas::has_over_painter(c.mounted->view()) ||
                  (c.overlay && capas::has_over_painter(c.overlay->mounted.view()));
    p.width = c.ancho;
    p.height = c.alto;
    if (p.presentes) {
      p.caja = caja(capas::over_bbox(*c.mounted, *c.layout));
      if (c.overlay) p.caja = unir_cajas(p.caja, caja(capas::over_bbox(c.overlay->mounted, c.overlay->layout)));
      p.pintar = [this, &c](scene::Scene& s, float ox, float oy) {
        bool any = pintar_capas(s, c.mounted->view(), *c.layout, c.hover, c.drop_target, ox, oy);
        if (c.overlay &&
            pintar_capas(s, c.overlay->mounted.view(), c.overlay->layout, std::nullopt, std::nullopt, ox, oy))
          any = true;
        return any;
      };
    }
    t.interruptores = InterruptoresOver::del_proceso();
    t.etapa = &over_;
    return t;
  }

  // Step 38's payload.
  Retenido retener(Cuadro&& c) {
    return Retenido{std::move(*c.mounted), std::move(*c.layout), std::move(c.overlay)};
  }

  // The over-layer scratch and its fingerprint belong to the device that
  // made them.
  void reset_over_layers() { over_.reset(); }

  // A tree for one press lookup, mounted and laid out on a layout tree of
  // its own, so the recycled nodes stay for the next frame.
  Retenido montar_temporal(View&& view, FrameSize size) {
    Cuadro c = empezar(std::move(view), size, shell::Instant{});
    sorvane_layout::LayoutTree tree;
    Mounted m = sorvane_compositor::render::montaje::mount(tree, std::move(*c.view));
    Layout l = laid_out(tree, m, c, std::nullopt);
    return Retenido{std::move(m), std::move(l), std::nullopt};
  }

  sorvane_text::Typesetter& typesetter() { return typesetter_; }
  sorvane_compositor::anim::AnimRegistry& anim() { return anim_; }
  sorvane_compositor::ripple::RippleRegistry& ripples() { return ripples_; }
  const sorvane_compositor::render::cache::RepaintCache& repaint_cache() const { return repaint_; }

 private:
  Layout laid_out(sorvane_layout::LayoutTree& tree, Mounted& m, const Cuadro& c, std::optional<Layout> previo) {
    sorvane_compositor::render::medicion::TypesetterMeasure medir{typesetter_};
    auto cb = sorvane_compositor::render::medicion::text_measure_callback(m.text_measures, medir);
    auto laid = tree.compute_with_measure_reciclando(m.root, c.width, c.height, cb, std::move(previo));
    if (!laid) fallo_invariante("layout " + laid.error().display());
    return std::move(laid).value();
  }

  static std::optional<CajaOver> caja(const std::optional<sorvane_compositor::render::capas::BBox>& b) {
    if (!b) return std::nullopt;
    return CajaOver{b->x0, b->y0, b->x1, b->y1};
  }

  // The over painters with their rectangles, then the over-layer subtrees.
  bool pintar_capas(scene::Scene& s, std::span<const sorvane_compositor::MountedNode> nodes, const Layout& layout,
                    std::optional<std::size_t> hover, std::optional<std::size_t> drop, float ox, float oy) {
    namespace capas = sorvane_compositor::render::capas;
    const bool painters = capas::paint_over_at(s, nodes, layout, typesetter_, ox, oy);
    const bool layers = capas::paint_over_layers_at(s, nodes, layout, typesetter_, hover, drop, ox, oy);
    return painters || layers;
  }

  sorvane_text::Typesetter typesetter_ = adelanto::tipografia();
  sorvane_layout::LayoutTree tree_;
  sorvane_layout::LayoutTree overlay_tree_;
  std::optional<sorvane_compositor::render::retenido::RetainedLayout> retained_;
  std::optional<Mounted> recycled_nodes_;
  std::optional<Layout> recycled_layout_;
  sorvane_compositor::render::cache::RepaintCache repaint_ =
      sorvane_compositor::render::cache::RepaintCache::create();
  sorvane_compositor::anim::AnimRegistry anim_ = sorvane_compositor::anim::AnimRegistry::create();
  sorvane_compositor::anim::SizeAnimRegistry size_anim_ = sorvane_compositor::anim::SizeAnimRegistry::create();
  sorvane_compositor::hero::HeroRegistry heroes_ = sorvane_compositor::hero::HeroRegistry::create();
  sorvane_compositor::ripple::RippleRegistry ripples_ = sorvane_compositor::ripple::RippleRegistry::create();
  sorvane_compositor::render::memo::MemoRegistry<Msg> memos_;
  EtapaOver over_;
};

}  // namespace sorvane_ui::eventloop
