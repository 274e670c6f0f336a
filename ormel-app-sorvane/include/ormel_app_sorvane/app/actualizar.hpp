#pragma once
// The update function: the old model and a message give the new model.
// It never touches the store; store work goes to background tasks.

#include <chrono>
#include <functional>

#include "ormel_app_sorvane/app/modelo.hpp"

namespace ormel_app_sorvane::app {

// A task runs off the UI thread and reports back with one message.
using Tarea = std::function<Msg()>;
// Starts a task and returns at once.
using Lanzar = std::function<void(Tarea)>;

// The steady clock a take or return is clicked by.
using Ahora = std::function<std::chrono::steady_clock::time_point()>;
std::chrono::steady_clock::time_point ahora_del_sistema();

// A take or return clicked within 400 ms and 16 pixels of the previous one
// on the same object is the second click of a double click, and starts
// nothing, whatever the card offers by then.
Modelo actualizar(Modelo modelo, Msg mensaje, const Lanzar& lanzar, const Ahora& ahora = ahora_del_sistema);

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
