#pragma once
// The custody application's state and messages: plain values that copy
// deeply, so a message never refers into the model.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.hpp"
#include "grafo_nav/grafo_navegable.hpp"
#include "ormel_core/cadena.hpp"
#include "sorvane_widget_navigator/navigator.hpp"
#include "sorvane_widget_nodegraph/model.hpp"

namespace ormel_app_sorvane::app {

// Sizes the screens are built with. The list's viewport and the chain's
// graph area are flex items that shrink with the window: these are the
// sizes at 960 x 540 (and what is used before a frame has laid them out).
inline constexpr float kAltoFila = 74.0f;
inline constexpr float kAltoVentanaLista = 400.0f;
inline constexpr float kAreaGrafoAncho = 924.0f;
inline constexpr float kAreaGrafoAlto = 452.0f;

// Row situation: which buttons the card offers.
inline constexpr std::uint8_t kDisponible = 0;
inline constexpr std::uint8_t kEnTuMano = 1;
inline constexpr std::uint8_t kNoDisponible = 2;  // someone else's, or withdrawn

struct Fila {
  std::string nombre;
  std::string detalle;  // the state text under the name
  ormel_core::IdObjeto id;
  std::uint8_t situacion = kDisponible;
  bool operator==(const Fila&) const = default;
};

// The custody graph as plain values, computed once when the chain is
// loaded: the chain screen never verifies on a frame, and nothing here
// refers into the chain.
struct GrafoValores {
  std::vector<grafo_nav::Nodo> lista;
  std::vector<grafo_nav::Arista> enlaces;
  std::vector<std::uint8_t> acciones_comunes;  // the same actions for every node

  std::vector<grafo_nav::Nodo> nodos() const { return lista; }
  std::vector<grafo_nav::Arista> aristas() const { return enlaces; }
  std::vector<std::uint8_t> acciones(const grafo_nav::Nodo&) const { return acciones_comunes; }
  bool operator==(const GrafoValores&) const = default;
};
static_assert(grafo_nav::GrafoNavegable<GrafoValores>);

using Posicion = std::pair<std::uint64_t, sorvane_widget_nodegraph::Vec2>;

struct GrafoData {
  std::optional<std::uint64_t> seleccionado;
  ormel_core::CadenaCustodia cadena;  // as loaded; not reloaded while open
  std::string titulo;
  std::vector<Posicion> posiciones;  // in the navigator's order; moved in place
  sorvane_widget_nodegraph::NodegraphCamera camara;
  GrafoValores grafo;
  // What the chain screen keeps its navigator frame by between frames: a
  // new revision with every change of `grafo`, and of `posiciones`.
  sorvane_widget_navigator::Revision revision_grafo, revision_posiciones;
  // Until the user pans or zooms, the screen shows the graph fitted into
  // its area as laid out, and the first pan or zoom starts from that fit:
  // `camara` was fitted before any frame, for the area at 960 x 540.
  bool ajustar_al_area = true;
  bool operator==(const GrafoData&) const = default;
};

// A take or return clicked: the object, where on its button and when.
struct ClicDeGesto {
  ormel_core::IdObjeto id;
  float x = 0.0f;
  float y = 0.0f;
  std::chrono::steady_clock::time_point cuando;
  bool operator==(const ClicDeGesto&) const = default;
};

struct Modelo {
  std::optional<GrafoData> grafo;  // present while the chain screen is open
  std::string identidad;
  std::vector<Fila> filas;
  std::string estado;  // empty: no status line
  float scroll = 0.0f;
  // The last take or return clicked on each object, while the second click
  // of a double click may still follow it.
  std::vector<ClicDeGesto> gestos;
  bool operator==(const Modelo&) const = default;
};

namespace msg {
struct Cargado {
  base::Box<Modelo> modelo;
  bool operator==(const Cargado&) const = default;
};
struct Refrescar {
  bool operator==(const Refrescar&) const = default;
};
// A take and a return, clicked at (x, y) on their button.
struct Tomar {
  ormel_core::IdObjeto id;
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Tomar&) const = default;
};
struct Devolver {
  ormel_core::IdObjeto id;
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Devolver&) const = default;
};
struct Scroll {
  float delta = 0.0f;  // positive: further down the list
  // The list's viewport height in the frame the gesture was made on: the
  // stored offset is clamped against it.
  float alto_visible = kAltoVentanaLista;
  bool operator==(const Scroll&) const = default;
};
struct AbrirCadena {
  ormel_core::IdObjeto id;
  bool operator==(const AbrirCadena&) const = default;
};
struct CadenaLista {
  std::optional<base::Box<GrafoData>> grafo;  // absent: the chain did not load
  bool operator==(const CadenaLista&) const = default;
};
struct Cerrar {
  bool operator==(const Cerrar&) const = default;
};
struct Seleccionar {
  std::uint64_t nodo = 0;
  bool operator==(const Seleccionar&) const = default;
};
struct MoverNodo {
  std::uint64_t nodo = 0;
  sorvane_widget_nodegraph::Vec2 delta{};
  bool operator==(const MoverNodo&) const = default;
};
struct Pan {
  sorvane_widget_nodegraph::Vec2 delta{};
  // The graph area's size in the frame the drag moved on: a first pan
  // starts from the camera that frame showed.
  float ancho = kAreaGrafoAncho;
  float alto = kAreaGrafoAlto;
  bool operator==(const Pan&) const = default;
};
struct Zoom {
  float rueda = 0.0f;
  // The graph area's size in the frame the wheel turned on: the zoom keeps
  // its centre.
  float ancho = kAreaGrafoAncho;
  float alto = kAreaGrafoAlto;
  bool operator==(const Zoom&) const = default;
};
}  // namespace msg

using Msg = std::variant<msg::Cargado, msg::Refrescar, msg::Tomar, msg::Devolver, msg::Scroll,
                         msg::AbrirCadena, msg::CadenaLista, msg::Cerrar, msg::Seleccionar,
                         msg::MoverNodo, msg::Pan, msg::Zoom>;

}  // namespace ormel_app_sorvane::app
