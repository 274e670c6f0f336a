#pragma once
// The runtime's side of the accessibility bridge: the tree pushed after
// every full frame while the platform listens, the handlers that turn the
// platform's requests into user events, and the handling of those requests
// on the UI thread.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "a11y/adapter.hpp"
#include "base/num.hpp"
#include "sorvane_ui/a11y/arbol.hpp"
#include "sorvane_ui/eventloop/estado.hpp"
#include "sorvane_ui/handle.hpp"
#include "sorvane_ui/user_event.hpp"

namespace sorvane_ui::eventloop {

// The adapter's handlers: each only posts to the loop, from any thread.
template <class Msg>
::a11y::Handlers manejadores_a11y(const Handle<Msg>& handle) {
  using P = PeticionA11y;
  auto poner = [handle](P p) { (void)handle.post(UserEvent<Msg>{ev::Accessibility{p}}); };
  ::a11y::Handlers h;
  h.tree_requested = [poner] { poner(P{.tipo = P::Tipo::ArbolPedido}); };
  h.action_requested = [poner](::a11y::ActionRequest r) {
    poner(P{.tipo = P::Tipo::Accion,
            .accion = r.action == ::a11y::Action::Click   ? P::Accion::Click
                      : r.action == ::a11y::Action::Focus ? P::Accion::Focus
                                                          : P::Accion::Otra,
            .node = r.target,
            .generation = r.generation});
  };
  h.deactivated = [poner] { poner(P{.tipo = P::Tipo::Desactivada}); };
  return h;
}

template <class R>
concept RetenidoConNodos = requires(const R& r) {
  r.mounted.view();
  r.mounted.handlers;
  r.layout;
};

// What a click on node t (a click target) delivers: a position handler is
// asked for the node's centre.
template <class Msg>
std::optional<Msg> mensaje_de_click(const sorvane_compositor::Mounted<Msg>& m,
                                    const sorvane_layout::ComputedLayout& layout, std::size_t t) {
  const auto& h = m.handlers[t];
  if (h.on_click_at) {
    const std::optional<sorvane_layout::Rect> r = layout.get(m.nodes[t].layout_node);
    if (!r) return std::nullopt;
    return h.on_click_at(r->w * 0.5f, r->h * 0.5f, r->w, r->h);
  }
  return h.on_click;
}

template <class Msg>
HuellaNodo<Msg> huella_de(const sorvane_compositor::Mounted<Msg>& m,
                          const sorvane_layout::ComputedLayout& layout, const ::a11y::Node& n,
                          std::size_t i) {
  HuellaNodo<Msg> h{n.role, n.label, std::nullopt};
  if (auto t = a11y::click_target(m.view(), i)) h.mensaje = mensaje_de_click(m, layout, *t);
  return h;
}

// The tree of the retained frame, recorded for the requests made on it.
template <App A>
::a11y::TreeUpdate construir_arbol(RuntimeState<A>& s) {
  using Msg = typename A::Msg;
  using R = typename RuntimeState<A>::Retenido;
  EstadoA11y<Msg>& a = s.a11y;
  if constexpr (RetenidoConNodos<R>) {
    const auto& m = s.render_cache->retenido.mounted;
    const auto& layout = s.render_cache->retenido.layout;
    ::a11y::TreeUpdate t = a11y::build_tree(
        m.view(), layout, a11y::indice_de_foco(m.view(), s.focus), a11y::kEtiquetaRaiz, 0);
    std::vector<HuellaNodo<Msg>> huellas;
    huellas.reserve(m.size());
    // nodes[0] is the root; node i of the list is nodes[i + 1].
    for (std::size_t i = 0; i < m.size(); ++i) huellas.push_back(huella_de(m, layout, t.nodes[i + 1], i));
    const HuellaArbol<Msg>& registro = a.registrar(std::move(huellas));
    t.generation = registro.generation;
    for (std::size_t i = 0; i < m.size(); ++i) t.nodes[i + 1].since = registro.desde[i];
    return t;
  } else {
    return a11y::arbol_vacio(a11y::kEtiquetaRaiz, a.registrar({}).generation);
  }
}

// The window's place on the screen, told to the platform after every full
// frame and whenever the window moves or changes size (the adapter drops a
// frame equal to the last).
template <App A>
void informar_marco(RuntimeState<A>& s) {
  if (!s.a11y.puerto) return;
  const shell::ScreenPosition p = s.window.inner_position();
  const shell::PhysicalSize t = s.window.inner_size();
  s.a11y.puerto->marco_de_ventana({.x = p.x,
                                   .y = p.y,
                                   .width = base::sat_int<int>(t.width),
                                   .height = base::sat_int<int>(t.height)});
}

template <App A>
void push_a11y_tree(RuntimeState<A>& s) {
  EstadoA11y<typename A::Msg>& a = s.a11y;
  if (!a.puerto) return;
  informar_marco(s);
  if (!a.puerto->activo()) {
    // Frames go on unseen: no request can be made on them, and none on the
    // trees before them may be trusted once the platform comes back.
    a.recientes.clear();
    return;
  }
  if (!s.render_cache) return;
  a.puerto->publicar([&s] { return construir_arbol(s); });
}

// An action request acts only on the node its tree showed at that id: the
// same role, label and click message in the retained frame now. `entregar`
// takes a message down the one road of messages.
template <App A, class Entregar>
void atender_accion(RuntimeState<A>& s, const PeticionA11y& p, Entregar&& entregar) {
  using Msg = typename A::Msg;
  using R = typename RuntimeState<A>::Retenido;
  if (!s.render_cache) return;
  if constexpr (RetenidoConNodos<R>) {
    const auto& m = s.render_cache->retenido.mounted;
    const auto& layout = s.render_cache->retenido.layout;
    const std::optional<std::size_t> i = a11y::indice_de_id(p.node, m.size());
    if (!i) return;
    const HuellaArbol<Msg>* antes = s.a11y.huella(p.generation);
    if (!antes || *i >= antes->nodos.size()) return;
    if (!misma_huella(antes->nodos[*i], huella_de(m, layout, a11y::nodo_de(m.view(), *i, layout), *i)))
      return;
    if (p.accion == PeticionA11y::Accion::Click) {
      const std::optional<std::size_t> t = a11y::click_target(m.view(), *i);
      if (!t) return;
      std::optional<Msg> msg = mensaje_de_click(m, layout, *t);
      if (msg) entregar(std::move(*msg));
    } else if (p.accion == PeticionA11y::Accion::Focus) {
      s.focus = m.nodes[*i].focusable;
      s.invalidar_render();
      s.window.request_redraw();
    }
  }
}

template <App A, class Entregar>
void atender_a11y(RuntimeState<A>& s, const PeticionA11y& p, Entregar&& entregar) {
  switch (p.tipo) {
    case PeticionA11y::Tipo::ArbolPedido:
      if (s.render_cache)
        push_a11y_tree(s);
      else
        s.window.request_redraw();  // the tree goes out after that frame
      break;
    case PeticionA11y::Tipo::Accion:
      atender_accion(s, p, std::forward<Entregar>(entregar));
      break;
    case PeticionA11y::Tipo::Desactivada:
      break;  // the adapter simply stops asking for trees
  }
}

}  // namespace sorvane_ui::eventloop
