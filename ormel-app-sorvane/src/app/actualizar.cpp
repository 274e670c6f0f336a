#include "ormel_app_sorvane/app/actualizar.hpp"

#include "base/num.hpp"
#include "ormel_app_sorvane/app/tareas.hpp"
#include "sorvane_widget_nodegraph/camera.hpp"

namespace ormel_app_sorvane::app {
namespace {

namespace ng = sorvane_widget_nodegraph;

template <class... F>
struct Casos : F... {
  using F::operator()...;
};

}  // namespace

Modelo actualizar(Modelo m, Msg mensaje, const Lanzar& lanzar) {
  // The task is handed over first, then the progress text is set.
  std::visit(
      Casos{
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
            lanzar([id = t.id] { return tarea_tomar(id); });
            m.estado = "tomando…";
          },
          [&](msg::Devolver& d) {
            lanzar([id = d.id] { return tarea_devolver(id); });
            m.estado = "devolviendo…";
          },
          [&](msg::Scroll& s) {
            // max ignoring NaN: a NaN sum gives 0. No upper bound here.
            m.scroll = base::max_f(m.scroll + s.delta, 0.0f);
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
              break;
            }
          },
          [&](msg::Pan& p) {
            if (!m.grafo) return;
            m.grafo->camara.pan[0] += p.delta[0];
            m.grafo->camara.pan[1] += p.delta[1];
          },
          [&](msg::Zoom& z) {
            if (!m.grafo) return;
            const float zoom = ng::zoom_step(m.grafo->camara.zoom, z.rueda);
            m.grafo->camara = ng::zoom_at_center(m.grafo->camara, zoom, kAreaGrafoAncho, kAreaGrafoAlto);
          },
      },
      mensaje);
  return m;
}

namespace vista_grafo {
Msg seleccionar(std::uint64_t nodo) { return msg::Seleccionar{nodo}; }
Msg mover_nodo(std::uint64_t nodo, float dx, float dy) { return msg::MoverNodo{nodo, {dx, dy}}; }
std::optional<Msg> pan(std::uint8_t fase, float dx, float dy) {
  if (fase != 0) return std::nullopt;  // the drag ended; its delta is zero
  return msg::Pan{{dx, dy}};
}
Msg zoom(float rueda) { return msg::Zoom{rueda}; }
}  // namespace vista_grafo

}  // namespace ormel_app_sorvane::app
