#pragma once
// Pointer and touch input of a window: presses and releases, double taps,
// long presses, the three kinds of drag with their drops, hover and the
// cursor, right and middle clicks, pinch and rotation, text selection by
// pointer, and the one finger that drives the pointer on a touch screen.
//
// Every operation is a function over a window's input state S (the fields
// of RuntimeState: cursor, hover, focus, selection, pending click, gesture,
// drag, last tap, the retained frame) and a runtime R that delivers
// messages and builds the hit cache:
//   r.entregar(msg)                 update, invalidate, redraw
//   r.entregar_sin_invalidar(msg)   update only
//   r.construir_hit_cache()         retain a frame without painting it
//   r.arbol_temporal()              a mounted tree used for one lookup
// A message is taken from the tree before it is delivered: delivering
// invalidates the retained frame.

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "shell/cursor.hpp"
#include "shell/event.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/render/hit.hpp"
#include "sorvane_compositor/text_spec.hpp"
#include "sorvane_layout/computed_layout.hpp"
#include "sorvane_text/typesetter.hpp"
#include "sorvane_ui/eventloop/estado.hpp"
#include "sorvane_ui/eventloop/helpers.hpp"
#include "sorvane_ui/eventloop/switches.hpp"

namespace sorvane_ui::eventloop::puntero {

using sorvane_compositor::MountedNode;
using sorvane_layout::ComputedLayout;
using sorvane_layout::Rect;

inline constexpr auto kDobleToque = std::chrono::milliseconds(400);
inline constexpr double kDistanciaDobleToque = 16.0;
inline constexpr auto kLongPress = std::chrono::milliseconds(500);
inline constexpr double kMovimientoLongPress = 8.0;
inline constexpr double kMovimientoClick = 6.0;

// ---- the message-free rules ----

// A second press within 400 ms and 16 pixels of the last tap (both limits
// included).
bool double_tap_qualifies(const std::optional<Toque>& last_tap, shell::Instant now, double x,
                          double y);

// Release velocity from the samples of the last 100 ms; (0, 0) without any,
// or when they span less than a millisecond.
std::pair<float, float> compute_drag_velocity(std::span<const DragSample> samples,
                                              shell::Instant now);
template <class Ring>
std::pair<float, float> compute_drag_velocity(const Ring& samples, shell::Instant now) {
  std::vector<DragSample> v(samples.begin(), samples.end());
  return compute_drag_velocity(std::span<const DragSample>(v), now);
}

// Appends a sample, dropping the oldest beyond kMuestrasDrag.
void agregar_muestra(std::deque<DragSample>& samples, DragSample s);

// Phase and value of a pinch step: scale 1 at the start and end, 1 + delta
// while moving (1 for a delta that is not finite).
std::pair<std::uint8_t, float> fase_pinch(shell::GesturePhase phase, double delta);
// Phase and angle in radians of a rotation step (delta in degrees).
std::pair<std::uint8_t, float> fase_rotacion(shell::GesturePhase phase, float delta);

using helpers::Seleccionable;
using helpers::seleccionable;
using helpers::selectable_node_in;

// The selected bytes of `text`, or none when the range leaves the text or
// does not fall on character boundaries.
std::optional<std::string> texto_seleccionado(std::string_view text,
                                              std::pair<std::size_t, std::size_t> range);

// The click diagnostics (MEDIA_CLICK_DIAG).
void diag_press(float x, float y, bool reconstruido);
void diag_hit(std::span<const MountedNode> nodes, const ComputedLayout& layout, float x, float y,
              std::optional<std::size_t> winner, bool has_click_msg, bool has_click_screen);

// ---- the trees a press looks at ----

template <class Msg>
struct Arbol {
  const sorvane_compositor::Mounted<Msg>* mounted = nullptr;
  const ComputedLayout* layout = nullptr;

