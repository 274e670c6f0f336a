// The frames the runtime composes while the list scrolls and the chain pans
// are the frames a cold composition gives: whatever the stages keep from
// one frame to the next (the typesetter's caches, the retained layout, the
// navigator's frame) changes no draw.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ormel_app_sorvane/app/actualizar.hpp"
#include "ormel_app_sorvane/app/pantallas.hpp"
#include "scene/scene.hpp"
#include "sorvane_ui/eventloop/composicion_vista.hpp"
#include "sorvane_widget_navigator/navigator.hpp"
#include "sorvane_widget_navigator/view.hpp"

namespace app = ormel_app_sorvane::app;
namespace msg = ormel_app_sorvane::app::msg;

namespace {

constexpr std::uint32_t kAncho = 960;
constexpr std::uint32_t kAlto = 540;

void sin_tareas(app::Tarea) {}

ormel_core::IdObjeto id_de(std::size_t i) {
  ormel_core::IdObjeto id;
  id.bytes.fill(static_cast<std::uint8_t>(i));
  id.bytes[1] = static_cast<std::uint8_t>(i >> 8);
  return id;
}

// Rows of every situation, with names long enough to be cut.
app::Modelo lista(std::size_t filas) {
  app::Modelo m;
  m.identidad = "ana";
  for (std::size_t i = 0; i < filas; ++i) {
    const auto s = static_cast<std::uint8_t>(i % 3);
    std::string nombre = "objeto " + std::to_string((i * 7919) % filas);
    if (i % 4 == 0) nombre += " con un nombre tan largo que la tarjeta lo corta antes de los botones";
    m.filas.push_back({std::move(nombre), s == 0 ? "disponible" : s == 1 ? "en tu mano" : "en mano de otro",
                       id_de(i), s});
  }
  return m;
}

// A chain of `n` movements, fitted into its area as it opens.
app::Modelo cadena(std::size_t n) {
  app::Modelo m = lista(3);
  app::GrafoData g;
  g.titulo = "taladro";
  g.grafo.lista.push_back({"nacimiento", 0, 0});
  for (std::size_t i = 1; i <= n; ++i) {
    g.grafo.lista.push_back({(i % 2 ? "tomó " : "devolvió ") + std::string(i % 4 < 2 ? "ana" : "beto"), i,
                             static_cast<std::uint8_t>(i == n ? 1 : 0)});
    g.grafo.enlaces.emplace_back(i - 1, i);
  }
  g.camara = app::camara_en(g, app::kAreaGrafoAncho, app::kAreaGrafoAlto);
  m.grafo = std::move(g);
  return m;
}

// The view with its layout builders expanded, as the runtime's first step
// gives it.
app::Vista vista(const app::Modelo& m) {
  namespace lb = sorvane_compositor::layout_builder;
  std::vector<std::pair<float, float>> sizes;
  {
    sorvane_layout::LayoutTree tree;
    auto first = sorvane_compositor::render::montaje::mount(tree, app::ver_propia(m));
    if (auto laid = tree.compute(first.root, kAncho, kAlto)) lb::builder_sizes(first.view(), *laid, sizes);
  }
  std::size_t cursor = 0;
  return lb::expand_rec(app::ver_propia(m), sizes, cursor);
}

// The runtime's compositor steps for one frame, in its order, keeping what
// it keeps for the next one.
class Composicion {
 public:
  scene::Scene frame(const app::Modelo& m) {
    scene::Scene escena;
    auto c = composicion_.empezar(vista(m), {kAncho, kAlto}, shell::Instant{});
    composicion_.animar_tamanos(c);
    composicion_.sacar_memos(c);
    composicion_.montar(c);
    composicion_.maquetar(c);
    composicion_.empalmar_memos(c);
    composicion_.reconciliar(c);
    composicion_.objetivos(c, 480, 300, false);
    composicion_.pintar_nodos(c, escena);
    composicion_.fantasmas(c, escena);
    composicion_.pintar_ripples(c, escena);
    composicion_.reciclar(composicion_.retener(std::move(c)));
    return escena;
  }

