#pragma once
// The compositor's share of a full frame: from the application's view to a
// painted scene and the GPU work after it, and the retained data the next
// frame recycles. The frame itself (acquire, fingerprint, render, present,
// the records that decide the fast path) is the runtime's and does not
// depend on the view type; it calls one member here per step, in order.
//
// Composicion<V> is specialised per view type. The primary template serves
// views that paint themselves (a member `pintar(scene, width, height)` and
// `animando()`): no mounting or layout, nothing to recycle, no hit targets,
// no GPU work. A view type with neither a specialisation nor those members
// paints nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "richtext/selection.hpp"
#include "scene/scene.hpp"
#include "shell/control_flow.hpp"
#include "sorvane_ui/eventloop/gpu.hpp"

namespace sorvane_ui::eventloop {

// What every frame in progress carries, whatever the view type.
struct CuadroBase {
  float width = 0;
  float height = 0;
  std::uint32_t ancho = 0;  // the acquired frame's size
  std::uint32_t alto = 0;
  shell::Instant instante;  // drives every animation of the frame
  bool animating = false;   // size, keyed or hero transitions still run
  bool ripples = false;     // ripple splashes still alive
  bool overlay_view = false;
  std::optional<std::size_t> hover;
  std::optional<std::size_t> drop_target;

  // A frame of the acquired size at this instant, with its view.
  template <class C, class V>
  static C empezar(V&& view, FrameSize size, shell::Instant instante) {
    C c;
    c.width = static_cast<float>(size.width);
    c.height = static_cast<float>(size.height);
    c.ancho = size.width;
    c.alto = size.height;
    c.instante = instante;
    c.view.emplace(std::forward<V>(view));
    return c;
  }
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
  struct Cuadro : CuadroBase {
    std::optional<V> view;
    std::optional<V> overlay;
  };

  Cuadro empezar(V&& view, FrameSize size, shell::Instant instante) {
    return CuadroBase::empezar<Cuadro>(std::move(view), size, instante);
  }
  void animar_tamanos(Cuadro&) {}
  void poner_overlay(Cuadro& c, std::optional<V>&& overlay) { c.overlay = std::move(overlay); }
  void sacar_memos(Cuadro&) {}
  // The previous frame's nodes and layout, for the next incremental mount.
  void reciclar(Retenido&&) {}
  bool tiene_reciclado() const { return false; }
  void montar(Cuadro&) {}
  void maquetar(Cuadro&) {}
  void empalmar_memos(Cuadro&) {}
  void reconciliar(Cuadro& c) {
    if constexpr (VistaDirecta<V>) c.animating = c.animating || c.view->animando();
  }
  void objetivos(Cuadro&, float, float, bool) {}
  void pintar_nodos(Cuadro& c, scene::Scene& scene) {
    if constexpr (VistaDirecta<V>) c.view->pintar(scene, c.width, c.height);
  }
  void fantasmas(Cuadro&, scene::Scene&) {}
  void resaltar(Cuadro&, scene::Scene&, std::uint64_t, const richtext::Selection&) {}
  void pintar_ripples(Cuadro&, scene::Scene&) {}
  void pintar_overlay(Cuadro& c, scene::Scene& scene) {
    if constexpr (VistaDirecta<V>) {
      if (!c.overlay) return;
      c.overlay->pintar(scene, c.width, c.height);
      c.overlay_view = true;
    }
  }
  TrabajoGpu trabajo_gpu(Cuadro& c) {
    TrabajoGpu t;
    t.width = c.ancho;
    t.height = c.alto;
    return t;
  }
  Retenido retener(Cuadro&&) { return {}; }
  // The over-layer stage's scratch and fingerprint belong to the device
  // that made them.
  void reset_over_layers() {}
};

}  // namespace sorvane_ui::eventloop
