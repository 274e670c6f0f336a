#pragma once
// The two screens, drawn afresh every frame from the model: the commons
// list and the custody-chain screen.

#include <string>

#include "ormel_app_sorvane/app/modelo.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_theme/theme.hpp"

namespace ormel_app_sorvane::app {

using Vista = sorvane_compositor::View<Msg>;

// The chain screen when a chain is open, otherwise the commons list.
Vista ver_propia_con(const Modelo& modelo, const sorvane_theme::Theme& paleta);
Vista ver_propia(const Modelo& modelo);

// A 120 x 40 button with its label centred.
Vista boton(std::string etiqueta, scene::Color fondo, scene::Color texto, Msg mensaje);
// One object card.
Vista tarjeta(const sorvane_theme::Theme& paleta, const Fila& fila);

}  // namespace ormel_app_sorvane::app
