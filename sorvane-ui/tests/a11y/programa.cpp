// A small program for the accessibility test: a list of rows, each with its
// name and an unnamed "Tomar" button (a clickable box whose child text
// carries the word), a "Barajar" button that reverses the rows while it holds
// the UI thread for a moment, and a status line.

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "sorvane_compositor/view.hpp"
#include "sorvane_ui/run.hpp"

namespace {

namespace sc = sorvane_compositor;

struct Tomar {
  int fila = 0;
  bool operator==(const Tomar&) const = default;
};
struct Barajar {
  bool operator==(const Barajar&) const = default;
};
using Msg = std::variant<Tomar, Barajar>;
using V = sc::View<Msg>;

struct Modelo {
  std::vector<int> filas{1, 2, 3};
  std::string estado = "listo";
};

template <class... Hs>
V caja(float w, float h, Hs&&... hijos) {
  V v;
  v.style.size = {boxlayout::Dimension::length(w), boxlayout::Dimension::length(h)};
  v.style.align_items = boxlayout::AlignItems::Center;
  v.style.justify_content = boxlayout::AlignContent::Center;
  (v.child_views.push_back(std::forward<Hs>(hijos)), ...);
  return v;
}
V texto(std::string t, float w) { return caja(w, 24).text(std::move(t), 16, scene::Color{1, 1, 1, 1}); }
V boton(std::string etiqueta, Msg m) {
  V v = caja(120, 40, texto(std::move(etiqueta), 100));
  v.background = scene::Color{0.3f, 0.4f, 0.8f, 1};
  return std::move(v).on_click(std::move(m));
}

struct AppA11y {
  using Model = Modelo;
  using Msg = ::Msg;
  static std::string title() { return "sorvane-a11y-prueba"; }
  static Model init(sorvane_ui::Handle<Msg>&) { return Model{}; }
  static V view(const Model& m) {
    V raiz;
    raiz.style.flex_direction = boxlayout::FlexDirection::Column;
    raiz.style.size = {boxlayout::Dimension::percent(100), boxlayout::Dimension::percent(100)};
    raiz.background = scene::Color{0.1f, 0.1f, 0.12f, 1};
    raiz.child_views.push_back(caja(400, 40, texto(m.estado, 300)));
    raiz.child_views.push_back(boton("Barajar", Barajar{}));
    for (int f : m.filas) {
      V fila = caja(400, 48, texto("fila " + std::to_string(f), 200), boton("Tomar", Tomar{f}));
      raiz.child_views.push_back(std::move(fila));
    }
    return raiz;
  }
  static Model update(Model m, Msg msg, sorvane_ui::Handle<Msg>&) {
    if (const auto* t = std::get_if<Tomar>(&msg)) {
      std::erase(m.filas, t->fila);
      m.estado = "tomada " + std::to_string(t->fila);
    } else {
      // Long enough for the reader to act on the tree it still holds.
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      m.filas = std::vector<int>(m.filas.rbegin(), m.filas.rend());
    }
    return m;
  }
};

}  // namespace

int main() { sorvane_ui::run<AppA11y>(); }
