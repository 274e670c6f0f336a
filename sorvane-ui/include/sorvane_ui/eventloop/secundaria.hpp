#pragma once
// Secondary windows: each drawn from the one model through
// App::view_window, on its own surface of the primary window's GPU stack.
// A secondary window is mounted and laid out in full on every draw and keeps
// only its last node list, for the hit tests of its pointer, wheel and
// left-button input. Clicks fire at the press; there are no delayed clicks,
// long presses, ripples, animations, over-layers or accessibility tree; of
// the GPU step only the nodes' GPU paint callbacks run.
//
// The functions take the runtime `R` that owns the list (its state, its
// list, its road of messages), so that they read beside the runtime's own
// steps without living in its class.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "scene/scene.hpp"
#include "shell/event.hpp"
#include "shell/shell.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/render/capas.hpp"
#include "sorvane_compositor/render/hit.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_entrada/rueda.hpp"
#include "sorvane_entrada/tecla.hpp"
#include "sorvane_layout/layout_tree.hpp"
#include "sorvane_text/typesetter.hpp"
#include "sorvane_ui/app.hpp"
#include "sorvane_ui/eventloop/fallo.hpp"
#include "sorvane_ui/eventloop/gpu.hpp"
#include "sorvane_ui/eventloop/puntero.hpp"
#include "sorvane_ui/eventloop/teclado.hpp"
#include "sorvane_ui/eventloop/timing.hpp"
#include "sorvane_ui/user_event.hpp"

namespace sorvane_ui::eventloop {

// A secondary window's acquire failures in a row before the whole GPU stack
// is rebuilt, as for the primary window: reconfiguring at the same size
// changes nothing, so a surface that keeps failing would otherwise ask for
// a redraw forever.
inline constexpr std::uint32_t kAcquiresSecundariaAntesDeRehacer = 8;

template <class Msg>
struct SecRenderCache {
  sorvane_compositor::Mounted<Msg> mounted;
  sorvane_layout::ComputedLayout layout;
};

template <class Msg>
struct SecondaryState {
  SecondaryState(shell::Window w, std::unique_ptr<GpuSurface> s, std::uint64_t i)
      : window(std::move(w)), surface(std::move(s)), id(i) {}

