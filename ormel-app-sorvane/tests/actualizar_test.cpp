#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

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
  g.ajustar_al_area = false;  // the user has moved the camera
  m.grafo = g;
  return m;
}

// A chain screen just opened on a birth and two movements in one column:
// its boxes span (24, 24) to (192, 186), 168 x 162. The camera is still
// the one fitted before any frame.
app::Modelo recien_abierta() {
  app::Modelo m = lista();
  app::GrafoData g;
  g.titulo = "bici";
  g.grafo.lista = {{"nacimiento", 0, 0}, {"tomó ana", 1, 0}, {"devolvió ana", 2, 1}};
  g.grafo.enlaces = {{0, 1}, {1, 2}};
  g.camara = {{100, 50}, 1.0f};
  m.grafo = g;
  return m;
}

ormel_core::IdObjeto id_de(std::uint8_t b) {
  ormel_core::IdObjeto id;
  id.bytes.fill(b);
  return id;
}

// An instant of a steady clock, `ms` milliseconds after an hour.
std::chrono::steady_clock::time_point a_los(std::int64_t ms) {
  return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) + std::chrono::milliseconds(ms);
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
      {"Tomar", lista(), msg::Tomar{id_de(1), 3, 4}, 1,
       [](app::Modelo& m) {
         m.estado = "tomando…";
         m.gestos = {{id_de(1), 3, 4, a_los(0)}};
       }},
      {"Devolver", lista(), msg::Devolver{id_de(1)}, 1,
       [](app::Modelo& m) {
         m.estado = "devolviendo…";
         m.gestos = {{id_de(1), 0, 0, a_los(0)}};
       }},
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
    EXPECT_EQ(app::actualizar(c.before, c.message, lanzar, [] { return a_los(0); }), want) << c.name;
    EXPECT_EQ(tasks, c.tasks) << c.name;
  }
}

