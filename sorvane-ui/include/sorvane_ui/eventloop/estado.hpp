#pragma once
// RuntimeState: the primary window and everything built to draw into it,
// present from the first resume until the next suspend. The model lives
// here while the window exists.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "richtext/selection.hpp"
#include "scene/scene.hpp"
#include "shell/key.hpp"
#include "shell/shell.hpp"
#include "sorvane_entrada/tecla.hpp"
#include "sorvane_ui/app.hpp"
#include "sorvane_ui/eventloop/a11y_estado.hpp"
#include "sorvane_ui/eventloop/composicion.hpp"
#include "sorvane_ui/eventloop/composicion_vista.hpp"
#include "sorvane_ui/eventloop/gpu.hpp"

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
  bool overlay = false;  // the overlay view's tree was mounted
  Retenido retenido;     // mounted node list and layout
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

// The pointer drag, and the long press armed at a press; the pointer input
// fills them.
struct DragState {
  std::optional<std::uint64_t> payload;
};
struct GestureResolved {
  shell::Instant deadline;
};

namespace perf {
// Fast-path frames and occluded acquires, read by the performance report.
inline std::atomic<std::uint64_t> RETENIDOS{0};
inline std::atomic<std::uint64_t> OCLUIDOS{0};
}  // namespace perf

template <App A>
struct RuntimeState {
  using Model = typename A::Model;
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
  std::optional<DragState> drag;
  std::optional<GestureResolved> gesture;
  std::optional<shell::Instant> pending_click_deadline;
  std::optional<shell::KeyInput> held_key;
  std::optional<shell::Instant> repeat_deadline;
  bool repeat_grace = false;
  bool software_repeat = true;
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

}  // namespace sorvane_ui::eventloop
