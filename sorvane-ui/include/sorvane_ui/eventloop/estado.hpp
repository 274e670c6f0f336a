#pragma once
// RuntimeState: the primary window and everything built to draw into it,
// present from the first resume until the next suspend. The model lives
// here while the window exists.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "base/source_location.hpp"
#include "richtext/selection.hpp"
#include "scene/scene.hpp"
#include "shell/key.hpp"
#include "shell/shell.hpp"
#include "sorvane_compositor/handlers.hpp"
#include "sorvane_entrada/tecla.hpp"
#include "sorvane_ui/app.hpp"
#include "sorvane_ui/eventloop/a11y_estado.hpp"
#include "sorvane_ui/eventloop/composicion.hpp"
#include "sorvane_ui/eventloop/composicion_vista.hpp"
#include "sorvane_ui/eventloop/fallo.hpp"
#include "sorvane_ui/eventloop/gpu.hpp"
#include "sorvane_ui/eventloop/perf.hpp"
#include "sorvane_ui/eventloop/vigia.hpp"

namespace sorvane_ui::eventloop {

// The record of the last full frame; it decides the fast path.
struct LastFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool animating = false;
  bool ripples = false;
  bool overlay_view = false;
  bool gpu_work = false;
  bool operator==(const LastFrame&) const = default;
};

// A scene's fingerprint with the frame size it was painted for.
struct HuellaFrame {
  std::uint64_t hash = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const HuellaFrame&) const = default;
};

template <class Retenido>
struct RenderCache {
  std::optional<std::size_t> drop_target;
  Retenido retenido;  // mounted node list and layout, the overlay view's with them
};

// Text selected by pointer in one selectable node: the typesetter's
// selection (anchor and active position, byte indices into the node's text)
// with the node's selection key; `selecting` while the button is held.
struct TextSelection {
  richtext::Selection range;
  std::uint64_t key = 0;
  bool selecting = false;
  bool operator==(const TextSelection&) const = default;
};

// A click message taken at a press and delivered at the release or, on a
// node that holds single clicks back for a double tap, at its deadline.
template <class Msg>
struct PendingClick {
  Msg message;
  std::optional<shell::Instant> deadline;
  double press_x = 0;
  double press_y = 0;
  bool released = false;
};

// A long-press handler with what the press captured for it: the press
// point relative to the node and the node's size.
template <class Msg>
struct LlamadaLongPress {
  sorvane_compositor::PositionHandler<Msg> handler;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// The long press armed at a press.
template <class Msg>
struct GestureResolved {
  std::variant<Msg, LlamadaLongPress<Msg>> action;
  shell::Instant deadline;
  double press_x = 0;
  double press_y = 0;
};

enum class DragHandlerKind : std::uint8_t { Plain = 0, At = 1, Inertial = 2 };

// One pointer step of an inertial drag.
struct DragSample {
  shell::Instant at;
  double dx = 0;
  double dy = 0;
};
inline constexpr std::size_t kMuestrasDrag = 8;

template <class Msg>
struct DragState {
  std::optional<std::uint64_t> payload;
  std::deque<DragSample> samples;  // inertial drags only, at most kMuestrasDrag
  DragHandlerKind handler = DragHandlerKind::Plain;
  sorvane_compositor::DragHandler<Msg> plain;
  sorvane_compositor::DragOriginHandler<Msg> at;
  sorvane_compositor::DragVelocityHandler<Msg> inertial;
  float press_x = 0;  // local to the node, for `At`
  float press_y = 0;
  double last_x = 0;
  double last_y = 0;
};

// A press on a double-click node that did not complete a double tap.
struct Toque {
  shell::Instant at;
  double x = 0;
  double y = 0;
};

// A key held down while the window system does not repeat keys itself.
struct HeldKey {
  shell::Instant deadline;  // of the next software repeat
  shell::KeyInput event;
};

template <App A>
struct RuntimeState {
  using Model = typename A::Model;
  using Msg = typename A::Msg;
  using View = ViewOf<A>;
  using Retenido = typename Composicion<View>::Retenido;
  using Cuadro = typename Composicion<View>::Cuadro;

  RuntimeState(shell::Window w, std::unique_ptr<GpuWindow> g, Model m)
      : window(std::move(w)), gpu(std::move(g)), model(std::move(m)) {}

  shell::Window window;
  std::unique_ptr<GpuWindow> gpu;
  scene::Scene retained_scene;
  std::optional<Model> model;
  Composicion<View> composicion;
  // Repaint-boundary suggestions, only while their hints are on.
  std::optional<sorvane_compositor::sugerencia::DetectorBoundaries> detector =
      perf::boundary_hint() ? std::optional(sorvane_compositor::sugerencia::DetectorBoundaries{})
                            : std::nullopt;

  // Frame bookkeeping.
  std::optional<RenderCache<Retenido>> render_cache;
  std::optional<LastFrame> last_frame;  // none: the next frame is built in full
  std::optional<HuellaFrame> scene_fingerprint;
  std::uint32_t acquire_failures = 0;
  bool rebuild_pending = false;

  // Input state.
  std::optional<std::uint64_t> focus;  // focus key of the focused node
  std::optional<TextSelection> selection;
  double cursor_x = 0;
  double cursor_y = 0;
  std::optional<std::size_t> hover_target;
  std::optional<PendingClick<Msg>> pending_click;
  std::optional<GestureResolved<Msg>> gesture;
  std::optional<DragState<Msg>> drag;
  std::optional<Toque> last_tap;
  std::optional<HeldKey> held_key;
  bool repeat_grace = false;
  bool os_repeat_seen = false;  // once true, no software repeat for this state
  sorvane_entrada::Modifiers modifiers;
  std::optional<std::pair<float, float>> pending_wheel;

  EstadoA11y<typename A::Msg> a11y;

  // After every change of what is drawn: the next frame takes the full path,
  // re-mounting incrementally from this frame's nodes.
  void invalidar_render() {
    if (!render_cache) return;
    composicion.reciclar(std::move(render_cache->retenido));
    render_cache.reset();
  }
};

// One message through App::update under the watchdog, the model taken out
// for the call and put back.
template <App A>
void actualizar_modelo(RuntimeState<A>& s, Handle<typename A::Msg>& handle, typename A::Msg msg,
                       const base::SourceLocation& site) {
  if (!s.model) fallo_invariante("model");
  typename A::Model viejo = std::move(*s.model);
  s.model.reset();
  s.model.emplace(vigia::aplicar_update<A>(std::move(viejo), std::move(msg), handle, site));
}

}  // namespace sorvane_ui::eventloop
