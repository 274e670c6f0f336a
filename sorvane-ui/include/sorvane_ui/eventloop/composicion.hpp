#pragma once
// The compositor's share of a full frame: from the application's view to a
// painted scene, and the retained data the next frame recycles. The frame
// itself (acquire, fingerprint, render, present, the records that decide the
// fast path) is the runtime's and does not depend on the view type.
//
// Composicion<V> is specialised per view type. The primary template serves
// views that paint themselves (a member `pintar(scene, width, height)` and
// `animando()`): no mounting or layout, nothing to recycle, no hit targets.
// A view type with neither a specialisation nor those members paints
// nothing.

#include <cstddef>
#include <optional>
#include <utility>

#include "scene/scene.hpp"
#include "shell/control_flow.hpp"

namespace sorvane_ui::eventloop {

// What a frame hands to the painting stages.
struct ContextoPintado {
  scene::Scene& scene;
  float width = 0;
  float height = 0;
  shell::Instant instante;
  float cursor_x = 0;
  float cursor_y = 0;
  bool drop_activo = false;  // a drag with a payload is in progress
};

template <class Retenido>
struct Pintado {
  bool animating = false;  // size, keyed or hero transitions still run
  bool ripples = false;    // ripple splashes still alive
  bool overlay_view = false;
  std::optional<std::size_t> drop_target;
  Retenido retenido;
};

template <class V>
concept VistaDirecta = requires(const V& v, scene::Scene& s, float w) {
  v.pintar(s, w, w);
  { v.animando() } -> std::convertible_to<bool>;
};

template <class V>
class Composicion {
 public:
  struct Retenido {};

  Pintado<Retenido> pintar(V&& view, std::optional<V>&& overlay, ContextoPintado& ctx) {
    Pintado<Retenido> out;
    if constexpr (VistaDirecta<V>) {
      view.pintar(ctx.scene, ctx.width, ctx.height);
      out.animating = view.animando();
      if (overlay) {
        overlay->pintar(ctx.scene, ctx.width, ctx.height);
        out.overlay_view = true;
      }
    }
    return out;
  }
  // The previous frame's nodes and layout, for the next incremental mount.
  void reciclar(Retenido&&) {}
  // The over-layer stage's scratch and fingerprint belong to the device
  // that made them.
  void reset_over_layers() {}
};

}  // namespace sorvane_ui::eventloop