 private:
  sorvane_ui::eventloop::Composicion<app::Vista> composicion_;
};

// The same frame from a composition that never drew, on a thread of its
// own (so nothing a thread keeps is shared either).
scene::Scene en_frio(const app::Modelo& m) {
  scene::Scene escena;
  std::thread([&] { escena = Composicion{}.frame(m); }).join();
  return escena;
}

TEST(Cuadros, TheListScrolledFrameByFrameDrawsWhatAColdFrameDraws) {
  app::Modelo m = lista(400);
  Composicion caliente;
  caliente.frame(m);
  // Wheel steps of three rows and of fractions of one, both ways, a jump
  // to the end, a row that changes its situation while it is on screen.
  const std::vector<float> pasos = {3 * app::kAltoFila, 3 * app::kAltoFila, 0.5f, 37.25f, -3 * app::kAltoFila,
                                    -10.0f, 1e6f, -2 * app::kAltoFila};
  for (std::size_t k = 0; k < pasos.size(); ++k) {
    m = app::actualizar(std::move(m), msg::Scroll{pasos[k]}, sin_tareas);
    if (k == 3) {
      const std::size_t visible = static_cast<std::size_t>(m.scroll / app::kAltoFila) + 1;
      m.filas[visible].situacion = app::kEnTuMano;
      m.filas[visible].detalle = "en tu mano";
    }
    const scene::Scene a = caliente.frame(m);
    const scene::Scene b = en_frio(m);
    EXPECT_TRUE(a.encoding() == b.encoding()) << "step " << k << ", offset " << m.scroll;
  }
}

TEST(Cuadros, TheChainPannedFrameByFrameDrawsWhatAColdFrameDraws) {
  app::Modelo m = cadena(60);
  Composicion caliente;
  caliente.frame(m);
  // Pans by whole and fractional pixels, a node moved, another selected.
  const std::vector<std::pair<float, float>> pasos = {{4, 0}, {-4, 0}, {0, 7}, {2.5f, -1.25f}, {-30, 12}, {0, -90}};
  for (std::size_t k = 0; k < pasos.size(); ++k) {
    m = app::actualizar(std::move(m), msg::Pan{{pasos[k].first, pasos[k].second}}, sin_tareas);
    if (k == 2) m = app::actualizar(std::move(m), msg::MoverNodo{30, {3, -2}}, sin_tareas);
    if (k == 4) m = app::actualizar(std::move(m), msg::Seleccionar{28}, sin_tareas);
    const scene::Scene a = caliente.frame(m);
    const scene::Scene b = en_frio(m);
    EXPECT_TRUE(a.encoding() == b.encoding()) << "step " << k;
  }
}

// The chain as the open-chain task gives it: stored positions for every
// node, and the revisions the screen keeps its navigator frame by.
app::Modelo cadena_abierta(std::size_t n) {
  app::Modelo m = cadena(n);
  m.grafo->posiciones = sorvane_widget_navigator::grafo_posiciones(m.grafo->grafo, true);
  m.grafo->revision_grafo = sorvane_widget_navigator::Revision::next();
  m.grafo->revision_posiciones = sorvane_widget_navigator::Revision::next();
  return m;
}

// The full path's frame: a composition that never drew, on a thread of its
// own, with the fast view off.
scene::Scene en_frio_completo(const app::Modelo& m) {
  scene::Scene escena;
  std::thread([&] {
    sorvane_widget_navigator::set_fast_view(false);
    escena = Composicion{}.frame(m);
    sorvane_widget_navigator::set_fast_view(true);
  }).join();
  return escena;
}

// Nodes dragged before the first pan (the camera still fits the graph) and
// after it, one dragged far off the screen and back, a drag of a node off
// the screen, several drags between two frames, a selection, pans: each
// frame of the warm composition, whose navigator moves the nodes in its
// kept frame, draws what the full path draws.
TEST(Cuadros, TheChainWithNodesDraggedDrawsWhatTheFullPathDraws) {
  app::Modelo m = cadena_abierta(300);
  Composicion caliente;
  caliente.frame(m);
  struct Paso {
    std::vector<msg::MoverNodo> arrastres;
    std::optional<msg::Pan> pan;
    std::optional<std::uint64_t> seleccion;
  };
  const std::vector<Paso> pasos = {
      {{{150, {1, 0.5f}}}, {}, {}},
      {{{150, {-1, -0.5f}}}, {}, {}},
      {{{151, {30000, -20000}}}, {}, {}},
      {{{151, {-30000, 20000}}, {152, {4, 4}}, {149, {-2.5f, 7}}}, {}, {}},
      {{}, msg::Pan{{4, -2}}, {}},
      {{{150, {1, 0.5f}}}, {}, 150},
      {{{3, {2, 2}}}, {}, {}},
      {{{150, {0, 800}}}, msg::Pan{{-12, 40}}, {}},
      {{{150, {0, -800}}}, {}, {}},
  };
  for (std::size_t k = 0; k < pasos.size(); ++k) {
    for (const msg::MoverNodo& a : pasos[k].arrastres) m = app::actualizar(std::move(m), a, sin_tareas);
    if (pasos[k].pan) m = app::actualizar(std::move(m), *pasos[k].pan, sin_tareas);
    if (pasos[k].seleccion) m = app::actualizar(std::move(m), msg::Seleccionar{*pasos[k].seleccion}, sin_tareas);
    const scene::Scene a = caliente.frame(m);
    const scene::Scene b = en_frio_completo(m);
    EXPECT_TRUE(a.encoding() == b.encoding()) << "step " << k;
  }
}

}  // namespace
