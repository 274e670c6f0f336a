/*
 * Handles keyboard input between the shell and the input layer: decides which held keys repeat,
 * converts a shell key into a KeyEvent, and logs keys when the debug switch is on.
 * linea_depuracion only formats, taking the time as an argument, while depurar_tecla reads the
 * switch and the clock.
 */
#include "sorvane_ui/eventloop/teclado.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "sorvane_hal/aviso.hpp"
#include "sorvane_ui/eventloop/switches.hpp"

namespace sorvane_ui::eventloop::teclado {

bool se_repite(const shell::KeyInput& key, const sorvane_entrada::Modifiers& mods) {
  if (key.key.kind == shell::LogicalKey::Kind::Named) {
    switch (key.key.named) {
      case shell::TeclaNombrada::ArrowDown:
      case shell::TeclaNombrada::ArrowLeft:
      case shell::TeclaNombrada::ArrowRight:
      case shell::TeclaNombrada::ArrowUp:
      case shell::TeclaNombrada::Backspace:
      // These keys repeat whatever modifiers are held, so Ctrl with an arrow still repeats.
      case shell::TeclaNombrada::Delete: return true;
      default: break;
    }
  }
  // Other named keys land here too and repeat only if they carry text. Shift does not block it:
  // "A" repeats, Ctrl+A does not.
  return key.text.has_value() && !mods.ctrl && !mods.alt && !mods.meta;
}

std::string linea_depuracion(const shell::KeyInput& key, const sorvane_entrada::Modifiers& mods,
                             std::int64_t t_ms) {
  return fmt::format(
      "sorvane-key: t={} state={} repeat={} logical={} text={} text_all_mods=None mods=Some({})", t_ms,
      key.pressed ? "Pressed" : "Released", key.repeat, shell::debug_form(key.key),
      key.text ? "Some(" + base::debug_quoted(*key.text) + ")" : std::string("None"),
      sorvane_entrada::debug_form(mods));
}

void depurar_tecla(const shell::KeyInput& key, const sorvane_entrada::Modifiers& mods) {
  if (!sonda_teclas_activa()) return;
  const auto desde_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 is logged as 0.
  const std::int64_t ms =
      desde_epoch.count() < 0
          ? 0
          : std::chrono::duration_cast<std::chrono::milliseconds>(desde_epoch).count();
  sorvane_hal::aviso::escribir("{}", linea_depuracion(key, mods, ms));
}

sorvane_entrada::KeyEvent evento_de(const shell::KeyInput& key,
                                    const sorvane_entrada::Modifiers& mods, bool repeat) {
  sorvane_entrada::KeyEvent e;
  e.key = sorvane_entrada::tecla_de_plataforma(key);
  e.text = key.text;
  e.modifiers = mods;
  e.state = key.pressed ? sorvane_entrada::EstadoTecla::Pressed
                        : sorvane_entrada::EstadoTecla::Released;
  // Taken from the argument; key.repeat is ignored here.
  e.repeat = repeat;
  return e;
}

}  // namespace sorvane_ui::eventloop::teclado
