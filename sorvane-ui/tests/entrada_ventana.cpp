// A small program for pointer and keyboard input under a real X server: a
// button that turns green once clicked, a yellow box dragged around, and a
// selectable label whose selection Ctrl+C puts on the clipboard.

#include <string>
#include <utility>
#include <vector>

#include "sorvane_compositor/view.hpp"
#include "sorvane_ui/run.hpp"

namespace {

using boxlayout::Dimension;

// Shows a button, a box and a label at known places and folds clicks and drags into one message
// type. The handlers in the view return a Msg, update applies it to the Model, and the next view
// takes the button's colour and the box's position from there. The window test probes these
// colours and positions pixel by pixel, so a change here must be made there too.
struct EntradaVentana {
  struct Model {
    bool pulsado = false;
    float caja_x = 300;
    float caja_y = 200;
  };
  struct Msg {
    bool pulsar = false;
    float dx = 0;
    float dy = 0;
  };
  using V = sorvane_compositor::View<Msg>;

  static std::string title() { return "entrada ventana"; }
  static Model init(sorvane_ui::Handle<Msg>&) { return {}; }

  static V colocado(V v, float x, float y, float w, float h) {
    // Takes the node out of the flow, so the three siblings do not push each other from their
    // places.
    v.style.position = boxlayout::Position::Absolute;
    v.style.inset.left = Dimension::length(x);
    v.style.inset.top = Dimension::length(y);
    v.style.size = {Dimension::length(w), Dimension::length(h)};
    return v;
  }

  static V view(const Model& m) {
    V boton;
    boton.background = m.pulsado ? scene::Color{0.2f, 0.8f, 0.2f, 1} : scene::Color{0.5f, 0.5f, 0.5f, 1};
    boton = colocado(std::move(boton).on_click(Msg{true, 0, 0}), 20, 20, 200, 80);

    V caja;
    caja.background = scene::Color{0.9f, 0.9f, 0.1f, 1};
    caja = colocado(std::move(caja).draggable([](std::uint8_t, float dx, float dy) -> std::optional<Msg> {
      return Msg{false, dx, dy};
    }),
                    m.caja_x, m.caja_y, 80, 80);

    V etiqueta = V().text("copiar esto", 20, scene::Color{1, 1, 1, 1});
    etiqueta.rare_mut().selectable = 7;
    etiqueta = colocado(std::move(etiqueta), 20, 420, 300, 40);

    std::vector<V> hijos;
    hijos.push_back(std::move(boton));
    hijos.push_back(std::move(caja));
    hijos.push_back(std::move(etiqueta));
    V raiz;
    raiz.background = scene::Color{0.1f, 0.1f, 0.2f, 1};
    raiz.style.size = {Dimension::percent(100), Dimension::percent(100)};
    return std::move(raiz).children(std::move(hijos));
  }

  static Model update(Model m, Msg msg, sorvane_ui::Handle<Msg>&) {
    if (msg.pulsar) m.pulsado = true;
    // A click carries zero deltas and a drag leaves pulsar false, so both kinds of message can
    // pass through the same lines.
    m.caja_x += msg.dx;
    m.caja_y += msg.dy;
    return m;
  }
};

}  // namespace

int main() { sorvane_ui::run<EntradaVentana>(); }
