/*
 * Reads the environment variables that tune the event loop. leer_variable fetches the raw text, a
 * regla function turns it into a value without touching the environment, and each accessor keeps
 * its result in a static. A variable changed after its accessor's first call therefore has no
 * effect until the process restarts.
 */
#include "sorvane_ui/eventloop/switches.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/env.hpp"
#include "base/text.hpp"

namespace sorvane_ui::eventloop {

Raw leer_variable(const char* name) {
  Raw v = base::env_raw(name);
  // Text that is not valid UTF-8 counts as unset, so even the presence rules report false for it.
  if (v && !base::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

bool regla_presencia(const Raw& v) { return v.has_value(); }

bool regla_on_salvo_off(const Raw& v) {
  if (!v) return true;
  // The comparison is exact: "OFF" or an empty value leaves the switch on.
  return !(*v == "off" || *v == "no" || *v == "0");
}

// An empty value counts as set and turns the switch on.
bool regla_set_no_cero(const Raw& v) { return v && *v != "0"; }

double regla_ms(const Raw& v, double por_defecto) {
  if (!v || v->empty()) return por_defecto;
  const std::string& s = *v;
  // strtod skips leading blanks and accepts hex and "inf"; the standard
  // decimal syntax does neither.
  const unsigned char first = static_cast<unsigned char>(s.front());
  if (!(first == '+' || first == '-' || first == '.' || (first >= '0' && first <= '9')))
    return por_defecto;
  for (char c : s)
    if (c == 'x' || c == 'X') return por_defecto;
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(s.c_str(), &end);
  // The whole string must be consumed, so "100ms" gives the default instead of 100.
  if (end != s.c_str() + s.size()) return por_defecto;
  // A sign lets strtod read "+inf" and "-nan": neither is a decimal number
  // (a NaN threshold would switch the watchdog off).
  if (!std::isfinite(d)) return por_defecto;
  return d;
}

std::optional<std::uint64_t> regla_periodo(const Raw& v, std::uint64_t por_defecto) {
  // No value means the feature is off, which differs from the malformed input below: that turns it
  // on with the default period.
  if (!v || v->empty() || *v == "0") return std::nullopt;
  std::string_view s = *v;
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return por_defecto;
  std::uint64_t n = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9') return por_defecto;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap silently. With n at
    // 1844674407370955161 a digit of 5 still fits and reaches the maximum; a 6 is refused.
    if (n > (kMax - d) / 10) return por_defecto;
    n = n * 10 + d;
  }
  // A period of 1 is not accepted and falls back to the default.
  if (n < 2) return por_defecto;
  return n;
}

bool escritorio_incluye(const Raw& xdg, std::string_view name) {
  if (!xdg) return false;
  std::string_view rest = *xdg;
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view part = rest.substr(0, colon);
    // Whole list elements are compared, ignoring ASCII case: "Foo:Bar" includes "bar" but not
    // "ba".
    if (base::ascii_iequals(base::trim_unicode(part), name)) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// Function-local statics: filled once, safely against concurrent first use.
double umbral_ms() {
  static const double v = regla_ms(leer_variable("SORVANE_UI_SLOW_MS"), 100.0);
  return v;
}
double umbral_view_ms() {
  // The default is one frame at 60 Hz, about 16.67 ms.
  static const double v = regla_ms(leer_variable("SORVANE_UI_SLOW_VIEW_MS"), 1000.0 / 60.0);
  return v;
}
bool modo_vsync_activo() {
  static const bool v = regla_on_salvo_off(leer_variable("SORVANE_VSYNC_FRAMES"));
  return v;
}
bool frame_callback_activo() {
  static const bool v = regla_on_salvo_off(leer_variable("SORVANE_FRAME_CALLBACK"));
  return v;
}
bool sonda_teclas_activa() {
  static const bool v = regla_set_no_cero(leer_variable("SORVANE_DEBUG_KEY"));
  return v;
}
bool click_diag_enabled() {
  static const bool v = regla_presencia(leer_variable("MEDIA_CLICK_DIAG"));
  return v;
}
bool skip_habilitado() {
  static const bool v = regla_presencia(leer_variable("SORVANE_SKIP"));
  return v;
}
bool over_nocache() {
  static const bool v = regla_presencia(leer_variable("SORVANE_OVER_NOCACHE"));
  return v;
}
bool over_fullframe() {
  static const bool v = regla_presencia(leer_variable("SORVANE_OVER_FULLFRAME"));
  return v;
}
bool over_off() {
  static const bool v = regla_presencia(leer_variable("SORVANE_OVER_OFF"));
  return v;
}
bool over_debug() {
  static const bool v = regla_presencia(leer_variable("SORVANE_DEBUG_OVER"));
  return v;
}
std::optional<std::uint64_t> perf_interval() {
  // Unset gives no interval; "abc" gives 60 and "200" gives 200.
  static const std::optional<std::uint64_t> v = regla_periodo(leer_variable("SORVANE_PERF"), 60);
  return v;
}
std::optional<std::uint64_t> boundary_hint() {
  static const std::optional<std::uint64_t> v =
      regla_periodo(leer_variable("SORVANE_BOUNDARY_HINT"), 120);
  return v;
}
bool la_sesion_ya_aplica_la_rueda() {
  static const bool v = escritorio_incluye(leer_variable("XDG_CURRENT_DESKTOP"), "lustef");
  return v;
}

}  // namespace sorvane_ui::eventloop