  shell::Window window;
  std::unique_ptr<GpuSurface> surface;  // none: remade at the next draw
  scene::Scene scene;
  sorvane_text::Typesetter typesetter;
  sorvane_layout::LayoutTree layout_tree;
  std::optional<SecRenderCache<Msg>> render_cache;
  // Started by a left press; it keeps its handler, since every draw
  // replaces the node list it came from.
  std::optional<DragState<Msg>> drag;
  std::uint64_t id = 0;
  std::optional<std::size_t> hovered;
  double pointer_x = 0, pointer_y = 0;
  sorvane_entrada::Modifiers modifiers;
  std::uint32_t acquire_failures = 0;
};

// Secondary windows are drawn with the toolkit's own views.
template <class A>
concept ConVentanasSecundarias = std::same_as<ViewOf<A>, sorvane_compositor::View<typename A::Msg>>;

namespace secundaria {

namespace sc = sorvane_compositor;
namespace hit = sorvane_compositor::render::hit;

template <class R>
std::optional<std::size_t> posicion_de(R& rt, std::uint64_t id) {
  auto& lista = rt.secundarias();
  for (std::size_t i = 0; i < lista.size(); ++i)
    if (lista[i].id == id) return i;
  return std::nullopt;
}

template <class R>
std::optional<std::size_t> posicion_de_ventana(R& rt, shell::WindowId w) {
  auto& lista = rt.secundarias();
  for (std::size_t i = 0; i < lista.size(); ++i)
    if (lista[i].window.id() == w) return i;
  return std::nullopt;
}

template <class R>
void abrir(R& rt, shell::Shell& shell, const ev::OpenWindow& e) {
  if (auto i = posicion_de(rt, e.id)) {
    rt.secundarias()[*i].window.focus();
    return;
  }
  auto* s = rt.state();
  if (!s) return;
  shell::WindowAttributes attrs;
  attrs.title = e.title;
  attrs.width = e.width;
  attrs.height = e.height;
  attrs.resizable = true;
  attrs.decorated = true;
  attrs.visible = true;
  auto window = shell.create_window(attrs);
  if (!window) {
    aviso_error(fmt::format("open_window: no pude crear la ventana: {}", shell::to_string(window.error())));
    return;
  }
  auto surface = s->gpu->secondary_surface(*window);
  if (!surface) {
    aviso_error(fmt::format("open_window: no pude crear la surface: {}", surface.error()));
    return;  // the window closes as it goes
  }
  window->request_redraw();
  rt.secundarias().emplace_back(std::move(window).value(), std::move(surface).value(), e.id);
}

template <class R>
void cerrar(R& rt, std::uint64_t id) {
  if (auto i = posicion_de(rt, id)) {
    auto& lista = rt.secundarias();
    lista.erase(lista.begin() + static_cast<std::ptrdiff_t>(*i));
  }
}

// Step 3's failures. True when the draw goes on.
template <class R, class W>
bool adquirir(R& rt, W& w, std::optional<FrameSize>& frame) {
  auto* s = rt.state();
  if (!w.surface) {
    // Its surface could not be remade after a GPU rebuild: try again now.
    auto nueva = s->gpu->secondary_surface(w.window);
    if (!nueva) {
      aviso_error(fmt::format("secundaria: no pude rehacer la surface: {}", nueva.error()));
      return false;
    }
    w.surface = std::move(nueva).value();
  }
  auto f = w.surface->acquire();
  if (f) {
    w.acquire_failures = 0;
    frame = *f;
    return true;
  }
  const SurfaceErrc code = f.error().code;
  if (code == SurfaceErrc::Occluded) return false;
  if (code == SurfaceErrc::DeviceLost) {
    w.window.request_redraw();
    s->rebuild_pending = true;
    s->window.request_redraw();
    return false;
  }
  w.acquire_failures += 1;
  if (w.acquire_failures >= kAcquiresSecundariaAntesDeRehacer) {
    aviso_error(fmt::format("secundaria {}: {} acquire fallidos seguidos (último: {}) → rehago el stack GPU",
                            w.id, w.acquire_failures, debug_form(f.error())));
    w.acquire_failures = 0;
    s->rebuild_pending = true;
    s->window.request_redraw();
    return false;
  }
  const FrameSize size = w.surface->configured_size();
  w.surface->resize(size.width, size.height);
  w.window.request_redraw();
  return false;
}

// Step 8: the nodes' GPU paint callbacks, in list order, on the frame's
// target. A view without any records nothing and creates no encoder.
template <class Msg>
void pintar_gpu(GpuSurface& surface, const sc::Mounted<Msg>& mounted, const sorvane_layout::ComputedLayout& layout) {
  namespace capas = sorvane_compositor::render::capas;
  if (!capas::has_gpu_painter(mounted.view())) return;
  surface.paint_gpu([&](gpu::Device& d, gpu::Queue& q, gpu::CommandEncoder& e, gpu::TextureView& v,
                        std::uint32_t ancho, std::uint32_t alto) {
    return capas::paint_gpu(mounted.view(), layout, d, q, e, v, ancho, alto);
  });
}

template <class R>
void render_secondary(R& rt, std::size_t i) {
  using A = typename R::AppType;
  using Msg = typename R::Msg;
  auto* s = rt.state();
  if (!s) return;
  if (!s->model) fallo_invariante("model");
  auto& w = rt.secundarias()[i];
  sc::View<Msg> view = app_view_window<A>(*s->model, w.id);
  std::optional<FrameSize> frame;
  if (!adquirir(rt, w, frame)) return;
  const auto ancho = static_cast<float>(frame->width);
  const auto alto = static_cast<float>(frame->height);

  w.layout_tree.clear();
  sc::Mounted<Msg> mounted = sc::render::montaje::mount(w.layout_tree, std::move(view));
  sc::render::medicion::TypesetterMeasure medir{w.typesetter};
  auto cb = sc::render::medicion::text_measure_callback(mounted.text_measures, medir);
  auto laid = w.layout_tree.compute_with_measure_reciclando(mounted.root, ancho, alto, cb, std::nullopt);
  if (!laid) fallo_invariante("layout secundario");
  sorvane_layout::ComputedLayout layout = std::move(laid).value();

  const auto px = static_cast<float>(w.pointer_x);
  const auto py = static_cast<float>(w.pointer_y);
  const std::optional<std::size_t> hover = hit::hit_test_hover(mounted.view(), layout, px, py);
  const std::optional<std::size_t> drop =
      w.drag && w.drag->payload ? hit::hit_test_drop(mounted.view(), layout, px, py) : std::nullopt;

  w.scene.reset();
  sc::render::rango::paint_range(w.scene, mounted, layout, w.typesetter, hover, drop, 0, mounted.size(),
                                 scene::Affine::identity());
  if (auto r = w.surface->render(w.scene); !r) aviso_error(fmt::format("render secundario error: {}", r.error()));
  pintar_gpu(*w.surface, mounted, layout);
  notificar_present(w.window);
  w.surface->present();
  w.render_cache = SecRenderCache<Msg>{std::move(mounted), std::move(layout)};
}

template <class R>
void dispatch_and_render_secondary(R& rt, std::size_t i, typename R::Msg msg) {
  rt.dispatch_model(std::move(msg));
  if (i < rt.secundarias().size()) render_secondary(rt, i);
}

template <class R>
void pointer_moved(R& rt, std::size_t i, double qx, double qy) {
  using Msg = typename R::Msg;
  auto& w = rt.secundarias()[i];
  w.pointer_x = qx;
  w.pointer_y = qy;
  bool redibujar = false;
  std::optional<Msg> m;
  if (w.drag) {
    bool movido = false;
    std::tie(movido, m) = puntero::mover_drag(*w.drag, qx, qy, rt.ahora());
    if (!movido) return;
    redibujar = true;
  } else if (w.render_cache) {
    const auto& c = *w.render_cache;
    const auto px = static_cast<float>(qx), py = static_cast<float>(qy);
    const std::optional<std::size_t> hover = hit::hit_test_hover(c.mounted.view(), c.layout, px, py);
    if (hover != w.hovered) {
      w.hovered = hover;
      redibujar = true;
    }
    if (auto n = hit::hit_test_pointer_move(c.mounted.view(), c.layout, px, py)) {
      if (auto r = c.layout.get(c.mounted.nodes[*n].layout_node))
        m = c.mounted.handlers[*n].on_pointer_move(px - r->x, py - r->y, r->w, r->h);
    }
  }
  if (m)
    dispatch_and_render_secondary(rt, i, std::move(*m));
  else if (redibujar)
    render_secondary(rt, i);
}

template <class R>
void rueda(R& rt, std::size_t i, const shell::MouseWheel& e) {
  using Msg = typename R::Msg;
  // Normalised as the primary window does before its own handling; no
  // momentum and no further scaling here.
  const sorvane_entrada::DeltaRueda d = sorvane_entrada::normalizar_rueda(e, sorvane_entrada::politica_rueda());
  const float dx = d.dx, dy = d.dy;
  auto& w = rt.secundarias()[i];
  if (!w.render_cache) return;
  const auto& c = *w.render_cache;
  const auto px = static_cast<float>(w.pointer_x), py = static_cast<float>(w.pointer_y);
  const std::vector<std::size_t> cadena = hit::hit_test_scroll_chain(c.mounted.view(), c.layout, px, py);
  std::vector<Msg> mensajes = hit::consume_scroll_chain(c.mounted, cadena, dx, dy);
  for (Msg& m : mensajes) dispatch_and_render_secondary(rt, i, std::move(m));
}

template <class R>
void boton_pulsado(R& rt, std::size_t i) {
  using Msg = typename R::Msg;
  auto& w = rt.secundarias()[i];
  if (!w.render_cache) return;
  const auto px = static_cast<float>(w.pointer_x), py = static_cast<float>(w.pointer_y);
  const std::optional<puntero::ClickHit<Msg>> c =
      puntero::lookup_click_hit(puntero::arbol_principal(*w.render_cache), px, py);
  if (!c) return;
  if (c->draggable_inertial) {
    w.drag = puntero::empezar_drag(*c, DragHandlerKind::Inertial, w.pointer_x, w.pointer_y);
    render_secondary(rt, i);
  } else if (c->draggable_at && c->rect) {
    DragState<Msg> d = puntero::empezar_drag(*c, DragHandlerKind::At, w.pointer_x, w.pointer_y);
    d.press_x = px - c->rect->x;
    d.press_y = py - c->rect->y;
    std::optional<Msg> m;
    if (c->on_click_at) m = c->on_click_at(d.press_x, d.press_y, c->rect->w, c->rect->h);
    w.drag = std::move(d);
    if (m) rt.dispatch_model(std::move(*m));
    if (i < rt.secundarias().size()) render_secondary(rt, i);
  } else if (c->draggable) {
    w.drag = puntero::empezar_drag(*c, DragHandlerKind::Plain, w.pointer_x, w.pointer_y);
    render_secondary(rt, i);
  } else if (c->on_click_at && c->rect) {
    if (std::optional<Msg> m = c->on_click_at(px - c->rect->x, py - c->rect->y, c->rect->w, c->rect->h))
      dispatch_and_render_secondary(rt, i, std::move(*m));
  } else if (c->click) {
    dispatch_and_render_secondary(rt, i, *c->click);
  }
}

template <class R>
void boton_soltado(R& rt, std::size_t i) {
  using Msg = typename R::Msg;
  auto& w = rt.secundarias()[i];
  if (!w.drag) return;
  DragState<Msg> d = std::move(*w.drag);
  w.drag.reset();
  if (d.payload && w.render_cache) {
    const auto& c = *w.render_cache;
    const auto px = static_cast<float>(w.pointer_x), py = static_cast<float>(w.pointer_y);
    if (auto t = hit::hit_test_drop(c.mounted.view(), c.layout, px, py))
      if (std::optional<Msg> m = c.mounted.handlers[*t].on_drop(*d.payload)) rt.dispatch_model(std::move(*m));
  }
  if (std::optional<Msg> fin = puntero::soltar_drag(d, rt.ahora())) rt.dispatch_model(std::move(*fin));
  if (i < rt.secundarias().size()) render_secondary(rt, i);
}

template <class R>
void tecla(R& rt, std::size_t i, const shell::KeyInput& key) {
  using A = typename R::AppType;
  auto* s = rt.state();
  const sorvane_entrada::KeyEvent e = teclado::evento_de(key, rt.secundarias()[i].modifiers, key.repeat);
  if (!s) return;
  if (!s->model) fallo_invariante("model");
  if (auto msg = app_on_key<A>(*s->model, e)) dispatch_and_render_secondary(rt, i, std::move(*msg));
}

// A window event of the secondary window at list position i.
template <class R>
void window_event(R& rt, std::size_t i, const shell::WindowEvent& event) {
  auto& w = rt.secundarias()[i];
  if (const auto* r = std::get_if<shell::Resized>(&event)) {
    if (w.surface) w.surface->resize(r->width, r->height);
    render_secondary(rt, i);
  } else if (std::holds_alternative<shell::ScaleFactorChanged>(event) ||
             std::holds_alternative<shell::RedrawRequested>(event)) {
    render_secondary(rt, i);
  } else if (std::holds_alternative<shell::CloseRequested>(event)) {
    cerrar(rt, w.id);
  } else if (const auto* m = std::get_if<shell::ModifiersChanged>(&event)) {
    w.modifiers = sorvane_entrada::desde_shell(m->modifiers);
  } else if (const auto* k = std::get_if<shell::KeyboardInput>(&event)) {
    tecla(rt, i, k->key);
  } else if (const auto* p = std::get_if<shell::PointerMoved>(&event)) {
    pointer_moved(rt, i, p->x, p->y);
  } else if (const auto* wh = std::get_if<shell::MouseWheel>(&event)) {
    rueda(rt, i, *wh);
  } else if (const auto* b = std::get_if<shell::MouseInput>(&event)) {
    if (b->button != shell::MouseButton::Primary) return;
    if (b->pressed)
      boton_pulsado(rt, i);
    else
      boton_soltado(rt, i);
  }
}

// After a GPU rebuild: every window gets a surface on the new stack and
// loses its node list until its next draw.
template <class R>
void soltar_superficies(R& rt) {
  for (auto& w : rt.secundarias()) {
    w.surface.reset();
    w.render_cache.reset();
  }
}

template <class R>
void rehacer_superficies(R& rt, GpuWindow& gpu) {
  for (auto& w : rt.secundarias()) {
    auto s = gpu.secondary_surface(w.window);
    if (s)
      w.surface = std::move(s).value();
    else
      // The surface stays absent: the window's next draw tries again.
      aviso_error(fmt::format(
          "sorvane-ui: no se pudo rehacer la surface de una ventana secundaria tras DeviceLost: {}", s.error()));
    w.window.request_redraw();
  }
}

}  // namespace secundaria
}  // namespace sorvane_ui::eventloop
