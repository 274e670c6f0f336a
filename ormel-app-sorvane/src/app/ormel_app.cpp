/*
 * Adapts the runtime's App hooks to the application's free functions: init and update pass on a
 * launcher that spawns through the handle, and view draws from the model alone.
 */
#include "ormel_app_sorvane/app/ormel_app.hpp"

#include "ormel_app_sorvane/app/tareas.hpp"

namespace ormel_app_sorvane::app {
namespace {

// Every task goes to the runtime's spawn.
Lanzar lanzar_con(sorvane_ui::Handle<Msg>& handle) {
  // Captures the handle by reference, so the launcher must not outlive it.
  return [&handle](Tarea tarea) { handle.spawn(std::move(tarea)); };
}

}  // namespace

Modelo OrmelApp::init(sorvane_ui::Handle<Msg>& handle) { return arranque(lanzar_con(handle)); }

Vista OrmelApp::view(const Modelo& modelo) {
  // The palette is made afresh for every frame.
  return ver_propia_con(modelo, sorvane_theme::Theme::default_theme());
}

Modelo OrmelApp::update(Modelo modelo, Msg mensaje, sorvane_ui::Handle<Msg>& handle) {
  return actualizar(std::move(modelo), std::move(mensaje), lanzar_con(handle));
}

std::optional<Msg> OrmelApp::on_key(const Modelo&, const sorvane_entrada::KeyEvent& tecla) {
  // The model is not consulted: on the list screen Cerrar resets a chain that is already absent,
  // which changes nothing.
  const auto* nombrada = std::get_if<sorvane_entrada::Nombrada>(&tecla.key);
  if (nombrada != nullptr && nombrada->code == sorvane_entrada::TeclaNombrada::Escape &&
      tecla.state == sorvane_entrada::EstadoTecla::Pressed)
    return Msg{msg::Cerrar{}};
  return std::nullopt;
}

}  // namespace ormel_app_sorvane::app
