#include "sorvane_entrada/rueda.hpp"

#include <array>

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

}  // namespace sorvane_entrada
