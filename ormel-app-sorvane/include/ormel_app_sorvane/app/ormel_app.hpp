#pragma once
// OrmelApp: the custody application as the runtime's App.

#include <optional>
#include <string>

#include "ormel_app_sorvane/app/actualizar.hpp"
#include "ormel_app_sorvane/app/pantallas.hpp"
#include "sorvane_entrada/tecla.hpp"
#include "sorvane_ui/handle.hpp"

namespace ormel_app_sorvane::app {

struct OrmelApp {
  using Model = Modelo;
  using Msg = app::Msg;

  static std::string title() { return "ormel · el común"; }
  static Modelo init(sorvane_ui::Handle<Msg>& handle);
  static Vista view(const Modelo& modelo);
  static Modelo update(Modelo modelo, Msg mensaje, sorvane_ui::Handle<Msg>& handle);
  // Escape pressed (first or repeated) closes the chain screen.
  static std::optional<Msg> on_key(const Modelo& modelo, const sorvane_entrada::KeyEvent& tecla);
};

}  // namespace ormel_app_sorvane::app
