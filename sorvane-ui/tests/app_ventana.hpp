#pragma once
// The runtime's own test application, drawn with the toolkit's views on the
// real GPU: a window whose background tells the model's state, a row of
// cells, and keys that start background tasks. The program around it
// (app_ventana_main.cpp) runs under the test command's X server; the
// runtime's benchmark builds the same view with a thousand nodes.
//
//   key "t": a task sleeps 200 ms on its worker thread and reports back; the
//            background turns from kInicio to kHecho (kMal if the result
//            came back on the UI thread).
//   key "s": a task that sleeps a minute, still running when the window is
//            closed.
//
// Every present writes "[app-ventana] present <n>" on standard error (the
// runtime asks the application after each present whether it wants another
// frame at once), so a test can count the frames an idle window makes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "scene/color.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_entrada/tecla.hpp"
#include "sorvane_ui/app.hpp"
#include "sorvane_ui/handle.hpp"

namespace sorvane_ui::prueba::ventana {

namespace msg {
struct Lanzar {
  int ms = 0;
};
struct Hecho {
  bool en_otro_hilo = false;
};
struct Dormir {};
}  // namespace msg
using Msg = std::variant<msg::Lanzar, msg::Hecho, msg::Dormir>;
using Vista = sorvane_compositor::View<Msg>;

struct Rgb8 {
  int r, g, b;
};
inline constexpr Rgb8 kInicio{30, 60, 150};
inline constexpr Rgb8 kHecho{40, 160, 70};
inline constexpr Rgb8 kMal{200, 40, 40};
inline constexpr Rgb8 kCelda{220, 220, 220};

inline scene::Color color(Rgb8 c) {
  return scene::Color{static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
                      static_cast<float>(c.b) / 255.0f, 1.0f};
}

enum class Fase : std::uint8_t { Inicio, Hecho, Mal };

struct Modelo {
  Fase fase = Fase::Inicio;
  std::size_t celdas = 24;
  std::uint64_t tareas = 0;
  std::thread::id hilo_ui;
};

// The root (1), the status line (1) and `celdas` cells: 2 + celdas nodes.
inline Vista vista(const Modelo& m) {
  using boxlayout::Dimension;
  using boxlayout::LengthPercentage;
  std::vector<Vista> hijos;
  hijos.reserve(m.celdas + 1);
  const char* estado = m.fase == Fase::Inicio ? "esperando" : m.fase == Fase::Hecho ? "hecho" : "mal";
  {
    Vista t = Vista{}.text(estado, 18, scene::Color{1, 1, 1, 1});
    t.style.size = {Dimension::percent(100), Dimension::length(40)};
    hijos.push_back(std::move(t));
  }
  for (std::size_t i = 0; i < m.celdas; ++i) {
    Vista c;
    c.style.size = {Dimension::length(12), Dimension::length(12)};
    c.background = color(kCelda);
    hijos.push_back(std::move(c));
  }
  Vista raiz;
  raiz.style.size = {Dimension::percent(100), Dimension::percent(100)};
  raiz.style.flex_wrap = boxlayout::FlexWrap::Wrap;
  raiz.style.align_content = boxlayout::AlignContent::FlexEnd;
  const auto l = LengthPercentage::length(4);
  raiz.style.gap = {l, l};
  raiz.background = color(m.fase == Fase::Inicio ? kInicio : m.fase == Fase::Hecho ? kHecho : kMal);
  return std::move(raiz).children(std::move(hijos));
}

struct AppVentana {
  using Model = Modelo;
  using Msg = ventana::Msg;

  static std::string title() { return "prueba · ventana"; }
  static Model init(Handle<Msg>&) {
    Model m;
    m.hilo_ui = std::this_thread::get_id();
    return m;
  }
  static Vista view(const Model& m) { return vista(m); }
  static Model update(Model m, Msg message, Handle<Msg>& h) {
    std::visit(
        [&](auto&& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, msg::Lanzar>) {
            m.tareas += 1;
            h.spawn([ui = m.hilo_ui, ms = v.ms]() -> Msg {
              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              return msg::Hecho{std::this_thread::get_id() != ui};
            });
          } else if constexpr (std::is_same_v<T, msg::Hecho>) {
            m.fase = v.en_otro_hilo ? Fase::Hecho : Fase::Mal;
          } else {
            m.tareas += 1;
            h.spawn([]() -> Msg {
              std::this_thread::sleep_for(std::chrono::minutes(1));
              return msg::Hecho{true};
            });
          }
        },
        std::move(message));
    return m;
  }
  static std::optional<Msg> on_key(const Model&, const sorvane_entrada::KeyEvent& e) {
    if (e.state != sorvane_entrada::EstadoTecla::Pressed || e.repeat || !e.text) return std::nullopt;
    if (*e.text == "t") return msg::Lanzar{200};
    if (*e.text == "s") return msg::Dormir{};
    return std::nullopt;
  }
  static bool frames_continuos(const Model&) {
    static std::atomic<std::uint64_t> presents{0};
    std::fprintf(stderr, "[app-ventana] present %llu\n",
                 static_cast<unsigned long long>(presents.fetch_add(1) + 1));
    return false;
  }
};

static_assert(App<AppVentana>);

}  // namespace sorvane_ui::prueba::ventana
