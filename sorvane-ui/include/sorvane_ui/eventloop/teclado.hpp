#pragma once
// Keyboard input of a window: the key diagnostics, Tab and Shift+Tab focus
// traversal, copying the selected text, the software key repeat that runs
// until the window system shows it repeats keys itself, and every other key
// to the application's key hook. Functions over a window's input state S and
// a runtime R, as the pointer input is (puntero.hpp); R also offers
//   r.on_key(event)                 the application's key hook, delivered
//   r.copy_to_clipboard(text)       a failure is ignored

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/key.hpp"
#include "sorvane_compositor/render/hit.hpp"
#include "sorvane_entrada/tecla.hpp"
#include "sorvane_ui/eventloop/estado.hpp"
#include "sorvane_ui/eventloop/puntero.hpp"

namespace sorvane_ui::eventloop::teclado {

inline constexpr auto kPrimeraRepeticion = std::chrono::milliseconds(600);
inline constexpr auto kRepeticion = std::chrono::milliseconds(40);

// Whether a press starts the software repeat: the arrows, Backspace and
// Delete, or a key that typed text while no Ctrl, Alt or logo key is held.
bool se_repite(const shell::KeyInput& key, const sorvane_entrada::Modifiers& mods);

// "sorvane-key: t=... state=... repeat=... logical=... text=... ..."
std::string linea_depuracion(const shell::KeyInput& key, const sorvane_entrada::Modifiers& mods,
                             std::int64_t t_ms);
// Writes that line when SORVANE_DEBUG_KEY is on.
void depurar_tecla(const shell::KeyInput& key, const sorvane_entrada::Modifiers& mods);

sorvane_entrada::KeyEvent evento_de(const shell::KeyInput& key,
                                    const sorvane_entrada::Modifiers& mods, bool repeat);

// The text the selection covers in the retained frame, when it is not empty.
template <class S>
std::optional<std::string> texto_de_seleccion(S& s) {
  if (!s.selection || !s.render_cache) return std::nullopt;
  const std::optional<puntero::Seleccionable> sel =
      puntero::selectable_by_key(s.render_cache->retenido, s.selection->key);
  if (!sel) return std::nullopt;
  std::optional<std::string> t =
      puntero::texto_seleccionado(sel->text->text, s.selection->range.text_range());
  if (!t || t->empty()) return std::nullopt;
  return t;
}

template <class S, class R>
void handle_keyboard_input(S& s, R& r, const shell::KeyInput& key, shell::Instant now) {
  depurar_tecla(key, s.modifiers);

  // Repeat bookkeeping.
  if (key.repeat) {
    s.os_repeat_seen = true;
    s.held_key.reset();
  } else if (!key.pressed) {
    if (s.held_key && s.held_key->event.key == key.key) s.held_key.reset();
  } else if (!s.os_repeat_seen) {
    if (se_repite(key, s.modifiers)) {
      s.held_key = HeldKey{now + kPrimeraRepeticion, key};
      s.repeat_grace = false;
    } else {
      s.held_key.reset();
    }
  }

  if constexpr (requires { s.render_cache->retenido.mounted; }) {
   if (key.pressed) {
    const sorvane_entrada::Tecla tecla = sorvane_entrada::tecla_de_plataforma(key);
    // Tab moves the focus through the main tree.
    const auto* nombrada = std::get_if<sorvane_entrada::Nombrada>(&tecla);
    if (nombrada && nombrada->code == sorvane_entrada::TeclaNombrada::Tab && s.render_cache) {
      const auto a = puntero::arbol_principal(s.render_cache->retenido);
      const auto order = sorvane_compositor::render::hit::focus_order(a.nodes(), *a.layout);
      if (!order.empty()) {
        s.focus = sorvane_compositor::render::hit::next_focus(order, s.focus, s.modifiers.shift);
        puntero::invalidar_y_redibujar(s);
        return;
      }
    }
    // Ctrl (or logo) + C copies a non-empty selection.
    if ((s.modifiers.ctrl || s.modifiers.meta) && sorvane_entrada::key_is_char(tecla, 'c')) {
      if (std::optional<std::string> t = texto_de_seleccion(s)) {
        r.copy_to_clipboard(*t);
        return;
      }
    }
   }
  }

  r.on_key(evento_de(key, s.modifiers, key.repeat));
}

// The focus went away: a held key stops repeating and delivers nothing.
template <class S>
void handle_focus_lost(S& s) {
  s.held_key.reset();
  s.repeat_grace = false;
}

// One about-to-wait pass of the software repeat; true when it wants one
// more pass at once (the grace pass, so a release already queued can clear
// the held key first).
template <class S, class R>
bool paso_repeticion(S& s, R& r, shell::Instant now) {
  if (s.os_repeat_seen || !s.held_key || now < s.held_key->deadline) return false;
  if (!s.repeat_grace) {
    s.repeat_grace = true;
    return true;
  }
  s.held_key->deadline = now + kRepeticion;
  s.repeat_grace = false;
  const shell::KeyInput key = s.held_key->event;
  r.on_key(evento_de(key, s.modifiers, true));
  return false;
}

}  // namespace sorvane_ui::eventloop::teclado
