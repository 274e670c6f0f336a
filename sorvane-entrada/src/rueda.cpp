/*
 * Brings wheel events from mice and touchpads to one unit and sign, and holds the direction flags
 * for the whole process. The conversion takes the policy as an argument and does not read the
 * flags, so its result depends on its inputs alone.
 */
#include "sorvane_entrada/rueda.hpp"

#include <array>
#include <cmath>
#include <variant>

namespace sorvane_entrada {

std::atomic<bool> RUEDA_RATON{false};
std::atomic<bool> RUEDA_TOUCHPAD{false};

PoliticaRueda politica_rueda() {
  return {RUEDA_RATON.load(std::memory_order_relaxed),
          RUEDA_TOUCHPAD.load(std::memory_order_relaxed)};
}

void fijar_politica_rueda(bool raton_natural, bool touchpad_natural) {
  RUEDA_RATON.store(raton_natural, std::memory_order_relaxed);
  RUEDA_TOUCHPAD.store(touchpad_natural, std::memory_order_relaxed);
}

std::optional<SentidoRueda> sentido_desde_id(std::string_view id) {
  // The accented and plain spellings are separate entries because the comparison is byte by byte,
  // with no folding of case or accents.
  static constexpr std::array<std::pair<std::string_view, SentidoRueda>, 9> kNombres{{
      {"natural", SentidoRueda::Natural},
      {"reverso", SentidoRueda::Natural},
      {"invertido", SentidoRueda::Natural},
      {"invertida", SentidoRueda::Natural},
      {"clasico", SentidoRueda::Clasico},
      {"clásico", SentidoRueda::Clasico},
      {"directo", SentidoRueda::Clasico},
      {"no-reverso", SentidoRueda::Clasico},
      {"no_reverso", SentidoRueda::Clasico},
  }};
  for (const auto& [nombre, sentido] : kNombres)
    if (nombre == id) return sentido;
  return std::nullopt;
}

namespace {

float finito(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

DeltaRueda normalizar_rueda(const shell::MouseWheel& wheel, PoliticaRueda politica) {
  // The shell's y grows when the content should move down; the runtime's dy
  // grows toward the end of the content, which moves it up.
  DeltaRueda d;
  bool natural = false;
  if (const auto* l = std::get_if<shell::LineDelta>(&wheel.delta)) {
    d = {finito(l->x), finito(-l->y)};
    natural = politica.raton_natural;
  } else {
    const auto& p = std::get<shell::PixelDelta>(wheel.delta);
    // The finite check comes after narrowing to float, so a value such as 1e300, finite as a
    // double but too large for a float, also becomes 0.
    d = {finito(static_cast<float>(p.x / kPixelesPorLinea)),
         finito(static_cast<float>(-p.y / kPixelesPorLinea))};
    natural = politica.touchpad_natural;
  }
  // The flip comes after the sign change above: a line delta of y = -1 becomes dy = 1, and natural
  // turns it into -1.
  if (natural) d = {-d.dx, -d.dy};
  return d;
}

}  // namespace sorvane_entrada
