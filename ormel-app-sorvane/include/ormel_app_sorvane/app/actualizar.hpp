#pragma once
// The update function: the old model and a message give the new model.
// It never touches the store; store work goes to background tasks.

#include <functional>

#include "ormel_app_sorvane/app/modelo.hpp"

namespace ormel_app_sorvane::app {

// A task runs off the UI thread and reports back with one message.
using Tarea = std::function<Msg()>;
// Starts a task and returns at once.
using Lanzar = std::function<void(Tarea)>;

Modelo actualizar(Modelo modelo, Msg mensaje, const Lanzar& lanzar);

// The camera the chain screen shows in a graph area of `ancho` x `alto`.
sorvane_widget_nodegraph::NodegraphCamera camara_en(const GrafoData& grafo, float ancho, float alto);

// The navigator's callbacks on the chain screen.
namespace vista_grafo {
Msg seleccionar(std::uint64_t nodo);
Msg mover_nodo(std::uint64_t nodo, float dx, float dy);
// A drag and the wheel over a graph area of `ancho` x `alto`.
std::optional<Msg> pan(std::uint8_t fase, float dx, float dy, float ancho, float alto);
Msg zoom(float rueda, float ancho, float alto);
}  // namespace vista_grafo

}  // namespace ormel_app_sorvane::app