// Clicks on takes and returns, each at its instant of a fake clock and its
// place on the button, against the double-click rule written out: a click
// within 400 ms and 16 pixels (both included) of the previous click on a
// take or return of the same object starts nothing, whichever of the two
// the card offers by then; any other starts its task. The reload after a
// take finishes well within the window, so the second click of a double
// click lands on "Devolver".
TEST(Actualizar, TheSecondClickOfADoubleClickStartsNothing) {
  struct Clic {
    bool tomar;
    std::uint8_t objeto;
    float x, y;
    std::int64_t ms;
  };
  const struct {
    const char* name;
    std::vector<Clic> clics;
    std::vector<int> started;  // the clicks that start a task
  } cases[] = {
      {"80 ms apart", {{true, 1, 50, 20, 0}, {false, 1, 50, 20, 80}}, {0}},
      {"150 ms apart", {{true, 1, 50, 20, 0}, {false, 1, 50, 20, 150}}, {0}},
      {"300 ms apart", {{true, 1, 50, 20, 0}, {false, 1, 50, 20, 300}}, {0}},
      {"400 ms apart", {{true, 1, 50, 20, 0}, {false, 1, 50, 20, 400}}, {0}},
      {"401 ms apart: a deliberate return", {{true, 1, 50, 20, 0}, {false, 1, 50, 20, 401}}, {0, 1}},
      {"600 ms apart", {{true, 1, 50, 20, 0}, {false, 1, 50, 20, 600}}, {0, 1}},
      {"a take clicked twice", {{true, 1, 50, 20, 0}, {true, 1, 50, 20, 200}}, {0}},
      {"a return clicked twice", {{false, 1, 50, 20, 0}, {false, 1, 50, 20, 200}}, {0}},
      {"16 px to the right", {{true, 1, 50, 20, 0}, {false, 1, 66, 20, 100}}, {0}},
      {"15.9 px on a slant", {{true, 1, 50, 20, 0}, {false, 1, 59.5f, 32.7f, 100}}, {0}},
      {"16.2 px on a slant", {{true, 1, 50, 20, 0}, {false, 1, 59.7f, 32.9f, 100}}, {0, 1}},
      {"16.1 px up", {{true, 1, 50, 20.1f, 0}, {false, 1, 50, 4, 100}}, {0, 1}},
      {"another object within the window", {{true, 1, 50, 20, 0}, {true, 2, 50, 20, 100}}, {0, 1}},
      {"a triple click", {{true, 1, 50, 20, 0}, {false, 1, 50, 20, 300}, {false, 1, 50, 20, 600}}, {0}},
      {"back to the first object past another",
       {{true, 1, 50, 20, 0}, {true, 2, 50, 20, 100}, {false, 1, 50, 20, 200}},
       {0, 1}},
      {"back to the first object after the window",
       {{true, 1, 50, 20, 0}, {true, 2, 50, 20, 100}, {false, 1, 50, 20, 450}},
       {0, 1, 2}},
      {"a clock that went back", {{true, 1, 50, 20, 500}, {false, 1, 50, 20, 100}}, {0, 1}},
      {"the same instant", {{true, 1, 50, 20, 0}, {false, 1, 50, 20, 0}}, {0}},
  };
  for (const auto& c : cases) {
    app::Modelo m = lista();
    std::vector<int> started;
    for (std::size_t i = 0; i < c.clics.size(); ++i) {
      const Clic& k = c.clics[i];
      bool lanzada = false;
      const app::Lanzar lanzar = [&](app::Tarea) { lanzada = true; };
      const app::Msg mensaje =
          k.tomar ? app::Msg{msg::Tomar{id_de(k.objeto), k.x, k.y}} : app::Msg{msg::Devolver{id_de(k.objeto), k.x, k.y}};
      const std::string estado = m.estado;
      m = app::actualizar(std::move(m), mensaje, lanzar, [&] { return a_los(k.ms); });
      if (lanzada) {
        started.push_back(static_cast<int>(i));
        EXPECT_EQ(m.estado, k.tomar ? "tomando…" : "devolviendo…") << c.name << ", click " << i;
      } else {
        EXPECT_EQ(m.estado, estado) << c.name << ", click " << i << ": a dropped click changes no status";
      }
    }
    EXPECT_EQ(started, c.started) << c.name;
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

// A chain just opened shows its graph fitted into the area as laid out;
// the first pan or zoom starts from that fit, and from then on the camera
// is the user's, whatever size the area has.
TEST(Actualizar, TheFirstPanOrZoomStartsFromTheFitOfTheArea) {
  // The fit by hand: zoom 0.9 x min(w / 168, h / 162) within [0.25, 4], the
  // boxes' centre (108, 105) at the area's centre.
  const auto fit = [](float w, float h) {
    const float z = std::clamp(0.9f * std::min(w / 168.0f, h / 162.0f), 0.25f, 4.0f);
    return sorvane_widget_nodegraph::NodegraphCamera{{w / 2 - z * 108, h / 2 - z * 105}, z};
  };
  const auto near = [](const sorvane_widget_nodegraph::NodegraphCamera& a,
                       const sorvane_widget_nodegraph::NodegraphCamera& b) {
    return std::fabs(a.pan[0] - b.pan[0]) < 1e-3f && std::fabs(a.pan[1] - b.pan[1]) < 1e-3f &&
           std::fabs(a.zoom - b.zoom) < 1e-5f;
  };
  const app::Lanzar lanzar = [](app::Tarea) {};
  const app::Modelo abierta = recien_abierta();
  for (const auto& [w, h] : {std::pair{604.0f, 314.0f}, std::pair{924.0f, 450.0f}, std::pair{300.0f, 900.0f}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    EXPECT_TRUE(near(app::camara_en(*abierta.grafo, w, h), fit(w, h)));

    const app::Modelo movida = app::actualizar(abierta, msg::Pan{{3, 4}, w, h}, lanzar);
    auto want = fit(w, h);
    want.pan = {want.pan[0] + 3, want.pan[1] + 4};
    EXPECT_TRUE(near(movida.grafo->camara, want));
    EXPECT_FALSE(movida.grafo->ajustar_al_area);
    // Later: the user's camera at any size, and pans add to it.
    for (const float w2 : {w, 924.0f, 200.0f})
      EXPECT_EQ(app::camara_en(*movida.grafo, w2, h), movida.grafo->camara);
    const app::Modelo otra = app::actualizar(movida, msg::Pan{{-1, 1}, 924, 452}, lanzar);
    EXPECT_EQ(otra.grafo->camara.pan[0], movida.grafo->camara.pan[0] - 1);
    EXPECT_EQ(otra.grafo->camara.pan[1], movida.grafo->camara.pan[1] + 1);

    // A first zoom keeps the graph point under the centre of the fit.
    const app::Modelo zoom = app::actualizar(abierta, msg::Zoom{-1, w, h}, lanzar);
    const auto f = fit(w, h);
    const auto& z = zoom.grafo->camara;
    EXPECT_NEAR(z.zoom, std::clamp(f.zoom * std::exp(0.1f), 0.25f, 4.0f), 1e-5f);
    EXPECT_NEAR(z.pan[0] + z.zoom * (w / 2 - f.pan[0]) / f.zoom, w / 2, 1e-3f);
    EXPECT_NEAR(z.pan[1] + z.zoom * (h / 2 - f.pan[1]) / f.zoom, h / 2, 1e-3f);
    EXPECT_FALSE(zoom.grafo->ajustar_al_area);
  }
  // Selecting or moving a node leaves the fit to the area.
  EXPECT_TRUE(app::actualizar(abierta, msg::Seleccionar{1}, lanzar).grafo->ajustar_al_area);
  EXPECT_TRUE(app::actualizar(abierta, msg::MoverNodo{1, {5, 5}}, lanzar).grafo->ajustar_al_area);
}

// The chain screen keeps its navigator frame by the graph's and the
// positions' revisions: a node moved gives the positions a new one, and
// the other messages on the screen (a pan, a zoom, a selection, a move of
// no node) leave both.
TEST(Actualizar, RevisionsOfTheGraphAndThePositions) {
  app::Modelo m = cadena();
  m.grafo->grafo.lista = {{"nacimiento", 1, 0}, {"tomó ana", 2, 1}};
  m.grafo->revision_grafo = sorvane_widget_navigator::Revision::next();
  m.grafo->revision_posiciones = sorvane_widget_navigator::Revision::next();
  const struct {
    const char* name;
    app::Msg message;
    bool moves;
  } cases[] = {
      {"a node moved", msg::MoverNodo{2, {1, 0}}, true},
      {"no such node", msg::MoverNodo{9, {5, 5}}, false},
      {"pan", msg::Pan{{4, 2}}, false},
      {"zoom", msg::Zoom{1}, false},
      {"selection", msg::Seleccionar{2}, false},
  };
  const app::Lanzar lanzar = [](app::Tarea) {};
  for (const auto& c : cases) {
    const app::Modelo after = app::actualizar(m, c.message, lanzar);
    EXPECT_EQ(after.grafo->revision_grafo.number, m.grafo->revision_grafo.number) << c.name;
    EXPECT_EQ(after.grafo->revision_posiciones.number != m.grafo->revision_posiciones.number, c.moves) << c.name;
    EXPECT_NE(after.grafo->revision_posiciones.number, 0u) << c.name;
  }
}

TEST(Actualizar, GraphCallbacks) {
  EXPECT_EQ(app::vista_grafo::seleccionar(4), app::Msg{msg::Seleccionar{4}});
  EXPECT_EQ(app::vista_grafo::mover_nodo(4, 1, 2), app::Msg{(msg::MoverNodo{4, {1, 2}})});
  EXPECT_EQ(app::vista_grafo::pan(0, 3, 4, 600, 300), std::optional<app::Msg>(msg::Pan{{3, 4}, 600, 300}));
  EXPECT_EQ(app::vista_grafo::pan(1, 3, 4, 600, 300), std::nullopt);
  EXPECT_EQ(app::vista_grafo::pan(2, 0, 0, 600, 300), std::nullopt);
  EXPECT_EQ(app::vista_grafo::zoom(1.5f, 600, 300), app::Msg{(msg::Zoom{1.5f, 600, 300})});
}

TEST(Actualizar, MessagesCopyDeeply) {
  app::Msg a = msg::CadenaLista{base::Box<app::GrafoData>(*cadena().grafo)};
  app::Msg b = a;
  std::get<msg::CadenaLista>(b).grafo->operator*().titulo = "otra";
  EXPECT_EQ((*std::get<msg::CadenaLista>(a).grafo)->titulo, "bici");
}

}  // namespace
