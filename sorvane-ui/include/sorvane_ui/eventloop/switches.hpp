#pragma once
// The runtime's environment switches. The parse rules are plain functions of
// the raw value (unset = nullopt), so they can be tested without touching the
// environment; each accessor reads its variable once per process, the first
// time it is asked, and keeps that value. The runtime's switches are
// case-sensitive and never trimmed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane_ui::eventloop {

using Raw = std::optional<std::string>;

// A value that is not valid UTF-8 counts as unset.
Raw leer_variable(const char* name);

bool regla_presencia(const Raw& v);
// On unless exactly "off", "no" or "0".
bool regla_on_salvo_off(const Raw& v);
// On when set to anything but exactly "0".
bool regla_set_no_cero(const Raw& v);
// A decimal float with no surrounding blanks; otherwise the default.
double regla_ms(const Raw& v, double por_defecto);
// Off when unset, empty or "0"; an unsigned integer with one optional '+'
// that fits 64 bits and is at least 2; the default period otherwise.
std::optional<std::uint64_t> regla_periodo(const Raw& v, std::uint64_t por_defecto);

// A ':'-separated part of the value equals `name`, trimmed, ASCII case
// ignored.
bool escritorio_incluye(const Raw& xdg_current_desktop, std::string_view name);

// --- the process's switches ---
double umbral_ms();        // SORVANE_UI_SLOW_MS, 100
double umbral_view_ms();   // SORVANE_UI_SLOW_VIEW_MS, 1000/60
bool modo_vsync_activo();  // SORVANE_VSYNC_FRAMES
bool frame_callback_activo();  // SORVANE_FRAME_CALLBACK
bool sonda_teclas_activa();    // SORVANE_DEBUG_KEY
bool click_diag_enabled();     // MEDIA_CLICK_DIAG
bool skip_habilitado();        // SORVANE_SKIP
bool over_nocache();           // SORVANE_OVER_NOCACHE
bool over_fullframe();         // SORVANE_OVER_FULLFRAME
bool over_off();               // SORVANE_OVER_OFF
bool over_debug();             // SORVANE_DEBUG_OVER
std::optional<std::uint64_t> perf_interval();  // SORVANE_PERF, 60
std::optional<std::uint64_t> boundary_hint();  // SORVANE_BOUNDARY_HINT, 120
// XDG_CURRENT_DESKTOP names the desktop that applies the wheel direction
// itself.
bool la_sesion_ya_aplica_la_rueda();

}  // namespace sorvane_ui::eventloop
