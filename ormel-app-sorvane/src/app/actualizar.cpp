#include "ormel_app_sorvane/app/actualizar.hpp"

#include <cmath>

#include "base/overloaded.hpp"
#include "ormel_app_sorvane/app/tareas.hpp"
#include "sorvane_widget_navigator/navigator.hpp"
#include "sorvane_widget_nodegraph/camera.hpp"
#include "sorvane_widget_scroll/scroll.hpp"

namespace ormel_app_sorvane::app {
namespace {

namespace ng = sorvane_widget_nodegraph;

// The camera a pan or zoom starts from, which stays the user's from then on.
ng::NodegraphCamera& camara_del_usuario(GrafoData& g, float ancho, float alto) {
  g.camara = camara_en(g, ancho, alto);
  g.ajustar_al_area = false;
  return g.camara;
}

// The double-click window, the runtime's double tap: both limits included.
constexpr auto kDobleClic = std::chrono::milliseconds(400);
constexpr float kDistanciaDobleClic = 16.0f;

// Records the click of a take or return; false when it is the second click
// of a double click on the same object. The take and the reload after it
// finish well within the window, so by the second click the card may offer
// "Devolver" where the first one hit "Tomar".
bool gesto_nuevo(Modelo& m, const ClicDeGesto& clic) {
  const auto vigente = [&](const ClicDeGesto& g) {
    return g.cuando <= clic.cuando && clic.cuando - g.cuando <= kDobleClic;
  };
  bool segundo = false;
  for (const ClicDeGesto& g : m.gestos) {
    if (g.id == clic.id && vigente(g)) segundo = std::hypot(clic.x - g.x, clic.y - g.y) <= kDistanciaDobleClic;
  }
  std::erase_if(m.gestos, [&](const ClicDeGesto& g) { return g.id == clic.id || !vigente(g); });
  m.gestos.push_back(clic);
  return !segundo;
}

}  // namespace

std::chrono::steady_clock::time_point ahora_del_sistema() { return std::chrono::steady_clock::now(); }

ng::NodegraphCamera camara_en(const GrafoData& g, float ancho, float alto) {
  if (!g.ajustar_al_area) return g.camara;
  return sorvane_widget_navigator::grafo_fit_camera(g.grafo, ancho, alto, true);
}

Modelo actualizar(Modelo m, Msg mensaje, const Lanzar& lanzar, const Ahora& ahora) {
  // The task is handed over first, then the progress text is set.
  std::visit(
      base::Overloaded{
          [&](msg::Cargado& c) {
            m.identidad = std::move(c.modelo->identidad);
            m.filas = std::move(c.modelo->filas);
            m.estado = std::move(c.modelo->estado);
          },
          [&](msg::Refrescar&) {
            lanzar([] { return Msg{msg::Cargado{cargar()}}; });
            m.estado = "refrescando…";
          },
          [&](msg::Tomar& t) {
            if (!gesto_nuevo(m, {t.id, t.x, t.y, ahora()})) return;
            lanzar([id = t.id] { return tarea_tomar(id); });
            m.estado = "tomando…";
          },
          [&](msg::Devolver& d) {
            if (!gesto_nuevo(m, {d.id, d.x, d.y, ahora()})) return;
            lanzar([id = d.id] { return tarea_devolver(id); });
            m.estado = "devolviendo…";
          },
          [&](msg::Scroll& s) {
            // Kept within [0, largest offset] of the viewport the gesture
            // was made on, so no excess is stored that later gestures
            // would first have to wear off (a NaN gives 0). The stored
            // value is clamped before the delta is added: after the window
            // grew it may lie beyond the end, where the list is drawn.
            const float contenido = static_cast<float>(m.filas.size()) * kAltoFila;
            const float desde = sorvane_widget_scroll::clamp_offset(m.scroll, contenido, s.alto_visible);
            m.scroll = sorvane_widget_scroll::clamp_offset(desde + s.delta, contenido, s.alto_visible);
          },
          [&](msg::AbrirCadena& a) {
            lanzar([id = a.id] { return tarea_abrir_cadena(id); });
            m.estado = "abriendo la cadena…";
          },
          [&](msg::CadenaLista& c) {
            if (c.grafo) {
              m.grafo = std::move(**c.grafo);
              m.estado.clear();
            } else {
              m.estado = "no pude cargar la cadena de custodia";
            }
          },
          [&](msg::Cerrar&) { m.grafo.reset(); },
          [&](msg::Seleccionar& s) {
            if (m.grafo) m.grafo->seleccionado = s.nodo;
          },
          [&](msg::MoverNodo& mv) {
            if (!m.grafo) return;
            for (auto& [id, pos] : m.grafo->posiciones) {
              if (id != mv.nodo) continue;
              pos[0] += mv.delta[0];
              pos[1] += mv.delta[1];
              m.grafo->revision_posiciones = sorvane_widget_navigator::Revision::next();
              break;
            }
          },
          [&](msg::Pan& p) {
            if (!m.grafo) return;
            ng::NodegraphCamera& camara = camara_del_usuario(*m.grafo, p.ancho, p.alto);
            camara.pan[0] += p.delta[0];
            camara.pan[1] += p.delta[1];
          },
          [&](msg::Zoom& z) {
            if (!m.grafo) return;
            ng::NodegraphCamera& camara = camara_del_usuario(*m.grafo, z.ancho, z.alto);
            camara = ng::zoom_at_center(camara, ng::zoom_step(camara.zoom, z.rueda), z.ancho, z.alto);
          },
      },
      mensaje);
  return m;
}

namespace vista_grafo {
Msg seleccionar(std::uint64_t nodo) { return msg::Seleccionar{nodo}; }
Msg mover_nodo(std::uint64_t nodo, float dx, float dy) { return msg::MoverNodo{nodo, {dx, dy}}; }
std::optional<Msg> pan(std::uint8_t fase, float dx, float dy, float ancho, float alto) {
  if (fase != 0) return std::nullopt;  // the drag ended; its delta is zero
  return msg::Pan{{dx, dy}, ancho, alto};
}
Msg zoom(float rueda, float ancho, float alto) { return msg::Zoom{rueda, ancho, alto}; }
}  // namespace vista_grafo

}  // namespace ormel_app_sorvane::app
