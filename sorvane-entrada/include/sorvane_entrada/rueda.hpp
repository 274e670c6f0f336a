#pragma once
// The process-wide wheel-direction policy: natural or classic, separately
// for mice and touchpads. Written at start-up and by the configuration
// watcher's thread, read by the UI thread at each wheel event; each flag is
// read and written whole, no ordering between the two is needed.

#include <atomic>
#include <optional>
#include <string_view>
#include <utility>

#include "shell/event.hpp"

namespace sorvane_entrada {

extern std::atomic<bool> RUEDA_RATON;
extern std::atomic<bool> RUEDA_TOUCHPAD;

struct PoliticaRueda {
  bool raton_natural = false;
  bool touchpad_natural = false;
  bool operator==(const PoliticaRueda&) const = default;
};

PoliticaRueda politica_rueda();
void fijar_politica_rueda(bool raton_natural, bool touchpad_natural);

enum class SentidoRueda : unsigned char { Clasico = 0, Natural = 1 };

// Exact, case-sensitive names; anything else is none.
std::optional<SentidoRueda> sentido_desde_id(std::string_view id);

// One wheel event in lines, positive dy toward the end of the content.
struct DeltaRueda {
  float dx = 0;
  float dy = 0;
  bool operator==(const DeltaRueda&) const = default;
};

// Pixels per line of a touchpad's pixel delta.
inline constexpr double kPixelesPorLinea = 20.0;

// The shell's delta in lines, under the policy of the device that made it:
// line deltas come from mice, pixel deltas from touchpads. A component that
// is not a finite number counts as 0, so one bad event cannot leave a
// scroll offset that is no number.
DeltaRueda normalizar_rueda(const shell::MouseWheel& wheel, PoliticaRueda politica);

}  // namespace sorvane_entrada