  std::span<const MountedNode> nodes() const { return mounted->view(); }
  const MountedNode& node(std::size_t i) const { return mounted->nodes[i]; }
  const sorvane_compositor::MountedHandlers<Msg>& h(std::size_t i) const {
    return mounted->handlers[i];
  }
  std::optional<Rect> rect(std::size_t i) const { return layout->get(mounted->nodes[i].layout_node); }
};

template <class T>
struct MsgDe;
template <class Msg>
struct MsgDe<sorvane_compositor::Mounted<Msg>> {
  using type = Msg;
};

template <class Retenido>
auto arbol_principal(const Retenido& r) {
  using Msg = typename MsgDe<std::remove_cvref_t<decltype(r.mounted)>>::type;
  return Arbol<Msg>{&r.mounted, &r.layout};
}

// Where pointer hits are looked for: the overlay view's tree while one is
// retained, the main tree otherwise. Drop targets always use the main tree.
template <class Retenido>
auto arbol_de_puntero(const Retenido& r) {
  auto a = arbol_principal(r);
  if constexpr (requires { r.overlay->mounted; r.overlay->layout; }) {
    if (r.overlay) {
      a.mounted = &r.overlay->mounted;
      a.layout = &r.overlay->layout;
    }
  }
  return a;
}

// The selectable node carrying `key` in a retained frame: the overlay
// view's first node with the key when it can take a selection, else the
// main tree's first node with the key when that one can.
template <class Retenido>
std::optional<Seleccionable> selectable_by_key(const Retenido& r, std::uint64_t key) {
  const auto a = arbol_de_puntero(r);
  if (a.mounted != &r.mounted) {
    if (std::optional<Seleccionable> sel = selectable_node_in(a.nodes(), *a.layout, key)) return sel;
  }
  const auto m = arbol_principal(r);
  return selectable_node_in(m.nodes(), *m.layout, key);
}

// The topmost node with a primary click handler, with what a press needs
// of it after the tree is gone.
template <class Msg>
struct ClickHit {
  std::optional<std::uint64_t> payload;
  std::optional<Msg> click;
  sorvane_compositor::DragHandler<Msg> draggable;
  sorvane_compositor::DragOriginHandler<Msg> draggable_at;
  sorvane_compositor::DragVelocityHandler<Msg> draggable_inertial;
  sorvane_compositor::PositionHandler<Msg> on_click_at;
  std::optional<Rect> rect;
};

template <class Msg>
std::optional<ClickHit<Msg>> lookup_click_hit(const Arbol<Msg>& a, float x, float y) {
  const auto i = sorvane_compositor::render::hit::hit_test_click(a.nodes(), *a.layout, x, y);
  if (!i) return std::nullopt;
  const auto& h = a.h(*i);
  ClickHit<Msg> c;
  c.payload = a.node(*i).drag_payload;
  c.click = h.on_click;
  c.draggable = h.draggable;
  c.draggable_at = h.drag_with_origin;
  c.draggable_inertial = h.drag_with_velocity;
  c.on_click_at = h.on_click_at;
  c.rect = a.rect(*i);
  return c;
}

// Position relative to the node with its size; without a rectangle the
// window position with size 0 x 0.
inline std::array<float, 4> local_o_ventana(const std::optional<Rect>& r, float x, float y) {
  if (!r) return {x, y, 0, 0};
  return {x - r->x, y - r->y, r->w, r->h};
}

// ---- presses ----

// The drag handler's end call: phase 1 with zero deltas.
template <class Msg>
std::optional<Msg> fin_de_drag(const DragState<Msg>& d, float vx, float vy) {
  switch (d.handler) {
    case DragHandlerKind::Plain: return d.plain ? d.plain(1, 0, 0) : std::nullopt;
    case DragHandlerKind::At: return d.at ? d.at(1, 0, 0, d.press_x, d.press_y) : std::nullopt;
    case DragHandlerKind::Inertial: return d.inertial ? d.inertial(1, 0, 0, vx, vy) : std::nullopt;
  }
  return std::nullopt;
}

// The end call at the release, with the release velocity of an inertial drag.
template <class Msg>
std::optional<Msg> soltar_drag(const DragState<Msg>& d, shell::Instant now) {
  float vx = 0;
  float vy = 0;
  if (d.handler == DragHandlerKind::Inertial) std::tie(vx, vy) = compute_drag_velocity(d.samples, now);
  return fin_de_drag(d, vx, vy);
}

// A drag of `kind` started by a press at (x, y) on the node `c` describes.
template <class Msg>
DragState<Msg> empezar_drag(const ClickHit<Msg>& c, DragHandlerKind kind, double x, double y) {
  DragState<Msg> d;
  d.payload = c.payload;
  d.handler = kind;
  d.last_x = x;
  d.last_y = y;
  switch (kind) {
    case DragHandlerKind::Plain: d.plain = c.draggable; break;
    case DragHandlerKind::At: d.at = c.draggable_at; break;
    case DragHandlerKind::Inertial: d.inertial = c.draggable_inertial; break;
  }
  return d;
}

// Phase 0 of a move to (x, y): deltas from the last point in 32-bit floats,
// and (x, y) becomes the last point; an inertial drag keeps the sample.
// Whether the pointer moved, and the handler's message.
template <class Msg>
std::pair<bool, std::optional<Msg>> mover_drag(DragState<Msg>& d, double x, double y, shell::Instant now) {
  const float dx = static_cast<float>(x) - static_cast<float>(d.last_x);
  const float dy = static_cast<float>(y) - static_cast<float>(d.last_y);
  d.last_x = x;
  d.last_y = y;
  if (dx == 0.0f && dy == 0.0f) return {false, std::nullopt};
  switch (d.handler) {
    case DragHandlerKind::Plain: return {true, d.plain ? d.plain(0, dx, dy) : std::nullopt};
    case DragHandlerKind::At: return {true, d.at ? d.at(0, dx, dy, d.press_x, d.press_y) : std::nullopt};
    case DragHandlerKind::Inertial:
      agregar_muestra(d.samples, DragSample{now, dx, dy});
      return {true, d.inertial ? d.inertial(0, dx, dy, 0, 0) : std::nullopt};
  }
  return {true, std::nullopt};
}

template <class S>
void invalidar_y_redibujar(S& s) {
  s.invalidar_render();
  s.window.request_redraw();
}

// The drop target of a payload drag at (x, y): stored in the retained frame;
// true when it changed.
template <class S>
bool actualizar_drop_target(S& s, float x, float y) {
  if (!s.render_cache) return false;
  const auto a = arbol_principal(s.render_cache->retenido);
  const auto t = sorvane_compositor::render::hit::hit_test_drop(a.nodes(), *a.layout, x, y);
  if (t == s.render_cache->drop_target) return false;
  s.render_cache->drop_target = t;
  return true;
}

template <class S, class R>
void handle_left_press(S& s, R& r, shell::Instant now) {
  using Msg = typename S::Msg;
  namespace hit = sorvane_compositor::render::hit;
  const float px = static_cast<float>(s.cursor_x);
  const float py = static_cast<float>(s.cursor_y);

  // 1-2. The hit cache, and the diagnostics.
  bool reconstruido = false;
  if (!s.render_cache) {
    r.construir_hit_cache();
    reconstruido = true;
  }
  if (!s.render_cache) return;
  if (click_diag_enabled()) {
    diag_press(px, py, reconstruido);
    const auto a = arbol_de_puntero(s.render_cache->retenido);
    const auto w = hit::hit_test_click(a.nodes(), *a.layout, px, py);
    diag_hit(a.nodes(), *a.layout, px, py, w, w && a.h(*w).on_click.has_value(),
             w && bool(a.h(*w).on_click_screen));
  }

  // 3. A screen handler takes the whole press.
  {
    const auto a = arbol_de_puntero(s.render_cache->retenido);
    if (const auto i = hit::hit_test_click(a.nodes(), *a.layout, px, py)) {
      if (const auto h = a.h(*i).on_click_screen) {
        const std::optional<Rect> rc = a.rect(*i);
        std::optional<Msg> m =
            (rc && rc->w > 0.5f) ? h(rc->x, rc->y, rc->w, rc->h) : h(px, py, 0, 0);
        if (m) r.entregar(std::move(*m));
        return;
      }
    }
  }

  // 4. Focus.
  bool enfocado = false;
  {
    const auto a = arbol_de_puntero(s.render_cache->retenido);
    if (const auto k = hit::hit_test_focusable(a.nodes(), *a.layout, px, py)) {
      if (s.focus != *k) {
        s.focus = *k;
        enfocado = true;
        invalidar_y_redibujar(s);
      }
    }
  }

  // 5. Selection: a press that moved the focus only clears it.
  std::optional<TextSelection> nueva;
  if (!enfocado) {
    const auto a = arbol_de_puntero(s.render_cache->retenido);
    if (const auto i = hit::hit_test_selectable(a.nodes(), *a.layout, px, py)) {
      if (const auto sel = seleccionable(a.node(*i), *a.layout)) {
        const auto texto = helpers::build_selectable_layout(s.composicion.typesetter(), *sel->text, sel->rect.w);
        nueva = TextSelection{
            richtext::Selection::from_point(texto, px - sel->rect.x, py - sel->rect.y),
            *a.node(*i).selectable, true};
      }
    }
  }
  if (nueva) {
    s.selection = std::move(nueva);
    invalidar_y_redibujar(s);
  } else if (s.selection) {
    s.selection.reset();
    invalidar_y_redibujar(s);
  }

  // 6. Double tap, long press and ripple, on the frame the press found. What
  // each needs is read before anything is delivered.
  std::optional<shell::Instant> deadline;
  bool suprimir = false;
  if (s.render_cache) {
    const auto a = arbol_de_puntero(s.render_cache->retenido);
    std::optional<std::optional<Msg>> doble;  // set: a double tap ran its action
    std::optional<GestureResolved<Msg>> largo;
    std::optional<sorvane_compositor::RippleSpec> ripple;
    std::array<float, 2> ripple_at{};

    if (const auto i = hit::hit_test_double_click(a.nodes(), *a.layout, px, py)) {
      const bool exclusivo = a.node(*i).hold_click_for_double;
      if (double_tap_qualifies(s.last_tap, now, s.cursor_x, s.cursor_y)) {
        s.last_tap.reset();
        if (exclusivo) {
          s.pending_click.reset();
          suprimir = true;
        }
        if (const auto h = a.h(*i).on_double_click_at) {
          const auto l = local_o_ventana(a.rect(*i), px, py);
          doble = h(l[0], l[1], l[2], l[3]);
        } else {
          doble = a.h(*i).on_double_click;
        }
      } else {
        s.last_tap = Toque{now, s.cursor_x, s.cursor_y};
        if (exclusivo) deadline = now + kDobleToque;
      }
    }
    if (const auto i = hit::hit_test_long_press(a.nodes(), *a.layout, px, py)) {
      if (const auto h = a.h(*i).on_long_press_at) {
        const auto l = local_o_ventana(a.rect(*i), px, py);
        largo = GestureResolved<Msg>{LlamadaLongPress<Msg>{h, l[0], l[1], l[2], l[3]},
                                     now + kLongPress, s.cursor_x, s.cursor_y};
      } else if (a.h(*i).on_long_press) {
        largo = GestureResolved<Msg>{*a.h(*i).on_long_press, now + kLongPress, s.cursor_x,
                                     s.cursor_y};
      }
    }
    if (const auto i = hit::hit_test_ripple(a.nodes(), *a.layout, px, py)) {
      ripple = a.node(*i).ripple;
      const auto l = local_o_ventana(a.rect(*i), px, py);
      ripple_at = {l[0], l[1]};
    }

    if (doble && *doble) r.entregar(std::move(**doble));
    if (largo) s.gesture = std::move(largo);
    if (ripple) {
      s.composicion.ripples().trigger(ripple->key, ripple_at[0], ripple_at[1], ripple->color,
                                      ripple->duration, now);
      invalidar_y_redibujar(s);
    }
  }

  // 7. The click target, on a tree used for this lookup alone when the
  // press invalidated the retained frame.
  std::optional<ClickHit<Msg>> c;
  if (s.render_cache) {
    c = lookup_click_hit(arbol_de_puntero(s.render_cache->retenido), px, py);
  } else {
    const auto temporal = r.arbol_temporal();
    c = lookup_click_hit(arbol_principal(temporal), px, py);
  }
  if (!c) return;

  // 8. Dispatch.
  auto poner_click = [&](std::optional<Msg> m, bool retener) {
    if (!m || suprimir) return;
    if (retener) {
      s.pending_click = PendingClick<Msg>{std::move(*m), deadline, s.cursor_x, s.cursor_y, false};
    } else {
      r.entregar(std::move(*m));
    }
  };
  if (c->draggable_inertial) {
    s.drag = empezar_drag(*c, DragHandlerKind::Inertial, s.cursor_x, s.cursor_y);
    s.window.request_redraw();
  } else if (c->draggable_at && c->rect) {
    const float lx = px - c->rect->x;
    const float ly = py - c->rect->y;
    if (c->on_click_at)
      poner_click(c->on_click_at(lx, ly, c->rect->w, c->rect->h), c->payload || deadline);
    DragState<Msg> d = empezar_drag(*c, DragHandlerKind::At, s.cursor_x, s.cursor_y);
    d.press_x = lx;
    d.press_y = ly;
    s.drag = std::move(d);
    s.window.request_redraw();
  } else if (c->draggable) {
    s.drag = empezar_drag(*c, DragHandlerKind::Plain, s.cursor_x, s.cursor_y);
    if (c->payload && actualizar_drop_target(s, px, py)) s.window.request_redraw();
  } else if (c->on_click_at && c->rect) {
    poner_click(c->on_click_at(px - c->rect->x, py - c->rect->y, c->rect->w, c->rect->h),
                deadline.has_value());
  } else if (c->click && !suprimir) {
    s.pending_click = PendingClick<Msg>{std::move(*c->click), deadline, s.cursor_x, s.cursor_y, false};
  }
}

// The primary button's release. A cancelled touch runs the whole release
// but drops the pending click: the finger never meant it.
template <class S, class R>
void handle_left_release(S& s, R& r, shell::Instant now, bool cancelado = false) {
  using Msg = typename S::Msg;
  s.gesture.reset();

  if (auto p = std::move(s.pending_click)) {
    s.pending_click.reset();
    if (!cancelado) {
      if (!p->deadline || now >= *p->deadline) {
        r.entregar(std::move(p->message));
      } else {
        p->released = true;
        s.pending_click = std::move(p);
      }
    }
  }

  if (s.selection) s.selection->selecting = false;

  if (auto d = std::move(s.drag)) {
    s.drag.reset();
    if (d->payload) {
      if (!s.render_cache) r.construir_hit_cache();
      if (s.render_cache) {
        const auto a = arbol_principal(s.render_cache->retenido);
        const auto i = sorvane_compositor::render::hit::hit_test_drop(
            a.nodes(), *a.layout, static_cast<float>(s.cursor_x), static_cast<float>(s.cursor_y));
        if (i) {
          const auto h = a.h(*i).on_drop;
          if (std::optional<Msg> m = h(*d->payload)) r.entregar_sin_invalidar(std::move(*m));
        }
      }
    }
    if (std::optional<Msg> m = soltar_drag(*d, now)) r.entregar_sin_invalidar(std::move(*m));
    if (s.render_cache) s.render_cache->drop_target.reset();
    invalidar_y_redibujar(s);
  }
}

template <class S, class R>
void handle_pointer_move(S& s, R& r, double x, double y, shell::Instant now) {
  using Msg = typename S::Msg;
  namespace hit = sorvane_compositor::render::hit;
  s.cursor_x = x;
  s.cursor_y = y;
  const float qx = static_cast<float>(x);
  const float qy = static_cast<float>(y);

  // What the move asks of the tree, read before anything is delivered.
  std::optional<std::optional<Msg>> movimiento;  // the pointer-move handler ran
  std::optional<std::size_t> hover;
  std::uint8_t cursor = 19;
  std::optional<Msg> sale;
  std::optional<Msg> entra;
  if (s.render_cache) {
    const auto a = arbol_de_puntero(s.render_cache->retenido);
    if (const auto i = hit::hit_test_pointer_move(a.nodes(), *a.layout, qx, qy)) {
      if (const auto rc = a.rect(*i)) movimiento = a.h(*i).on_pointer_move(qx - rc->x, qy - rc->y, rc->w, rc->h);
    }
    if (!s.drag) {
      hover = hit::hit_test_hover(a.nodes(), *a.layout, qx, qy);
      if (hover != s.hover_target) {
        // The cursor changes only with the hover target.
        cursor = hit::hit_test_cursor(a.nodes(), *a.layout, qx, qy).value_or(19);
        if (s.hover_target && *s.hover_target < a.mounted->size())
          sale = a.h(*s.hover_target).on_hover_leave;
        if (hover) entra = a.h(*hover).on_hover_enter;
      }
    }
  }

  // 2. Extend a selection in progress.
  if (s.selection && s.selection->selecting && s.render_cache) {
    if (const std::optional<Seleccionable> sel = selectable_by_key(s.render_cache->retenido, s.selection->key)) {
      const auto texto = helpers::build_selectable_layout(s.composicion.typesetter(), *sel->text, sel->rect.w);
      s.selection->range = s.selection->range.extend_to_point(texto, qx - sel->rect.x, qy - sel->rect.y);
      // The retained tree stays: the moves and the Ctrl+C that arrive before
      // the next frame need it. Only that frame's path changes.
      s.last_frame.reset();
      s.window.request_redraw();
    }
  }

  // 3-4. Moving away disarms the long press, then the pending click.
  if (s.gesture && std::hypot(x - s.gesture->press_x, y - s.gesture->press_y) > kMovimientoLongPress)
    s.gesture.reset();
  if (s.pending_click &&
      std::hypot(x - s.pending_click->press_x, y - s.pending_click->press_y) > kMovimientoClick)
    s.pending_click.reset();

  // 5. The drag.
  if (s.drag) {
    std::optional<Msg> m = mover_drag(*s.drag, x, y, now).second;
    bool entregado = false;
    if (m) {
      r.entregar_sin_invalidar(std::move(*m));
      entregado = true;
    }
    const bool payload = s.drag && s.drag->payload.has_value();
    if ((payload && actualizar_drop_target(s, qx, qy)) || entregado) s.window.request_redraw();
  } else if (s.render_cache && hover != s.hover_target) {
    // 6. Hover and the cursor.
    s.hover_target = hover;
    const shell::CursorShape forma = shell::cursor_from_code(cursor);
    s.window.set_cursor(forma == shell::CursorShape::NotDeclared ? shell::CursorShape::Default : forma);
    invalidar_y_redibujar(s);
    if (sale) r.entregar(std::move(*sale));
    if (entra) r.entregar(std::move(*entra));
  }

  // 7. The pointer-move handler.
  if (movimiento && *movimiento) r.entregar(std::move(**movimiento));
}

// Right (and middle) press: a message from the topmost node that takes it;
// focus, selection, pending click and drag are left alone.
template <class S, class R>
void handle_right_press(S& s, R& r) {
  using Msg = typename S::Msg;
  if (!s.render_cache) r.construir_hit_cache();
  if (!s.render_cache) return;
  const float px = static_cast<float>(s.cursor_x);
  const float py = static_cast<float>(s.cursor_y);
  const auto a = arbol_de_puntero(s.render_cache->retenido);
  const auto i = sorvane_compositor::render::hit::hit_test_right_click(a.nodes(), *a.layout, px, py);
  if (!i) return;
  const Rect rc = a.rect(*i).value_or(Rect{0, 0, 0, 0});
  const auto& h = a.h(*i);
  std::optional<Msg> m;
  if (h.on_right_click_screen)
    m = h.on_right_click_screen(px, py, rc.w, rc.h);
  else if (h.on_right_click_at)
    m = h.on_right_click_at(px - rc.x, py - rc.y, rc.w, rc.h);
  else
    m = h.on_right_click;
  if (m) r.entregar(std::move(*m));
}

template <class S, class R>
void handle_middle_press(S& s, R& r) {
  if (!s.render_cache) r.construir_hit_cache();
  if (!s.render_cache) return;
  const auto a = arbol_de_puntero(s.render_cache->retenido);
  const auto i = sorvane_compositor::render::hit::hit_test_middle_click(
      a.nodes(), *a.layout, static_cast<float>(s.cursor_x), static_cast<float>(s.cursor_y));
  if (!i) return;
  if (auto m = a.h(*i).on_middle_click) r.entregar(std::move(*m));
}

template <class S, class R>
void handle_pinch(S& s, R& r, const shell::PinchGesture& g) {
  if (!s.render_cache) return;
  const float px = static_cast<float>(s.cursor_x);
  const float py = static_cast<float>(s.cursor_y);
  const auto a = arbol_de_puntero(s.render_cache->retenido);
  const auto i = sorvane_compositor::render::hit::hit_test_pinch(a.nodes(), *a.layout, px, py);
  if (!i) return;
  const auto [fase, escala] = fase_pinch(g.phase, g.delta);
  const std::optional<Rect> rc = a.rect(*i);
  const auto h = a.h(*i).on_pinch;
  if (auto m = h(fase, escala, rc ? px - rc->x : 0.0f, rc ? py - rc->y : 0.0f)) r.entregar(std::move(*m));
}

template <class S, class R>
void handle_rotation(S& s, R& r, const shell::RotationGesture& g) {
  if (!s.render_cache) return;
  const float px = static_cast<float>(s.cursor_x);
  const float py = static_cast<float>(s.cursor_y);
  const auto a = arbol_de_puntero(s.render_cache->retenido);
  const auto i = sorvane_compositor::render::hit::hit_test_rotate(a.nodes(), *a.layout, px, py);
  if (!i) return;
  const auto [fase, angulo] = fase_rotacion(g.phase, g.delta);
  const std::optional<Rect> rc = a.rect(*i);
  const auto h = a.h(*i).on_rotate;
  if (auto m = h(fase, angulo, rc ? px - rc->x : 0.0f, rc ? py - rc->y : 0.0f)) r.entregar(std::move(*m));
}

// One finger drives the pointer; the others are ignored.
template <class S, class R>
void handle_touch(S& s, R& r, std::optional<std::uint64_t>& touch_id, const shell::Touch& t,
                  shell::Instant now) {
  if (!touch_id) {
    if (t.phase != shell::TouchPhase::Started) return;
  } else if (*touch_id != t.finger) {
    return;
  }
  switch (t.phase) {
    case shell::TouchPhase::Started:
      touch_id = t.finger;
      handle_pointer_move(s, r, t.x, t.y, now);
      handle_left_press(s, r, now);
      break;
    case shell::TouchPhase::Moved: handle_pointer_move(s, r, t.x, t.y, now); break;
    case shell::TouchPhase::Ended:
    case shell::TouchPhase::Cancelled:
      touch_id.reset();
      handle_pointer_move(s, r, t.x, t.y, now);
      handle_left_release(s, r, now, t.phase == shell::TouchPhase::Cancelled);
      break;
  }
}

// Focus lost: an active drag ends where it is.
template <class S, class R>
void handle_focus_lost(S& s, R& r) {
  using Msg = typename S::Msg;
  if (auto d = std::move(s.drag)) {
    s.drag.reset();
    if (std::optional<Msg> m = fin_de_drag(*d, 0, 0)) r.entregar_sin_invalidar(std::move(*m));
    if (s.render_cache) s.render_cache->drop_target.reset();
    invalidar_y_redibujar(s);
  }
}

// ---- deadlines of about-to-wait ----

template <class S, class R>
void disparar_long_press(S& s, R& r, shell::Instant now) {
  using Msg = typename S::Msg;
  if (!s.gesture || now < s.gesture->deadline) return;
  GestureResolved<Msg> g = std::move(*s.gesture);
  s.gesture.reset();
  std::optional<Msg> m;
  if (auto* llamada = std::get_if<LlamadaLongPress<Msg>>(&g.action))
    m = llamada->handler(llamada->x, llamada->y, llamada->width, llamada->height);
  else
    m = std::move(std::get<Msg>(g.action));
  if (m) r.entregar(std::move(*m));
}

template <class S, class R>
void entregar_click_pendiente(S& s, R& r, shell::Instant now) {
  if (!s.pending_click || !s.pending_click->released || !s.pending_click->deadline) return;
  if (now < *s.pending_click->deadline) return;
  auto m = std::move(s.pending_click->message);
  s.pending_click.reset();
  r.entregar(std::move(m));
}

}  // namespace sorvane_ui::eventloop::puntero
