#include "sorvane_ui/rueda.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "vesk_config/config.hpp"
#include "vesk_config/watcher.hpp"

namespace sorvane_ui::rueda {

namespace {

void fijar(sorvane_entrada::PoliticaRueda p) {
  sorvane_entrada::fijar_politica_rueda(p.raton_natural, p.touchpad_natural);
}

// The watcher lives as long as the process; a watcher that could not start
// leaves the directions as seeded.
std::optional<vesk_config::ConfigWatcher>& WATCHER() {
  static std::optional<vesk_config::ConfigWatcher> w;
  return w;
}

}  // namespace

sorvane_entrada::PoliticaRueda de_config(const vesk_config::VeskConfig& config) {
  return {config.entrada.raton_natural(), config.entrada.touchpad_natural()};
}

void sembrar_politica_rueda() {
  static std::once_flag UNA_VEZ;
  std::call_once(UNA_VEZ, [] {
    if (la_sesion_ya_aplica_la_rueda()) {
      sorvane_entrada::fijar_politica_rueda(false, false);
      return;
    }
    fijar(de_config(vesk_config::VeskConfig::load()));
    auto w = vesk_config::ConfigWatcher::spawn(
        [](vesk_config::VeskConfig c) { fijar(de_config(c)); });
    if (w) WATCHER().emplace(std::move(w).value());
  });
}

}  // namespace sorvane_ui::rueda
