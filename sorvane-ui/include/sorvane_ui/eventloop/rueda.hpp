#pragma once
// The primary window's wheel: each event, in lines and under the user's
// direction, is offered once to the scroll chain under the pointer or, with
// Ctrl held over a pinch target, becomes one zoom step. While no frame is
// retained the wheel waits for the next frame, so that it reaches the tree
// the user sees once that frame is up. No momentum and no smoothing.

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "base/source_location.hpp"
#include "shell/event.hpp"
#include "sorvane_compositor/render/hit.hpp"
#include "sorvane_entrada/rueda.hpp"
#include "sorvane_ui/app.hpp"
#include "sorvane_ui/eventloop/estado.hpp"
#include "sorvane_ui/eventloop/puntero.hpp"

namespace sorvane_ui::eventloop {

// The zoom of Ctrl + wheel: 1.1 per line, a line toward the end of the
// content (down) zooming out.
inline float escala_de_rueda(float dy) { return std::pow(1.1f, -dy); }

namespace rueda_detalle {

// Frames of the toolkit's own views retain a node list to hit-test; views
// that paint themselves retain nothing the wheel could reach.
template <class R>
concept ConNodos = requires(const R& r) {
  r.mounted.view();
  r.layout;
};

// Each message through update in turn, then one invalidation and redraw.
template <App A>
void entregar(RuntimeState<A>& s, Handle<typename A::Msg>& handle,
              std::vector<typename A::Msg> msgs, const base::SourceLocation& site) {
  if (msgs.empty()) return;
  for (auto& msg : msgs) actualizar_modelo(s, handle, std::move(msg), site);
  s.invalidar_render();
  s.window.request_redraw();
}

// Ctrl + wheel over a pinch target: true when the target took the event,
// whether or not it answered with a message.
template <App A>
bool zoom(RuntimeState<A>& s, Handle<typename A::Msg>& handle, float dy, float px, float py) {
  namespace hit = sorvane_compositor::render::hit;
  const auto a = puntero::arbol_de_puntero(s.render_cache->retenido);
  const std::optional<std::size_t> i = hit::hit_test_pinch(a.nodes(), *a.layout, px, py);
  if (!i) return false;
  // A copy holds the callable for the length of the call.
  const auto on_pinch = a.h(*i).on_pinch;
  const auto rect = a.rect(*i);
  const float lx = rect ? px - rect->x : 0.0f;
  const float ly = rect ? py - rect->y : 0.0f;
  std::vector<typename A::Msg> msgs;
  if (auto m = on_pinch(1, escala_de_rueda(dy), lx, ly)) msgs.push_back(std::move(*m));
  entregar(s, handle, std::move(msgs), base::SourceLocation::current());
  return true;
}

}  // namespace rueda_detalle

// A normalised delta at the pointer's position.
template <App A>
void process_wheel(RuntimeState<A>& s, Handle<typename A::Msg>& handle, float dx, float dy) {
  using Retenido = typename RuntimeState<A>::Retenido;
  if constexpr (rueda_detalle::ConNodos<Retenido>) {
    namespace hit = sorvane_compositor::render::hit;
    const auto px = static_cast<float>(s.cursor_x);
    const auto py = static_cast<float>(s.cursor_y);
    if (s.modifiers.ctrl && s.render_cache && rueda_detalle::zoom(s, handle, dy, px, py)) return;
    if (!s.render_cache) return;
    const auto a = puntero::arbol_de_puntero(s.render_cache->retenido);
    const std::vector<std::size_t> chain = hit::hit_test_scroll_chain(*a.mounted, *a.layout, px, py);
    rueda_detalle::entregar(s, handle, hit::consume_scroll_chain(*a.mounted, chain, dx, dy),
                            base::SourceLocation::current());
  } else {
    (void)s, (void)handle, (void)dx, (void)dy;
  }
}

// The wheel event of the primary window; its gesture phase is not used.
template <App A>
void evento_rueda(RuntimeState<A>& s, Handle<typename A::Msg>& handle,
                  const shell::MouseWheel& wheel) {
  const sorvane_entrada::DeltaRueda d =
      sorvane_entrada::normalizar_rueda(wheel, sorvane_entrada::politica_rueda());
  if (s.render_cache) {
    process_wheel(s, handle, d.dx, d.dy);
    return;
  }
  auto& pending = s.pending_wheel;
  if (!pending) pending.emplace(0.0f, 0.0f);
  pending->first += d.dx;
  pending->second += d.dy;
  s.window.request_redraw();
}

}  // namespace sorvane_ui::eventloop
