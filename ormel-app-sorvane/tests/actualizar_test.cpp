#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ormel_app_sorvane/app/actualizar.hpp"

namespace app = ormel_app_sorvane::app;
namespace msg = ormel_app_sorvane::app::msg;

namespace {

app::Modelo lista() {
  app::Modelo m;
  m.identidad = "ana";
  m.filas = {{"bici", "disponible", {}, app::kDisponible}};
  m.estado = "algo";
  m.scroll = 10.0f;
  return m;
}

// Ten rows: 740 pixels of content, 340 beyond a 400-pixel viewport.
app::Modelo larga(float scroll = 10.0f) {
  app::Modelo m = lista();
  m.filas.assign(10, m.filas[0]);
  m.scroll = scroll;
  return m;
}

app::Modelo cadena() {
  app::Modelo m = lista();
  app::GrafoData g;
  g.titulo = "bici";
  g.posiciones = {{1, {10, 10}}, {2, {50, 50}}, {1, {90, 90}}};
  g.camara = {{100, 50}, 1.0f};
  m.grafo = g;
  return m;
}

ormel_core::IdObjeto id_de(std::uint8_t b) {
  ormel_core::IdObjeto id;
  id.bytes.fill(b);
  return id;
}

TEST(Actualizar, EveryMessage) {
  app::Modelo cargado;
  cargado.identidad = "beto";
  cargado.filas = {{"olla", "en tu mano", id_de(2), app::kEnTuMano}};
  cargado.estado = "";
  cargado.grafo = app::GrafoData{};  // discarded
  cargado.scroll = 99.0f;

  struct Case {
    const char* name;
    app::Modelo before;
    app::Msg message;
    int tasks;
    std::function<void(app::Modelo&)> expect;  // turns `before` into the wanted model
  } cases[] = {
      {"Cargado keeps screen and scroll", cadena(), msg::Cargado{cargado}, 0,
       [&](app::Modelo& m) {
         m.identidad = "beto";
         m.filas = cargado.filas;
         m.estado = "";
       }},
      {"Refrescar", lista(), msg::Refrescar{}, 1, [](app::Modelo& m) { m.estado = "refrescando…"; }},
      {"Tomar", lista(), msg::Tomar{id_de(1)}, 1, [](app::Modelo& m) { m.estado = "tomando…"; }},
      {"Devolver", lista(), msg::Devolver{id_de(1)}, 1, [](app::Modelo& m) { m.estado = "devolviendo…"; }},
      {"AbrirCadena keeps the screen", cadena(), msg::AbrirCadena{id_de(1)}, 1,
       [](app::Modelo& m) { m.estado = "abriendo la cadena…"; }},
      {"Scroll down", larga(), msg::Scroll{25.0f}, 0, [](app::Modelo& m) { m.scroll = 35.0f; }},
      {"Scroll -1000 stops at 0", larga(), msg::Scroll{-1000.0f}, 0, [](app::Modelo& m) { m.scroll = 0.0f; }},
      {"Scroll NaN gives 0", larga(), msg::Scroll{NAN}, 0, [](app::Modelo& m) { m.scroll = 0.0f; }},
      {"Scroll past the end stops at the largest offset", larga(), msg::Scroll{1000.0f}, 0,
       [](app::Modelo& m) { m.scroll = 340.0f; }},
      {"Scroll in a 300-pixel viewport goes 100 further", larga(), msg::Scroll{1000.0f, 300.0f}, 0,
       [](app::Modelo& m) { m.scroll = 440.0f; }},
      {"Scroll up from a stored excess moves from the end", larga(5000.0f), msg::Scroll{-48.0f}, 0,
       [](app::Modelo& m) { m.scroll = 292.0f; }},
      {"Scroll of rows that fit stays at 0", lista(), msg::Scroll{25.0f}, 0, [](app::Modelo& m) { m.scroll = 0.0f; }},
      {"CadenaLista opens", lista(), msg::CadenaLista{base::Box<app::GrafoData>(*cadena().grafo)}, 0,
       [](app::Modelo& m) {
         m.grafo = *cadena().grafo;
         m.estado = "";
       }},
      {"CadenaLista empty keeps an open screen", cadena(), msg::CadenaLista{}, 0,
       [](app::Modelo& m) { m.estado = "no pude cargar la cadena de custodia"; }},
      {"Cerrar closes, status stays", cadena(), msg::Cerrar{}, 0, [](app::Modelo& m) { m.grafo.reset(); }},
      {"Cerrar on the list changes nothing", lista(), msg::Cerrar{}, 0, [](app::Modelo&) {}},
      {"Seleccionar", cadena(), msg::Seleccionar{77}, 0, [](app::Modelo& m) { m.grafo->seleccionado = 77; }},
      {"MoverNodo moves the first entry only", cadena(), msg::MoverNodo{1, {5, -5}}, 0,
       [](app::Modelo& m) { m.grafo->posiciones[0].second = {15, 5}; }},
      {"MoverNodo unknown id", cadena(), msg::MoverNodo{9, {5, 5}}, 0, [](app::Modelo&) {}},
      {"Pan", cadena(), msg::Pan{{3, 4}}, 0, [](app::Modelo& m) { m.grafo->camara.pan = {103, 54}; }},
      {"Zoom on the list", lista(), msg::Zoom{1}, 0, [](app::Modelo&) {}},
      {"Pan on the list", lista(), msg::Pan{{1, 1}}, 0, [](app::Modelo&) {}},
      {"Seleccionar on the list", lista(), msg::Seleccionar{1}, 0, [](app::Modelo&) {}},
      {"MoverNodo on the list", lista(), msg::MoverNodo{1, {1, 1}}, 0, [](app::Modelo&) {}},
  };
  for (auto& c : cases) {
    int tasks = 0;
    const app::Lanzar lanzar = [&](app::Tarea) { ++tasks; };
    app::Modelo want = c.before;
    c.expect(want);
    EXPECT_EQ(app::actualizar(c.before, c.message, lanzar), want) << c.name;
    EXPECT_EQ(tasks, c.tasks) << c.name;
  }
}

// The graph point under the centre of the area the wheel turned over
// stays there.
TEST(Actualizar, ZoomAboutTheGraphAreaCentre) {
  const struct {
    msg::Zoom zoom;
    float cx, cy;
  } cases[] = {{msg::Zoom{-5.0f}, 462.0f, 226.0f}, {msg::Zoom{-5.0f, 604.0f, 310.0f}, 302.0f, 155.0f}};
  const app::Lanzar lanzar = [](app::Tarea) {};
  for (const auto& c : cases) {
    const app::Modelo before = cadena();
    const app::Modelo after = app::actualizar(before, c.zoom, lanzar);
    const auto& c0 = before.grafo->camara;
    const auto& c1 = after.grafo->camara;
    EXPECT_NEAR(c1.zoom, std::exp(0.5f), 1e-5f);
    const float gx = (c.cx - c0.pan[0]) / c0.zoom, gy = (c.cy - c0.pan[1]) / c0.zoom;
    EXPECT_NEAR(c1.pan[0] + c1.zoom * gx, c.cx, 1e-3f);
    EXPECT_NEAR(c1.pan[1] + c1.zoom * gy, c.cy, 1e-3f);
  }
}

TEST(Actualizar, GraphCallbacks) {
  EXPECT_EQ(app::vista_grafo::seleccionar(4), app::Msg{msg::Seleccionar{4}});
  EXPECT_EQ(app::vista_grafo::mover_nodo(4, 1, 2), app::Msg{(msg::MoverNodo{4, {1, 2}})});
  EXPECT_EQ(app::vista_grafo::pan(0, 3, 4), std::optional<app::Msg>(msg::Pan{{3, 4}}));
  EXPECT_EQ(app::vista_grafo::pan(1, 3, 4), std::nullopt);
  EXPECT_EQ(app::vista_grafo::pan(2, 0, 0), std::nullopt);
  EXPECT_EQ(app::vista_grafo::zoom(1.5f, 600, 300), app::Msg{(msg::Zoom{1.5f, 600, 300})});
}

TEST(Actualizar, MessagesCopyDeeply) {
  app::Msg a = msg::CadenaLista{base::Box<app::GrafoData>(*cadena().grafo)};
  app::Msg b = a;
  std::get<msg::CadenaLista>(b).grafo->operator*().titulo = "otra";
  EXPECT_EQ((*std::get<msg::CadenaLista>(a).grafo)->titulo, "bici");
}

}  // namespace
